#pragma once
// The tray's badge images and the window icon, compiled into the program as
// raw, non-premultiplied RGBA (rows top to bottom, no padding).

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvex_lib::shell {

struct RgbaImage {
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Number of badge images: 0 to 9 open critical issues, then one for ten and more.
inline constexpr std::size_t badge_image_count = 11;

// The badge for `index` (0..10; 10 stands for ten and more). Image 0 is the
// tray image the program starts with.
RgbaImage badge_image(std::size_t index);

// The 32 x 32 default window icon.
RgbaImage window_icon();

}  // namespace quorvex_lib::shell
