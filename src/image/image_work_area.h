#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace vexo {

// The one large buffer of the program, allocated and zero-filled once:
// flash read-backs, reference copies and the loaded image live here, so
// loads, transfers and comparisons allocate nothing.
class ImageWorkArea {
 public:
  static constexpr std::size_t kTotalSize = 0x308000;
  static constexpr std::size_t kRegionSize = 0x100000;
  static constexpr std::size_t kDownloadOffset = 0x000000;
  static constexpr std::size_t kReferenceOffset = 0x100000;
  static constexpr std::size_t kImageOffset = 0x200000;
  static constexpr std::size_t kPageBufferOffset = 0x300000;
  static constexpr std::size_t kPageBufferSize = 0x8000;

  // Returns null when the block cannot be allocated.
  static std::unique_ptr<ImageWorkArea> Allocate();

  std::span<std::uint8_t> DownloadRegion() { return Region(kDownloadOffset, kRegionSize); }
  std::span<std::uint8_t> ReferenceRegion() { return Region(kReferenceOffset, kRegionSize); }
  std::span<std::uint8_t> ImageRegion() { return Region(kImageOffset, kRegionSize); }
  std::span<std::uint8_t> PageBuffer() { return Region(kPageBufferOffset, kPageBufferSize); }

  // Copies the whole image region over the reference region.
  void CopyImageToReference();

 private:
  explicit ImageWorkArea(std::unique_ptr<std::uint8_t[]> block) : block_(std::move(block)) {}
  std::span<std::uint8_t> Region(std::size_t offset, std::size_t size) {
    return {block_.get() + offset, size};
  }

  std::unique_ptr<std::uint8_t[]> block_;
};

}  // namespace vexo
