/*
 * Emulates a device's boot code over its flash: HandleControl decodes each vendor request, applies
 * a matching fault rule, then reads or writes a page, answers the version or restarts. Block
 * devices install staged blocks at each Reboot or PowerUp. Paged devices track an image written in
 * order through TrackPagedInstall and report the old version until its last page lands. The
 * version comes from a tag on the installed firmware page, else from the set reply.
 */
#include "sim/virtual_device.h"

#include <algorithm>
#include <cstring>

#include "device/byte_order.h"
#include "update/identification.h"

namespace vexo {

namespace {

// Compared after the direction bit is masked off, so one value covers both IN and OUT vendor
// requests to the device.
constexpr std::uint8_t kVendorDeviceRequest = 0x40;  // bmRequestType without direction
constexpr std::uint8_t kRequestPage = 0x55;
constexpr std::uint8_t kRequestVersion = 0x56;
constexpr std::uint8_t kRequestRestart = 0x52;

constexpr ControlResult kStalled{ControlStatus::kStall, 0};

// A short fault caps the length and never raises it: a 512-byte read with shortLength 100 moves
// 100 bytes, and with 600 it moves 512.
std::uint16_t ApplyShort(std::uint16_t length, const std::optional<FaultRule>& fault) {
  if (fault && fault->fault == Fault::kShort) return std::min(length, fault->shortLength);
  return length;
}

// A zero-length transfer has no first byte to invert, so it is never corrupted.
bool Corrupts(const std::optional<FaultRule>& fault, std::uint16_t length) {
  return fault && fault->fault == Fault::kCorrupt && length > 0;
}

}  // namespace

SetupPacket SetupPacket::Decode(const std::uint8_t* bytes) {
  return {bytes[0], bytes[1], LoadLe16(bytes + 2), LoadLe16(bytes + 4), LoadLe16(bytes + 6)};
}

VirtualDevice::VirtualDevice(DeviceKind kind, char variant)
    : kind_(kind),
      pageSize_(kind == DeviceKind::kPaged ? kPagedPageSize : kBlockPageSize),
      pageCount_(kind == DeviceKind::kPaged ? kPagedPageCount : kBlockPageCount),
      release_(kind == DeviceKind::kPaged ? kPagedRelease : kBlockRelease),
      flash_(static_cast<std::size_t>(pageSize_) * pageCount_, kErasedByte) {
  SetVersion(variant, 1, 0, 0);
}

void VirtualDevice::SetIdentity(std::uint16_t vendor, std::uint16_t product,
                                std::uint16_t release) {
  vendor_ = vendor;
  product_ = product;
  release_ = release;
}

void VirtualDevice::SetVersion(char variant, std::uint8_t major, std::uint8_t minor,
                               std::uint8_t patch) {
  versionReply_ = {};
  versionReply_[0] = static_cast<std::uint8_t>(variant);
  versionReply_[1] = major;
  versionReply_[2] = static_cast<std::uint8_t>(minor * 10 + patch);
}

std::vector<std::uint8_t> VirtualDevice::ReadFlash(std::uint16_t firstIndex,
                                                   std::uint16_t pages) const {
  // Both ends are clamped to the flash, so a range past the end yields fewer bytes or none: page
  // 300 of a 256-page paged flash reads empty.
  const std::size_t begin =
      std::min<std::size_t>(std::size_t{firstIndex} * pageSize_, flash_.size());
  const std::size_t end =
      std::min<std::size_t>(begin + std::size_t{pages} * pageSize_, flash_.size());
  return {flash_.begin() + static_cast<std::ptrdiff_t>(begin),
          flash_.begin() + static_cast<std::ptrdiff_t>(end)};
}

void VirtualDevice::WriteFlash(std::uint16_t firstIndex, std::span<const std::uint8_t> bytes) {
  const std::size_t begin =
      std::min<std::size_t>(std::size_t{firstIndex} * pageSize_, flash_.size());
  const std::size_t count = std::min(bytes.size(), flash_.size() - begin);
  std::copy_n(bytes.begin(), count, flash_.begin() + static_cast<std::ptrdiff_t>(begin));
}

void VirtualDevice::ClearFaults() {
  faults_.clear();
  answersLeft_.reset();
}

ControlResult VirtualDevice::HandleControl(const SetupPacket& setup, std::span<std::uint8_t> data) {
  controlLog_.push_back(setup);
  // The request is logged before the mute countdown, so the log also holds requests that got no
  // answer.
  if (answersLeft_) {
    if (*answersLeft_ == 0) return {ControlStatus::kNoAnswer, 0};
    --*answersLeft_;
  }
  // Anything but a vendor request to the device is refused before a fault rule can be used up.
  if ((setup.requestType & 0x7F) != kVendorDeviceRequest) return kStalled;
  const bool in = setup.IsIn();
  BootRequest request;
  if (setup.request == kRequestPage) {
    request = in ? BootRequest::kReadPage : BootRequest::kWritePage;
  } else if (setup.request == kRequestVersion && in) {
    request = BootRequest::kReadVersion;
  } else if (setup.request == kRequestRestart && !in) {
    request = BootRequest::kRestart;
  } else {
    return kStalled;
  }

  // The fault is taken only once the request is recognised, so an unknown request never consumes a
  // rule's count.
  const std::optional<FaultRule> fault = TakeFault(request, setup.index);
  if (fault && fault->fault == Fault::kStall) return kStalled;
  if (fault && fault->fault == Fault::kVanish) return {ControlStatus::kVanished, 0};
  // The data stage is never taken beyond wLength, whatever span the caller passed.
  data = data.first(std::min<std::size_t>(data.size(), setup.length));
  switch (request) {
    case BootRequest::kReadPage:
      return ReadPage(setup.index, data, fault);
    case BootRequest::kWritePage:
      return WritePage(setup.index, data, fault);
    case BootRequest::kReadVersion:
      return ReadVersion(data, fault);
    case BootRequest::kRestart:
      Reboot();
      return {ControlStatus::kRestarting, 0};
  }
  return kStalled;
}

void VirtualDevice::Reboot() {
  // The paged kind installs through TrackPagedInstall instead, so a restart changes nothing for
  // it.
  if (kind_ != DeviceKind::kBlock) return;
  // Only blocks written since the boot code last started are installed, so
  // a restart or power-up without a write (as on exit) keeps the installed
  // firmware.
  for (std::uint16_t index : staged_) {
    // Staging page 8 + k maps to installed page 2 + k: page 9 installs over page 3.
    const auto installed =
        static_cast<std::uint16_t>(index - kBlockStagingIndex + kBlockInstalledIndex);
    if (installed >= kBlockStagingIndex) continue;
    std::span<std::uint8_t> from = Page(index);
    std::copy(from.begin(), from.end(), Page(installed).begin());
  }
  staged_.clear();
}

std::optional<FaultRule> VirtualDevice::TakeFault(BootRequest request, std::uint16_t index) {
  for (auto rule = faults_.begin(); rule != faults_.end(); ++rule) {
    // Rules are tried in the order added and the first match wins; a rule without an index matches
    // any wIndex.
    if (rule->request != request || (rule->index && *rule->index != index)) continue;
    const FaultRule hit = *rule;
    // The hit is copied before the erase; a count of 1 fires once and removes the rule, while
    // kEveryTime never runs out.
    if (rule->times != kEveryTime && --rule->times <= 0) faults_.erase(rule);
    return hit;
  }
  return std::nullopt;
}

std::span<std::uint8_t> VirtualDevice::Page(std::uint16_t index) {
  return std::span<std::uint8_t>(flash_).subspan(std::size_t{index} * pageSize_, pageSize_);
}

ControlResult VirtualDevice::ReadPage(std::uint16_t index, std::span<std::uint8_t> data,
                                      const std::optional<FaultRule>& fault) {
  if (index >= pageCount_) return kStalled;
  auto length = static_cast<std::uint16_t>(std::min<std::size_t>(data.size(), pageSize_));
  length = ApplyShort(length, fault);
  std::copy_n(Page(index).begin(), length, data.begin());
  if (Corrupts(fault, length)) data[0] = static_cast<std::uint8_t>(~data[0]);
  return {ControlStatus::kDone, length};
}

ControlResult VirtualDevice::WritePage(std::uint16_t index, std::span<const std::uint8_t> data,
                                       const std::optional<FaultRule>& fault) {
  if (index >= pageCount_) return kStalled;
  auto length = static_cast<std::uint16_t>(std::min<std::size_t>(data.size(), pageSize_));
  length = ApplyShort(length, fault);
  // Before the page changes: a new image's first page names its version.
  if (kind_ == DeviceKind::kPaged) TrackPagedInstall(index);
  std::span<std::uint8_t> page = Page(index);
  std::copy_n(data.begin(), length, page.begin());
  if (Corrupts(fault, length)) page[0] = static_cast<std::uint8_t>(~page[0]);
  // Only staging pages are remembered; a write to an installed page takes effect immediately.
  if (kind_ == DeviceKind::kBlock && index >= kBlockStagingIndex) staged_.insert(index);
  return {ControlStatus::kDone, length};
}

ControlResult VirtualDevice::ReadVersion(std::span<std::uint8_t> data,
                                         const std::optional<FaultRule>& fault) {
  const std::array<std::uint8_t, 8> reply = RunningVersionReply();
  auto length = static_cast<std::uint16_t>(std::min(data.size(), reply.size()));
  length = ApplyShort(length, fault);
  std::copy_n(reply.begin(), length, data.begin());
  if (Corrupts(fault, length)) data[0] = static_cast<std::uint8_t>(~data[0]);
  return {ControlStatus::kDone, length};
}

// A write to the first firmware page begins a new image; each page that
// follows in order brings it closer, any other write leaves it unfinished
// for good. The last page of the image installs it.
void VirtualDevice::TrackPagedInstall(std::uint16_t index) {
  constexpr std::uint16_t kNoPage = 0xFFFF;  // an image that can no longer complete
  if (index == kPagedFirmwareIndex) {
    // The running version is captured only when no image is underway, so restarting an image keeps
    // the older version.
    if (!imageUnderway_) runningMeanwhile_ = RunningVersionReply();
    imageUnderway_ = true;
    nextImagePage_ = kPagedFirmwareIndex;
  } else if (!imageUnderway_ || index != nextImagePage_) {
    // An out-of-order write spoils the image: nextImagePage_ becomes a value no valid page index
    // matches until the first page is sent again.
    if (imageUnderway_) nextImagePage_ = kNoPage;
    return;
  }
  // The image length follows the variant that was running, not the one being written.
  const FlashGeometry& layout =
      runningMeanwhile_[0] == kLargeFlashVariant ? kLargePagedGeometry : kPagedGeometry;
  const auto end = static_cast<std::uint16_t>(kPagedFirmwareIndex + layout.imageSize / pageSize_);
  // If the layout's imageSize covers 4 pages, writes to 16, 17, 18 and 19 in order finish the
  // image when the counter reaches 20.
  if (++nextImagePage_ == end) imageUnderway_ = false;
}

std::array<std::uint8_t, 8> VirtualDevice::RunningVersionReply() const {
  return imageUnderway_ ? runningMeanwhile_ : FlashVersionReply();
}

std::array<std::uint8_t, 8> VirtualDevice::FlashVersionReply() const {
  const std::uint16_t first =
      kind_ == DeviceKind::kBlock ? kBlockInstalledIndex : kPagedFirmwareIndex;
  const auto page = flash_.begin() + static_cast<std::ptrdiff_t>(first * pageSize_);
  // Only a page that begins with the tag names the version; the three bytes after it become the
  // reply, the rest zeros.
  if (!std::equal(kVersionTag.begin(), kVersionTag.end(), page)) return versionReply_;
  std::array<std::uint8_t, 8> reply{};
  std::copy_n(page + kVersionTag.size(), 3, reply.begin());
  return reply;
}

}  // namespace vexo
