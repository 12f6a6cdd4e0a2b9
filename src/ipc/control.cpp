#include "core/files.hpp"
#include "core/json_reader.hpp"
#include "core/text.hpp"
#include "ipc/ipc.hpp"
#include "logbook/log.hpp"
#include "store/data_dir.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fmt/format.h>
#include <mutex>
#include <vector>

namespace quorvex_lib::ipc {
namespace {

constexpr std::string_view kLogTarget = "quorvex_lib::ipc";
constexpr std::string_view kClaimInfix = ".taken.";
constexpr std::string_view kReadContext = "read control command";
// A command is some forty bytes; a larger file is no command and is not read.
constexpr std::size_t kMaxControlFileBytes = 4096;

// Unwraps a ReadResult or returns its error from the enclosing reader.
#define TRY_READ(expression)                                                  \
  __extension__({                                                             \
    auto read_result = (expression);                                          \
    if (!read_result) return std::unexpected(std::move(read_result.error())); \
    std::move(read_result).value();                                           \
  })

using json::ReadError;
using json::ReadResult;
using json::Value;

// A key given twice anywhere makes the text no command: which of the two a
// reader kept would be a guess.
std::optional<ReadError> repeated_key(const Value& value) {
  for (std::size_t i = 0; i < value.members.size(); ++i) {
    const auto& member = value.members[i];
    for (std::size_t j = 0; j < i; ++j) {
      if (value.members[j].key == member.key) return ReadError{"duplicate field `" + member.key + "`", member.key_end};
    }
    if (auto inner = repeated_key(member.value)) return inner;
  }
  for (const auto& item : value.items) {
    if (auto inner = repeated_key(item)) return inner;
  }
  return std::nullopt;
}

ReadResult<std::optional<std::string>> read_view(const Value& value) {
  if (value.kind == Value::Kind::null) return std::nullopt;
  if (value.kind != Value::Kind::string) return std::unexpected(json::invalid_type(value, "a string or null"));
  return value.string;
}

ReadResult<ControlCommand> command_from_object(const Value& object) {
  ControlCommand command;
  bool has_action = false;
  for (const auto& member : object.members) {
    if (member.key == "action") {
      command.action = TRY_READ(json::read_string(member.value));
      has_action = true;
    } else if (member.key == "view") {
      command.view = TRY_READ(read_view(member.value));
    }
  }
  if (!has_action) return std::unexpected(ReadError{"missing field `action`", object.end});
  return command;
}

ReadResult<ControlCommand> command_from_array(const Value& array) {
  if (array.items.size() != 2) {
    return std::unexpected(
        ReadError{fmt::format("invalid length {}, expected an array of two elements", array.items.size()), array.end});
  }
  ControlCommand command;
  command.action = TRY_READ(json::read_string(array.items[0]));
  command.view = TRY_READ(read_view(array.items[1]));
  return command;
}

ReadResult<ControlCommand> read_command(const Value& value) {
  if (auto repeated = repeated_key(value)) return std::unexpected(std::move(*repeated));
  if (value.kind == Value::Kind::object) return command_from_object(value);
  if (value.kind == Value::Kind::array) return command_from_array(value);
  return std::unexpected(json::invalid_type(value, "a control command"));
}

// The name a take moves the control file to before reading it: private to
// this process, so a command written meanwhile lands beside it untouched.
std::filesystem::path claim_path_for(pid_t pid) {
  std::filesystem::path path = control_path();
  path.replace_filename(fmt::format(".{}{}{}", kControlFileName, kClaimInfix, pid));
  return path;
}

bool process_exists(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// A claim left behind by a process that crashed mid-take; only the first take
// of a process needs to look, since a live process cleans up its own claims.
void remove_stale_claims() {
  const std::string prefix = fmt::format(".{}{}", kControlFileName, kClaimInfix);
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(store::data_dir(), error)) {
    const std::string name = item.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const std::string_view digits = std::string_view(name).substr(prefix.size());
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || end != digits.data() + digits.size()) continue;
    if (pid == ::getpid() || !process_exists(pid)) ::unlink(item.path().c_str());
  }
}

// Puts a claimed file back unless a newer command arrived meanwhile, which
// wins: link() never replaces an existing name.
void put_back(const std::filesystem::path& claimed, const std::filesystem::path& path) {
  if (::link(claimed.c_str(), path.c_str()) != 0 && errno != EEXIST) {
    // A file system without hard links: moving it back is the best left.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) (void)::rename(claimed.c_str(), path.c_str());
  }
  ::unlink(claimed.c_str());
}

}  // namespace

json::Json to_json(const ControlCommand& command) {
  json::Json out = json::Json::object();
  out["action"] = command.action;
  out["view"] = json::optional(command.view);
  return out;
}

std::string control_text(const ControlCommand& command) { return json::dump(to_json(command)); }

Result<ControlCommand> parse_control(std::string_view text) {
  if (!text::is_valid_utf8(text)) return fail(Error("not valid UTF-8").context(std::string(kReadContext)));
  const auto value = json::parse_strict(text);
  if (!value) return fail(json::to_error(value.error(), text).context(std::string(kReadContext)));
  auto command = read_command(*value);
  if (!command) return fail(json::to_error(command.error(), text).context(std::string(kReadContext)));
  return std::move(*command);
}

std::filesystem::path control_path() { return store::data_dir() / kControlFileName; }

std::optional<std::string> claim_control_text() {
  // One take at a time in this process: the claim name is per process.
  static std::mutex claim_mutex;
  static std::once_flag swept;
  const std::lock_guard lock(claim_mutex);
  std::call_once(swept, remove_stale_claims);

  const std::filesystem::path path = control_path();
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
  const std::filesystem::path claimed = claim_path_for(::getpid());
  if (::rename(path.c_str(), claimed.c_str()) != 0) return std::nullopt;
  // A link, a FIFO, another user's file or one too large to be a command is
  // no command, and goes as a malformed one does.
  if (!files::is_own_regular_file(claimed, kMaxControlFileBytes)) {
    ::unlink(claimed.c_str());
    return std::nullopt;
  }
  auto text = files::read_own_file(claimed, kMaxControlFileBytes);
  if (!text || !text::is_valid_utf8(*text)) {
    put_back(claimed, path);
    return std::nullopt;
  }
  ::unlink(claimed.c_str());
  return std::move(*text);
}

std::optional<ControlCommand> take_control() {
  const auto text = claim_control_text();
  if (!text) return std::nullopt;
  auto command = parse_control(*text);
  if (!command) return std::nullopt;
  return std::move(*command);
}

Result<void> write_control(const ControlCommand& command) {
  LOG_INFO(kLogTarget, "writing CLI control command", {"action", command.action});
  TRY(store::ensure_data_dir(store::data_dir()));
  return files::write_private_file_atomic(control_path(), control_text(command));
}

}  // namespace quorvex_lib::ipc
