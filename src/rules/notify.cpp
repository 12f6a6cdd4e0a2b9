/*
 * Decides whether a stored issue is shown, first by severity, preferences and occurrence count,
 * then by the highest count already let through for its fingerprint. That memory is updated in the
 * same call, so a granted notification counts as shown.
 */
#include "rules/notify.hpp"

#include <algorithm>
#include <array>
#include <span>

namespace quorvex_lib::rules {

namespace {

constexpr std::array<std::uint64_t, 2> kCriticalRepeats = {5, 25};
constexpr std::array<std::uint64_t, 1> kWarningRepeats = {10};

bool repeats_at(std::span<const std::uint64_t> repeats, std::uint64_t count) {
  return std::ranges::find(repeats, count) != repeats.end();
}

bool due(const models::Issue& issue, bool is_new, const NotifyPreferences& preferences) {
  const std::uint64_t count = issue.occurrence_count;
  switch (issue.severity) {
    case models::Severity::critical:
      return preferences.notify_critical && (is_new || repeats_at(kCriticalRepeats, count));
    case models::Severity::warning: return preferences.notify_warning && (is_new || repeats_at(kWarningRepeats, count));
    case models::Severity::info: return false;
  }
  return false;
}

}  // namespace

std::optional<Notification> NotificationGate::consider(const models::Issue& issue, bool is_new,
                                                       const NotifyPreferences& preferences) {
  // Tested before the map is touched, so a fingerprint that is not due gets no entry.
  if (!due(issue, is_new, preferences)) return std::nullopt;
  std::uint64_t& last = notified_[issue.fingerprint];
  // A new entry starts at 0, so occurrence 1 passes. A critical issue offered twice at count 5
  // passes once.
  if (issue.occurrence_count <= last) return std::nullopt;
  last = issue.occurrence_count;
  return Notification{issue.title, issue.summary};
}

std::uint64_t NotificationGate::last_notified(std::string_view fingerprint) const {
  const auto found = notified_.find(std::string(fingerprint));
  return found == notified_.end() ? 0 : found->second;
}

}  // namespace quorvex_lib::rules
