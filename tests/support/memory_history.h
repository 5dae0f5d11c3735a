#pragma once

#include <vector>

#include "history/update_history.h"

namespace vexo::test {

// The update history in memory; `failing` makes every Append answer false
// and keep nothing, as a history on a full disk does.
class MemoryHistory final : public UpdateHistory {
 public:
  bool Append(const UpdateRecord& record) override {
    ++appends;
    if (failing) return false;
    records.push_back(record);
    return true;
  }

  std::vector<UpdateRecord> records;
  int appends = 0;
  bool failing = false;
};

}  // namespace vexo::test
