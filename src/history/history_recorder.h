#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "history/update_history.h"
#include "image/firmware_version.h"
#include "image/flash_geometry.h"

namespace vexo {

enum class RecordedProcedure { kWrite, kVerify, kBackup, kRestart };

// What the controller knows of its device when a procedure starts or ends.
struct ProcedureSubject {
  std::string devicePath;
  std::uint32_t deviceInstance = 0;
  FlashGeometry layout;
  FirmwareVersion version;
};

// An image file or a backup, as the record names it.
struct RecordedFile {
  std::string name;
  std::uint64_t size = 0;
  std::string sha256;
};

// Keeps the records of the procedures the controller runs and hands each,
// once complete, to the update history. Never shows anything and never
// changes what a procedure does: a history that cannot be written is told
// to the front end (HistoryPorts::onAppendFailed), and the record is tried
// again at the next append (a lock that another updater held for a moment).
//
// A procedure started while another runs (the restart of a write's closing
// Yes) is appended after it, so that the file keeps the order in which
// they began. The service chord turns a verify into the download: the
// verify's record becomes the download's.
//
// The message a record keeps is the first warning the procedure showed (the
// failure the user read), or else its last message box.
class HistoryRecorder {
 public:
  // `nowMs` answers the controller's monotonic time, in milliseconds.
  HistoryRecorder(const HistoryPorts& ports, std::function<std::uint64_t()> nowMs,
                  std::function<std::string()> ownVersion);
  ~HistoryRecorder();
  HistoryRecorder(const HistoryRecorder&) = delete;
  HistoryRecorder& operator=(const HistoryRecorder&) = delete;

  bool IsOn() const { return ports_.history != nullptr; }
  void Begin(RecordedProcedure procedure, const ProcedureSubject& subject,
             std::optional<RecordedFile> file);
  // A message box the user saw; a warning is the failure a record keeps.
  void NoteMessage(const std::string& text);
  void NoteWarning(const std::string& text);
  // The last message box of the procedure now running.
  const std::string& LastMessage() const;
  // Ends the innermost procedure. `after` is null when no device is
  // current any more; `installed` names firmware the procedure put on the
  // device that the device has not reported yet.
  void End(bool success, const ProcedureSubject* after, std::optional<std::uint32_t> failureOffset,
           std::optional<RecordedFile> file = std::nullopt,
           std::optional<FirmwareVersion> installed = std::nullopt);

 private:
  struct Running {
    UpdateRecord record;
    std::uint64_t startMs = 0;
    FirmwareVersion before;
    std::string warning;
    std::string lastMessage;
    bool mergedIntoOuter = false;  // a download in a verify's place
    bool outcomeSet = false;       // the merged download has set the outcome
  };

  void Complete(Running& running, bool success, const ProcedureSubject* after,
                std::optional<std::uint32_t> failureOffset, std::optional<RecordedFile> file,
                std::optional<FirmwareVersion> installed);
  void Note(const std::string& text, bool warning);
  void Append(const UpdateRecord& record);

  HistoryPorts ports_;
  std::function<std::uint64_t()> nowMs_;
  std::function<std::string()> ownVersion_;
  std::vector<Running> running_;
  std::vector<UpdateRecord> held_;  // nested records, appended after the outer one
  // Records the history did not take, tried again first at the next append
  // (and once more at the end); the oldest goes beyond kKeptUnwritten.
  static constexpr std::size_t kKeptUnwritten = 16;
  std::vector<UpdateRecord> unwritten_;
  bool toldFailure_ = false;
};

// The name, size and SHA-256 of bytes about to be written as `name`.
RecordedFile FileOfBytes(const std::string& name,
                         std::initializer_list<std::span<const std::uint8_t>> parts);

// "1.2.3(k4)", widened to UTF-8.
std::string RecordedVersionText(const FirmwareVersion& version);

}  // namespace vexo
