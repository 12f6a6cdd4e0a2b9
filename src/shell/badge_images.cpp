#include "shell/badge_images.hpp"

#include <array>
#include <vector>

// Blank images of the final sizes until the drawn ones are generated.
namespace quorvex_lib::shell {
namespace {

struct Size {
  std::uint32_t width;
  std::uint32_t height;
};

constexpr std::array<Size, badge_image_count> badge_sizes{{
    {231, 188}, {258, 138}, {275, 138}, {276, 138}, {280, 138}, {278, 138},
    {278, 138}, {274, 138}, {278, 138}, {278, 138}, {368, 144},
}};

RgbaImage blank(Size size) {
  static std::array<std::vector<std::uint8_t>, badge_image_count + 1> buffers;
  for (auto& buffer : buffers) {
    if (buffer.empty()) {
      buffer.assign(std::size_t{size.width} * size.height * 4, 0);
      return {buffer, size.width, size.height};
    }
    if (buffer.size() == std::size_t{size.width} * size.height * 4) {
      return {buffer, size.width, size.height};
    }
  }
  return {};
}

}  // namespace

RgbaImage badge_image(std::size_t index) {
  return blank(badge_sizes[index < badge_image_count ? index : badge_image_count - 1]);
}

RgbaImage window_icon() { return blank({32, 32}); }

}  // namespace quorvex_lib::shell
