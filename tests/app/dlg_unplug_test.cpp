/*
 * Tests the unplug prompt against the controller fixture, on a loop whose time the tests read
 * through `Now()`. Each test builds a `DlgUnplug` over the shared prompt recorder and schedules
 * bus or loop actions at fixed times. It then runs the prompt and checks the recorded appearance:
 * caption, text, parent, shown and ended times, and the timestamped watch ticks. `StartWith` must
 * run before the prompt is built, since tests hand it the controller's current device. `Restarts`
 * counts the restart requests the paged device got, which shows whether the first tick sent one.
 */
#include "app/dlg_unplug.h"

#include <gtest/gtest.h>

#include "app/controller_fixture.h"
#include "device/boot_requests.h"

namespace vexo::test {
namespace {

using Tick = std::pair<std::uint64_t, unsigned>;

// Tests compare the shown text against this exactly, so the CRLF between the sentences is part of
// what is checked.
constexpr const char* kUnplugText = "Write successful.\r\nUnplug the device now.";

class DlgUnplugTest : public ControllerTest {
 protected:
  // The controller started with the paged device current (or none).
  void StartWith(VirtualDevice* device) {
    // Plugging before `StartUp` makes the device current during start-up, not through a later
    // arrival notice.
    if (device != nullptr) bus.Plug(*device);
    ASSERT_TRUE(StartUp());
    // The controller has a current device exactly when one was plugged; a mismatch stops the test
    // before any prompt is built.
    ASSERT_EQ(Controller().GetCurrentDevice() != nullptr, device != nullptr);
  }
  // Counts restart control requests the paged device received, from the prompt's first tick or
  // from the exit path.
  std::size_t Restarts() const { return ControlRequests(pagedDevice, kBootRequestRestart).size(); }
  std::vector<Tick> Ticks(std::size_t appearance) const {
    // `at()` throws when the prompt never appeared, so a missing appearance fails the test instead
    // of reading past the end.
    return prompts.Appearances().at(appearance)->ticks;
  }
};

TEST_F(DlgUnplugTest, HeldDeviceIsRestartedAtTheFirstTickThenThePromptEndsItself) {
  StartWith(&pagedDevice);
  // Present at 499 and gone at 501 pins the restart, and the removal it causes, to the 500 ms
  // tick.
  loop.AtTime(499, [this] { EXPECT_TRUE(bus.IsPresent(pagedDevice)); });
  loop.AtTime(501, [this] { EXPECT_FALSE(bus.IsPresent(pagedDevice)); });

  DlgUnplug prompt(prompts, &Controller(), PromptParent::kMainWindow, "Write successful");
  prompt.RunWithText(Controller().GetCurrentDevice(), kUnplugText);

  ASSERT_EQ(prompts.Shown().size(), 1u);
  const PromptAppearance& shown = *prompts.Shown()[0];
  EXPECT_EQ(shown.caption, "Write successful");
  EXPECT_EQ(shown.text, kUnplugText);
  EXPECT_EQ(shown.parent, PromptParent::kMainWindow);
  EXPECT_EQ(shown.shownAt, 0u);
  // The tick at 500 restarts the device and the removal empties the current device, so the tick at
  // 1000 finds none and ends the prompt.
  EXPECT_EQ(shown.endedAt, 1000u);
  EXPECT_EQ(shown.ticks, (std::vector<Tick>{{500, 123}, {1000, 124}}));
  EXPECT_EQ(Restarts(), 1u);
  EXPECT_EQ(Controller().GetCurrentDevice(), nullptr);
  // `IsEnded` turns true only through `EndPrompt`, as the plug-wait test ended at 7300 shows.
  EXPECT_FALSE(prompt.IsEnded());  // its own watch ended the run
}

TEST_F(DlgUnplugTest, PlugPromptWithoutDeviceEndsAfterAboutOneSecond) {
  StartWith(nullptr);
  DlgUnplug prompt(prompts, &Controller(), PromptParent::kMainWindow, "Write successful");
  prompt.RunWithText(nullptr, "Plug the device now.");
  ASSERT_EQ(prompts.Shown().size(), 1u);
  EXPECT_EQ(prompts.Shown()[0]->text, "Plug the device now.");
  EXPECT_EQ(prompts.Shown()[0]->endedAt, 1000u);
  // With no device held, the same two ticks run and the one at 1000 ends the prompt.
  EXPECT_EQ(Ticks(0), (std::vector<Tick>{{500, 123}, {1000, 124}}));
}

// The block write's plug wait: the watch ticks no longer end the prompt
// while no device is current; it ends when ended or at its 40 s limit.
TEST_F(DlgUnplugTest, PlugWaitWithoutDeviceEndsAtItsLimit) {
  StartWith(nullptr);
  DlgUnplug prompt(prompts, &Controller(), PromptParent::kMainWindow, "Write successful");
  // Must come before `RunWithText`; it stops a missing device from ending the prompt at a tick.
  prompt.SetPlugWait();
  prompt.RunWithText(nullptr, "Plug the device now.");

  const PromptAppearance& shown = *prompts.Shown().at(0);
  EXPECT_EQ(shown.endedAt, 40000u);
  std::vector<Tick> ticks{{500, 123}};
  // From 1000 to 39500 in 500 ms steps gives 78 ticks; with the first at 500 and the limit at
  // 40000 the list holds 80.
  for (std::uint64_t t = 1000; t < 40000; t += 500) ticks.emplace_back(t, 124);
  ticks.emplace_back(40000, 125);  // the limit
  EXPECT_EQ(shown.ticks, ticks);
  EXPECT_FALSE(prompt.IsEnded());
}

TEST_F(DlgUnplugTest, PlugWaitEndsWhenEndedBeforeItsLimit) {
  StartWith(nullptr);
  DlgUnplug prompt(prompts, &Controller(), PromptParent::kMainWindow, "Write successful");
  prompt.SetPlugWait();
  // 7300 lies between the ticks at 7000 and 7500, so `endedAt` of 7300 shows `EndPrompt` closes
  // the prompt at once, not at the next tick.
  loop.AtTime(7300, [&prompt] { prompt.EndPrompt(); });
  prompt.RunWithText(nullptr, "Plug the device now.");

  EXPECT_EQ(prompts.Shown().at(0)->endedAt, 7300u);
  EXPECT_TRUE(prompt.IsEnded());
}

TEST_F(DlgUnplugTest, WatchTicksGoOnWhileTheOwnerHasADevice) {
  // The stalled restart leaves the device current after the 500 ms tick, so later ticks keep
  // finding a device.
  pagedDevice.AddFault(FaultRule(BootRequest::kRestart, Fault::kStall));
  StartWith(&pagedDevice);
  // Removal at 3200 is first seen by the tick at 3500, which then ends the prompt.
  busOnLoop.UnplugAt(3200, pagedDevice);

  DlgUnplug prompt(prompts, &Controller(), PromptParent::kMainWindow, "Write successful");
  prompt.RunWithText(Controller().GetCurrentDevice(), kUnplugText);

  EXPECT_EQ(Ticks(0), (std::vector<Tick>{{500, 123},
                                         {1000, 124},
                                         {1500, 124},
                                         {2000, 124},
                                         {2500, 124},
                                         {3000, 124},
                                         {3500, 124}}));
  EXPECT_EQ(prompts.Shown()[0]->endedAt, 3500u);
  // Ticks came every 500 ms while the device stayed, yet the restart went out only at the first
  // one.
  EXPECT_EQ(Restarts(), 1u);  // refused once, not repeated
}

TEST_F(DlgUnplugTest, EndedPromptIsNeverShown) {
  StartWith(&pagedDevice);
  DlgUnplug prompt(prompts, &Controller(), PromptParent::kNone, "Exit Firmware Update");
  // Ending before any run makes both runs return without showing a window and without moving loop
  // time.
  prompt.EndPrompt();

  prompt.RunWithText(nullptr, "Plug the device now.");
  // Even unshown, the run with a device restarts it, and the resulting removal clears the
  // controller's current device.
  prompt.RunWithDevice(Controller().GetCurrentDevice());

  EXPECT_TRUE(prompts.Appearances().empty());
  EXPECT_TRUE(prompt.IsEnded());
  EXPECT_EQ(Restarts(), 1u);  // the run with a device still restarts it
  EXPECT_EQ(Controller().GetCurrentDevice(), nullptr);
  // The restart leaves no driver channel open.
  EXPECT_EQ(driver.OpenChannels(), 0u);
  EXPECT_EQ(loop.Now(), 0u);
}

TEST_F(DlgUnplugTest, HeldDeviceOfAPromptNeverShownIsLetGo) {
  StartWith(&pagedDevice);
  {
    DlgUnplug prompt(prompts, &Controller(), PromptParent::kMainWindow, "Write successful");
    prompt.EndPrompt();
    // The prompt takes the device, is already ended, and is destroyed at the end of this block;
    // nothing else holds a reference it took.
    prompt.RunWithText(Controller().GetCurrentDevice(), kUnplugText);
  }
  // Only the listener and the controller hold it now: a removal frees it
  // (a reference left over would show as a leak).
  busOnLoop.UnplugAt(100, pagedDevice);
  // 200 ms covers the removal scheduled at 100.
  loop.RunFor(200);
  EXPECT_EQ(Controller().GetCurrentDevice(), nullptr);
  EXPECT_EQ(Restarts(), 0u);
}

TEST_F(DlgUnplugTest, CloseRequestOnlyDropsTheHeldDevice) {
  StartWith(&pagedDevice);
  // The close request at 200 lets go of the held device without ending the prompt, so the tick at
  // 500 has nothing to restart.
  loop.AtTime(200, [this] { prompts.Window(0)->PostCloseRequest(200); });
  // Only this removal empties the controller's current device; the next tick, at 2500, ends the
  // prompt.
  busOnLoop.UnplugAt(2100, pagedDevice);

  DlgUnplug prompt(prompts, &Controller(), PromptParent::kMainWindow, "Write successful");
  prompt.RunWithText(Controller().GetCurrentDevice(), kUnplugText);

  EXPECT_EQ(Restarts(), 0u);  // nothing held at the restart tick
  // Ticks keep running while the controller still has the device, as with the stalled restart, so
  // the prompt lasts until 2500.
  EXPECT_EQ(prompts.Shown()[0]->endedAt, 2500u);
  EXPECT_FALSE(prompt.IsEnded());
}

TEST_F(DlgUnplugTest, PromptWithoutOwnerStaysUntilEnded) {
  StartWith(nullptr);
  // With no owner and no caption given, the prompt keeps its template's caption.
  DlgUnplug prompt(prompts, nullptr, PromptParent::kNone);
  loop.AtTime(3000, [&prompt] { prompt.EndPrompt(); });

  prompt.RunWithText(nullptr, "Plug the device now.");

  const PromptAppearance& shown = *prompts.Shown().at(0);
  EXPECT_EQ(shown.caption, "Update successful");  // the template's
  EXPECT_EQ(shown.endedAt, 3000u);
  // The watch ticks twice and then no more; with no owner nothing else ends the prompt before
  // `EndPrompt` at 3000.
  EXPECT_EQ(shown.ticks, (std::vector<Tick>{{500, 123}, {1000, 124}}));
  EXPECT_TRUE(prompt.IsEnded());
}

// The unplug wait's modeless copy: pumping its own messages delivers its
// ticks but no device notice, so the controller learns of the removal only
// when a full loop runs again.
TEST_F(DlgUnplugTest, ModelessCopyDispatchesOnlyItsOwnMessages) {
  StartWith(&pagedDevice);
  DlgUnplug modal(prompts, &Controller(), PromptParent::kMainWindow, "Write successful");
  modal.EndPrompt();
  // The ended modal run shows nothing; it only supplies the caption and text the copy takes. The
  // copy's window is therefore `Shown()[0]`.
  modal.RunWithText(nullptr, kUnplugText);

  DlgUnplug copy(prompts, &Controller(), PromptParent::kMainWindow);
  copy.CopyTextsFrom(modal);
  // Creation must succeed before `Show`; `HasWindow` below depends on it.
  ASSERT_TRUE(copy.CreateModeless());
  copy.Show();
  busOnLoop.UnplugAt(200, pagedDevice);
  // Each round dispatches only the copy's messages and sleeps 50 ms on the fixture clock, so time
  // moves while the device notice stays queued.
  auto pump = [&](std::uint64_t until) {
    while (loop.Now() < until) {
      copy.DispatchOwnMessages();
      clock.SleepMs(50);
    }
  };

  pump(1600);
  EXPECT_NE(Controller().GetCurrentDevice(), nullptr);  // the removal waits in the queue
  // One full loop pass at the same time delivers the queued removal.
  loop.RunFor(0);
  EXPECT_EQ(Controller().GetCurrentDevice(), nullptr);
  pump(2100);

  const PromptAppearance& shown = *prompts.Shown().at(0);
  EXPECT_FALSE(shown.modal);
  EXPECT_EQ(shown.caption, "Write successful");
  EXPECT_EQ(shown.text, kUnplugText);
  // The tick at 1500 still sees the device, whose removal sat queued until 1600; the one at 2000
  // sees none and hides the window.
  EXPECT_EQ(shown.ticks, (std::vector<Tick>{{500, 123}, {1000, 124}, {1500, 124}, {2000, 124}}));
  EXPECT_EQ(shown.endedAt, 2000u);  // hidden by its watch tick
  EXPECT_TRUE(copy.HasWindow());
  // Hiding at 2000 kept the window; only `Destroy` removes it.
  copy.Destroy();
  EXPECT_FALSE(copy.HasWindow());
}

}  // namespace
}  // namespace vexo::test
