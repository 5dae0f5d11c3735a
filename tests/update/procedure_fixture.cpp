/*
 * Helpers for the update procedures' tests: the boot-code requests a device is expected to log, a
 * file's bytes, and the ProcedureTest steps around a procedure. The start helpers plug the device,
 * start the controller, and then clear the device's control log, the driver's records and the
 * progress history, so a test sees only what its procedure does. The reference region can be
 * marked, or compared with the image region, to tell whether a procedure copied over it.
 */
#include "update/procedure_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "device/boot_requests.h"

namespace vexo::test {

// Any icon other than kWarning prints as information, and any buttons other than kOk print as
// Yes/No.
void PrintTo(const Shown& shown, std::ostream* out) {
  *out << '"' << shown.text << "\" "
       << (shown.icon == MessageIcon::kWarning ? "warning" : "information") << ' '
       << (shown.buttons == MessageButtons::kOk ? "OK" : "Yes/No");
}

// A read and a write differ only in the first field; the page index goes into the fourth and the
// byte count into the fifth.
SetupPacket ReadAt(std::uint16_t index, std::uint16_t length) {
  return {0xC0, kBootRequestPage, 0, index, length};
}
SetupPacket WriteAt(std::uint16_t index, std::uint16_t length) {
  return {0x40, kBootRequestPage, 0, index, length};
}
SetupPacket VersionRead() { return {0xC0, kBootRequestVersion, 0, 0, kVersionReplyLength}; }
SetupPacket RestartRequest() { return {0x40, kBootRequestRestart, 0, 0, 0}; }

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened leaves the stream failed, so the range is empty and so is the
  // vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ProcedureTest::StartWithImage(VirtualDevice* device, char variant, std::size_t fileSize) {
  // The image file is written first so that it is already next to the program when the start-up
  // runs.
  AddImage("fw.bin", "1.23", variant, fileSize);
  StartWithoutImage(device);
}

void ProcedureTest::StartWithoutImage(VirtualDevice* device) {
  // With a null device nothing is plugged and deviceInstance stays 0.
  if (device != nullptr) deviceInstance = bus.Plug(*device);
  ASSERT_TRUE(StartUp());
  ASSERT_EQ(Controller().GetCurrentDevice() != nullptr, device != nullptr);
  // Clearing after the start-up keeps the start-up's own requests and progress out of what the
  // test compares.
  if (device != nullptr) device->ClearControlLog();
  driver.ClearRecords();
  view.ClearProgressHistory();
}

std::vector<std::uint8_t> ProcedureTest::ImageBytes(std::size_t size) {
  const auto region = Controller().GetWorkArea()->ImageRegion();
  // `size` must not exceed the image region's length; nothing here checks it.
  return {region.begin(), region.begin() + static_cast<std::ptrdiff_t>(size)};
}

void ProcedureTest::MarkReference() {
  const auto reference = Controller().GetWorkArea()->ReferenceRegion();
  std::fill(reference.begin(), reference.end(), kReferenceMark);
}

bool ProcedureTest::ReferenceIsMarked() {
  const auto reference = Controller().GetWorkArea()->ReferenceRegion();
  return std::all_of(reference.begin(), reference.end(),
                     [](std::uint8_t byte) { return byte == kReferenceMark; });
}

bool ProcedureTest::ReferenceHoldsImage() {
  ImageWorkArea& area = *Controller().GetWorkArea();
  // The reference region must be at least as long as the image region, since only its start is
  // given.
  return std::equal(area.ImageRegion().begin(), area.ImageRegion().end(),
                    area.ReferenceRegion().begin());
}

std::vector<Shown> ProcedureTest::Messages() const {
  std::vector<Shown> shown;
  for (const MessageRecord& record : view.Messages()) {
    // A failed caption check does not stop the loop; the record is still added.
    EXPECT_EQ(record.caption, "Firmware Updater") << record.text;
    shown.push_back({record.text, record.icon, record.buttons});
  }
  return shown;
}

}  // namespace vexo::test
