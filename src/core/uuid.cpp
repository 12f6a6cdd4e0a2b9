/*
 * Draws a random UUID through libuuid and returns it as text.
 */
#include "core/uuid.hpp"

#include <uuid/uuid.h>

namespace quorvex_lib::uuid {

std::string v4() {
  uuid_t raw;
  uuid_generate_random(raw);
  // 36 characters plus the NUL that uuid_unparse_lower writes.
  char text[37];
  uuid_unparse_lower(raw, text);
  return std::string(text, 36);
}

}  // namespace quorvex_lib::uuid
