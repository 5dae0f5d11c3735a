#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "history/history_recorder.h"
#include "app/main_window_view.h"
#include "app/marker_store.h"
#include "app/prompt_window.h"
#include "app/ui_services.h"
#include "history/update_history.h"
#include "device/device_listener.h"
#include "image/demo_images.h"
#include "image/executable_path.h"
#include "image/file_access.h"
#include "image/firmware_version.h"
#include "image/flash_geometry.h"
#include "image/image_work_area.h"
#include "image/loaded_image.h"
#include "update/procedure_host.h"
#include "update/update_procedures.h"

namespace vexo {

class DlgUnplug;
class USBDevice;

// The driver service's key (under HKEY_LOCAL_MACHINE) that holds the marker.
inline constexpr const char* kServiceKeyPath = "System\\CurrentControlSet\\SERVICES\\KORVENAU_VEXO";
inline constexpr const char* kUpdaterMarkerName = "FWUPDATER";

// The dialog results.
inline constexpr int kDialogEnded = 0;
inline constexpr int kDialogRefused = -1;

// Everything the controller takes from outside. The referenced objects must
// outlive the controller.
struct ControllerPorts {
  MainWindowView& view;
  PromptFactory& prompts;
  UiServices ui;
  ListenerPorts listener;
  MarkerStore& markers;
  const ExecutablePath& executable;
  // Image files and backups: regular files only, never blocking.
  FileAccess& files;
  // The number the instance counter gave this process (GetInstanceNumber).
  std::function<bool(std::int32_t&)> getInstanceNumber;
  // The program's own version, four numbers joined by points; may be empty.
  std::function<std::string()> getOwnVersionText;
  // Provides the work area; null when it cannot be allocated.
  std::function<std::unique_ptr<ImageWorkArea>()> allocateWorkArea = &ImageWorkArea::Allocate;
  // The update history of the procedures the handlers start; unset: none.
  HistoryPorts history = {};
  // Demo images are offered and written only where every device is emulated.
  DemoImages demoImages = DemoImages::kRefused;
};

// The main dialog and the updater's controller: it owns the updater's state,
// starts and stops the device listener, turns its reports into the current
// device, and wires the window's commands to the update procedures, which
// it hosts. Lives exactly as long as its modal run; everything runs on the
// UI thread.
class CFWUpdaterDlg final : public MainWindowEvents, private ProcedureHost {
 public:
  explicit CFWUpdaterDlg(const ControllerPorts& ports);
  ~CFWUpdaterDlg() override;
  CFWUpdaterDlg(const CFWUpdaterDlg&) = delete;
  CFWUpdaterDlg& operator=(const CFWUpdaterDlg&) = delete;

  // Runs the dialog modally; the start-up sequence is its initialisation.
  int RunModal() { return ports.view.RunModal(*this); }

  // The message map.
  bool OnInitDialog() override;
  void OnButtonClicked(ControlId id) override;
  void OnSelectionChange(ControlId id) override;
  void OnSysCommand(std::uint32_t command) override;

  // Window handlers.
  void OnExitButton();
  void OnDownload() override;
  void OnFactoryReset();
  void OnWriteFirmware();
  void OnVerifyFirmware();
  void OnFirmwareSelChange();

  // The device listener's callback; the context is the controller.
  static void OnDeviceEvent(void* context, USBDevice* device, std::int32_t eventType);
  void OnDeviceArrival(USBDevice* device);
  void OnDeviceRemoval(USBDevice* device);

  // Start-up and exit. ExitUpdater restarts the current device (behind the
  // exit prompt when it refuses) and then closes; CloseUpdater leaves the
  // device running as it is: it drops the device, stops the listener,
  // writes the marker 0 and ends the dialog.
  void ExitUpdater();
  void CloseUpdater();
  void SetUpdaterMarker(std::uint32_t value);

  // Identification and the update procedures, run on this controller's
  // state (update/).
  bool IdentifyDevice() { return procedures.IdentifyDevice(); }
  void QueryFirmwareVersion() { procedures.QueryFirmwareVersion(); }
  bool WriteFirmware() { return procedures.WriteFirmware(); }
  bool WritePaged() { return procedures.WritePaged(); }
  bool WriteBlocks() { return procedures.WriteBlocks(); }
  bool VerifyFirmware(bool quiet) { return procedures.VerifyFirmware(quiet); }
  void DownloadFirmware() { procedures.DownloadFirmware(); }
  bool ReadFlash(std::span<std::uint8_t> destination) { return procedures.ReadFlash(destination); }
  void WaitForUnplug(const std::string& caption, const std::string& text) {
    procedures.WaitForUnplug(caption, text);
  }
  bool WaitForPlug(const std::string& caption, const std::string& text) {
    return procedures.WaitForPlug(caption, text);
  }

  // The state, for the prompts and for inspection.
  USBDevice* GetCurrentDevice() const { return currentDevice; }
  const FlashGeometry& GetFlashGeometry() const { return flashGeometry; }
  const FirmwareVersion& GetDeviceVersion() const { return deviceVersion; }
  const LoadedImage& GetLoadedImage() const { return loadedImage; }
  const std::string& GetServiceKeyPath() const { return serviceKeyPath; }
  bool IsWriteBusy() const { return writeBusy; }
  DlgUnplug* GetUnplugPrompt() const { return unplugPrompt; }
  DlgUnplug* GetPlugPrompt() const { return plugPrompt; }
  ImageWorkArea* GetWorkArea() { return workArea.get(); }

 private:
  bool CheckArrivingDevice();
  void AcceptCurrentDevice();
  void RejectArrivingDevice(const USBDevice* arriving);
  void ShowDeviceNotDetected();
  MessageAnswer ShowMessage(const std::string& text, MessageIcon icon,
                            MessageButtons buttons = MessageButtons::kOk);

  // What the procedures take from the controller (procedure_host.cpp).
  USBDevice* CurrentDevice() const override { return currentDevice; }
  void DropCurrentDevice() override;
  const FlashGeometry& Geometry() const override { return flashGeometry; }
  void SetGeometry(const FlashGeometry& geometry) override { flashGeometry = geometry; }
  const FirmwareVersion& DeviceVersion() const override { return deviceVersion; }
  void SetDeviceVersion(const FirmwareVersion& version) override { deviceVersion = version; }
  const LoadedImage& Image() const override { return loadedImage; }
  ImageWorkArea& WorkArea() override { return *workArea; }
  void SleepMs(std::uint32_t ms) override { ports.ui.clock.SleepMs(ms); }
  bool IsKeyDown(char letter) const override { return ports.ui.keys.IsKeyDown(letter); }
  InterfaceEnumerator& Enumerator() override { return ports.listener.enumerator; }
  FileAccess& Files() override { return ports.files; }
  const ExecutablePath& Executable() const override { return ports.executable; }
  void SetProgressRange(std::uint32_t lower, std::uint32_t upper) override;
  void SetProgressPosition(std::uint32_t position) override;
  void BeginWaitCursor() override { ports.view.BeginWaitCursor(); }
  void EndWaitCursor() override { ports.view.EndWaitCursor(); }
  void ShowDeviceVersion(const std::string& status) override;
  void DisableWriteButton() override;
  void ShowWarning(const std::string& text) override;
  void ShowInformation(const std::string& text) override;
  void NoteFailureOffset(std::uint32_t offset) override { failureOffset = offset; }
  // Ends the write's record with its outcome, then asks the question.
  void AskToQuit(const std::string& question, bool success) override;
  void ClearPromptReferences() override;
  std::unique_ptr<ReplugPrompt> OpenPrompt(PromptRole role, const std::string& caption) override;

  // The update history (history_records.cpp): a record around each
  // procedure a handler or the exit starts. BeginRecord answers whether
  // one was begun, which EndRecord must then end.
  bool BeginRecord(RecordedProcedure procedure);
  void EndRecord(RecordedProcedure procedure, bool success);
  void EndWriteRecord(bool success);
  ProcedureSubject Subject() const;
  std::optional<RecordedFile> SelectedImageFile();

  ControllerPorts ports;
  bool writeBusy = false;
  bool writeRecordOpen = false;        // the running write's record is not ended yet
  USBDevice* currentDevice = nullptr;  // the controller holds one reference
  DlgUnplug* unplugPrompt = nullptr;   // ended by the removal handling
  DlgUnplug* plugPrompt = nullptr;     // ended by the arrival handling
  LoadedImage loadedImage;
  FirmwareVersion deviceVersion;
  FlashGeometry flashGeometry;
  std::unique_ptr<ImageWorkArea> workArea;
  std::string serviceKeyPath;
  bool listenerStarted = false;
  HistoryRecorder recorder;
  // Where the last failure a procedure showed lies in the image, in bytes,
  // when its message names a place.
  std::optional<std::uint32_t> failureOffset;
  UpdateProcedures procedures{*this};
};

}  // namespace vexo
