#include <array>
#include <tuple>

#include "app/dlg_unplug.h"
#include "app/fw_updater_dlg.h"
#include "app/ui_texts.h"
#include "device/boot_requests.h"
#include "device/usb_device.h"
#include "image/image_catalogue.h"
#include "image/text_format.h"

namespace vexo {
namespace {

// The oldest driver that has the firmware update mode.
const FirmwareVersion kRequiredDriver{2, 9, 12, 0, 0, {}};

bool IsOlderThan(const FirmwareVersion& installed, const FirmwareVersion& required) {
  return std::tie(installed.major, installed.minor, installed.patch, installed.build) <
         std::tie(required.major, required.minor, required.patch, required.build);
}

std::string ThreeNumbers(const FirmwareVersion& version) {
  return FormatText("%d.%d.%d", version.major, version.minor, version.patch);
}

}  // namespace

void CFWUpdaterDlg::OnDeviceEvent(void* context, USBDevice* device, std::int32_t eventType) {
  if (context == nullptr) return;
  auto* controller = static_cast<CFWUpdaterDlg*>(context);
  if (eventType == kDeviceArrival) {
    controller->OnDeviceArrival(device);
  } else if (eventType == kDeviceRemoval) {
    controller->OnDeviceRemoval(device);
  }
}

// A second device is ignored while one is accepted. The driver message box
// runs a nested loop in which the device may be removed (and another one
// accepted); a reference of the handler's own keeps the arriving device's
// object, and so its identity, until the handling is done.
void CFWUpdaterDlg::OnDeviceArrival(USBDevice* device) {
  if (currentDevice == nullptr && device != nullptr) {
    device->AddRef();
    currentDevice = device;
    device->AddRef();
    if (CheckArrivingDevice()) {
      AcceptCurrentDevice();
    } else {
      RejectArrivingDevice(device);
    }
    device->Release();
    ScanImageCatalogue(ports.view.GetFirmwareList(), ports.executable, ports.files, flashGeometry,
                       *workArea, loadedImage, ports.demoImages);
    if (plugPrompt != nullptr && plugPrompt->HasWindow()) plugPrompt->EndPrompt();
    plugPrompt = nullptr;
  }
  OnFirmwareSelChange();
}

// Opens and identifies the current device and checks its driver. The
// descriptor read here only proves the device answers. A device this user
// may not open is named once, at its arrival, with the remedy.
bool CFWUpdaterDlg::CheckArrivingDevice() {
  std::array<std::uint8_t, 16> descriptor{};
  if (!currentDevice->Open()) {
    if (currentDevice->WasOpenDenied()) ShowMessage(kDeviceAccessDeniedText, MessageIcon::kWarning);
    return false;
  }
  if (!currentDevice->GetDeviceDescriptor(descriptor)) return false;
  if (!IdentifyDevice()) return false;
  FirmwareVersion driver;
  if (!currentDevice->GetDriverVersion(driver)) return false;
  if (IsOlderThan(driver, kRequiredDriver)) {
    const std::string text = FormatText(kOldDriverFormat, ThreeNumbers(kRequiredDriver).c_str(),
                                        ThreeNumbers(driver).c_str());
    ShowMessage(text, MessageIcon::kWarning);
    return false;
  }
  return true;
}

void CFWUpdaterDlg::AcceptCurrentDevice() {
  currentDevice->PrepareFlashAccess();
  ReadPage(*currentDevice, static_cast<std::uint32_t>(flashGeometry.writeIndex),
           workArea->PageBuffer().data(), flashGeometry.pageSize);
  QueryFirmwareVersion();
  ports.view.SetFocus(ControlId::kWriteButton);
}

// When the arriving device was removed while the driver message was open,
// currentDevice is already null; when yet another device has been accepted
// meanwhile, that one stays current and the window keeps showing it.
void CFWUpdaterDlg::RejectArrivingDevice(const USBDevice* arriving) {
  if (currentDevice != nullptr && currentDevice != arriving) return;
  if (currentDevice != nullptr) {
    currentDevice->Close();
    currentDevice->Release();
    currentDevice = nullptr;
  }
  deviceVersion = {};
  ShowDeviceNotDetected();
}

void CFWUpdaterDlg::OnDeviceRemoval(USBDevice* device) {
  if (currentDevice != nullptr && currentDevice == device) {
    SetUpdaterMarker(1);
    currentDevice->Close();
    currentDevice->Release();
    currentDevice = nullptr;
    ShowDeviceNotDetected();
    ports.view.SetProgressPosition(0);
    if (unplugPrompt != nullptr) unplugPrompt->EndPrompt();
    unplugPrompt = nullptr;
  }
  OnFirmwareSelChange();
}

}  // namespace vexo
