#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "history/update_history.h"

namespace vexo::cli {

// How the tool ended one device's run, as it told the user.
struct ToldEnd {
  // The run was stopped by the user's interruption or by a wait that ran
  // out; `told` is then the tool's line about it.
  bool interrupted = false;
  bool ranOut = false;
  std::string told;
  // After a restart: how long the tool waited for the device to come back,
  // and whether it was seen back.
  std::optional<std::uint64_t> returnWaitMs;
  bool returned = false;
  // The tool's line that the backup's file could not be written, though the
  // device was read: the backup failed, and for that reason.
  std::string fileFailure;
};

// The records of one device's run, held until the tool has told how the run
// ended, so that each says what the user was told. A procedure that ended
// after the run was stopped failed because of the stop: its record keeps
// the tool's line about the stop, not the failures the refused requests
// made, and no firmware the device never ran. The restart's record takes in
// the tool's wait for the device's return, and the return's outcome.
class HeldRecords final : public UpdateHistory {
 public:
  explicit HeldRecords(UpdateHistory& history) : history_(history) {}
  HeldRecords(const HeldRecords&) = delete;
  HeldRecords& operator=(const HeldRecords&) = delete;

  // Whether the run has been stopped, asked as each record comes in.
  void WatchStop(std::function<bool()> stopped) { stopped_ = std::move(stopped); }
  // Keeps the record; answers true (a history that fails is told when the
  // records are handed on).
  bool Append(const UpdateRecord& record) override;
  // Before the tool waits for the device's return: hands on the records
  // that are complete already (all but the restart's), so that a second
  // signal, which ends the tool at once, loses no more than that one.
  void HandOnAllButTheRestart();
  // Hands the records on, completed by how the run ended.
  void Release(const ToldEnd& end);

 private:
  struct Held {
    UpdateRecord record;
    bool afterStop = false;
  };

  UpdateHistory& history_;
  std::function<bool()> stopped_;
  std::vector<Held> held_;
};

}  // namespace vexo::cli
