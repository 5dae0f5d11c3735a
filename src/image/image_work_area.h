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
  // Handing the image region out for writing counts all of it as written.
  std::span<std::uint8_t> ImageRegion() {
    imageWritten_ = kRegionSize;
    return Region(kImageOffset, kRegionSize);
  }
  std::span<const std::uint8_t> ImageRegion() const {
    return {block_.get() + kImageOffset, kRegionSize};
  }
  // The first `size` bytes of the image region (at most all of it), for a
  // load to write; only they count as written.
  std::span<std::uint8_t> ImageRegionFront(std::size_t size);
  // Fills the image region with 0xFF. Only what was written since the last
  // fill needs it again, so a catalogue scan, which loads every file, does
  // not fill a megabyte per file.
  void FillImageRegion();
  std::span<std::uint8_t> PageBuffer() { return Region(kPageBufferOffset, kPageBufferSize); }

  // Copies the whole image region over the reference region.
  void CopyImageToReference();

 private:
  explicit ImageWorkArea(std::unique_ptr<std::uint8_t[]> block) : block_(std::move(block)) {}
  std::span<std::uint8_t> Region(std::size_t offset, std::size_t size) {
    return {block_.get() + offset, size};
  }

  std::unique_ptr<std::uint8_t[]> block_;
  // How far from its start the image region may hold other bytes than 0xFF;
  // all of it at first, being zero-filled.
  std::size_t imageWritten_ = kRegionSize;
};

}  // namespace vexo
