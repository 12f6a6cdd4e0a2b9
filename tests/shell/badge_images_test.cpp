/*
 * Checks the drawn badge images and the window icon pixel by pixel, then holds the committed icon
 * files against them and against a fresh run of the icon generator. The geometry tests build on
 * one another's helpers: single pixels are gathered into a box of visible ink, and boxes into runs
 * of inked columns, which are measured against a table of expected sizes. The committed PNGs go
 * through a small decoder first, so they are compared as RGBA bytes and not as compressed files.
 * Coordinates start at the top left with y growing downwards, and right and bottom edges are
 * exclusive throughout.
 */
#include "shell/badge_images.hpp"

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using quorvex_lib::shell::badge_image;
using quorvex_lib::shell::badge_image_count;
using quorvex_lib::shell::RgbaImage;
using quorvex_lib::shell::window_icon;

struct Pixel {
  std::uint8_t red, green, blue, alpha;
};

// Rows lie one after another with four bytes per pixel and no padding. In an image 231 wide, (30,
// 94) starts at byte (94 * 231 + 30) * 4 = 86976. There is no range check, so callers keep x and y
// inside the image.
Pixel pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* at = &image.rgba[(std::size_t{y} * image.width + x) * 4];
  return {at[0], at[1], at[2], at[3]};
}

// The bounding box of the pixels with alpha > 0 in columns [from, to).
struct InkBox {
  std::uint32_t left, top, right, bottom;  // right and bottom exclusive
};
// Even alpha 1 counts as ink, so faint edge pixels widen the box. The result is empty when the
// columns hold no ink; `to` must not exceed the image width.
std::optional<InkBox> ink_box(const RgbaImage& image, std::uint32_t from, std::uint32_t to) {
  std::optional<InkBox> box;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = from; x < to; ++x) {
      if (pixel(image, x, y).alpha == 0) continue;
      // The first inked pixel seeds the box. Starting from zeros instead would pin left and top to
      // 0, since min could never raise them.
      if (!box) box = InkBox{x, y, x + 1, y + 1};
      box->left = std::min(box->left, x);
      box->top = std::min(box->top, y);
      box->right = std::max(box->right, x + 1);
      box->bottom = std::max(box->bottom, y + 1);
    }
  }
  return box;
}

// Runs of columns that hold ink, left to right: the pulse, the figure, the plus.
std::vector<InkBox> ink_runs(const RgbaImage& image) {
  std::vector<InkBox> runs;
  std::uint32_t start = 0;
  bool inside = false;
  // The loop runs one step past the last column, where `inked` is false by definition, so a run
  // that reaches the right edge is closed too. For badge 1 the pulse starts at column 13 and is
  // closed at x = 156, giving a box 143 wide.
  for (std::uint32_t x = 0; x <= image.width; ++x) {
    const bool inked = x < image.width && ink_box(image, x, x + 1).has_value();
    if (inked && !inside) start = x;
    if (!inked && inside) runs.push_back(*ink_box(image, start, x));
    inside = inked;
  }
  return runs;
}

// The ranges are half-open, like InkBox, and an empty range gives 0. The margin test passes strips
// one pixel thick to see how solid an edge is.
std::uint8_t strongest_alpha(const RgbaImage& image, std::uint32_t left, std::uint32_t top, std::uint32_t right,
                             std::uint32_t bottom) {
  std::uint8_t strongest = 0;
  for (std::uint32_t y = top; y < bottom; ++y) {
    for (std::uint32_t x = left; x < right; ++x) strongest = std::max(strongest, pixel(image, x, y).alpha);
  }
  return strongest;
}

struct BadgeCase {
  std::size_t index;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t margin;
  std::uint32_t pulse_width;  // the pulse's share of the width inside the margins
};

// For badge 0 the pulse fills everything between the margins: 231 - 2 * 18 = 195. The others share
// that space with a figure: badge 1 has 258 - 2 * 13 = 232 columns, of which the pulse takes 143
// and leaves 89 for the gap and the figure. Index 10 stands for ten and more and also carries a
// plus.
const BadgeCase badge_cases[] = {
    {0, 231, 188, 18, 195}, {1, 258, 138, 13, 143}, {2, 275, 138, 13, 143},  {3, 276, 138, 13, 143},
    {4, 280, 138, 13, 143}, {5, 278, 138, 13, 143}, {6, 278, 138, 13, 143},  {7, 274, 138, 13, 143},
    {8, 278, 138, 13, 143}, {9, 278, 138, 13, 143}, {10, 368, 144, 14, 148},
};

TEST(BadgeImages, HaveTheirSizesAndOneNearBlackInk) {
  for (const auto& badge : badge_cases) {
    SCOPED_TRACE("badge " + std::to_string(badge.index));
    const RgbaImage image = badge_image(badge.index);
    ASSERT_EQ(image.width, badge.width);
    ASSERT_EQ(image.height, badge.height);
    ASSERT_EQ(image.rgba.size(), std::size_t{badge.width} * badge.height * 4);
    // Mismatches are counted and checked once per badge, so a wrong colour gives one failure and
    // not one for each pixel.
    std::size_t wrong = 0;
    std::size_t soft_edges = 0;
    for (std::uint32_t y = 0; y < image.height; ++y) {
      for (std::uint32_t x = 0; x < image.width; ++x) {
        const Pixel p = pixel(image, x, y);
        // A visible pixel has the full ink colour at any alpha, so the colour is not multiplied by
        // the alpha. A fully transparent pixel must be zero in all four channels.
        const bool expected =
            p.alpha == 0 ? (p.red == 0 && p.green == 0 && p.blue == 0) : (p.red == 20 && p.green == 20 && p.blue == 22);
        wrong += expected ? 0 : 1;
        soft_edges += (p.alpha > 0 && p.alpha < 255) ? 1 : 0;
      }
    }
    EXPECT_EQ(wrong, 0u) << "pixels off the ink colour or not fully transparent";
    EXPECT_GT(soft_edges, 100u) << "edges are not anti-aliased";
  }
  // badge_image_count is the first index past the table, and it must give the same width as index
  // 10.
  EXPECT_EQ(badge_image(badge_image_count).width, 368u) << "counts past the table use the image for ten and more";
}

TEST(BadgeImages, KeepTheirMarginsClearAndFillTheAreaInside) {
  for (const auto& badge : badge_cases) {
    SCOPED_TRACE("badge " + std::to_string(badge.index));
    const RgbaImage image = badge_image(badge.index);
    const std::uint32_t m = badge.margin;
    const std::uint32_t right = badge.width - m;
    const std::uint32_t bottom = badge.height - m;
    const auto ink = ink_box(image, 0, image.width);
    ASSERT_TRUE(ink.has_value());
    // These are equalities, so the ink may neither enter the margin nor stop short of it. For
    // badge 1 the box must be exactly 13 to 245 across and 13 to 125 down.
    EXPECT_EQ(ink->left, m);
    EXPECT_EQ(ink->top, m);
    EXPECT_EQ(ink->right, right);
    EXPECT_EQ(ink->bottom, bottom);
    // Touching means more than a faint fringe on every inner side.
    EXPECT_GE(strongest_alpha(image, m, m, m + 1, bottom), 128) << "left";
    // `right` is exclusive, so the last inner column is right - 1. The box above already accepts
    // alpha 1; this asks for at least half coverage somewhere along the edge.
    EXPECT_GE(strongest_alpha(image, right - 1, m, right, bottom), 128) << "right";
    EXPECT_GE(strongest_alpha(image, m, m, right, m + 1), 128) << "top";
    EXPECT_GE(strongest_alpha(image, m, bottom - 1, right, bottom), 128) << "bottom";
  }
}

TEST(BadgeImages, SetThePulseLeftAndTheCountAfterAGap) {
  for (const auto& badge : badge_cases) {
    SCOPED_TRACE("badge " + std::to_string(badge.index));
    const RgbaImage image = badge_image(badge.index);
    const auto runs = ink_runs(image);
    // The count holds only if no figure has an empty column inside it, because such a column would
    // split it into two runs. The ASSERT also guards the indexing of runs below.
    ASSERT_EQ(runs.size(), badge.index == 0 ? 1u : badge.index == 10 ? 3u : 2u);
    const InkBox& pulse = runs[0];
    EXPECT_EQ(pulse.right - pulse.left, badge.pulse_width);
    EXPECT_EQ(pulse.top, badge.margin) << "the pulse takes the full height inside the margins";
    EXPECT_EQ(pulse.bottom, badge.height - badge.margin);
    if (badge.index == 0) continue;

    const InkBox& figure = runs[1];
    // Unsigned subtraction cannot wrap here: runs come left to right with at least one empty
    // column between them.
    const std::uint32_t gap = figure.left - pulse.right;
    EXPECT_GE(gap, 33u);
    EXPECT_LE(gap, 45u);
    const std::uint32_t figure_height = figure.bottom - figure.top;
    EXPECT_GE(figure_height, 94u);
    EXPECT_LE(figure_height, 97u);
    // Compares the free space above the figure with that below it, as signed numbers because the
    // difference may be negative. A figure 95 high in 138 rows leaves 43, split 21 and 22, hence
    // the tolerance of 1.
    EXPECT_LE(std::abs(static_cast<int>(figure.top) - static_cast<int>(badge.height - figure.bottom)), 1)
        << "the figure is centred vertically";
    if (badge.index != 10) continue;

    const InkBox& plus = runs[2];
    EXPECT_EQ(plus.right - plus.left, 44u);
    EXPECT_EQ(plus.bottom - plus.top, 40u);
    const double plus_centre = (plus.top + plus.bottom) / 2.0;
    // The middle of the figure would be at half its height; a third places the plus higher. With a
    // figure 96 high starting at row 24, the centre must lie within 2 of 24 + 32 = 56.
    EXPECT_NEAR(plus_centre, figure.top + figure_height / 3.0, 2.0) << "the plus is raised like an exponent";
  }
}

TEST(BadgeImages, DrawTheHeartbeatOfTheTrayImage) {
  // The centre line of the tray image runs through these points; each lies
  // in the stroke's solid middle, and the lanes above and below the flat
  // runs stay clear.
  const RgbaImage tray = badge_image(0);
  struct Probe {
    std::uint32_t x, y;
    bool inked;
  };
  // The flat runs lie at y = 94, half of the height 188. The peak at (80, 30) and the dip at (106,
  // 158) each have a clear partner in the same column on the other side, so an image flipped
  // upside down fails.
  const Probe probes[] = {
      {30, 94, true},  {55, 94, true},   {80, 30, true},   {106, 158, true},  {131, 94, true},  {200, 94, true},
      {40, 60, false}, {40, 130, false}, {180, 60, false}, {180, 130, false}, {80, 160, false}, {106, 30, false},
  };
  for (const auto& probe : probes) {
    SCOPED_TRACE("at " + std::to_string(probe.x) + "," + std::to_string(probe.y));
    EXPECT_EQ(pixel(tray, probe.x, probe.y).alpha, probe.inked ? 255 : 0);
  }
}

TEST(WindowIcon, IsAWhiteFramedSquareWithTheHeartbeat) {
  const RgbaImage icon = window_icon();
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  const std::uint32_t margin = 3;
  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      // With a margin of 3, the drawing may use columns and rows 3 to 28, which is why the frame
      // probes below sit at 3 and 28.
      const bool outside = x < margin || y < margin || x >= 32 - margin || y >= 32 - margin;
      if (outside) {
        EXPECT_EQ(pixel(icon, x, y).alpha, 0) << x << "," << y;
      }
    }
  }
  struct Probe {
    std::uint32_t x, y;
    const char* what;
    bool dark;
    std::uint8_t min_alpha;
  };
  // Each probe asks for a fully opaque pixel, so the white inside must be painted and not merely
  // left transparent.
  const Probe probes[] = {
      {16, 3, "frame, top", true, 255},
      {3, 16, "frame, left", true, 255},
      {28, 16, "frame, right", true, 255},
      {16, 28, "frame, bottom", true, 255},
      {8, 6, "inside, above the line", false, 255},
      {22, 25, "inside, below the line", false, 255},
      {7, 15, "the line's left run", true, 255},
      {22, 16, "the line's right run", true, 255},
  };
  for (const auto& probe : probes) {
    SCOPED_TRACE(probe.what);
    const Pixel p = pixel(icon, probe.x, probe.y);
    EXPECT_GE(p.alpha, probe.min_alpha);
    if (probe.dark) {
      EXPECT_LT(p.red, 40);
    } else {
      EXPECT_EQ(p.red, 255);
      EXPECT_EQ(p.blue, 255);
    }
  }
  // The same top row is fully opaque at (16, 3), so a weak corner pixel means a rounded corner and
  // not a faint frame.
  EXPECT_LT(pixel(icon, 3, 3).alpha, 128) << "the corners are rounded";
}

// A PNG reader for the committed icons: 8-bit RGBA, not interlaced, any of
// the five row filters.
std::optional<std::vector<std::uint8_t>> decode_rgba_png(const std::string& file, std::uint32_t& width,
                                                         std::uint32_t& height) {
  // Reads a big-endian number: bytes 00 00 00 20 in hex give 32. Each char is made unsigned first,
  // because a signed char of 0x80 or above would spread its sign over the higher bits.
  const auto u32 = [&](std::size_t at) {
    return std::uint32_t{static_cast<std::uint8_t>(file[at])} << 24 |
           std::uint32_t{static_cast<std::uint8_t>(file[at + 1])} << 16 |
           std::uint32_t{static_cast<std::uint8_t>(file[at + 2])} << 8 | static_cast<std::uint8_t>(file[at + 3]);
  };
  if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return std::nullopt;
  std::string compressed;
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, hence the step of
  // 12 + length. IHDR has 13 data bytes, so the first chunk at 8 is followed by one at 33.
  for (std::size_t at = 8; at + 8 <= file.size();) {
    const std::uint32_t length = u32(at);
    const std::string type = file.substr(at + 4, 4);
    // A chunk that claims more data than the file holds ends the decoding before anything is read
    // from it.
    if (at + 12 + length > file.size()) return std::nullopt;
    if (type == "IHDR") {
      width = u32(at + 8);
      height = u32(at + 12);
      // The five bytes are bit depth 8, colour type 6 (RGBA), and the compression, filter and
      // interlace methods, all 0. The braces build a string of these five characters.
      if (file.compare(at + 16, 5, std::string{8, 6, 0, 0, 0}) != 0) return std::nullopt;
    } else if (type == "IDAT") {
      // The IDAT chunks are pieces of a single zlib stream, so they must be joined in file order
      // before inflating.
      compressed += file.substr(at + 8, length);
    }
    at += 12 + length;
  }
  const std::size_t stride = std::size_t{width} * 4;
  // Each row is preceded by one filter byte. For 32x32 the stride is 128 and the raw size 32 * 129
  // = 4128.
  std::vector<std::uint8_t> raw(height * (stride + 1));
  // Goes in as the buffer's capacity and comes back as the number of bytes written, so the
  // comparison below also rejects a stream that is too short for the image.
  uLongf raw_size = raw.size();
  if (uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()) != Z_OK ||
      raw_size != raw.size()) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> rgba(height * stride);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t filter = raw[y * (stride + 1)];
    const std::uint8_t* in = &raw[y * (stride + 1) + 1];
    std::uint8_t* out = &rgba[y * stride];
    // Filters refer to bytes already restored, so this points into the output and not into the raw
    // data. The first row has nothing above it and uses zeros.
    const std::uint8_t* above = y == 0 ? nullptr : out - stride;
    for (std::size_t i = 0; i < stride; ++i) {
      // Four bytes back is the same channel of the pixel to the left; the first pixel of a row
      // uses 0.
      const int left = i >= 4 ? out[i - 4] : 0;
      const int up = above ? above[i] : 0;
      const int up_left = above && i >= 4 ? above[i - 4] : 0;
      const int estimate = left + up - up_left;
      // Picks the neighbour closest to left + up - up_left, with ties going to left, then up. For
      // left 10, up 20 and up_left 12 the estimate is 18, the distances are 8, 2 and 6, and up is
      // taken.
      const int paeth = std::abs(estimate - left) <= std::abs(estimate - up) &&
                                std::abs(estimate - left) <= std::abs(estimate - up_left)
                            ? left
                        : std::abs(estimate - up) <= std::abs(estimate - up_left) ? up
                                                                                  : up_left;
      // Indexed by the filter byte: none, sub, up, average, Paeth. The average is formed in int,
      // so a sum above 255 does not wrap before it is halved.
      const int predictions[] = {0, left, up, (left + up) / 2, paeth};
      // Must come before the lookup, which would otherwise read past the five entries.
      if (filter > 4) return std::nullopt;
      // The sum is taken modulo 256, as the format requires: 250 + 10 gives 4.
      out[i] = static_cast<std::uint8_t>(in[i] + predictions[filter]);
    }
  }
  return rgba;
}

TEST(CommittedIcons, HoldTheSamePixelsAsTheCompiledInImages) {
  struct Case {
    const char* file;
    RgbaImage image;
  };
  const Case cases[] = {
      {"icons/tray-icon.png", badge_image(0)},
      {"icons/32x32.png", window_icon()},
  };
  for (const auto& icon : cases) {
    SCOPED_TRACE(icon.file);
    const std::string file = quorvex_test::read_text(std::filesystem::path(QUORVEX_SOURCE_DIR) / icon.file);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const auto decoded = decode_rgba_png(file, width, height);
    ASSERT_TRUE(decoded.has_value()) << "not a readable RGBA PNG; rerun scripts/make-icons";
    EXPECT_EQ(width, icon.image.width);
    EXPECT_EQ(height, icon.image.height);
    // The form with both end iterators also compares the lengths, so a shorter decoded image
    // cannot pass as a matching prefix.
    EXPECT_TRUE(std::equal(decoded->begin(), decoded->end(), icon.image.rgba.begin(), icon.image.rgba.end()))
        << "the committed file is stale; rerun scripts/make-icons";
  }
}

TEST(CommittedIcons, AreWhatTheGeneratorDrawsNow) {
  // PNGs are compared by their pixels, so another zlib's choice of bytes
  // does not count as a change; the SVGs are text and compared as such.
  const quorvex_test::TempDir drawn;
  quorvex_test::ChildOptions options;
  options.args = {"--files", drawn.path().string()};
  quorvex_test::Child generator(QUORVEX_ICONS_TOOL, options);
  // The files are read only after the generator has ended with 0, so a half-written set is not
  // compared.
  ASSERT_EQ(generator.wait(std::chrono::minutes(2)), 0) << generator.err();
  const char* files[] = {
      "icons/tray-icon.png",      "icons/32x32.png",          "icons/128x128.png",        "icons/128x128@2x.png",
      "ui/public/brand-mark.png", "ui/public/favicon-32.png", "ui/public/favicon-64.png", "ui/public/favicon.svg",
      "ui/public/favicon-1.svg",  "ui/public/favicon-2.svg",  "ui/public/favicon-3.svg",  "ui/public/favicon-3plus.svg",
  };
  for (const std::string name : files) {
    SCOPED_TRACE(name);
    const std::string committed = quorvex_test::read_text(std::filesystem::path(QUORVEX_SOURCE_DIR) / name);
    const std::string fresh = quorvex_test::read_text(drawn / name);
    // Without this, an empty generated SVG would match an empty committed one.
    ASSERT_FALSE(fresh.empty());
    if (!name.ends_with(".png")) {
      EXPECT_EQ(committed, fresh) << "rerun scripts/make-icons";
      continue;
    }
    std::uint32_t committed_width = 0, committed_height = 0, fresh_width = 0, fresh_height = 0;
    const auto committed_pixels = decode_rgba_png(committed, committed_width, committed_height);
    const auto fresh_pixels = decode_rgba_png(fresh, fresh_width, fresh_height);
    ASSERT_TRUE(committed_pixels.has_value()) << "rerun scripts/make-icons";
    // Both optionals are dereferenced below, which is undefined for an empty one, so these checks
    // have to stop the test.
    ASSERT_TRUE(fresh_pixels.has_value());
    // The pixel vectors carry no shape: 2x8 and 4x4 images of one colour hold the same bytes, so
    // the sizes are compared separately.
    EXPECT_EQ(committed_width, fresh_width);
    EXPECT_EQ(committed_height, fresh_height);
    EXPECT_TRUE(*committed_pixels == *fresh_pixels) << "rerun scripts/make-icons";
  }
}

}  // namespace
