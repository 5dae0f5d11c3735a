#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "app/ui_services.h"
#include "device/interface_enumerator.h"

namespace vexo::cli {

// The present interfaces as every run of the process sees them: one list,
// taken again only when a device notice has arrived since it was taken, so
// that after each notice one list serves every device's thread, however
// many ask and however often.
//
// `noticesSeen` answers, without waiting, how many notices have arrived so
// far (reading those that wait); nothing when the process gets no notices,
// and then every ask takes a list of its own. A notice may be lost (a full
// queue drops it): a list older than kSurveyFreshMs by `clock` is taken
// again too, so that a lost notice costs no more than that. The platform's
// enumerator is used only by the survey, under its lock; every member may be
// called from any thread, `clock` too.
inline constexpr std::uint64_t kSurveyFreshMs = 100;

class SharedSurvey {
 public:
  SharedSurvey(InterfaceEnumerator& platform,
               std::function<std::optional<std::uint64_t>()> noticesSeen, const Clock& clock)
      : platform_(platform), noticesSeen_(std::move(noticesSeen)), clock_(clock) {}

  std::vector<InterfaceInfo> List(const InterfaceClass& interfaceClass);
  bool GetNodeStatus(std::uint32_t deviceInstance, std::uint32_t& status);

 private:
  std::mutex mutex_;
  InterfaceEnumerator& platform_;
  std::function<std::optional<std::uint64_t>()> noticesSeen_;
  const Clock& clock_;
  std::optional<std::uint64_t> listedAt_;  // notices seen when the list was taken
  std::uint64_t listedMs_ = 0;             // the clock's time then
  InterfaceClass listedClass_;
  std::vector<InterfaceInfo> list_;
};

// One thread's enumerator over the process's survey: each index is read
// from the survey's list as it is at that call.
class SurveyView final : public InterfaceEnumerator {
 public:
  explicit SurveyView(SharedSurvey& survey) : survey_(survey) {}

  EnumerationResult InterfaceAt(const InterfaceClass& interfaceClass, std::uint32_t index,
                                InterfaceInfo& info) override;
  bool GetNodeStatus(std::uint32_t deviceInstance, std::uint32_t& status) override {
    return survey_.GetNodeStatus(deviceInstance, status);
  }
  std::vector<InterfaceInfo> ListInterfaces(const InterfaceClass& interfaceClass) override {
    return survey_.List(interfaceClass);
  }

 private:
  SharedSurvey& survey_;
};

}  // namespace vexo::cli
