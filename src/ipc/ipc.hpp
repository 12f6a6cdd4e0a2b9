// The two files through which the command-line tool finds and steers the
// desktop program: the pid file quorvex-agent.pid (the running desktop
// program's process id) and the one-shot control file cli-control.json (one
// command). Both live in the data directory and are replaced whole through a
// temporary file and a rename, so a reader never sees half of one.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex_lib::ipc {

inline constexpr std::string_view kPidFileName = "quorvex-agent.pid";
inline constexpr std::string_view kControlFileName = "cli-control.json";
inline constexpr std::string_view kLockFileName = "quorvex-agent.lock";
// The file name of the desktop program's executable.
inline constexpr std::string_view kDesktopProgramName = "quorvex";

struct ControlCommand {
  std::string action;  // "open", "scan", "settings" or "quit"
  std::optional<std::string> view;

  friend bool operator==(const ControlCommand&, const ControlCommand&) = default;
};

// {"action":..,"view":..|null}; the written form is its compact text.
json::Json to_json(const ControlCommand& command);
std::string control_text(const ControlCommand& command);

// Reads a command from JSON text: an object with a string "action" and an
// optional "view" (string or null; other keys ignored), or an array of
// exactly two elements, the action then the view or null. A key given twice
// anywhere, a wrong type or text that is not JSON is an error.
Result<ControlCommand> parse_control(std::string_view text);

std::filesystem::path pid_path();
std::filesystem::path control_path();
std::filesystem::path lock_path();

// Desktop side.

// One desktop program per data directory: takes an exclusive lock on the
// whole lock file, owned by this opening of it, and keeps it for the rest of
// the process (the kernel lets go when the process ends, however it ends).
// True when this process holds it now, false when another process does; an
// error when the file cannot be opened or locked at all.
Result<bool> hold_instance_lock();

// Writes this process's id ("4711", nothing else) to the pid file, creating
// the data directory first.
Result<void> write_pid();
// Removes the pid file; a missing file or any other error is ignored.
void clear_pid();
// Removes the pid file only while it holds this process's id: a second
// instance ending, or a stale file whose id now names another process, is
// left for its owner. Errors are ignored.
void clear_own_pid();
// Consumes the control file: the command it held, or none (no file, not
// UTF-8, not a command). A file that is not UTF-8 stays in place; one that
// is no regular file of this user's, or past a few kilobytes, is removed
// unread, as a malformed command is.
std::optional<ControlCommand> take_control();
// take_control's first half: claims the control file and returns its text,
// which is then gone from the data directory; none when there was nothing to
// claim, the file was removed unread, or the text cannot be read or is not
// UTF-8 (then it is put back).
std::optional<std::string> claim_control_text();

// Command-line side.

// The recorded process id; none when the file is missing, no regular file of
// this user's (a link, a FIFO), more than a few dozen bytes, not UTF-8, or
// not (after trimming white space) an optional "+" and decimal digits that
// fit in 32 bits.
std::optional<std::uint32_t> read_pid();
std::optional<std::uint32_t> parse_pid(std::string_view text);
// The recorded process id when it names a running desktop program: a live
// process this user may signal whose executable is called "quorvex". Any
// other id (a process that ended, or a reused number now held by another
// program) makes the file stale: none.
std::optional<std::uint32_t> running_pid();
// Whether some process holds the instance lock, asked without taking it; a
// missing lock file, or one that is no regular file of this user's, is not
// held.
bool instance_lock_held();
// A desktop program runs: one holds the instance lock (from its first moment,
// long before its pid file exists) or the pid file names one.
bool agent_running();
// Leaves one command for the desktop program, replacing one not yet taken.
Result<void> write_control(const ControlCommand& command);

}  // namespace quorvex_lib::ipc
