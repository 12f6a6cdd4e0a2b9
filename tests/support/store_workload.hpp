// The mixed workload of the store's concurrency tests, run by threads of the
// test and by separate worker processes alike: upserts of shared
// fingerprints, distinct list edits and budget slots, interleaved.
#pragma once

#include "store/store.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

namespace quorvex_test {

struct Workload {
  std::size_t upserts = 2000;
  std::size_t list_edits = 200;
  std::size_t slots = 200;
};

inline constexpr std::size_t kSharedFingerprints = 16;

// Runs the workload under `tag` (each writer's favourites are its own).
// Returns "" on success, else the first error met.
inline std::string run_workload(quorvex_lib::store::Store& store, const std::string& tag, const Workload& work) {
  quorvex_lib::store::IssueUpsert finding;
  finding.title = "Shared issue";
  finding.summary = "Seen by every writer";
  finding.recommendations = {"Look"};
  finding.source = "threshold";
  const std::size_t rounds = std::max({work.upserts, work.list_edits, work.slots});
  for (std::size_t i = 0; i < rounds; ++i) {
    if (i < work.upserts) {
      finding.fingerprint = "shared:" + std::to_string(i % kSharedFingerprints);
      if (auto done = store.upsert_issue(finding); !done) return "upsert: " + done.error().chain();
    }
    if (i < work.list_edits) {
      if (auto done = store.toggle_favorite_group(tag + "-" + std::to_string(i)); !done) {
        return "list edit: " + done.error().chain();
      }
    }
    if (i < work.slots) {
      auto taken = store.consume_gemini_auto_triage_slot();
      if (!taken) return "slot: " + taken.error().chain();
      if (!*taken) return "slot refused below the cap";
    }
  }
  return "";
}

}  // namespace quorvex_test
