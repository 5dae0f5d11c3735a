#pragma once

#include <array>
#include <cstdint>

namespace vexo {

// The demo's image files hold pseudo-random data that no device should ever
// receive. Their data ends with this mark, and only a program that serves
// emulated devices alone (the demo) accepts a file that carries it.
inline constexpr std::array<std::uint8_t, 16> kDemoImageMark{
    'V', 'E', 'X', 'O', ' ', 'D', 'E', 'M', 'O', ' ', 'I', 'M', 'A', 'G', 'E', '\n'};

// Whether the loader and the catalogue accept demo images.
enum class DemoImages { kRefused, kAccepted };

}  // namespace vexo
