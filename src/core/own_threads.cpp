#include "core/own_threads.hpp"

#include <atomic>

namespace quorvex_lib::own_threads {
namespace {

std::atomic<int> alive_count = 0;

}  // namespace

Ticket count_one() {
  alive_count.fetch_add(1);
  // The deleter runs once, when the last copy of the ticket is destroyed.
  return Ticket(nullptr, [](void*) { alive_count.fetch_sub(1); });
}

int alive() { return alive_count.load(); }

}  // namespace quorvex_lib::own_threads

extern "C" int quorvex_own_threads_alive() noexcept { return quorvex_lib::own_threads::alive(); }
