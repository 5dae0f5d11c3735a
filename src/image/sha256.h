#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace vexo {

// SHA-256 (FIPS 180-4) of a stream of bytes, for the update history's file
// digests: portable, no OS library needed.
class Sha256 {
 public:
  Sha256();
  void Update(std::span<const std::uint8_t> bytes);
  // The digest as 64 lowercase hexadecimal digits; the object is spent.
  std::string FinishHex();

 private:
  void Compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t totalBytes_ = 0;
};

}  // namespace vexo
