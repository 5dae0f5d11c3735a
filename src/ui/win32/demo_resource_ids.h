// Resource and control ids of the demo program's own window, the emulated
// device's panel; shared by its resource script, the demo and its tests.
#pragma once

#define IDD_DEMO_DEVICE 140

#define IDC_DEMO_DEVICE_STATE 1101
#define IDC_DEMO_PLUG 1102
