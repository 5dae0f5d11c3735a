/*
 * Keeps one interface list shared by every thread under one mutex: List retakes it only when
 * needed, GetNodeStatus passes through under the same lock, and SurveyView reads each index from a
 * fresh copy of that list.
 */
#include "cli/runs/shared_survey.h"

namespace vexo::cli {

std::vector<InterfaceInfo> SharedSurvey::List(const InterfaceClass& interfaceClass) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::optional<std::uint64_t> seen = noticesSeen_ ? noticesSeen_() : std::nullopt;
  const std::uint64_t now = clock_.NowMs();
  // With no notice count, every ask retakes the list; otherwise, for example, a list taken at 500
  // ms is retaken by an ask at 600 ms, since 100 >= kSurveyFreshMs.
  if (!seen || seen != listedAt_ || interfaceClass != listedClass_ ||
      now - listedMs_ >= kSurveyFreshMs) {
    list_ = platform_.ListInterfaces(interfaceClass);
    listedAt_ = seen;
    listedMs_ = now;
    listedClass_ = interfaceClass;
  }
  return list_;
}

bool SharedSurvey::GetNodeStatus(std::uint32_t deviceInstance, std::uint32_t& status) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return platform_.GetNodeStatus(deviceInstance, status);
}

EnumerationResult SurveyView::InterfaceAt(const InterfaceClass& interfaceClass,
                                          std::uint32_t index, InterfaceInfo& info) {
  std::vector<InterfaceInfo> list = survey_.List(interfaceClass);
  if (index >= list.size()) return EnumerationResult::kEnd;
  info = std::move(list[index]);
  return EnumerationResult::kFound;
}

}  // namespace vexo::cli
