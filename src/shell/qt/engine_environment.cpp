#include "shell/qt/engine_environment.hpp"

#include <QByteArray>

#include <array>
#include <cstdlib>
#include <string_view>

namespace quorvex_lib::shell::qt {
namespace {

constexpr const char* chromium_flags_variable = "QTWEBENGINE_CHROMIUM_FLAGS";
constexpr std::array<std::string_view, 3> engine_switches{
    // Touch pinch is the engine's own gesture; this switch is its only off
    // button.
    "--disable-pinch",
    // WebTransport sends its packets past the request filter, and the page
    // uses none; without the interface no frame or worker has it.
    "--disable-blink-features=WebTransport",
    // The engine forks two helpers as it starts; the unsandboxed one only
    // serves utility processes, which the page starts none of, and costs
    // about 13 MB. Without it such a process is launched directly.
    "--no-unsandboxed-zygote",
};

struct EngineWrite {
  const char* name;
  const char* value;
};

// What Qt WebEngine 6.4 writes with qputenv (setenv, replacing) as it
// starts, without looking first. For a start in the tray that is at the
// first Open, with the scan loop and the control watcher running.
constexpr std::array<EngineWrite, 1> engine_writes{{
    {"force_s3tc_enable", "true"},
}};

// The engine reads its switches once, as it starts.
void set_engine_switches() {
  QByteArray flags = qgetenv(chromium_flags_variable);
  for (const std::string_view engine_switch : engine_switches) {
    const QByteArray wanted(engine_switch.data(), static_cast<qsizetype>(engine_switch.size()));
    if (flags.contains(wanted)) continue;
    if (!flags.isEmpty()) flags += ' ';
    flags += wanted;
  }
  qputenv(chromium_flags_variable, flags);
}

}  // namespace

void set_up_engine_environment() {
  set_engine_switches();
  // A write that gives a variable the very text glibc already made for it
  // stores the pointer that is there: glibc finds the text among the values
  // it keeps, and neither the array nor the entry changes. So the engine's
  // own write, later and on any thread, changes nothing a reader walks once
  // the same write has been made here. Unconditionally: an inherited entry
  // with the same text is not one glibc made, and the engine's write would
  // still replace it.
  for (const auto& [name, value] : engine_writes) ::setenv(name, value, 1);
}

}  // namespace quorvex_lib::shell::qt
