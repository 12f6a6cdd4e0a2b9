/*
 * Encodes a bitmap as a PNG held in a string. png_file() writes the signature and the header
 * chunk, then runs the pixels through filtered_rows() and deflated() into a single data chunk, and
 * closes with the end chunk. The order of these steps is the order the format demands.
 */
#include "png.hpp"

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace quorvex_tools::icons {
namespace {

// Most significant byte first, as PNG wants it: 258 becomes 00 00 01 02.
void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

void put_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  // The length counts the data alone, while the checksum covers type and data, so its start is
  // noted after the length is written.
  const std::size_t body = out.size();
  out.append(type);
  out.append(data);
  const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + body);
  put_u32(out, static_cast<std::uint32_t>(crc32(0, bytes, static_cast<uInt>(out.size() - body))));
}

// Ties go to left, then up, in the order a decoder also applies; another order would decode to
// wrong pixels. Left 10, up 20, up-left 15 estimate 15 and pick up-left.
int paeth(int left, int up, int up_left) {
  const int estimate = left + up - up_left;
  const int to_left = std::abs(estimate - left);
  const int to_up = std::abs(estimate - up);
  const int to_up_left = std::abs(estimate - up_left);
  if (to_left <= to_up && to_left <= to_up_left) return left;
  return to_up <= to_up_left ? up : up_left;
}

// Each row gets the filter whose output has the smallest sum of magnitudes,
// the usual heuristic; it roughly halves the files against no filter.
std::string filtered_rows(const Bitmap& bitmap) {
  const std::size_t stride = std::size_t{bitmap.width} * 4;
  const std::string zeros(stride, '\0');
  std::string rows;
  std::string candidate(stride, '\0');
  std::string best;
  for (std::uint32_t y = 0; y < bitmap.height; ++y) {
    const std::uint8_t* row = bitmap.rgba.data() + y * stride;
    // The row above the first one counts as zeros. Predictions read the unfiltered pixels, which a
    // decoder has restored by then.
    const auto* above = y == 0 ? reinterpret_cast<const std::uint8_t*>(zeros.data()) : row - stride;
    long best_cost = -1;
    int best_filter = 0;
    for (int filter = 0; filter < 5; ++filter) {
      long cost = 0;
      for (std::size_t i = 0; i < stride; ++i) {
        const int left = i >= 4 ? row[i - 4] : 0;
        const int up = above[i];
        const int up_left = i >= 4 ? above[i - 4] : 0;
        const std::array<int, 5> predictions{0, left, up, (left + up) / 2, paeth(left, up, up_left)};
        // The difference wraps modulo 256: 5 - 10 is stored as 251 and costs 5.
        const auto value = static_cast<std::uint8_t>(row[i] - predictions[static_cast<std::size_t>(filter)]);
        candidate[i] = static_cast<char>(value);
        cost += value < 128 ? value : 256 - value;
      }
      // The strict comparison leaves ties with the lower filter number.
      if (best_cost < 0 || cost < best_cost) {
        best_cost = cost;
        best_filter = filter;
        best = candidate;
      }
    }
    rows.push_back(static_cast<char>(best_filter));
    rows.append(best);
  }
  return rows;
}

std::string deflated(const std::string& data) {
  // `size` goes in as the room available and comes back as the length written, hence the resize
  // below.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("zlib could not compress the image");
  }
  out.resize(size);
  return out;
}

}  // namespace

// `rgba` must hold width * height * 4 bytes, as the rows are read without a check.
std::string png_file(const Bitmap& bitmap) {
  std::string file = "\x89PNG\r\n\x1a\n";
  std::string header;
  put_u32(header, bitmap.width);
  put_u32(header, bitmap.height);
  // 8 bits per channel, colour type 6 (RGBA), deflate, adaptive filters, no interlace.
  header.append({8, 6, 0, 0, 0});
  put_chunk(file, "IHDR", header);
  put_chunk(file, "IDAT", deflated(filtered_rows(bitmap)));
  put_chunk(file, "IEND", "");
  return file;
}

}  // namespace quorvex_tools::icons
