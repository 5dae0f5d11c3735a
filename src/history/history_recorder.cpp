/*
 * Builds one UpdateRecord for each procedure the controller runs and hands finished ones to the
 * update history. Begin pushes a Running entry onto a stack, the Note calls update every entry on
 * it, and End pops the innermost. A nested record waits in held_ until the outermost procedure
 * ends, then follows it. A backup begun inside a verify that has shown no message takes over that
 * verify's entry. Records the history refuses stay in unwritten_ for the next append and for the
 * destructor.
 */
#include "history/history_recorder.h"

#include "history/history_line.h"
#include "image/sha256.h"
#include "image/display_text.h"
#include "image/text_format.h"

namespace vexo {

HistoryRecorder::HistoryRecorder(const HistoryPorts& ports, std::function<std::uint64_t()> nowMs,
                                 std::function<std::string()> ownVersion)
    : ports_(ports), nowMs_(std::move(nowMs)), ownVersion_(std::move(ownVersion)) {}

// A controller that ends inside a procedure still leaves the records it
// holds.
HistoryRecorder::~HistoryRecorder() {
  // Held nested records are appended even though their outer procedure never ended; entries still
  // running leave no record. The retry loop keeps the order and stops at the first refusal.
  for (const UpdateRecord& record : held_) Append(record);
  if (ports_.history == nullptr || !ports_.retryUnwritten) return;
  for (const UpdateRecord& record : unwritten_) {
    if (!ports_.history->Append(record)) break;
  }
}

void HistoryRecorder::Begin(RecordedProcedure procedure, const ProcedureSubject& subject,
                            std::optional<RecordedFile> file) {
  // Indexed by the enum's value, so the order must stay kWrite, kVerify, kBackup, kRestart.
  static constexpr const char* kNames[] = {"write", "verify", "backup", "restart"};
  Running running;
  // The verify's entry becomes the backup's, and its file fields are cleared for those End
  // reports. The new entry is still pushed, marked merged, so that its own End fills in the outer
  // entry.
  if (procedure == RecordedProcedure::kBackup && !running_.empty() &&
      running_.back().record.procedure == "verify" && running_.back().lastMessage.empty()) {
    running_.back().record.procedure = "backup";
    running_.back().record.fileName.clear();
    running_.back().record.fileSize.reset();
    running_.back().record.fileSha256.clear();
    running.mergedIntoOuter = true;
  }
  running.startMs = nowMs_();
  running.before = subject.version;
  UpdateRecord& r = running.record;
  // Without a wall clock the time reads as 1970-01-01T00:00:00.000Z.
  r.time = UtcTimeText(ports_.wallClockMs ? ports_.wallClockMs() : 0);
  r.frontend = ports_.frontend;
  r.frontendVersion = ports_.frontendVersion;
  if (r.frontendVersion.empty() && ownVersion_) r.frontendVersion = ownVersion_();
  r.procedure = kNames[static_cast<int>(procedure)];
  r.devicePath = subject.devicePath;
  if (ports_.selectorOf) {
    const DeviceSelector selector = ports_.selectorOf(subject.devicePath, subject.deviceInstance);
    r.deviceLocation = selector.location;
    r.devicePort = selector.port;
    r.deviceSerial = selector.serial;
  }
  r.deviceKind = subject.layout.blockMode ? "block" : "paged";
  r.layout = subject.layout;
  // A variant of 0 is none and leaves the text empty.
  r.variant = subject.version.variant == 0
                  ? std::string()
                  : WidenNarrowText(std::string(1, subject.version.variant));
  r.versionOld = RecordedVersionText(subject.version);
  if (file) {
    r.fileName = file->name;
    // A file without a hash keeps its name but no size.
    if (!file->sha256.empty()) r.fileSize = file->size;
    r.fileSha256 = file->sha256;
  }
  running_.push_back(std::move(running));
}

void HistoryRecorder::NoteMessage(const std::string& text) { Note(text, false); }

void HistoryRecorder::NoteWarning(const std::string& text) { Note(text, true); }

void HistoryRecorder::Note(const std::string& text, bool warning) {
  // Every running procedure sees the message, so an outer one's last message follows nested boxes
  // too. Each entry keeps only its first warning.
  for (Running& running : running_) {
    if (warning && running.warning.empty()) running.warning = text;
    running.lastMessage = text;
  }
}

const std::string& HistoryRecorder::LastMessage() const {
  static const std::string kNone;
  // A static empty text lets a reference be returned when nothing runs.
  return running_.empty() ? kNone : running_.back().lastMessage;
}

void HistoryRecorder::End(bool success, const ProcedureSubject* after,
                          std::optional<std::uint32_t> failureOffset,
                          std::optional<RecordedFile> file,
                          std::optional<FirmwareVersion> installed) {
  // An End without a Begin is ignored.
  if (running_.empty()) return;
  Running running = std::move(running_.back());
  running_.pop_back();
  // Trace: Begin verify, Begin backup (merged), End fills the verify's entry and sets outcomeSet.
  // The verify's own End then skips Complete and appends.
  if (running.mergedIntoOuter && !running_.empty()) {
    Running& outer = running_.back();
    Complete(outer, success, after, failureOffset, std::move(file), installed);
    outer.outcomeSet = true;
    return;
  }
  if (!running.outcomeSet) {
    Complete(running, success, after, failureOffset, std::move(file), installed);
  }
  // A nested record waits until the outermost ends, so the file keeps the order in which they
  // began.
  if (!running_.empty()) {
    held_.push_back(running.record);
    return;
  }
  Append(running.record);
  std::vector<UpdateRecord> held;
  // held_ is emptied by the swap, then its records are appended in the order they ended.
  held.swap(held_);
  for (const UpdateRecord& record : held) Append(record);
}

void HistoryRecorder::Complete(Running& running, bool success, const ProcedureSubject* after,
                               std::optional<std::uint32_t> failureOffset,
                               std::optional<RecordedFile> file,
                               std::optional<FirmwareVersion> installed) {
  UpdateRecord& r = running.record;
  r.durationMs = nowMs_() - running.startMs;
  r.success = success;
  // The first warning wins over the last message box.
  r.message = running.warning.empty() ? running.lastMessage : running.warning;
  r.failureOffset = success ? std::nullopt : failureOffset;
  r.interrupted = ports_.interrupted && ports_.interrupted();
  std::optional<FirmwareVersion> now;
  // Example: began at 1.2.3, the device still reports 1.2.3, and 1.3.0 was installed: versionNew
  // becomes "1.3.0". When the text equals versionOld, versionNew stays empty.
  if (after != nullptr && after->version != running.before) now = after->version;
  if (!now && installed) now = installed;
  if (now) {
    const std::string text = RecordedVersionText(*now);
    if (text != r.versionOld) r.versionNew = text;
  }
  // A file given at End replaces the one from Begin, its size included even without a hash.
  if (file) {
    r.fileName = file->name;
    r.fileSize = file->size;
    r.fileSha256 = file->sha256;
  }
}

// With retryUnwritten, a record that cannot be written now (the lock is
// held by another updater, which the window never waits for) is kept and
// goes first at the next append, in its order; a few are kept at most.
void HistoryRecorder::Append(const UpdateRecord& record) {
  if (ports_.history == nullptr) return;
  // Without retry, only this record is tried and earlier refusals are dropped.
  if (!ports_.retryUnwritten) unwritten_.clear();
  unwritten_.push_back(record);
  // Oldest first, stopping at the first refusal, so records reach the history in order.
  while (!unwritten_.empty() && ports_.history->Append(unwritten_.front())) {
    unwritten_.erase(unwritten_.begin());
  }
  if (unwritten_.empty()) return;
  // Each call adds one record, so dropping one oldest record caps the list at 16.
  if (unwritten_.size() > kKeptUnwritten) unwritten_.erase(unwritten_.begin());
  // The front end is told once per recorder; toldFailure_ is never reset.
  if (!toldFailure_ && ports_.onAppendFailed) ports_.onAppendFailed();
  toldFailure_ = true;
}

// The parts are hashed in order as one stream: a 64-byte part and a 1000-byte part give size 1064
// and the digest of those 1064 bytes.
RecordedFile FileOfBytes(const std::string& name,
                         std::initializer_list<std::span<const std::uint8_t>> parts) {
  Sha256 digest;
  RecordedFile file{.name = name, .size = 0, .sha256 = {}};
  for (const auto part : parts) {
    digest.Update(part);
    file.size += part.size();
  }
  file.sha256 = digest.FinishHex();
  return file;
}

// Example: variant 0 gives "1.2.3"; otherwise the variant follows as one character after "k" in
// parentheses.
std::string RecordedVersionText(const FirmwareVersion& version) {
  if (version.variant == 0) {
    return FormatText("%d.%d.%d", version.major, version.minor, version.patch);
  }
  return WidenNarrowText(
      FormatText("%d.%d.%d(k%c)", version.major, version.minor, version.patch, version.variant));
}

}  // namespace vexo
