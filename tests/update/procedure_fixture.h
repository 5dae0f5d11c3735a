#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/controller_fixture.h"

namespace vexo::test {

// A message box as the procedures' tests compare it; the caption is checked
// to be "Firmware Updater" when the list is taken.
struct Shown {
  std::string text;
  MessageIcon icon;
  MessageButtons buttons;

  bool operator==(const Shown&) const = default;
};
void PrintTo(const Shown& shown, std::ostream* out);

inline Shown Warning(const std::string& text) {
  return {text, MessageIcon::kWarning, MessageButtons::kOk};
}
inline Shown Information(const std::string& text) {
  return {text, MessageIcon::kInformation, MessageButtons::kOk};
}
inline Shown Question(const std::string& text) {
  return {text, MessageIcon::kInformation, MessageButtons::kYesNo};
}

// The boot-code requests as the device receives them.
SetupPacket ReadAt(std::uint16_t index, std::uint16_t length);
SetupPacket WriteAt(std::uint16_t index, std::uint16_t length);
SetupPacket VersionRead();
SetupPacket RestartRequest();

// The whole content of a file; empty when it cannot be read.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);

inline constexpr std::uint8_t kReferenceMark = 0xA7;

// Names parameterised cases after their rows' `name`.
struct CaseName {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
    return row.param.name;
  }
};

// The controller started with a device and an image next to the program,
// ready for a procedure to run.
class ProcedureTest : public ControllerTest {
 protected:
  // Plugs `device` (none when null), puts an image of `variant` and
  // `fileSize` next to the program, starts up and clears the device's log.
  void StartWithImage(VirtualDevice* device, char variant, std::size_t fileSize);
  // Starts with the device and no image file at all.
  void StartWithoutImage(VirtualDevice* device);

  // The first `size` bytes of the image region, as the procedures send them.
  std::vector<std::uint8_t> ImageBytes(std::size_t size);
  // Fills the reference region with kReferenceMark, so that a test sees
  // whether a procedure has copied anything over it.
  void MarkReference();
  bool ReferenceIsMarked();
  bool ReferenceHoldsImage();

  // Every message box shown so far; each must carry the caption.
  std::vector<Shown> Messages() const;
  // The devices' control requests in order, since the start-up.
  static std::vector<SetupPacket> Traffic(const VirtualDevice& device) {
    return device.ControlLog();
  }

  std::uint32_t deviceInstance = 0;  // of the device plugged at the start
};

}  // namespace vexo::test
