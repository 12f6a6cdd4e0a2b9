/*
 * Pins down how a Gemini reply in Markdown becomes a triage decision with a reason, and how the
 * activity record is written as JSON. The first test feeds parse_assessment a table of
 * well-formed, sloppy and empty replies; the second compares a partly filled record with its exact
 * text. Both work on values in memory, with no store or network.
 */
#include "core/json.hpp"
#include "gemini/triage.hpp"

#include <gtest/gtest.h>

namespace quorvex_lib::gemini {
namespace {

TEST(GeminiAssessment, ReadsDecisionAndReason) {
  // The name only labels a failure. The decision is expected as keep, dismiss or uncertain, and a
  // reply that gives no usable reason expects the fixed text "Reviewed by Gemini".
  struct Case {
    const char* name;
    const char* reply;
    const char* decision;
    const char* reason;
  };
  // Decision and reason can come from different places. In "Hmm." followed by "## Other" and a
  // bold no, the section settles nothing, so the later no gives dismiss while the reason stays
  // "Hmm.". Likewise "nothing urgent" before a bold yes gives keep, with the first line as reason.
  const Case cases[] = {
      {"the asked-for form", "## Decision\n**Yes** \xE2\x80\x94 The disk is failing.\n\n## What this is\nNo idea.",
       "keep", "The disk is failing."},
      {"no in the decision section, later sections ignored",
       "## Decision\n**No** \xE2\x80\x94 Routine retry chatter.\n\n## What this is\n**Yes** it is **yes**.", "dismiss",
       "Routine retry chatter."},
      {"maybe with an en dash", "## Decision\n**Maybe** \xE2\x80\x93 unclear from one line.", "uncertain",
       "unclear from one line."},
      {"no heading, bold maybe", "I think **maybe** this matters.", "uncertain", "Reviewed by Gemini"},
      {"no heading, bold yes anywhere", "Well.\n**Yes**, act now.", "keep", "Reviewed by Gemini"},
      {"no heading and no answer", "Hard to say.", "uncertain", "Reviewed by Gemini"},
      {"heading in capitals gives the heading as reason", "## DECISION\n**No** - noise", "dismiss", "## DECISION"},
      {"a line starting with nothing reads as no", "## Decision\nnothing to worry about here", "dismiss",
       "nothing to worry about here"},
      {"yes beats a no line", "## Decision\nnothing urgent\n**yes** but soon", "keep", "nothing urgent"},
      {"line break then yes", "## Decision\nyes: replace the cable", "keep", "yes: replace the cable"},
      {"only the bold answer", "## Decision\n**Yes**\n\nThe drive reports errors.", "keep", "Reviewed by Gemini"},
      {"blank lines and CRLF before the reason", "## Decision\r\n\r\n  **No**: just noise  \r\n", "dismiss",
       "just noise"},
      {"decoration stripped", "## Decision\n*** : - \xE2\x80\x94 **Yes** Real problem", "keep", "Real problem"},
      {"second decision heading ends the first section", "## Decision\n\n## Decision\n**Yes** later", "keep",
       "Reviewed by Gemini"},
      {"section undecided falls back to the whole reply", "## Decision\nHmm.\n## Other\n**no**", "dismiss", "Hmm."},
      {"empty reply", "", "uncertain", "Reviewed by Gemini"},
  };
  for (const auto& c : cases) {
    const auto assessment = parse_assessment(c.reply);
    EXPECT_EQ(assessment.decision, c.decision) << c.name;
    EXPECT_EQ(assessment.reason, c.reason) << c.name;
  }
}

// Compares the whole string, so renaming, reordering or dropping a key fails here. Fields left
// unset show their defaults: null, zero or false.
TEST(GeminiActivityRecord, JsonKeysInFieldOrder) {
  GeminiActivity activity;
  activity.running = true;
  activity.current_issue_title = "Service summary \xC2\xB7 App";
  activity.last_cost_usd = 0.25;
  activity.daily_cap = 5;
  EXPECT_EQ(json::dump(to_json(activity)),
            R"({"running":true,"current_issue_id":null,"current_issue_title":"Service summary · App",)"
            R"("started_at":null,"last_finished_at":null,"last_title":null,"last_decision":null,)"
            R"("last_cost_usd":0.25,"processed_today":0,"daily_cap":5,"cost_today_usd":0.0,)"
            R"("auto_triage_enabled":false,"key_verified":false})");
}

}  // namespace
}  // namespace quorvex_lib::gemini
