/*
 * Drives the controller through device arrivals and removals on the virtual-time loop. The
 * parameterized table plugs one device at 100 ms and checks acceptance, status line, buttons,
 * geometry, open channels, the driver message, the reloaded image list and the requests sent. The
 * remaining tests cover the message for an open the user may not make, a second device, removals
 * of the current device and of another one, listener status events, removals and arrivals during a
 * message box's nested loop, and an event without context.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "app/controller_fixture.h"
#include "device/boot_requests.h"
#include "device/driver_functions.h"
#include "update/identification.h"

namespace vexo::test {
namespace {

namespace fn = driver_function;

// Only the prefix: each test appends the installed driver version that the message names.
constexpr const char* kOldDriverText =
    "The installed driver does not support firmware update mode.\r\n"
    "Please install at least drivers version 2.9.12\r\n"
    "Currently installed: ";

// One arrival scenario. `arrange` alters the emulated device or driver before start-up, and the
// remaining fields hold what the controller must show afterwards.
struct ArrivalCase {
  const char* name;
  DeviceKind kind;
  std::function<void(VirtualDevice&, VirtualDriver&)> arrange;
  bool accepted;
  const char* status;           // the status line afterwards
  const char* installedDriver;  // named by the driver message; null: no message
  // The geometry held afterwards. Rejections for the driver version keep the geometry of the
  // device's kind, while the other rejections leave the default one.
  FlashGeometry geometry;
};

// Lets the test framework print a case by its name alone.
void PrintTo(const ArrivalCase& c, std::ostream* out) { *out << c.name; }

// The arrangement for cases that take the emulator as it is.
void Nothing(VirtualDevice&, VirtualDriver&) {}

const ArrivalCase kArrivalCases[] = {
    {"PagedVariant4", DeviceKind::kPaged, Nothing, true, "Current firmware version is 1.0.0(k4)",
     nullptr, kLargePagedGeometry},
    {"PagedOtherVariant", DeviceKind::kPaged,
     [](VirtualDevice& d, VirtualDriver&) { d.SetVersion('B', 2, 5, 9); }, true,
     "Current firmware version is 2.5.9(kB)", nullptr, kPagedGeometry},
    {"BlockDevice", DeviceKind::kBlock, Nothing, true, "Current firmware version is 1.0.0(kB)",
     nullptr, kBlockGeometry},
    // One byte, one character: 0xFF is U+00FF, in UTF-8 as the view takes it.
    {"VariantFF", DeviceKind::kPaged,
     [](VirtualDevice& d, VirtualDriver&) { d.SetVersion('\xFF', 1, 2, 3); }, true,
     "Current firmware version is 1.2.3(k\xC3\xBF)", nullptr, kPagedGeometry},
    {"VersionQueryFails", DeviceKind::kPaged,
     [](VirtualDevice& d, VirtualDriver&) {
       // Only the version read stalls. The device is still accepted, and its status line stops
       // after the "(k".
       d.AddFault(FaultRule(BootRequest::kReadVersion, Fault::kStall));
     },
     true, "Current firmware version is 0.0.0(k", nullptr, kPagedGeometry},
    {"OpenFails", DeviceKind::kPaged, [](VirtualDevice&, VirtualDriver& v) { v.FailOpen(true); },
     false, "Device not detected.", nullptr, kDefaultGeometry},
    {"DescriptorFails", DeviceKind::kPaged,
     [](VirtualDevice&, VirtualDriver& v) { v.FailFunction(fn::kDeviceDescriptor); }, false,
     "Device not detected.", nullptr, kDefaultGeometry},
    {"ForeignVendor", DeviceKind::kPaged,
     [](VirtualDevice& d, VirtualDriver&) { d.SetIdentity(0x0A4B, 0x6A02, 0x0200); }, false,
     "Device not detected.", nullptr, kDefaultGeometry},
    {"ForeignProduct", DeviceKind::kPaged,
     [](VirtualDevice& d, VirtualDriver&) { d.SetIdentity(0x0A4A, 0x6A03, 0x0200); }, false,
     "Device not detected.", nullptr, kDefaultGeometry},
    {"Release0300", DeviceKind::kPaged,
     [](VirtualDevice& d, VirtualDriver&) { d.SetIdentity(0x0A4A, 0x6A02, 0x0300); }, false,
     "Device not detected.", nullptr, kDefaultGeometry},
    {"Driver2_9_11_255", DeviceKind::kPaged,
     [](VirtualDevice&, VirtualDriver& v) { v.SetDriverVersion(0x02090BFF); }, false,
     "Device not detected.", "2.9.11", kLargePagedGeometry},
    {"Driver2_8_255_255", DeviceKind::kBlock,
     [](VirtualDevice&, VirtualDriver& v) { v.SetDriverVersion(0x0208FFFF); }, false,
     "Device not detected.", "2.8.255", kBlockGeometry},
    {"Driver2_9_12_0", DeviceKind::kPaged,
     [](VirtualDevice&, VirtualDriver& v) { v.SetDriverVersion(0x02090C00); }, true,
     "Current firmware version is 1.0.0(k4)", nullptr, kLargePagedGeometry},
    {"Driver2_10_0_0", DeviceKind::kPaged,
     [](VirtualDevice&, VirtualDriver& v) { v.SetDriverVersion(0x020A0000); }, true,
     "Current firmware version is 1.0.0(k4)", nullptr, kLargePagedGeometry},
    {"Driver3_0_0_0", DeviceKind::kPaged,
     [](VirtualDevice&, VirtualDriver& v) { v.SetDriverVersion(0x03000000); }, true,
     "Current firmware version is 1.0.0(k4)", nullptr, kLargePagedGeometry},
    {"DriverQueryFails", DeviceKind::kPaged,
     [](VirtualDevice&, VirtualDriver& v) { v.FailFunction(fn::kDriverVersion); }, false,
     "Device not detected.", nullptr, kLargePagedGeometry},
};

// The block kind gets the block device. All paged cases use the paged device of variant '4', which
// PagedOtherVariant rewrites to 'B'.
class ArrivalTest : public ControllerTest, public ::testing::WithParamInterface<ArrivalCase> {
 protected:
  VirtualDevice& DeviceOf(DeviceKind kind) {
    return kind == DeviceKind::kBlock ? blockDevice : pagedDevice;
  }
};

TEST_P(ArrivalTest, AcceptsOrRejectsTheDevice) {
  const ArrivalCase& c = GetParam();
  VirtualDevice& device = DeviceOf(c.kind);
  // The arrangement runs before StartUp, so the first arrival already meets it.
  c.arrange(device, driver);
  // Both images are variant '4'. By the fixture's sizes, the large one loads only for
  // kLargePagedGeometry and the small one for every other geometry in the table.
  AddImage("small.bin", "1.00", '4', kSmallImageFileSize);
  AddImage("large.bin", "2.00", '4', kLargeImageFileSize);
  ASSERT_TRUE(StartUp());
  // Plugged at 100 ms, with 1000 ms run in all, which leaves time for the whole arrival handling.
  busOnLoop.PlugAt(100, device);
  loop.RunFor(1000);

  const CFWUpdaterDlg& controller = Controller();
  EXPECT_EQ(controller.GetCurrentDevice() != nullptr, c.accepted);
  EXPECT_EQ(view.Text(ControlId::kStatusLine), c.status);
  EXPECT_EQ(view.IsEnabled(ControlId::kWriteButton), c.accepted);
  EXPECT_EQ(view.IsEnabled(ControlId::kVerifyButton), c.accepted);
  EXPECT_EQ(controller.GetFlashGeometry(), c.geometry);
  // An accepted device keeps exactly one channel open; a rejected one leaves none.
  EXPECT_EQ(driver.OpenChannels(), c.accepted ? 1u : 0u);
  if (!c.accepted) {
    // A rejection also clears the device version to its default value.
    EXPECT_EQ(controller.GetDeviceVersion(), FirmwareVersion{});
  }

  // Only the two driver-version rejections name the installed driver, as "2.9.11" for 0x02090BFF
  // and "2.8.255" for 0x0208FFFF. Every other case shows no message at all.
  if (c.installedDriver != nullptr) {
    ASSERT_EQ(view.Messages().size(), 1u);
    EXPECT_EQ(view.Messages()[0].text, std::string(kOldDriverText) + c.installedDriver);
    EXPECT_EQ(view.Messages()[0].caption, "Firmware Updater");
    EXPECT_EQ(view.Messages()[0].icon, MessageIcon::kWarning);
    EXPECT_EQ(view.Messages()[0].buttons, MessageButtons::kOk);
  } else {
    EXPECT_TRUE(view.Messages().empty());
  }

  // The list holds what fits the geometry just chosen, and is loaded again.
  const bool large = c.geometry == kLargePagedGeometry;
  // The list is reloaded for the geometry just chosen, even on rejection. For example, OpenFails
  // leaves kDefaultGeometry and so lists only the small image.
  EXPECT_EQ(view.List().Texts(), std::vector<std::string>{large ? "large (version 2.0.0(k4))"
                                                                : "small (version 1.0.0(k4))"});
  EXPECT_EQ(view.Text(ControlId::kWriteButton), "Write firmware");
  // Each arrival writes the marker 1 once, whether or not the device is accepted.
  EXPECT_EQ(markers.WrittenValues(), std::vector<std::uint32_t>{1});

  if (c.accepted) {
    const std::uint32_t instance = controller.GetCurrentDevice()->GetDeviceInstance();
    EXPECT_EQ(CountRequests(instance, fn::kPrepareFlashAccess), 1u);
    // The accepted device gets one page read at the geometry's write index, with the page size as
    // its length. 0xC0 is the standard USB request type for a vendor request that reads from the
    // device.
    const std::vector<SetupPacket> reads = ControlRequests(device, kBootRequestPage);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0], (SetupPacket{0xC0, kBootRequestPage, 0,
                                     static_cast<std::uint16_t>(c.geometry.writeIndex),
                                     static_cast<std::uint16_t>(c.geometry.pageSize)}));
    EXPECT_EQ(view.Focus(), ControlId::kWriteButton);
    EXPECT_EQ(view.ProgressPosition(), 0u);
  } else {
    // A rejected device is never asked for a page.
    EXPECT_TRUE(ControlRequests(device, kBootRequestPage).empty());
  }
}

// Each instance is named after its case, so a failure names the scenario.
INSTANTIATE_TEST_SUITE_P(Devices, ArrivalTest, ::testing::ValuesIn(kArrivalCases),
                         [](const auto& test) { return std::string(test.param.name); });

using DeviceEventsTest = ControllerTest;

// A device this user may not open is named with its remedy once per
// arrival: not again while it stays, again when it is plugged in anew.
TEST_F(DeviceEventsTest, DeviceDeniedToThisUserIsNamedOncePerArrival) {
  const char* kDenied =
      "The device is present but this user may not open it.\r\n"
      "Install the udev rule 70-vexo-updater.rules, then unplug and plug in the device.";
  // Every open is denied from the start, so both arrivals below hit it.
  driver.DenyOpen(true);
  ASSERT_TRUE(StartUp());
  busOnLoop.PlugAt(100, pagedDevice);
  busOnLoop.UnplugAt(3000, pagedDevice);
  // Plugged, unplugged and plugged again: one message for each arrival, and none while the device
  // stays plugged between them.
  busOnLoop.PlugAt(4000, pagedDevice);
  loop.RunFor(6000);

  ASSERT_EQ(view.Messages().size(), 2u);
  for (const auto& message : view.Messages()) {
    EXPECT_EQ(message.text, kDenied);
    EXPECT_EQ(message.caption, "Firmware Updater");
    EXPECT_EQ(message.icon, MessageIcon::kWarning);
    EXPECT_EQ(message.buttons, MessageButtons::kOk);
  }
  EXPECT_EQ(view.Text(ControlId::kStatusLine), "Device not detected.");
  EXPECT_EQ(Controller().GetCurrentDevice(), nullptr);

  // Once the user may open it, it is taken without a word.
  driver.DenyOpen(false);
  busOnLoop.UnplugAt(7000, pagedDevice);
  busOnLoop.PlugAt(8000, pagedDevice);
  loop.RunFor(3000);
  EXPECT_EQ(view.Messages().size(), 2u);
  EXPECT_NE(Controller().GetCurrentDevice(), nullptr);
}

TEST_F(DeviceEventsTest, SecondDeviceIsIgnoredAndOnlyTheImageReloaded) {
  AddImage("small.bin", "1.00", 'B', kSmallImageFileSize);
  ASSERT_TRUE(StartUp());
  busOnLoop.PlugAt(100, otherDevice);
  loop.RunFor(500);
  USBDevice* current = Controller().GetCurrentDevice();
  ASSERT_NE(current, nullptr);
  // The selected image file goes away, so that an image reload becomes visible in the write
  // button's text.
  std::filesystem::remove(folder.Path() / "small.bin");  // the selected file goes away

  // A second device arrives while the first is current.
  busOnLoop.PlugAt(1000, pagedDevice);
  loop.RunFor(1000);

  EXPECT_EQ(Controller().GetCurrentDevice(), current);
  // The second device is in the second table slot and is never opened.
  ASSERT_NE(GetDeviceTable()[1], nullptr);
  EXPECT_EQ(CountOpens(GetDeviceTable()[1]->GetDeviceInstance()), 0u);
  EXPECT_TRUE(view.Messages().empty());
  EXPECT_EQ(view.Text(ControlId::kStatusLine), "Current firmware version is 1.0.0(kB)");
  EXPECT_EQ(Controller().GetFlashGeometry(), kPagedGeometry);
  // The selection change ran: the selected file no longer loads.
  EXPECT_EQ(view.Text(ControlId::kWriteButton), "No firmware selected");
  EXPECT_EQ(view.List().Count(), 1);
}

TEST_F(DeviceEventsTest, RemovalOfTheCurrentDeviceDropsIt) {
  AddImage("small.bin", "1.00", 'B', kSmallImageFileSize);
  ASSERT_TRUE(StartUp());
  busOnLoop.PlugAt(100, otherDevice);
  busOnLoop.UnplugAt(2000, otherDevice);
  loop.RunFor(1000);
  // The list and a nonzero bar position are taken just before the removal at 2000 ms, to show that
  // the list stays and that the bar goes back to 0.
  const auto listBefore = view.List().Texts();
  view.SetProgressPosition(1234);

  loop.RunFor(2000);

  EXPECT_EQ(Controller().GetCurrentDevice(), nullptr);
  // One marker write for the arrival and one for the removal of the current device.
  EXPECT_EQ(markers.WrittenValues(), (std::vector<std::uint32_t>{1, 1}));
  EXPECT_EQ(view.Text(ControlId::kStatusLine), "Device not detected.");
  EXPECT_FALSE(view.IsEnabled(ControlId::kWriteButton));
  EXPECT_FALSE(view.IsEnabled(ControlId::kVerifyButton));
  EXPECT_EQ(view.ProgressPosition(), 0u);
  EXPECT_EQ(driver.OpenChannels(), 0u);
  // Geometry, device version and list keep the last accepted device's values.
  EXPECT_EQ(Controller().GetFlashGeometry(), kPagedGeometry);
  EXPECT_EQ(Controller().GetDeviceVersion().variant, 'B');
  EXPECT_EQ(view.List().Texts(), listBefore);
  EXPECT_EQ(view.Text(ControlId::kWriteButton), "Write firmware");
}

TEST_F(DeviceEventsTest, RemovalOfAnotherDeviceOnlyReloadsTheImage) {
  ASSERT_TRUE(StartUp());
  busOnLoop.PlugAt(100, otherDevice);
  // The device plugged at 200 ms meets a current device, so it is never taken, and its removal
  // writes no marker.
  busOnLoop.PlugAt(200, pagedDevice);
  busOnLoop.UnplugAt(1000, pagedDevice);
  loop.RunFor(2000);

  ASSERT_NE(Controller().GetCurrentDevice(), nullptr);
  EXPECT_EQ(view.Text(ControlId::kStatusLine), "Current firmware version is 1.0.0(kB)");
  EXPECT_TRUE(view.IsEnabled(ControlId::kWriteButton));
  EXPECT_EQ(markers.WrittenValues(), std::vector<std::uint32_t>{1});
  EXPECT_EQ(driver.OpenChannels(), 1u);
}

TEST_F(DeviceEventsTest, StatusEventsOfTheListenerAreIgnored) {
  ASSERT_TRUE(StartUp());
  busOnLoop.PlugAt(100, pagedDevice);
  loop.RunFor(400);
  // From here on, every poll reports every status event, and the controller must ignore them all.
  driver.SetStatusFlags(0xF03D);  // every status event, on every poll
  loop.RunFor(2000);
  EXPECT_NE(Controller().GetCurrentDevice(), nullptr);
  EXPECT_EQ(view.Text(ControlId::kStatusLine), "Current firmware version is 1.0.0(k4)");
  // The listener keeps polling the current device's status, with at least four polls in the 2000
  // ms.
  EXPECT_GE(CountRequests(Controller().GetCurrentDevice()->GetDeviceInstance(), fn::kStatusFlags),
            4u);
}

TEST_F(DeviceEventsTest, RemovalWhileTheDriverMessageIsOpen) {
  driver.SetDriverVersion(0x02090BFF);
  ASSERT_TRUE(StartUp());
  // The message box stays open until 1000 ms, so the removal at 500 ms is handled inside its
  // nested loop.
  view.ScriptAnswer({MessageAnswer::kOk, 1000, {}});
  busOnLoop.PlugAt(100, pagedDevice);
  busOnLoop.UnplugAt(500, pagedDevice);

  loop.RunFor(2000);

  ASSERT_EQ(view.Messages().size(), 1u);
  // The driver message appears once, at the arrival time, and is not shown again after the
  // removal.
  EXPECT_EQ(view.Messages()[0].shownAt, 100u);
  EXPECT_EQ(Controller().GetCurrentDevice(), nullptr);
  // The removal inside the message box dropped the device and wrote 1.
  EXPECT_EQ(markers.WrittenValues(), (std::vector<std::uint32_t>{1, 1}));
  EXPECT_EQ(view.Text(ControlId::kStatusLine), "Device not detected.");
  EXPECT_EQ(Controller().GetDeviceVersion(), FirmwareVersion{});
  EXPECT_EQ(driver.OpenChannels(), 0u);
}

// The device with the old driver leaves while its message is open and a
// device with a good driver is accepted meanwhile: closing the message must
// not throw the new device out.
TEST_F(DeviceEventsTest, DeviceAcceptedWhileTheDriverMessageIsOpenStays) {
  driver.SetDriverVersion(0x02090BFF);
  otherDevice.SetVersion('B', 4, 5, 6);
  ASSERT_TRUE(StartUp());
  view.ScriptAnswer({MessageAnswer::kOk, 2000, {}});
  busOnLoop.PlugAt(100, pagedDevice);
  busOnLoop.UnplugAt(500, pagedDevice);
  // At 600 ms the driver reports version 2.9.12, so the device plugged at 700 ms passes the driver
  // check. The old device's message is still open at that point, until 2000 ms.
  loop.AtTime(600, [this] { driver.SetDriverVersion(0x02090C00); });
  busOnLoop.PlugAt(700, otherDevice);

  loop.RunFor(3000);

  ASSERT_EQ(view.Messages().size(), 1u);
  ASSERT_NE(Controller().GetCurrentDevice(), nullptr);
  // The device that arrived while the message was open is current, sits in the first table slot
  // and is still open after the message closes.
  EXPECT_EQ(Controller().GetCurrentDevice(), GetDeviceTable()[0]);
  EXPECT_TRUE(Controller().GetCurrentDevice()->IsOpen());
  EXPECT_EQ(view.Text(ControlId::kStatusLine), "Current firmware version is 4.5.6(kB)");
  EXPECT_TRUE(view.IsEnabled(ControlId::kWriteButton));
  EXPECT_EQ(Controller().GetDeviceVersion().major, 4);
  EXPECT_EQ(driver.OpenChannels(), 1u);
}

TEST_F(DeviceEventsTest, RejectedDeviceLeavingChangesNothing) {
  // With the driver query failing, the device is rejected on arrival.
  driver.FailFunction(fn::kDriverVersion);
  ASSERT_TRUE(StartUp());
  busOnLoop.PlugAt(100, pagedDevice);
  busOnLoop.UnplugAt(1000, pagedDevice);
  loop.RunFor(2000);
  // The arrival writes the marker once. The rejected device's removal writes nothing more.
  EXPECT_EQ(markers.WrittenValues(), std::vector<std::uint32_t>{1});
  EXPECT_EQ(Controller().GetCurrentDevice(), nullptr);
}

TEST_F(DeviceEventsTest, EventWithoutContextIsIgnored) {
  ASSERT_TRUE(StartUp());
  bus.Plug(pagedDevice);
  // Fills the device table from the bus without sending any device event.
  RescanDevices();  // a device object from the listener, for the call
  ASSERT_NE(GetDeviceTable()[0], nullptr);
  const std::size_t before = driver.Records().size();
  // A call with a null context must send nothing to the driver: the driver's record count is
  // unchanged.
  CFWUpdaterDlg::OnDeviceEvent(nullptr, GetDeviceTable()[0], kDeviceArrival);
  EXPECT_EQ(driver.Records().size(), before);
}

}  // namespace
}  // namespace vexo::test
