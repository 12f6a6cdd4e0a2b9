// Which stored issues become desktop notifications: a critical issue at its
// 1st, 5th and 25th occurrence, a warning at its 1st and 10th, info never,
// and each occurrence count at most once per process.
#pragma once

#include "models/records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quorvex_lib::rules {

struct Notification {
  std::string title;
  std::string body;

  friend bool operator==(const Notification&, const Notification&) = default;
};

struct NotifyPreferences {
  bool notify_critical = true;
  bool notify_warning = false;
};

class NotificationGate {
 public:
  // Called after each upsert with the issue as stored and whether the upsert
  // inserted it. Returns the (title, summary) to show, if any.
  std::optional<Notification> consider(const models::Issue& issue, bool is_new, const NotifyPreferences& preferences);

  // The occurrence count of the last notification queued for `fingerprint`
  // in this process (0 when none).
  std::uint64_t last_notified(std::string_view fingerprint) const;

 private:
  // Only grows: a fingerprint whose row was pruned and comes back starts at
  // occurrence 1 again, which is not past the count held here.
  std::unordered_map<std::string, std::uint64_t> notified_;
};

}  // namespace quorvex_lib::rules
