#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace vexo {

// The one large buffer of the program, allocated and zero-filled once:
// flash read-backs, reference copies and the loaded image live here, so
// loads, transfers and comparisons allocate nothing.
//
// The 0xFF that fills the image region, and the copy of it in the
// reference region, are written where they are first read: a region
// handed out reads exactly as if the whole of it had been filled, while a
// device whose image is a tenth of the region costs a tenth of its memory
// (one work area per device, when several devices are updated at once).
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
  std::span<std::uint8_t> ReferenceRegion() {
    Settle(referenceLazyFrom_, kReferenceOffset, kRegionSize);
    return Region(kReferenceOffset, kRegionSize);
  }
  // The first `size` bytes of the reference region (at most all of it), to read.
  std::span<const std::uint8_t> ReferenceFront(std::size_t size) const;
  // The whole image region, its 0xFF written first.
  std::span<std::uint8_t> ImageRegion() {
    Settle(imageLazyFrom_, kImageOffset, kRegionSize);
    return Region(kImageOffset, kRegionSize);
  }
  std::span<const std::uint8_t> ImageRegion() const { return ImageFront(kRegionSize); }
  // The first `size` bytes of the image region (at most all of it), to read.
  std::span<const std::uint8_t> ImageFront(std::size_t size) const;
  // The first `size` bytes of the image region (at most all of it), for a
  // load to write.
  std::span<std::uint8_t> ImageRegionFront(std::size_t size);
  // Fills the image region with 0xFF. The bytes are written where the region
  // is next handed out, so a catalogue scan, which loads every file, does
  // not fill a megabyte per file.
  void FillImageRegion();
  std::span<std::uint8_t> PageBuffer() { return Region(kPageBufferOffset, kPageBufferSize); }

  // Copies the whole image region over the reference region.
  void CopyImageToReference();

 private:
  struct Free {
    void operator()(std::uint8_t* block) const { std::free(block); }
  };
  using Block = std::unique_ptr<std::uint8_t[], Free>;

  explicit ImageWorkArea(Block block) : block_(std::move(block)) {}
  std::span<std::uint8_t> Region(std::size_t offset, std::size_t size) {
    return {block_.get() + offset, size};
  }
  // Writes the 0xFF that a region holds from `lazyFrom` up to `upTo`.
  void Settle(std::size_t& lazyFrom, std::size_t regionOffset, std::size_t upTo) const;

  // Zero-filled by the allocation, its pages are the system's until written.
  Block block_;
  // From where to its end each region holds 0xFF not written yet (its end
  // when none: at first both regions hold the zeros of the allocation).
  mutable std::size_t imageLazyFrom_ = kRegionSize;
  mutable std::size_t referenceLazyFrom_ = kRegionSize;
};

}  // namespace vexo
