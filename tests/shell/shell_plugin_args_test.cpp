// The arguments of the shell's own commands, read by the strict reader with
// the texts of every other command, and the guard that turns an exception
// escaping a command into an answer and one ERROR line.
#include "core/json.hpp"
#include "shell/plugin_args.hpp"
#include "shell/replies.hpp"
#include "support/shell_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvex_test {
namespace {

using quorvex_lib::shell::CommandReply;
using quorvex_lib::shell::DialogOptions;

// The whole failure text of a refused call, or "" when it was read.
template <typename T>
std::string refusal(const quorvex_lib::Result<T>& read) {
  // A row with "" expects success, and comparing whole texts rather than a yes or no makes a
  // mismatch print both the expected and the actual reason.
  return read ? "" : read.error().to_string();
}

// Builds the expected text from the key that is blamed, the command and the reason, so that a
// table row spells out just what differs. The views are copied into strings because `+` does not
// join a string and a string_view.
std::string invalid(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

// One row of a table. `args` owns its text because some rows are put together at run time around a
// text of 1 MiB.
struct RefusalCase {
  std::string args;
  std::string refusal;  // "" when the arguments are read
};

// Runs every row through the reader and compares the whole failure text, so a change of wording
// fails here as much as a change of what is accepted.
TEST(ShellPluginArgs, ListenAndUnlistenReadTheirKeysStrictly) {
  constexpr std::string_view kListen = "plugin:event|listen";
  constexpr std::string_view kUnlisten = "plugin:event|unlisten";
  // 1 << 20 is 1,048,576 characters. The rows that use it expect "", so a length limit on the
  // event name at or below that size would break them.
  const std::string huge(1 << 20, 'e');
  // An unknown key such as `target` is ignored whatever it holds. The number rows keep two
  // refusals apart: "7" and 1.5 have the wrong type, while -1 is an integer outside u64 and so is
  // an invalid value. A repeated key is refused rather than letting the last one win, and an array
  // in place of the object is reported against `event`.
  const std::vector<RefusalCase> listen = {
      {R"({"event":"health://changed","target":{"kind":"Any"},"handler":7})", ""},
      {R"({"event":"health://changed","handler":7,"target":null})", ""},
      {R"({"event":")" + huge + R"(","handler":1})", ""},
      {R"({"handler":7})", invalid("event", kListen, "command plugin:event|listen missing required key event")},
      {R"({"event":"health://changed"})",
       invalid("handler", kListen, "command plugin:event|listen missing required key handler")},
      {R"({"event":5,"handler":7})", invalid("event", kListen, "invalid type: integer `5`, expected a string")},
      {R"({"event":["a"],"handler":7})", invalid("event", kListen, "invalid type: sequence, expected a string")},
      {R"({"event":{},"handler":7})", invalid("event", kListen, "invalid type: map, expected a string")},
      {R"({"event":null,"handler":7})", invalid("event", kListen, "invalid type: null, expected a string")},
      {R"({"event":"e","handler":"7"})", invalid("handler", kListen, "invalid type: string, expected u64")},
      {R"({"event":"e","handler":-1})", invalid("handler", kListen, "invalid value: integer `-1`, expected u64")},
      {R"({"event":"e","handler":1.5})",
       invalid("handler", kListen, "invalid type: floating point `1.5`, expected u64")},
      {R"({"event":"a","event":"b","handler":1})", invalid("event", kListen, "duplicate field `event`")},
      {R"(["health://changed",7])",
       invalid("event", kListen,
               "command plugin:event|listen expected a value for key event but the IPC call used a bytes payload")},
  };
  for (const auto& test : listen) {
    // Cut to 80 characters, since a failing row with the huge text would otherwise print a
    // megabyte.
    SCOPED_TRACE(test.args.substr(0, 80));
    EXPECT_EQ(refusal(quorvex_lib::shell::read_listen_args(test.args)), test.refusal);
  }
  const auto read = quorvex_lib::shell::read_listen_args(R"({"event":"app://navigate","handler":42})");
  // Stops the test before the result is dereferenced, which is valid only when the read succeeded.
  ASSERT_TRUE(read);
  EXPECT_EQ(read->event, "app://navigate");
  // The page's key `handler` ends up in the field `id`.
  EXPECT_EQ(read->id, 42u);

  // Here the number travels under `eventId`, and a null is not the same as an absent key: null is
  // refused as a wrong type, absence as a missing required key.
  const std::vector<RefusalCase> unlisten = {
      {R"({"event":"health://changed","eventId":3})", ""},
      {R"({"event":")" + huge + R"(","eventId":3})", ""},
      {R"({"event":"e"})", invalid("eventId", kUnlisten, "command plugin:event|unlisten missing required key eventId")},
      {R"({"event":true,"eventId":3})", invalid("event", kUnlisten, "invalid type: boolean `true`, expected a string")},
      {R"({"event":"e","eventId":null})", invalid("eventId", kUnlisten, "invalid type: null, expected u64")},
      {R"({"event":"e","eventId":[3]})", invalid("eventId", kUnlisten, "invalid type: sequence, expected u64")},
  };
  for (const auto& test : unlisten) {
    SCOPED_TRACE(test.args.substr(0, 80));
    EXPECT_EQ(refusal(quorvex_lib::shell::read_unlisten_args(test.args)), test.refusal);
  }
}

// The whole `options` value may be absent or null, and so may its title, directory, multiple and
// filters. Once a value is given its type is checked, down to the single extension of a filter.
TEST(ShellPluginArgs, DialogOptionsAreOptionalButTyped) {
  constexpr std::string_view kDialog = "plugin:dialog|open";
  // Failures inside the nested object are blamed on the outer key `options`, with no path to the
  // inner field. A title of 5 thus reads "invalid args `options` for command `plugin:dialog|open`:
  // invalid type: integer `5`, expected a string".
  const auto options = [&](std::string_view reason) { return invalid("options", kDialog, reason); };
  const std::string huge(1 << 20, 't');
  // `defaultPath` with a number is accepted because unknown fields are skipped without a look at
  // their type. An empty filter list is fine, but a filter that is present must have both `name`
  // and `extensions`. Duplicates are refused at both levels, for `title` inside the options and
  // for `options` itself.
  const std::vector<RefusalCase> cases = {
      {"{}", ""},
      {R"({"options":null})", ""},
      {R"({"options":{}})", ""},
      {R"({"options":{"title":null,"directory":null,"multiple":null,"filters":null,"defaultPath":7}})", ""},
      {R"({"options":{"title":")" + huge + R"("}})", ""},
      {R"({"options":{"filters":[]}})", ""},
      {R"({"options":5})", options("invalid type: integer `5`, expected struct DialogOptions")},
      {R"({"options":"x"})", options("invalid type: string, expected struct DialogOptions")},
      {R"({"options":[]})", options("invalid type: sequence, expected struct DialogOptions")},
      {R"({"options":{"title":5}})", options("invalid type: integer `5`, expected a string")},
      {R"({"options":{"title":["a"]}})", options("invalid type: sequence, expected a string")},
      {R"({"options":{"title":{"a":1}}})", options("invalid type: map, expected a string")},
      {R"({"options":{"directory":"yes"}})", options("invalid type: string, expected a boolean")},
      {R"({"options":{"multiple":1}})", options("invalid type: integer `1`, expected a boolean")},
      {R"({"options":{"filters":{}}})", options("invalid type: map, expected a sequence")},
      {R"({"options":{"filters":["Logs"]}})", options("invalid type: string, expected struct DialogFilter")},
      {R"({"options":{"filters":[{"name":5,"extensions":["log"]}]}})",
       options("invalid type: integer `5`, expected a string")},
      {R"({"options":{"filters":[{"name":"Logs","extensions":"log"}]}})",
       options("invalid type: string, expected a sequence")},
      {R"({"options":{"filters":[{"name":"Logs","extensions":[1]}]}})",
       options("invalid type: integer `1`, expected a string")},
      {R"({"options":{"filters":[{"extensions":["log"]}]}})", options("missing field `name`")},
      {R"({"options":{"filters":[{"name":"Logs"}]}})", options("missing field `extensions`")},
      {R"({"options":{"title":"a","title":"b"}})", options("duplicate field `title`")},
      {R"({"options":{},"options":{}})", options("duplicate field `options`")},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.args.substr(0, 80));
    EXPECT_EQ(refusal(quorvex_lib::shell::read_dialog_args(test.args)), test.refusal);
  }

  // The two flags get opposite values, so a reader that swapped them would fail the checks below.
  const auto read = quorvex_lib::shell::read_dialog_args(
      R"({"options":{"directory":false,"multiple":true,"title":"Choose","filters":[{"name":"Log files","extensions":["log","txt"]}]}})");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->directory);
  EXPECT_TRUE(read->multiple);
  EXPECT_EQ(read->title, "Choose");
  // Must hold before element 0 is touched, hence an assertion that ends the test.
  ASSERT_EQ(read->filters.size(), 1u);
  EXPECT_EQ(read->filters[0].name, "Log files");
  EXPECT_EQ(read->filters[0].extensions, (std::vector<std::string>{"log", "txt"}));
}

TEST(ShellPluginArgs, TextThatIsNotJsonIsDescribedWhereItFails) {
  // What a page's JSON.stringify makes of a lone surrogate: an escape no
  // UTF-8 text can hold.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"event":"\ud800","handler":1})", "unexpected end of hex escape at line 1 column 17"},
      {R"({"event":"\udc00","handler":1})", "lone leading surrogate in hex escape at line 1 column 16"},
      {R"({"event":"\ud800\u0041","handler":1})", "lone leading surrogate in hex escape at line 1 column 22"},
      {R"({"event":"e","handler":1)", "EOF while parsing an object at line 1 column 24"},
  };
  for (const auto& [args, reason] : cases) {
    SCOPED_TRACE(args);
    // The expected text names `event` in each row, also in the last one, where the event itself is
    // well formed and the missing brace is the trouble.
    EXPECT_EQ(refusal(quorvex_lib::shell::read_listen_args(args)), invalid("event", "plugin:event|listen", reason));
  }
}

// A fixture of its own, because the guard's log row can be checked only with the helpers of
// ShellTest, and GoogleTest does not let TEST and TEST_F share one suite name.
class ShellCommandGuard : public ShellTest {};

TEST_F(ShellCommandGuard, AnExceptionAnswersTheCallAndLogsOneError) {
  struct GuardCase {
    std::string name;
    std::function<void(const quorvex_lib::shell::Reply&)> body;
    std::vector<CommandReply> replies;
  };
  const auto failure = [](std::string_view text) { return quorvex_lib::shell::failure_reply(text); };
  // The second body throws an int, which has no message to quote, so the answer says "unknown
  // exception". The third has answered before it throws: its caller must get that one reply and no
  // failure after it, while the exception is still logged.
  const std::vector<GuardCase> cases = {
      {"thrower",
       [](const auto&) { throw std::runtime_error("type must be string, but is number"); },
       {failure("Command thrower failed: type must be string, but is number")}},
      {"odd thrower", [](const auto&) { throw 42; }, {failure("Command odd thrower failed: unknown exception")}},
      {"answers then throws",
       [](const auto& reply) {
         reply(CommandReply{true, "1"});
         throw std::logic_error("late");
       },
       {CommandReply{true, "1"}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Taken anew for each case, so that rows of the cases before it are not counted.
    const auto before = newest_log_id();
    std::vector<CommandReply> replies;
    // The sink keeps every reply instead of the last one, which makes a second answer to the same
    // call visible as a wrong size.
    quorvex_lib::shell::answer_guarded(
        test.name, [&](CommandReply reply) { replies.push_back(std::move(reply)); }, test.body);
    // Also keeps the loop below from indexing past the expected replies.
    ASSERT_EQ(replies.size(), test.replies.size());
    for (std::size_t i = 0; i < replies.size(); ++i) {
      EXPECT_EQ(replies[i].ok, test.replies[i].ok);
      EXPECT_EQ(replies[i].json, test.replies[i].json);
    }
    // ElementsAre with one matcher demands exactly one row. The match ends after the command name,
    // so the rest of the row may change freely.
    EXPECT_THAT(
        shell_rows(before, true),
        testing::ElementsAre(testing::StartsWith("ERROR command failed unexpectedly {\"command\":\"" + test.name)));
  }
}

}  // namespace
}  // namespace quorvex_test
