/*
 * Tests the controller's exit path: a posted exit click or system close ends `RunModal` with
 * `kDialogEnded`. Each test then checks the restart requests to the paged device, any unplug
 * prompt shown, the marker values written under the service key, open driver channels and the
 * final loop time. A device that refuses its restart keeps a modal prompt up until a removal ends
 * it; an accepting device leaves no prompt.
 */
#include <gtest/gtest.h>

#include "app/controller_fixture.h"
#include "device/boot_requests.h"

namespace vexo::test {
namespace {

using ExitTest = ControllerTest;

TEST_F(ExitTest, WithoutDeviceWritesZeroTwiceAndEnds) {
  // The click at 1000 ms is the only event, so `RunModal` returns once exit finishes.
  view.PostClick(1000, ControlId::kExitButton);
  EXPECT_EQ(Controller().RunModal(), kDialogEnded);
  // The 1 from start-up, then two zeros from exit; with no device, no removal writes anything in
  // between.
  EXPECT_EQ(markers.WrittenValues(), (std::vector<std::uint32_t>{1, 0, 0}));
  EXPECT_TRUE(prompts.Appearances().empty());
  EXPECT_FALSE(host.HasWindow());
}

TEST_F(ExitTest, DeviceAcceptingTheRestartShowsNoPrompt) {
  bus.Plug(pagedDevice);
  view.PostClick(1000, ControlId::kExitButton);

  EXPECT_EQ(Controller().RunModal(), kDialogEnded);

  EXPECT_EQ(ControlRequests(pagedDevice, kBootRequestRestart).size(), 1u);
  EXPECT_TRUE(prompts.Shown().empty());
  // 1 at start-up, 0, 1 from the removal inside the restart, 0 at the end.
  EXPECT_EQ(markers.WrittenValues(), (std::vector<std::uint32_t>{1, 0, 1, 0}));
  EXPECT_EQ(Controller().GetCurrentDevice(), nullptr);
  EXPECT_EQ(Controller().GetUnplugPrompt(), nullptr);
  EXPECT_EQ(driver.OpenChannels(), 0u);
  EXPECT_FALSE(host.HasWindow());
  // Time stays at the click's 1000: the accepted restart finishes exit without a prompt wait.
  EXPECT_EQ(loop.Now(), 1000u);
}

TEST_F(ExitTest, DeviceRefusingTheRestartKeepsThePromptUntilUnplugged) {
  // The stalled restart leaves the device plugged, which is what keeps the exit prompt on screen.
  pagedDevice.AddFault(FaultRule(BootRequest::kRestart, Fault::kStall));
  bus.Plug(pagedDevice);
  view.PostClick(1000, ControlId::kExitButton);
  // The prompt ends at this removal's own time, not at the next tick.
  busOnLoop.UnplugAt(4200, pagedDevice);

  EXPECT_EQ(Controller().RunModal(), kDialogEnded);

  ASSERT_EQ(prompts.Shown().size(), 1u);
  const PromptAppearance& prompt = *prompts.Shown()[0];
  EXPECT_EQ(prompt.caption, "Exit Firmware Update");
  EXPECT_EQ(prompt.text, "Unplug the updated device now.");
  EXPECT_TRUE(prompt.modal);
  EXPECT_EQ(prompt.parent, PromptParent::kNone);
  EXPECT_EQ(prompt.shownAt, 1000u);
  EXPECT_EQ(prompt.endedAt, 4200u);  // ended by the removal handling
  ASSERT_GE(prompt.ticks.size(), 2u);
  EXPECT_EQ(prompt.ticks[0], (std::pair<std::uint64_t, unsigned>{1500, 123}));
  // The tick at 4000 is the last before the removal at 4200.
  EXPECT_EQ(prompt.ticks.back(), (std::pair<std::uint64_t, unsigned>{4000, 124}));
  // The prompt held no device: it sent no restart of its own.
  EXPECT_EQ(ControlRequests(pagedDevice, kBootRequestRestart).size(), 1u);
  // The same sequence as the accepted restart: the removal writes its 1 whether it comes inside
  // the restart or during the prompt.
  EXPECT_EQ(markers.WrittenValues(), (std::vector<std::uint32_t>{1, 0, 1, 0}));
  EXPECT_EQ(driver.OpenChannels(), 0u);
  EXPECT_EQ(loop.Now(), 4200u);
}

TEST_F(ExitTest, SystemMenuCloseRunsTheExitAndOtherCommandsDoNot) {
  // Loop time ending at 800 shows the minimise command at 500 did not end the dialog.
  view.PostSysCommand(500, 0xF020);  // minimise
  view.PostSysCommand(800, kSysCommandClose);
  EXPECT_EQ(Controller().RunModal(), kDialogEnded);
  EXPECT_EQ(loop.Now(), 800u);
  EXPECT_EQ(markers.WrittenValues(), (std::vector<std::uint32_t>{1, 0, 0}));
}

TEST_F(ExitTest, WithoutRegistryKeyExitGoesOnUnchanged) {
  // Without the key no marker is written, yet exit still restarts the device and closes every
  // channel.
  markers.DeleteKey(kServiceKeyPath);
  bus.Plug(pagedDevice);
  view.PostClick(1000, ControlId::kExitButton);
  EXPECT_EQ(Controller().RunModal(), kDialogEnded);
  EXPECT_TRUE(markers.Writes().empty());
  EXPECT_EQ(ControlRequests(pagedDevice, kBootRequestRestart).size(), 1u);
  EXPECT_EQ(driver.OpenChannels(), 0u);
}

}  // namespace
}  // namespace vexo::test
