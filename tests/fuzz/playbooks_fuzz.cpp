// Any text handed to the catalogue parser gives a catalogue or an error;
// it never throws, crashes or hangs, and a catalogue it returns answers
// lookups.
#include "playbooks/catalog.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto catalog = quorvex_lib::playbooks::parse_catalog(text);
  if (catalog) {
    (void)catalog->find_for_fingerprint("threshold:cpu");
    (void)catalog->find_for_fingerprint("log:file:0011");
  }
  return 0;
}
