#pragma once

#include <QObject>
#include <bitset>

#include "app/ui_services.h"

namespace vexo {

// The letter keys held down, followed from the key events of the whole
// application (an event filter on it). Keys released while the application
// was inactive would go unseen, so deactivation lets go of every key.
class QtKeyState final : public QObject, public KeyState {
 public:
  QtKeyState();
  ~QtKeyState() override;
  QtKeyState(const QtKeyState&) = delete;
  QtKeyState& operator=(const QtKeyState&) = delete;

  bool IsKeyDown(char letter) const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::bitset<26> down_;
};

}  // namespace vexo
