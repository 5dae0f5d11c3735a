// Resource and control ids of the Windows edition; shared by the resource
// script and the code.
#pragma once

#define IDI_APP 128
#define IDD_MAIN 129
#define IDD_PROMPT 130
#define IDB_PICTURE 131

#define IDC_EXIT 1001
#define IDC_WRITE 1004
#define IDC_VERIFY 1005
#define IDC_STATUS 1006
#define IDC_PROGRESS 1007
#define IDC_FIRMWARE_LIST 1008
#define IDC_PICTURE 1009
#define IDC_PROMPT_TEXT 1010
#define IDC_LIST_LABEL 1013
#define IDC_DOWNLOAD 1016
#define IDC_FACTORY_RESET 1017
