// Attaches to the instance counter as the updater does, prints the instance
// number, and detaches when its standard input ends.
#include <windows.h>

#include <cstdio>

#include "device/instance_counter.h"
#include "platform/win32/win32_shared_counter.h"

int main() {
  vexo::Win32SharedCounter counter;
  vexo::AttachInstanceCounter(counter);
  std::int32_t number = 0;
  vexo::GetInstanceNumber(number);
  std::printf("%d\n", static_cast<int>(number));
  std::fflush(stdout);
  char buffer[16];
  DWORD read = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof(buffer), &read, nullptr) && read != 0) {
  }
  vexo::DetachInstanceCounter();
  return 0;
}
