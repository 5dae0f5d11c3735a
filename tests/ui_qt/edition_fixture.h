#pragma once

// The Linux edition as the program puts it together (Qt windows, udev
// notices on the Qt loop, libudev enumeration, the libusb driver, the file
// marker store), run through the application object against virtual
// devices on the emulated usbfs bus. Real time; no durations are asserted.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/fw_updater_app.h"
#include "device/instance_counter.h"
#include "prompt_dialog.h"
#include "qt_edition.h"
#include "sim/memory_shared_counter.h"
#include "sim/virtual_device.h"
#include "support/fake_services.h"
#include "support/image_files.h"
#include "support/temp_dir.h"
#include "usbfs_testbed.h"
#include "virtual_device_endpoint.h"

namespace vexo::test {

using namespace std::chrono_literals;

constexpr std::uint8_t kRestartRequest = 0x52;
constexpr auto kLimit = 60s;  // only keeps a broken test from hanging

inline bool UnderUmockdevPreload() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::string(preload).find("umockdev") != std::string::npos;
}

// Steps run in turn from a timer on the program's own loops: each waits for
// its condition, then acts.
struct Step {
  std::string what;
  std::function<bool()> ready;
  std::function<void()> act;
};

class EditionEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(UnderUmockdevPreload()) << "run under umockdev's preload library";
    // The images next to the program: one fits the paged device running
    // variant '4', the other only smaller flash layouts.
    WriteImage("demo-2.1.4.bin", ImageFile(9 + 0x1E000, 0, "vexv2.144"));
    WriteImage("small-1.2.3.bin", ImageFile(9 + 0x3800, 0, "vexv1.234"));
    std::filesystem::create_directories(MarkerKey());
    AttachInstanceCounter(counter);
  }
  void TearDown() override { DetachInstanceCounter(); }

  void WriteImage(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(folder.Path() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::path MarkerKey() const {
    return folder.Path() /
           "registry/HKEY_LOCAL_MACHINE/System/CurrentControlSet/SERVICES/KORVENAU_VEXO";
  }
  std::optional<std::uint32_t> Marker() const {
    std::ifstream file(MarkerKey() / "FWUPDATER", std::ios::binary);
    std::uint8_t bytes[4] = {};
    if (!file.read(reinterpret_cast<char*>(bytes), 4)) return std::nullopt;
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  }

  // `returnDelay`: how long the device stays away when it restarts.
  void PlugDevice(usbfs::VirtualDeviceEndpoint& which,
                  std::chrono::milliseconds returnDelay = 200ms) {
    if (deviceId == 0) {
      deviceId = testbed.Plug(which, which.Options(returnDelay));
    } else {
      testbed.Replug(deviceId);
    }
  }
  template <typename F>
  auto WithBoard(F f) {
    std::lock_guard lock(testbed.EndpointMutex());
    return f(board);
  }
  std::size_t RestartRequests() {
    return WithBoard([](VirtualDevice& b) {
      std::size_t count = 0;
      for (const SetupPacket& setup : b.ControlLog()) count += setup.request == kRestartRequest;
      return count;
    });
  }

  // The main window's controls while it exists.
  std::string Status() { return Text<QLabel>(ControlId::kStatusLine); }
  template <typename T>
  std::string Text(ControlId id) {
    MainDialog* window = edition->MainWindow().Window();
    auto* control = window ? qobject_cast<T*>(window->Control(id)) : nullptr;
    return control ? control->text().toStdString() : std::string();
  }
  bool Enabled(ControlId id) {
    MainDialog* window = edition->MainWindow().Window();
    return window && window->Control(id)->isEnabled();
  }
  void Click(ControlId id) {
    static_cast<QPushButton*>(edition->MainWindow().Window()->Control(id))->click();
  }
  static QMessageBox* OpenMessage() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  }
  static PromptDialog* OpenPrompt() {
    return dynamic_cast<PromptDialog*>(QApplication::activeModalWidget());
  }

  // Builds the edition and runs the program to its end with these steps.
  void RunProgram(std::vector<Step> script) {
    QtEditionSettings settings{.executable = executable,
                               .markerRoot = folder.Path() / "registry",
                               .historyFolder = folder.Path() / "state"};
    settings.driver.asoundRoot = folder.Path() / "asound";
    settings.driver.transferTimeoutMs = transferTimeoutMs;
    edition.emplace(settings);
    std::size_t next = 0;
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "stuck before: " << (next < script.size() ? script[next].what : "the end");
        driver.stop();
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->done(0);
        edition->MainWindow().EndDialog(-2);
        return;
      }
      // The action runs from a loop of its own making (the timer does not
      // fire again while its handler runs, and an action may open a prompt).
      if (next < script.size() && script[next].ready()) {
        QTimer::singleShot(0, script[next++].act);
      }
    });
    driver.start(10);
    CFWUpdaterApp(edition->Ports()).InitInstance();
    EXPECT_EQ(next, script.size());
  }

  TempDir folder;
  FixedExecutablePath executable{folder.Path() / "vexo-updater"};
  MemoryCounterStore counters;
  MemorySharedCounter counter{counters};
  VirtualDevice board{DeviceKind::kPaged, '4'};
  usbfs::VirtualDeviceEndpoint endpoint{board};
  VirtualDevice blockBoard{DeviceKind::kBlock, '4'};
  usbfs::VirtualDeviceEndpoint blockEndpoint{blockBoard};
  usbfs::UsbfsTestbed testbed;  // before any libusb context or udev monitor
  usbfs::UsbfsDeviceId deviceId = 0;
  std::optional<QtEdition> edition;
  unsigned transferTimeoutMs = 5000;  // how long the driver waits for a mute device
};

}  // namespace vexo::test
