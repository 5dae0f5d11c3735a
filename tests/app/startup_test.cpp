/*
 * Tests the controller's start-up: title, status line, button states and texts, progress range,
 * icons, the marker write and the image catalogue, with or without a device. `StartUp` from the
 * fixture covers accepted start-ups. Refusals go through `RunModal` and must return
 * `kDialogRefused` with nothing else touched. The fixture's `ports` replace the version text,
 * instance number source and work area allocation to set up each case.
 */
#include <gtest/gtest.h>

#include "app/controller_fixture.h"
#include "app/fw_updater_app.h"
#include "app/ui_texts.h"
#include "device/driver_functions.h"
#include "device/instance_counter.h"
#include "sim/memory_shared_counter.h"
#include "update/identification.h"

namespace vexo::test {
namespace {

using StartUpTest = ControllerTest;

TEST_F(StartUpTest, WithoutDeviceShowsNothingDetectedAndListsTheImages) {
  AddImage("alpha.bin", "1.23", 'A', kSmallImageFileSize);
  AddImage("beta.bin", "2.00", 'B', kSmallImageFileSize);
  // Left out of the catalogue under the default geometry, so only two entries are listed.
  AddImage("large.bin", "3.00", '4', kLargeImageFileSize);  // too large for the defaults

  ASSERT_TRUE(StartUp());

  EXPECT_EQ(view.GetTitle(), "VEXO Updater 1.0.0.0");
  EXPECT_EQ(view.Text(ControlId::kStatusLine), "Device not detected.");
  EXPECT_FALSE(view.IsEnabled(ControlId::kWriteButton));
  EXPECT_FALSE(view.IsEnabled(ControlId::kVerifyButton));
  for (ControlId hidden : {ControlId::kDownloadButton, ControlId::kFactoryResetButton}) {
    EXPECT_FALSE(view.IsEnabled(hidden));
    EXPECT_FALSE(view.IsVisible(hidden));
  }
  EXPECT_EQ(view.ProgressLower(), 0u);
  EXPECT_EQ(view.ProgressUpper(), 0x100000u);
  EXPECT_EQ(view.ProgressPosition(), 0u);
  EXPECT_EQ(view.Icons(), (std::vector{WindowIconSize::kLarge, WindowIconSize::kSmall}));
  EXPECT_EQ(view.Layouts(), 1);
  // Start-up writes the marker once, the 1 that later exit sequences begin with.
  EXPECT_EQ(markers.WrittenValues(), std::vector<std::uint32_t>{1});
  EXPECT_EQ(markers.Writes().front().keyPath, "System\\CurrentControlSet\\SERVICES\\KORVENAU_VEXO");
  EXPECT_EQ(markers.Writes().front().valueName, "FWUPDATER");

  // The catalogue selects the last entry and the selection change loads it.
  EXPECT_EQ(view.List().Texts(),
            (std::vector<std::string>{"alpha (version 1.2.3(kA))", "beta (version 2.0.0(kB))"}));
  // The last of the two listed entries is selected, and its load gives the 'B' variant.
  EXPECT_EQ(view.List().SelectedIndex(), 1);
  EXPECT_EQ(Controller().GetLoadedImage().version.variant, 'B');
  EXPECT_EQ(view.Text(ControlId::kWriteButton), "Write firmware");
  EXPECT_EQ(view.Text(ControlId::kVerifyButton), "Verify  firmware");

  EXPECT_EQ(Controller().GetFlashGeometry(), kDefaultGeometry);
  EXPECT_TRUE(host.TimerRuns(kListenerTimerId));
  // No message boxes were raised during start-up.
  EXPECT_TRUE(view.Messages().empty());
}

TEST_F(StartUpTest, WithoutImagesTheButtonsSayNoFirmware) {
  ASSERT_TRUE(StartUp());
  EXPECT_EQ(view.List().Count(), 0);
  EXPECT_EQ(view.Text(ControlId::kWriteButton), "No firmware selected");
  EXPECT_EQ(view.Text(ControlId::kVerifyButton), "Verify");
}

TEST_F(StartUpTest, WithoutVersionTextTheTitleEndsInABlank) {
  // With an empty version text the title keeps the blank that follows the name.
  ports.getOwnVersionText = [] { return std::string(); };
  ASSERT_TRUE(StartUp());
  EXPECT_EQ(view.GetTitle(), "VEXO Updater ");
}

TEST_F(StartUpTest, DeviceAttachedAtStartIsHandledBeforeTheWindowShows) {
  pagedDevice.SetVersion('4', 1, 2, 3);
  // `Plug` returns the instance number later compared with the controller's current device.
  const std::uint32_t instance = bus.Plug(pagedDevice);
  AddImage("large.bin", "3.00", '4', kLargeImageFileSize);

  ASSERT_TRUE(StartUp());

  // The device is already accepted and shown in the status line while the window itself has not
  // been shown yet.
  EXPECT_FALSE(view.IsShown());
  EXPECT_EQ(Controller().GetCurrentDevice()->GetDeviceInstance(), instance);
  EXPECT_EQ(view.Text(ControlId::kStatusLine), "Current firmware version is 1.2.3(k4)");
  EXPECT_TRUE(view.IsEnabled(ControlId::kWriteButton));
  EXPECT_TRUE(view.IsEnabled(ControlId::kVerifyButton));
  EXPECT_EQ(view.Focus(), ControlId::kWriteButton);
  // The device's geometry replaces the default, which is why the catalogue is scanned again.
  EXPECT_EQ(Controller().GetFlashGeometry(), kLargePagedGeometry);
  // The catalogue was scanned again for the device's geometry.
  EXPECT_EQ(view.List().Texts(), std::vector<std::string>{"large (version 3.0.0(k4))"});
  EXPECT_EQ(view.Text(ControlId::kWriteButton), "Write firmware");
  // Accepting a device does not touch the marker.
  EXPECT_EQ(markers.WrittenValues(), std::vector<std::uint32_t>{1});
}

TEST_F(StartUpTest, OldDriverMessageAtStartComesBeforeTheWindowShows) {
  // With this driver version start-up raises exactly one message, before the window becomes
  // visible.
  driver.SetDriverVersion(0x02090BFF);
  bus.Plug(pagedDevice);
  ASSERT_TRUE(StartUp());
  ASSERT_EQ(view.Messages().size(), 1u);
  EXPECT_FALSE(view.Messages()[0].windowVisible);
}

class RefusedStartUpTest : public ControllerTest, public ::testing::WithParamInterface<int> {};

TEST_P(RefusedStartUpTest, ShowsTheRefusalAndTouchesNothingElse) {
  // Each of 2, 0 and 3 as the instance number ends start-up refused.
  instanceNumber = GetParam();
  bus.Plug(pagedDevice);
  AddImage("alpha.bin", "1.23", 'A', kSmallImageFileSize);

  // `RunModal` rather than `StartUp`, since a refusal ends the dialog itself.
  const int result = Controller().RunModal();

  EXPECT_EQ(result, kDialogRefused);
  EXPECT_FALSE(view.IsShown());
  ASSERT_EQ(view.Messages().size(), 1u);
  const MessageRecord& message = view.Messages()[0];
  EXPECT_EQ(message.text,
            "Device exclusive access is already requested by another application.\r\n"
            "Firmware Updater will exit now.");
  EXPECT_EQ(message.caption, "VEXO Updater 1.0.0.0");
  EXPECT_EQ(message.icon, MessageIcon::kWarning);
  EXPECT_EQ(message.buttons, MessageButtons::kOk);
  // The refusal comes before the marker write, window, driver use, catalogue and icons, so all
  // stay untouched.
  EXPECT_TRUE(markers.Writes().empty());
  EXPECT_FALSE(host.HasWindow());
  EXPECT_TRUE(driver.Records().empty());
  EXPECT_EQ(view.List().Count(), 0);
  EXPECT_TRUE(view.Icons().empty());
}

// 2: another application is attached; 0: attaching to the counter failed.
INSTANTIATE_TEST_SUITE_P(InstanceNumbers, RefusedStartUpTest, ::testing::Values(2, 0, 3));

// Two processes on one counter: the second one attached is refused.
TEST_F(StartUpTest, SecondProcessOnTheCounterIsRefused) {
  // Both counters work on one store, so the second process sees the first's attachment.
  MemoryCounterStore logon;
  MemorySharedCounter firstProcess(logon);
  MemorySharedCounter secondProcess(logon);
  InstanceCounter first;
  InstanceCounter second;
  first.Attach(firstProcess);
  second.Attach(secondProcess);
  // The controller reads the second attachment's number, which it refuses.
  ports.getInstanceNumber = [&second](std::int32_t& value) {
    return second.GetInstanceNumber(value);
  };

  EXPECT_EQ(Controller().RunModal(), kDialogRefused);
  EXPECT_EQ(view.Messages().size(), 1u);
  EXPECT_TRUE(markers.Writes().empty());
  // Detaching only after the run keeps both attachments counted while `RunModal` checks.
  second.Detach();
  first.Detach();
}

TEST_F(StartUpTest, WithoutWorkAreaTheDialogEndsSilently) {
  // A null work area refuses start-up with no message, before the title is even set from the
  // template.
  ports.allocateWorkArea = [] { return std::unique_ptr<ImageWorkArea>(); };
  EXPECT_EQ(Controller().RunModal(), kDialogRefused);
  EXPECT_TRUE(view.Messages().empty());
  EXPECT_EQ(view.GetTitle(), kMainWindowTemplateCaption);
  EXPECT_TRUE(markers.Writes().empty());
  EXPECT_FALSE(host.HasWindow());
}

TEST_F(StartUpTest, WithoutRegistryKeyStartUpGoesOnUnchanged) {
  // Without the key no marker is written, but the plugged device is still accepted.
  markers.DeleteKey(kServiceKeyPath);
  bus.Plug(pagedDevice);
  ASSERT_TRUE(StartUp());
  EXPECT_TRUE(markers.Writes().empty());
  EXPECT_NE(Controller().GetCurrentDevice(), nullptr);
}

TEST_F(StartUpTest, ApplicationRunsTheDialogUntilExitAndEnds) {
  view.PostClick(2000, ControlId::kExitButton);
  // The application runs the dialog with the fixture's ports; `InitInstance` returns false once it
  // ends, and the result comes from the view.
  CFWUpdaterApp app(ports);
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(view.Result(), kDialogEnded);
  // Loop time stops at the exit click at 2000.
  EXPECT_EQ(loop.Now(), 2000u);
  EXPECT_EQ(markers.WrittenValues(), (std::vector<std::uint32_t>{1, 0, 0}));
  EXPECT_FALSE(host.HasWindow());
}

}  // namespace
}  // namespace vexo::test
