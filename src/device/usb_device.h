#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "device/driver_port.h"
#include "image/firmware_version.h"

namespace vexo {

// Control transfer parameters.
inline constexpr std::uint8_t kDirectionIn = 0x80;
inline constexpr std::uint8_t kDirectionOut = 0x00;
inline constexpr std::uint8_t kRequestTypeVendor = 0x40;
inline constexpr std::uint8_t kRecipientDevice = 0x00;

// Interface paths hold at most this many characters.
inline constexpr std::size_t kMaxInterfacePathLength = 259;

// One device interface of the driver: a reference-counted handle shared by
// the device table, the controller and the re-plug prompt. Created closed by
// the listener only; every driver request goes through it. Not thread-safe:
// everything runs on the user-interface thread.
class USBDevice {
 public:
  USBDevice(DriverPort& driver, const std::string& interfacePath, std::uint32_t deviceInstance);
  virtual ~USBDevice();  // closes the handle if still open
  USBDevice(const USBDevice&) = delete;
  USBDevice& operator=(const USBDevice&) = delete;

  bool Open();
  // Whether the last Open failed because the device is present but this
  // user may not open it.
  bool WasOpenDenied() const { return openDenied_; }
  void Close();
  bool IsOpen() const { return handle_ != kInvalidDriverHandle; }

  void AddRef() { ++referenceCount_; }
  void Release();  // destroys the object when the count reaches 0

  std::uint32_t GetDeviceInstance() const { return deviceInstance_; }
  const std::string& GetInterfacePath() const { return interfacePath_; }

  // One USB control transfer through the driver. For IN, `transferred` (when
  // given) receives the data bytes received; for OUT it is never written.
  bool ControlTransfer(std::uint8_t direction, std::uint8_t requestType, std::uint8_t recipient,
                       std::uint8_t request, std::uint16_t value, std::uint16_t index,
                       std::uint8_t* data, std::uint16_t length,
                       std::uint16_t* transferred = nullptr);

  bool GetDeviceDescriptor(std::array<std::uint8_t, 16>& descriptor);
  bool GetDriverVersion(FirmwareVersion& version);
  bool GetFirmwareVersion(FirmwareVersion& version);
  bool PrepareFlashAccess();
  // Asks the device to restart; on success the listener withdraws it, which
  // may destroy this object before the call returns.
  bool RestartDevice();

  // The driver's status flags of the device (the listener's status poll).
  bool QueryStatusFlags(std::uint32_t& flags);

 private:
  bool Request(std::uint32_t function, std::uint8_t* buffer, std::uint32_t inputSize,
               std::uint32_t outputSize, std::uint32_t* bytesReturned = nullptr);
  void QueryParameter(std::uint32_t parameter);

  DriverPort& driver_;
  DriverHandle handle_ = kInvalidDriverHandle;
  std::uint32_t deviceInstance_;
  std::string interfacePath_;
  std::int32_t referenceCount_ = 0;
  bool openDenied_ = false;
};

}  // namespace vexo
