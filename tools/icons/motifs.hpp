#pragma once
// The program's pictures: the tray badges, the window and bundle icons, the
// page icons and the sidebar's brand mark. All of them share one heartbeat
// line and one set of figures.

#include <cstddef>
#include <cstdint>
#include <string>

#include "raster.hpp"

namespace quorvex_tools::icons {

inline constexpr std::size_t badge_count = 11;

// The tray badge for 0 to 9 open critical issues; 10 stands for ten and more.
// Badge 0 is also the tray image the program starts with.
Bitmap badge(std::size_t index);

// The white rounded square with the heartbeat, `size` pixels square
// (32 for the window icon; 128 and 256 for the bundle).
Bitmap window_icon(std::uint32_t size);

// The page icon, as the page's SVG draws it, at `size` pixels square.
Bitmap page_icon(std::uint32_t size);
// The sidebar's mark: the page icon's lines in white on a transparent ground.
Bitmap brand_mark(std::uint32_t size);

// The page icon as SVG text; with a count (1 to 3), the widened variant that
// shows it, a "+" after it when `more` is set.
std::string page_icon_svg();
std::string page_icon_svg_with_count(int digit, bool more);

}  // namespace quorvex_tools::icons
