#pragma once
// The pixels behind badge_images.hpp, defined in a source the icon generator
// (tools/icons) writes at build time.

#include <array>

#include "shell/badge_images.hpp"

namespace quorvex_lib::shell::detail {

extern const std::array<RgbaImage, badge_image_count> drawn_badges;
extern const RgbaImage drawn_window_icon;

}  // namespace quorvex_lib::shell::detail
