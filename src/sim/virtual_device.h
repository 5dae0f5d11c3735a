#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace vexo {

// The 8-byte setup packet of a USB control transfer.
struct SetupPacket {
  std::uint8_t requestType = 0;  // bmRequestType
  std::uint8_t request = 0;      // bRequest
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  std::uint16_t length = 0;  // wLength

  bool operator==(const SetupPacket&) const = default;
  bool IsIn() const { return (requestType & 0x80) != 0; }
  // From the 8 bytes of the packet (16-bit fields little-endian).
  static SetupPacket Decode(const std::uint8_t* bytes);
};

enum class ControlStatus {
  kDone,        // answered; `length` data bytes moved
  kStall,       // refused
  kVanished,    // the device left the bus in the middle of the request
  kRestarting,  // accepted a restart: the device leaves the bus now
  kNoAnswer,    // the device has stopped answering: the host waits in vain
};

struct ControlResult {
  ControlStatus status = ControlStatus::kStall;
  std::uint16_t length = 0;
};

enum class DeviceKind {
  kPaged,  // release 0x0200, 512-byte pages
  kBlock,  // release 0x0100, 4096-byte blocks staged at 8 + k, installed at 2 + k
};

// The boot code's four requests, as fault rules name them.
enum class BootRequest { kReadPage, kWritePage, kReadVersion, kRestart };

enum class Fault {
  kStall,    // the request is refused
  kShort,    // only `shortLength` data bytes are answered (IN) or taken (OUT)
  kCorrupt,  // the first data byte is inverted: in the reply (IN) or in flash (OUT)
  kVanish,   // the device leaves the bus and the request fails
};

inline constexpr int kEveryTime = -1;

struct FaultRule {
  FaultRule(BootRequest onRequest, Fault what, std::optional<std::uint16_t> atIndex = std::nullopt,
            std::uint16_t shortBytes = 0, int count = kEveryTime)
      : request(onRequest), fault(what), index(atIndex), shortLength(shortBytes), times(count) {}

  BootRequest request;
  Fault fault;
  std::optional<std::uint16_t> index;  // wIndex to match; any when empty
  std::uint16_t shortLength;           // kShort: the data bytes answered or taken
  int times;                           // how many matching requests it hits
};

// The device's boot code and flash. HandleControl is the one entry point for
// control transfers: it knows nothing of the driver or the bus, keeps no
// thread of its own and takes no lock (callers on several threads lock).
class VirtualDevice {
 public:
  static constexpr std::uint16_t kDefaultVendor = 0x0A4A;
  static constexpr std::uint16_t kDefaultProduct = 0x6A02;
  static constexpr std::uint16_t kPagedRelease = 0x0200;
  static constexpr std::uint16_t kBlockRelease = 0x0100;
  static constexpr std::uint32_t kPagedPageSize = 512;
  static constexpr std::uint32_t kBlockPageSize = 4096;
  static constexpr std::uint16_t kPagedPageCount = 256;
  static constexpr std::uint16_t kBlockPageCount = 12;
  static constexpr std::uint16_t kBlockInstalledIndex = 2;
  static constexpr std::uint16_t kBlockStagingIndex = 8;
  static constexpr std::uint16_t kPagedFirmwareIndex = 16;
  // Emulated firmware names its own version: installed firmware whose data
  // begins with this tag and the three version bytes (variant, major,
  // minor * 10 + patch) runs that version; any other content runs the
  // version set with SetVersion. The paged kind's boot code installs what
  // it is sent only once every page of an image has arrived in order from
  // the first firmware page on (as many as the flash layout of the variant
  // it runs holds); until then, and after a write that stopped short, it
  // runs what it ran before.
  static constexpr std::array<std::uint8_t, 4> kVersionTag{'V', 'X', 'F', 'W'};
  static constexpr std::uint8_t kErasedByte = 0xFF;

  // Reports version 1.0.0 with the given variant letter.
  explicit VirtualDevice(DeviceKind kind, char variant = '4');

  DeviceKind Kind() const { return kind_; }
  std::uint32_t PageSize() const { return pageSize_; }
  std::uint16_t PageCount() const { return pageCount_; }

  // Identity as the descriptor reports it; the release defaults to the kind's.
  void SetIdentity(std::uint16_t vendor, std::uint16_t product, std::uint16_t release);
  std::uint16_t Vendor() const { return vendor_; }
  std::uint16_t Product() const { return product_; }
  std::uint16_t Release() const { return release_; }

  // The version reply: variant, major, minor * 10 + patch, then zeros.
  void SetVersion(char variant, std::uint8_t major, std::uint8_t minor, std::uint8_t patch);
  void SetVersionReply(const std::array<std::uint8_t, 8>& reply) { versionReply_ = reply; }

  // Flash content, page by page; pages never written hold kErasedByte.
  std::vector<std::uint8_t> ReadFlash(std::uint16_t firstIndex, std::uint16_t pages = 1) const;
  // Stores `bytes` over consecutive pages from firstIndex (as a programmer
  // would, not through the boot code); a partial last page keeps its rest.
  void WriteFlash(std::uint16_t firstIndex, std::span<const std::uint8_t> bytes);

  // Answers one control transfer. `data` is the data stage: the source of an
  // OUT request, the destination of an IN request.
  ControlResult HandleControl(const SetupPacket& setup, std::span<std::uint8_t> data);

  // What a restart does: the block kind installs every block written at
  // 8 + k since the boot code last started at 2 + k. HandleControl runs it
  // for 0x52.
  void Reboot();
  // The device is plugged in: its boot code starts as after a restart, so
  // blocks staged before it was unplugged are installed now. This is how a
  // block device that refused the restart request gets its new firmware.
  void PowerUp() { Reboot(); }

  void AddFault(const FaultRule& rule) { faults_.push_back(rule); }
  // Clears the fault rules and makes a mute device answer again.
  void ClearFaults();
  // After `requests` more control requests the device stops answering:
  // every later request gets no answer at all.
  void StopAnsweringAfter(std::size_t requests) { answersLeft_ = requests; }

  // Every control request received, in order.
  const std::vector<SetupPacket>& ControlLog() const { return controlLog_; }
  void ClearControlLog() { controlLog_.clear(); }

 private:
  std::optional<FaultRule> TakeFault(BootRequest request, std::uint16_t index);
  std::span<std::uint8_t> Page(std::uint16_t index);
  ControlResult ReadPage(std::uint16_t index, std::span<std::uint8_t> data,
                         const std::optional<FaultRule>& fault);
  ControlResult WritePage(std::uint16_t index, std::span<const std::uint8_t> data,
                          const std::optional<FaultRule>& fault);
  ControlResult ReadVersion(std::span<std::uint8_t> data, const std::optional<FaultRule>& fault);
  std::array<std::uint8_t, 8> RunningVersionReply() const;
  std::array<std::uint8_t, 8> FlashVersionReply() const;
  void TrackPagedInstall(std::uint16_t index);

  DeviceKind kind_;
  std::uint32_t pageSize_;
  std::uint16_t pageCount_;
  std::uint16_t vendor_ = kDefaultVendor;
  std::uint16_t product_ = kDefaultProduct;
  std::uint16_t release_;
  std::array<std::uint8_t, 8> versionReply_{};
  std::vector<std::uint8_t> flash_;
  std::set<std::uint16_t> staged_;  // block kind: staging pages written since the boot code started
  std::optional<std::size_t> answersLeft_;  // while set, requests until the device falls mute
  // Paged kind: an image being sent through the boot code, and the version
  // the device runs meanwhile.
  bool imageUnderway_ = false;
  std::uint16_t nextImagePage_ = 0;
  std::array<std::uint8_t, 8> runningMeanwhile_{};
  std::vector<FaultRule> faults_;
  std::vector<SetupPacket> controlLog_;
};

}  // namespace vexo
