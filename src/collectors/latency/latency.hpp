// Reachability probes: one HTTP GET per target, all targets in parallel, each
// timed from before its client exists to the first body bytes (or the end of
// a reply without body).
#pragma once

#include "core/error.hpp"
#include "models/records.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string_view>
#include <vector>

namespace quorvex_lib::collectors::latency {

inline constexpr std::string_view kLogTarget = "quorvex_lib::collectors::latency";

// Targets probed per scan; later ones get no result.
inline constexpr std::size_t kMaxTargets = 12;

// Probes the first 12 targets whose URL is not blank, one thread each, and
// returns their results in target order once every probe has finished. When
// one of them is an https target, or an http target that a redirect led to
// https in an earlier round of this process, the process's certificate store
// is looked at once for the whole round, before the first probe starts, so a
// change to the trusted certificates counts from the next round on. A round
// of other targets reads and looks at no certificate: a redirect to https
// among them reads the store inside its own probe. Fails
// only when a probe thread cannot be started ("failed to spawn thread"); the
// probes already started are then waited for and their results dropped.
// A stop requested through `stop` ends every probe still under way within
// about a second, each with a failed result.
Result<std::vector<models::LatencyResult>> probe_targets(const std::vector<models::LatencyTarget>& targets,
                                                         std::stop_token stop = {});

// Makes the process's certificate store ready for a round of `targets`, as
// probe_targets() does before its probes start (the certificates are read
// when there are none yet or they may have changed), so that a round soon
// after starts without that read. Nothing when the round would take no
// store before its probes.
void prepare_certificates(const std::vector<models::LatencyTarget>& targets);

// One probe with a client of its own. Never fails: a failure is reported in
// the result's `error`. A server reached over https, directly or by a
// redirect, is checked against the process's certificate store, which holds
// the certificates libcurl trusts by default.
models::LatencyResult probe_one(const models::LatencyTarget& target);

class CertificateStore;

// The same probe, checking an https server against `certificates` instead.
models::LatencyResult probe_one(const models::LatencyTarget& target, CertificateStore& certificates);

// Whole milliseconds, truncated, saturating at 2^32 - 1.
std::uint32_t elapsed_ms(std::chrono::nanoseconds elapsed);

}  // namespace quorvex_lib::collectors::latency
