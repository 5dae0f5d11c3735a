// The tool's exit statuses and what it says, against the emulator's faults.
#include <gmock/gmock.h>

#include "device/driver_functions.h"
#include "tool_fixture.h"

namespace vexo::test {
namespace {

using ::testing::HasSubstr;

// One row of the table. `name` becomes the test's name, `arrange` builds the emulated bus, driver
// and devices and returns the tool's arguments, and `status` is the exit code `Run` must return.
struct StatusCase {
  const char* name;
  // Sets the bus and the device up; answers the tool's arguments.
  std::function<std::vector<std::string>(ToolTest&)> arrange;
  int status;
  // Matched as a substring of standard error, so a row can give just the start of a long message.
  // For example, StopsAnsweringInTheMiddle stops at "offset 0x".
  const char* saysOnError;
  bool flashWritten;  // whether any page write reached a device
};

// Joins ToolTest's emulated bus, driver, virtual clock and captured streams with one StatusCase
// row per test.
class ToolStatusTest : public ToolTest, public ::testing::WithParamInterface<StatusCase> {};

// Plugs nothing in, so NoDevice uses it alone and the tool finds an empty bus.
std::vector<std::string> WritePaged(ToolTest& t) { return {"write", t.PagedImage().string()}; }

// The rows group by exit status: 1 for a failed write, verify or download; 2 for an ambiguous
// choice or an image or file that cannot be used; 3 for no device, the wrong device or an old
// driver; 4 for a device held elsewhere; 5 for no permission.
const StatusCase kStatusCases[] = {
    {"NoDevice", [](ToolTest& t) { return WritePaged(t); }, 3, "no VEXO device is attached",
     false},
    {"TwoDevicesNoneChosen",
     [](ToolTest& t) {
       // Devices take addresses in plug order, 001:001 then 001:002, which is the order the
       // expected list gives.
       t.PlugPaged();
       t.PlugPaged();
       return WritePaged(t);
     },
     2, "several VEXO devices are attached; choose one with --device BUS:ADDR:\n  001:001\n  001:002",
     false},
    {"NotTheDeviceAskedFor",
     [](ToolTest& t) {
       t.PlugPaged();
       // The selector "1:9" comes back zero-padded as 001:009 in the message.
       return std::vector<std::string>{"write", t.PagedImage().string(), "--device", "1:9"};
     },
     3, "no VEXO device at 001:009; attached:\n  001:001", false},
    {"ImageDoesNotFit",
     [](ToolTest& t) {
       t.PlugPaged();
       // The block image on a paged device. The refusal quotes the device's geometry, whose
       // 0x1E000 bytes is 122880.
       return std::vector<std::string>{"write", t.BlockImage().string()};
     },
     2, "does not fit the device at 001:001 (paged, 512-byte pages, 0x1E000 bytes)", false},
    {"ImageOfAnotherVariant",
     [](ToolTest& t) {
       t.PlugBlock('B');
       return std::vector<std::string>{"write", t.BlockImage().string()};
     },
     2, "This update is not suitable for your device.\nPlease contact your manufacturer.", false},
    {"NoImageFile",
     [](ToolTest& t) {
       t.PlugPaged();
       return std::vector<std::string>{"write", (t.folder.Path() / "missing.bin").string()};
     },
     2, "missing.bin: No such file or directory", false},
    {"AnotherUpdaterHoldsTheDevice",
     [](ToolTest& t) {
       t.PlugPaged();
       // A failed kPrepareFlashAccess is how this driver presents a device held by another
       // updater. The tool stops with 4 before writing anything.
       t.driver.FailFunction(driver_function::kPrepareFlashAccess);
       return WritePaged(t);
     },
     4, "The device is in use and cannot be updated.\nClose all other applications", false},
    {"AnotherUpdaterRuns",
     [](ToolTest& t) {
       t.PlugPaged();
       // With another instance counted, the tool refuses with 4 even though the device itself is
       // free.
       t.instanceNumber = 2;
       return WritePaged(t);
     },
     4, "another updater window or application is running and holds the devices", false},
    {"NoPermission",
     [](ToolTest& t) {
       t.PlugPaged();
       t.site.denied.insert(1);
       return WritePaged(t);
     },
     5, "no permission to open the device at 001:001. Grant access.", false},
    {"OldDriver",
     [](ToolTest& t) {
       t.PlugPaged();
       t.driver.SetDriverVersion(0x02090BFF);
       return WritePaged(t);
     },
     3, "The installed driver does not support firmware update mode.", false},
    {"PageWriteFails",
     [](ToolTest& t) {
       // Page writes stall. The reported address 0x0800 is 2048 bytes in, so earlier pages had
       // already been written, and that is why flashWritten is true.
       t.PlugPaged().AddFault(FaultRule(BootRequest::kWritePage, Fault::kStall, 20));
       return WritePaged(t);
     },
     1, "Write failed at address 0x0800.", true},
    {"ReadBackDiffers",
     [](ToolTest& t) {
       // Writes succeed but read-back is corrupted, so the verify pass reports the address.
       t.PlugPaged().AddFault(FaultRule(BootRequest::kReadPage, Fault::kCorrupt, 20));
       return WritePaged(t);
     },
     1, "Verify failed at address 0x0800.", true},
    {"UnpluggedInTheMiddle",
     [](ToolTest& t) {
       VirtualDevice& device = t.PlugPaged();
       // The unplug is scheduled in virtual time while the write is under way. The lambda holds
       // `device` by reference, so the reference from PlugPaged must stay valid until then. 0x6200
       // of 0x1E000 is 25088 of 122880 bytes.
       t.time.At(500, [&t, &device] { t.bus.Unplug(device); });
       return WritePaged(t);
     },
     1,
     "Write failed at address 0x6200.\nvexo-fwtool: the device at 001:001 was unplugged during "
     "the write: the write stopped part-way, at offset 0x6200 of 0x1E000. The device's flash now "
     "holds part of the new image and part of the old one",
     true},
    {"StopsAnsweringInTheMiddle",
     [](ToolTest& t) {
       t.PlugPaged().StopAnsweringAfter(100);
       return WritePaged(t);
     },
     1,
     "vexo-fwtool: the device at 001:001 stopped answering, or refused the write: the write "
     "stopped part-way, at offset 0x",
     true},
    {"BlockDeviceDoesNotComeBack",
     [](ToolTest& t) {
       t.PlugBlock();
       // The block device takes 60000 ms to come back, so the tool gives up after writing, with
       // "Update failed."
       t.bus.SetReturnDelayMs(60000);
       return std::vector<std::string>{"write", t.BlockImage().string()};
     },
     1, "Update failed.\nQuit Firmware Updater now ? No", true},
    {"VerifyFindsADifference",
     [](ToolTest& t) {
       t.PlugPaged();
       // Verify alone on a freshly plugged device. Its flash differs from the image at the first
       // address, and no page is written.
       return std::vector<std::string>{"verify", t.PagedImage().string()};
     },
     1, "Verify failed at address 0x0000.", false},
    {"BackupReadIsShort",
     [](ToolTest& t) {
       t.PlugPaged().AddFault(FaultRule(BootRequest::kReadPage, Fault::kShort, 30, 100));
       return std::vector<std::string>{"backup", (t.folder.Path() / "b.bin").string()};
     },
     1, "Download failed.", false},
};

// `arrange` must run before `Run`, so the devices, faults and scheduled events exist when the tool
// starts.
TEST_P(ToolStatusTest, ExitsWithItsStatusAndSaysWhy) {
  const std::vector<std::string> arguments = GetParam().arrange(*this);

  EXPECT_EQ(Run(arguments), GetParam().status);

  EXPECT_THAT(err.str(), HasSubstr(GetParam().saysOnError));
  std::size_t writes = 0;
  // Page writes are summed over every device in the fixture, so a write to any of them counts.
  for (const VirtualDevice& device : devices) writes += PageWrites(device);
  // Only whether any write happened is compared, not how many.
  EXPECT_EQ(writes > 0, GetParam().flashWritten);
}

// The generator names each test after its row, so names must be unique and valid test-name
// characters.
INSTANTIATE_TEST_SUITE_P(Cases, ToolStatusTest, ::testing::ValuesIn(kStatusCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vexo::test
