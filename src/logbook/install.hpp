// Installing the structured log, once per process, and watching its events.
#pragma once

#include "logbook/log.hpp"

#include <functional>

namespace quorvex_lib::logbook {

// Where the console sink writes for the whole run: standard error, or
// nowhere when that stream carries the run's own output, which a log line
// would break (the entries still reach the activity log).
enum class Console { standard_error, off };

// Installs the console sink (standard error, filtered by QUORVEX_CONSOLE_LOG,
// default "info"; colour unless NO_COLOR is set and not empty) and the
// activity sink (the activity log, filtered by QUORVEX_LOG, default
// "warn,quorvex_lib=debug"). The variables are read here, once. A second call
// does nothing. Never fails.
void init_tracing(Console console = Console::standard_error);

// Receives every event, whatever the filters and whether or not the log is
// installed, besides the installed sinks. Meant for tests that assert what
// was logged; an empty function detaches it. Called on the logging thread,
// never while a lock of the log is held.
using EventObserver = std::function<void(const Event&)>;
void set_observer(EventObserver observer);

}  // namespace quorvex_lib::logbook
