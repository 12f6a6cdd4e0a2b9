/*
 * Hands out the icon images built into the program; index 12, say, gives badge 10.
 */
#include "shell/badge_images.hpp"

#include <algorithm>

#include "shell/drawn_images.hpp"

namespace quorvex_lib::shell {

RgbaImage badge_image(std::size_t index) { return detail::drawn_badges[std::min(index, badge_image_count - 1)]; }

RgbaImage window_icon() { return detail::drawn_window_icon; }

}  // namespace quorvex_lib::shell
