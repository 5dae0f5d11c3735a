/*
 * Checks that a QtKeyState made before any key event follows letter keys pressed in any widget of
 * the application. It answers only upper-case letters and drops held keys when the application is
 * deactivated. Digits and function keys never set any state.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "qt_ui_services.h"

namespace vexo::test {
namespace {

TEST(KeyStateTest, FollowsLetterKeysOfTheWholeApplication) {
  QtKeyState keys;
  QWidget window;
  window.show();
  QTest::keyPress(&window, Qt::Key_D);
  QTest::keyPress(&window, Qt::Key_L);
  EXPECT_TRUE(keys.IsKeyDown('D'));
  EXPECT_TRUE(keys.IsKeyDown('L'));
  EXPECT_FALSE(keys.IsKeyDown('A'));
  EXPECT_FALSE(keys.IsKeyDown('d'));  // letters are asked in upper case
  QTest::keyRelease(&window, Qt::Key_D);
  EXPECT_FALSE(keys.IsKeyDown('D'));
  EXPECT_TRUE(keys.IsKeyDown('L'));
  // Keys released while another application has the keyboard go unseen.
  QEvent deactivate(QEvent::ApplicationDeactivate);
  QCoreApplication::sendEvent(qApp, &deactivate);
  EXPECT_FALSE(keys.IsKeyDown('L'));
}

TEST(KeyStateTest, IgnoresKeysOtherThanLetters) {
  QtKeyState keys;
  QWidget window;
  QTest::keyPress(&window, Qt::Key_5);
  QTest::keyPress(&window, Qt::Key_F1);
  // Neither the digit nor F1 may show up as a letter held down.
  for (char c = 'A'; c <= 'Z'; ++c) EXPECT_FALSE(keys.IsKeyDown(c)) << c;
  EXPECT_FALSE(keys.IsKeyDown('5'));
}

}  // namespace
}  // namespace vexo::test
