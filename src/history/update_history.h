#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "image/flash_geometry.h"

namespace vexo {

// One procedure run on a device, as the update history keeps it.
struct UpdateRecord {
  std::string time;              // its start, UTC: "2026-12-17T12:34:56.789Z"
  std::uint64_t durationMs = 0;  // from its start to its end, by the controller's Clock
  std::string frontend;          // "vexo-fwtool", "vexo-updater" (the window)
  std::string frontendVersion;   // the program's own version; may be empty
  std::string procedure;         // "write", "verify", "backup" or "restart"
  std::string devicePath;        // the interface path the device was opened at
  std::string deviceLocation;    // its bus and address, "001:004"; may be empty
  std::string devicePort;        // its stable place (USB port path); may be empty
  std::string deviceSerial;      // the serial number it reports; may be empty
  std::string deviceKind;        // "paged" or "block"
  FlashGeometry layout;          // the flash layout the procedure used
  std::string variant;           // the device's variant letter
  std::string versionOld;        // the firmware before, "1.2.3(k4)"
  std::string versionNew;        // the firmware after; empty when it did not change
  std::string fileName;          // the image file (a backup: the file written); may be empty
  std::optional<std::uint64_t> fileSize;
  std::string fileSha256;  // 64 lowercase hexadecimal digits
  bool success = false;
  std::string message;                         // the message the user saw (see HistoryRecorder)
  std::optional<std::uint32_t> failureOffset;  // the failure's full byte offset in the image
  bool interrupted = false;                    // the user interrupted the procedure

  bool operator==(const UpdateRecord&) const = default;
};

// Where the update history goes.
//
// Contract: Append adds `record` whole to the history, or nothing of it, and
// answers whether it did. It waits on nothing but its own file, and for
// another updater's lock on it no longer than its HistoryLockWait, may be
// called from several threads at once, shows nothing and never throws. A history that cannot be
// written answers false; the caller goes on as if it had been written.
class UpdateHistory {
 public:
  virtual ~UpdateHistory() = default;
  virtual bool Append(const UpdateRecord& record) = 0;
};

// How long a history's file work waits for another updater's lock on it.
// A lock held past `limitMs` (another user's process in a shared folder, a
// stopped program) ends the wait: the record is not written, or the history
// is read as it is. `stop`, when set and true, ends the wait at once (an
// interruption). A limit of 0 tries once and never waits.
struct HistoryLockWait {
  std::uint32_t limitMs = 3000;
  std::function<bool()> stop;
};

// The history's file of one user, as the tool reads it back.
//
// Contract: ReadAll answers the bytes of the history, the earlier file's
// (kept by the rotation) before the current one's; a history not written yet
// is empty. It never follows a link and reads only regular files: anything
// else at the history's place answers false with a plain sentence in
// `problem`. It waits for an Append under way no longer than its lock wait,
// never throws. Location names the current file for messages.
//
// AppendRecord is Append with the reason (a plain sentence, the system's
// own words included) when it answers false.
//
// Clear moves every record (the earlier file's and the current one's) into
// one copy beside the history, ClearedLocation, replacing the copy of an
// earlier clear, and leaves the history empty; `cleared` receives the bytes
// moved. All or nothing: on false the history is as it was.
class HistoryStore : public UpdateHistory {
 public:
  bool Append(const UpdateRecord& record) final {
    std::string problem;
    return AppendRecord(record, problem);
  }
  virtual bool AppendRecord(const UpdateRecord& record, std::string& problem) = 0;
  virtual bool ReadAll(std::string& bytes, std::string& problem) = 0;
  virtual bool Clear(std::string& cleared, std::string& problem) = 0;
  virtual std::string Location() const = 0;
  virtual std::string ClearedLocation() const = 0;
};

// What a front end tells about a device beyond the driver's view of it.
struct DeviceSelector {
  std::string location;  // "BUS:ADDR"; empty when unknown
  std::string port;      // the USB port path; empty when unknown
  std::string serial;    // the serial number; empty when none
};

// The history's side of the controller's ports. Unset members record
// nothing of their kind; a null `history` records nothing at all.
struct HistoryPorts {
  UpdateHistory* history = nullptr;
  // The front end's name and version as the record gives them; an empty
  // version: the controller's getOwnVersionText.
  std::string frontend;
  std::string frontendVersion;
  // Now, in milliseconds since 1970-01-01 00:00 UTC (the wall clock).
  std::function<std::int64_t()> wallClockMs;
  // The stable selector of the device at an interface path (its node).
  std::function<DeviceSelector(const std::string& interfacePath, std::uint32_t deviceInstance)>
      selectorOf;
  // Whether the user interrupted the procedure now ending.
  std::function<bool()> interrupted;
  // Told once, the first time the history could not be written.
  std::function<void()> onAppendFailed;
  // Whether a record the history did not take is tried again at the next
  // append (the window, whose appends never wait for a lock) rather than
  // dropped.
  bool retryUnwritten = false;
};

// The system's wall clock, for HistoryPorts::wallClockMs.
std::int64_t SystemWallClockMs();

// The window's lock wait: none. The window's thread never waits for
// another process; a record that meets the lock held is kept by the
// recorder for its next append.
inline HistoryLockWait WindowHistoryLockWait() { return HistoryLockWait{.limitMs = 0, .stop = {}}; }

// The window's history: the system's clock, no selector of the device, a
// record that cannot be written now tried again at the next append, and
// one that cannot be written is not told (the window shows nothing new).
HistoryPorts WindowHistoryPorts(UpdateHistory* history, std::string frontend);

}  // namespace vexo
