/*
 * Each thread seeds its own generator once from random_device and prints 48 of its bits as 12
 * hexadecimal digits.
 */
#include "platform/linux/random_suffix.h"

#include <cstdio>
#include <random>

namespace vexo {

std::string RandomSuffix() {
  thread_local std::mt19937_64 random(std::random_device{}());
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%012llx",
                static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
  return suffix;
}

}  // namespace vexo
