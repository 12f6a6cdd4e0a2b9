// A count of the threads the programs start themselves, alive from just
// before each one starts until its body has returned.
//
// The process environment may be written only while none of them runs (a
// write can free the array that a getenv on another thread walks), and the
// desktop program's tests check exactly that: they read the count through
// quorvex_own_threads_alive() from a library preloaded into the program.
#pragma once

#include <memory>

namespace quorvex_lib::own_threads {

// One thread's share of the count: taken before the thread is started and
// given back when the last copy goes, that is when the thread's callable is
// destroyed (its body returned, or the thread never started).
using Ticket = std::shared_ptr<void>;
Ticket count_one();

int alive();

}  // namespace quorvex_lib::own_threads

// The same count under a plain name that a preloaded library can look up.
extern "C" [[gnu::visibility("default")]] int quorvex_own_threads_alive() noexcept;
