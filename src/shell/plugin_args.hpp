// The arguments of the shell's own commands (event listening, the file
// dialog), read as strictly as the program's commands and refused with the
// same texts: "invalid args `{key}` for command `{command}`: {reason}". The
// toolkit answers these commands; it only reads their arguments here.
#pragma once

#include "core/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex_lib::shell {

inline constexpr std::string_view kListenCommand = "plugin:event|listen";
inline constexpr std::string_view kUnlistenCommand = "plugin:event|unlisten";
inline constexpr std::string_view kDialogCommand = "plugin:dialog|open";

// plugin:event|listen: `event` text and `handler` (the page's callback id),
// both required; `target` and other keys are the page's own business.
// plugin:event|unlisten: `event` text and `eventId`, both required.
struct EventArgs {
  std::string event;
  std::uint64_t id = 0;  // the handler of a listen, the listener of an unlisten
};

// One entry of `filters`: {name: text, extensions: [text, ...]}, both
// required.
struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// plugin:dialog|open: `options`, optional, an object whose keys `directory`,
// `multiple`, `title` and `filters` are each optional (null as missing).
struct DialogOptions {
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::vector<DialogFilter> filters;
};

Result<EventArgs> read_listen_args(std::string_view args_json);
Result<EventArgs> read_unlisten_args(std::string_view args_json);
Result<DialogOptions> read_dialog_args(std::string_view args_json);

}  // namespace quorvex_lib::shell
