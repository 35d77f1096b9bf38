#include "instant/actions_pictures.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "jpeg.h"

namespace sorvel {

namespace {

double lanczos3(double x) {
  x = std::abs(x);
  if (x < 1e-12) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// For each output position, the first source index and the normalised
// weights of the sources it takes.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<float> weights;  // `width` a position
  std::uint32_t width = 0;
};

Taps taps_for(std::uint32_t from, std::uint32_t to) {
  Taps t;
  const double scale = static_cast<double>(from) / to;
  const double support = scale > 1.0 ? 3.0 * scale : 3.0;
  const double stretch = scale > 1.0 ? scale : 1.0;
  t.width = static_cast<std::uint32_t>(std::ceil(support)) * 2 + 2;
  t.first.resize(to);
  t.count.resize(to);
  t.weights.assign(static_cast<std::size_t>(to) * t.width, 0.0f);
  for (std::uint32_t i = 0; i < to; ++i) {
    const double centre = (i + 0.5) * scale;
    const auto lo = static_cast<std::int64_t>(std::max(0.0, std::floor(centre - support)));
    const auto hi = static_cast<std::int64_t>(std::min<double>(from, std::ceil(centre + support)));
    double sum = 0;
    std::uint32_t n = 0;
    std::vector<double> w;
    for (std::int64_t j = lo; j < hi && n < t.width; ++j, ++n) {
      w.push_back(lanczos3((j + 0.5 - centre) / stretch));
      sum += w.back();
    }
    t.first[i] = static_cast<std::uint32_t>(lo);
    t.count[i] = n;
    for (std::uint32_t k = 0; k < n; ++k)
      t.weights[static_cast<std::size_t>(i) * t.width + k] = static_cast<float>(sum != 0 ? w[k] / sum : 0);
  }
  return t;
}

std::uint8_t to_byte(float v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

PictureSide fit_within(std::uint32_t width, std::uint32_t height, std::uint32_t longest) {
  if (width <= longest && height <= longest) return {width, height};
  const double ratio = std::min(static_cast<double>(longest) / width, static_cast<double>(longest) / height);
  const auto side = [&](std::uint32_t v) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(v * ratio)));
  };
  return {side(width), side(height)};
}

Picture resample_lanczos3(const Picture& picture, std::uint32_t width, std::uint32_t height) {
  Picture out;
  out.width = width;
  out.height = height;
  out.has_alpha = picture.has_alpha;
  if (width == 0 || height == 0 || picture.width == 0 || picture.height == 0) return out;
  const Taps across = taps_for(picture.width, width);
  const Taps down = taps_for(picture.height, height);
  // Across first, into premultiplied floats of the narrower width.
  std::vector<float> middle(static_cast<std::size_t>(width) * picture.height * 4);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* row = picture.rgba.data() + static_cast<std::size_t>(y) * picture.width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      const float* w = across.weights.data() + static_cast<std::size_t>(x) * across.width;
      for (std::uint32_t k = 0; k < across.count[x]; ++k) {
        const std::uint8_t* p = row + static_cast<std::size_t>(across.first[x] + k) * 4;
        const float a = p[3] / 255.0f;
        acc[0] += w[k] * p[0] * a;
        acc[1] += w[k] * p[1] * a;
        acc[2] += w[k] * p[2] * a;
        acc[3] += w[k] * p[3];
      }
      std::copy(acc, acc + 4, middle.begin() + (static_cast<std::size_t>(y) * width + x) * 4);
    }
  }
  out.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    const float* w = down.weights.data() + static_cast<std::size_t>(y) * down.width;
    for (std::uint32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (std::uint32_t k = 0; k < down.count[y]; ++k) {
        const float* p = middle.data() + (static_cast<std::size_t>(down.first[y] + k) * width + x) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
      }
      std::uint8_t* o = out.rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      const float a = std::clamp(acc[3], 0.0f, 255.0f);
      o[3] = to_byte(a);
      for (int c = 0; c < 3; ++c) o[c] = a > 0 ? to_byte(acc[c] * 255.0f / a) : 0;
    }
  }
  return out;
}

Result<std::vector<std::uint8_t>> encode_picture_jpeg(const Picture& picture, int quality) {
  const std::uint64_t pixels = std::uint64_t{picture.width} * picture.height;
  if (picture.rgba.size() != pixels * 4) return fail("The picture's pixels do not match its size.");
  std::vector<std::uint8_t> bgr;
  try {
    bgr.resize(pixels * 3);
  } catch (const std::bad_alloc&) {
    return fail("There is not enough memory for the picture.");
  }
  for (std::uint64_t i = 0; i < pixels; ++i) {
    bgr[i * 3] = picture.rgba[i * 4 + 2];
    bgr[i * 3 + 1] = picture.rgba[i * 4 + 1];
    bgr[i * 3 + 2] = picture.rgba[i * 4];
  }
  return encode_jpeg_bgr(bgr, picture.width, picture.height, quality);
}

}  // namespace sorvel
