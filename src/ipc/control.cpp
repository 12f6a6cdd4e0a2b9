#include "core/files.hpp"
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
#include <set>
#include <vector>

namespace quorvex_lib::ipc {
namespace {

constexpr std::string_view kLogTarget = "quorvex_lib::ipc";
constexpr std::string_view kClaimInfix = ".taken.";

// Rejects a key given twice in any object; the DOM reader would silently keep
// one of them.
class DuplicateKeyCheck final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    scopes_.emplace_back(std::set<std::string>{});
    return true;
  }
  bool key(string_t& name) override {
    if (scopes_.back()->insert(name).second) return true;
    duplicate_ = name;
    return false;
  }
  bool end_object() override {
    scopes_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    scopes_.emplace_back(std::nullopt);
    return true;
  }
  bool end_array() override {
    scopes_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  const std::optional<std::string>& duplicate() const { return duplicate_; }

 private:
  std::vector<std::optional<std::set<std::string>>> scopes_;  // none for an array
  std::optional<std::string> duplicate_;
};

Result<ControlCommand> command_from_object(const nlohmann::json& object) {
  const auto action = object.find("action");
  if (action == object.end()) return fail("control command: missing field `action`");
  if (!action->is_string()) return fail("control command: `action` is not a string");
  ControlCommand command{action->get<std::string>(), std::nullopt};
  const auto view = object.find("view");
  if (view == object.end() || view->is_null()) return command;
  if (!view->is_string()) return fail("control command: `view` is neither a string nor null");
  command.view = view->get<std::string>();
  return command;
}

Result<ControlCommand> command_from_array(const nlohmann::json& array) {
  if (array.size() != 2) return fail("control command: an array form needs exactly two elements");
  if (!array[0].is_string()) return fail("control command: `action` is not a string");
  if (!array[1].is_string() && !array[1].is_null()) {
    return fail("control command: `view` is neither a string nor null");
  }
  ControlCommand command{array[0].get<std::string>(), std::nullopt};
  if (array[1].is_string()) command.view = array[1].get<std::string>();
  return command;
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
  if (!text::is_valid_utf8(text)) return fail("control command: not UTF-8");
  DuplicateKeyCheck check;
  const bool parsed = nlohmann::json::sax_parse(text, &check);
  if (check.duplicate()) return fail(fmt::format("control command: duplicate field `{}`", *check.duplicate()));
  if (!parsed) return fail("control command: not valid JSON");
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_object()) return command_from_object(value);
  if (value.is_array()) return command_from_array(value);
  return fail("control command: expected an object or an array");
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
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const std::filesystem::path claimed = claim_path_for(::getpid());
  if (::rename(path.c_str(), claimed.c_str()) != 0) return std::nullopt;
  auto text = files::read_file(claimed);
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
  TRY(files::ensure_private_dir(store::data_dir()));
  return files::write_private_file_atomic(control_path(), control_text(command));
}

}  // namespace quorvex_lib::ipc
