// Control-file text is written by another program: reading it must never
// crash, and whatever it accepts must survive its own written form.
#include "ipc/ipc.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto command = quorvex_lib::ipc::parse_control(text);
  if (!command) return 0;
  const auto again = quorvex_lib::ipc::parse_control(quorvex_lib::ipc::control_text(*command));
  if (!again || *again != *command) std::abort();
  return 0;
}
