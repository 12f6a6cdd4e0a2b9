#pragma once
// A PNG encoder for our own bitmaps: 8-bit RGBA, not interlaced.

#include <string>

#include "raster.hpp"

namespace quorvex_tools::icons {

// The whole file, signature to end chunk; throws std::runtime_error when
// zlib fails.
std::string png_file(const Bitmap& bitmap);

}  // namespace quorvex_tools::icons
