// Every test of the Qt edition runs with one QApplication. Without a
// platform chosen by the caller the tests draw offscreen, so they need no
// display.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace vexo::test {
namespace {

int argc = 1;
char programName[] = "vexo_ui_qt_tests";
char* argv[] = {programName, nullptr};

class QtApplicationEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    application_ = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override { application_.reset(); }

 private:
  std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
}  // namespace vexo::test
