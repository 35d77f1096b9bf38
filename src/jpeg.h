#pragma once
// Screen pictures as JPEG files. Every picture that leaves Sorvel (for brains,
// outside assistants, live video frames and the window page) is shrunk and
// encoded here, by our own baseline encoder, so the bytes are the same on every
// machine: JFIF, quality 85, 4:2:0 chroma, the standard Huffman tables, no
// restart markers and no other segments.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "result.h"
#include "system/platform.h"

namespace sorvel {

// The quality whose scaled standard tables every picture uses.
inline constexpr int kJpegQuality = 85;
// Above this a table entry falls to 1 and the largest coefficients no longer
// fit the standard Huffman tables, so higher qualities are taken as this one.
inline constexpr int kJpegMaxQuality = 92;

// The longest side a JPEG file can record.
inline constexpr std::uint32_t kJpegMaxSide = 65535;

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PictureSize&) const = default;
};

// The standard luma (chroma false) or chroma quantisation table scaled to
// `quality` the way libjpeg scales it, in natural (row by row) order.
std::array<std::uint8_t, 64> jpeg_quant_table(bool chroma, int quality = kJpegQuality);

// Encodes 8-bit pixels in the order blue, green, red (3 bytes a pixel, rows
// top down, no padding) as a baseline JFIF JPEG at the quality (1 to 92).
// A picture of enough rows is coded in bands side by side (run_bands).
[[nodiscard]] Result<std::vector<std::uint8_t>> encode_jpeg_bgr(std::span<const std::uint8_t> bgr,
                                                                std::uint32_t width, std::uint32_t height,
                                                                int quality = kJpegQuality);

// encode_jpeg_bgr in at most `bands` bands (1 to 4), however many processors
// the machine has: its bytes are the same for any number.
[[nodiscard]] Result<std::vector<std::uint8_t>> encode_jpeg_bgr_in_bands(std::span<const std::uint8_t> bgr,
                                                                         std::uint32_t width,
                                                                         std::uint32_t height, int quality,
                                                                         std::size_t bands);

// Where one encoding's time went, in milliseconds, stage by stage: what a
// benchmark prints to show which loop to work on.
struct JpegStageTimes {
  // Colour conversion and downsampling, one loop: Y of every pixel, and Cb
  // and Cr of each 2 × 2 square from the sums of its channels.
  double colour = 0;
  double dct = 0;      // forward DCT and quantisation
  double huffman = 0;  // Huffman coding and byte stuffing
};

// encode_jpeg_bgr, adding the time of each stage to `times` when not null
// (then in one band, so the stages are one thread's).
[[nodiscard]] Result<std::vector<std::uint8_t>> encode_jpeg_bgr_timed(std::span<const std::uint8_t> bgr,
                                                                      std::uint32_t width,
                                                                      std::uint32_t height, int quality,
                                                                      JpegStageTimes* times);

// The size a capture of width × height takes when its longer side must fit
// `longest_side` (0 counts as 1): scaled to the nearest pixel, never enlarged,
// never below 1.
PictureSize screenshot_size(std::uint32_t width, std::uint32_t height, std::uint32_t longest_side);

// The capture box-averaged down to `size`, as blue, green, red bytes, rows top
// down. Empty when `size` has a zero side or is larger than the capture, when
// the capture's buffer does not hold width × height × 4 bytes, or when memory
// runs out. Its storage goes back to the picture pool when it is dropped.
PooledBytes shrink_capture(const ScreenCapture& capture, PictureSize size);

// The capture shrunk to fit `longest_side` and encoded; nothing when the
// capture is empty or malformed, the picture would be larger than a JPEG can
// record, or the encoder fails.
std::optional<std::vector<std::uint8_t>> encode_screenshot_jpeg(const ScreenCapture& capture,
                                                                std::uint32_t longest_side);

}  // namespace sorvel
