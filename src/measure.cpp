#include "measure.h"

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "hands/act.h"

namespace sorvel {

namespace {

constexpr int run_tolerance = 20;
constexpr int grouping_tolerance = 10;
constexpr int background_threshold = 49;
constexpr std::int64_t sample_budget = 400000;
constexpr std::int64_t shape_limit = 1500000;
constexpr std::size_t group_limit = 64;
constexpr std::size_t colours_reported = 6;
constexpr float least_share = 0.5f;
constexpr float diagonal_factor = 1.4142135f;

struct Counted {
  std::uint32_t colour;  // red << 16 | green << 8 | blue, so its order is red, green, blue
  std::uint64_t count;
};

bool usable(const ScreenCapture& capture) {
  return capture.width >= 1 && capture.height >= 1 &&
         capture.pixels.size() / 4 / static_cast<std::size_t>(capture.width) >=
             static_cast<std::size_t>(capture.height);
}

std::uint32_t pixel_at(const ScreenCapture& capture, std::int64_t x, std::int64_t y) {
  const std::uint8_t* p = capture.pixels.data() + (y * capture.width + x) * 4;
  return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

int distance(std::uint32_t a, std::uint32_t b) {
  const int dr = std::abs(static_cast<int>(a >> 16 & 0xff) - static_cast<int>(b >> 16 & 0xff));
  const int dg = std::abs(static_cast<int>(a >> 8 & 0xff) - static_cast<int>(b >> 8 & 0xff));
  const int db = std::abs(static_cast<int>(a & 0xff) - static_cast<int>(b & 0xff));
  return std::max({dr, dg, db});
}

std::uint32_t packed(MeasureColour c) {
  return std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
}

std::string colour_text(std::uint32_t colour) {
  return fmt::format("{:06x}", colour);
}

// A fraction of a side of `n` pixels as the pixel it falls on; out-of-range
// and NaN fractions land on the nearest edge rather than failing.
std::int32_t pixel_of(float fraction, std::int32_t n) {
  return std::max(picture_pixel(fraction, 0, n), 0);
}

// The brain's own fraction back as the shortest text that reads as the same
// float, never with an exponent, so "0.00001" stays readable.
std::string fraction_text(float f) {
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, f, std::chars_format::fixed);
  if (written.ec != std::errc()) return fmt::format("{}", f);
  return std::string(buffer, written.ptr);
}

std::int64_t round_half_away(float f) {
  return std::llround(f);
}

std::string point_line(const MeasurePoint& point, const ScreenCapture& capture) {
  const std::int32_t px = pixel_of(point.x, capture.width);
  const std::int32_t py = pixel_of(point.y, capture.height);
  const std::uint32_t reference = pixel_at(capture, px, py);
  const MeasureColour ref{static_cast<std::uint8_t>(reference >> 16),
                          static_cast<std::uint8_t>(reference >> 8), static_cast<std::uint8_t>(reference)};
  auto run = [&](std::int32_t dx, std::int32_t dy, std::int32_t sign) {
    return measure_run(px, py, dx, dy, sign, capture, ref, 1);
  };
  const std::int32_t across = run(1, 0, 1) + run(1, 0, -1) + 1;
  const std::int32_t down = run(0, 1, 1) + run(0, 1, -1) + 1;
  const std::int32_t diagonal_a = run(1, 1, 1) + run(1, 1, -1) + 1;
  const std::int32_t diagonal_b = run(1, -1, 1) + run(1, -1, -1) + 1;
  const float straight = static_cast<float>(std::min(across, down));
  const float diagonal = static_cast<float>(std::min(diagonal_a, diagonal_b)) * diagonal_factor;
  const std::int64_t thickness = round_half_away(std::min(straight, diagonal));
  return fmt::format("- {} {}: colour {}, {} px across, {} px down, {} px thick", fraction_text(point.x),
                     fraction_text(point.y), colour_text(reference), across, down, thickness);
}

// Counts of 24-bit colours in one open-addressed table: a screen holds few
// colours, and this is the hot loop of a whole-screen area.
class ColourCounts {
 public:
  void add(std::uint32_t colour, std::uint64_t times) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    Slot& slot = find(colour);
    if (slot.count == 0) {
      slot.colour = colour;
      ++used_;
    }
    slot.count += times;
  }
  std::vector<Counted> counted() const {
    std::vector<Counted> out;
    out.reserve(used_);
    for (const Slot& slot : slots_)
      if (slot.count > 0) out.push_back({slot.colour, slot.count});
    return out;
  }

 private:
  struct Slot {
    std::uint32_t colour = 0;
    std::uint64_t count = 0;
  };
  Slot& find(std::uint32_t colour) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = (colour * 2654435761u) & mask;; i = (i + 1) & mask)
      if (slots_[i].count == 0 || slots_[i].colour == colour) return slots_[i];
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    for (const Slot& slot : old)
      if (slot.count > 0) find(slot.colour) = slot;
  }
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

bool before(const Counted& a, const Counted& b) {
  if (a.count != b.count) return a.count > b.count;
  return a.colour < b.colour;
}

// Marks the pixels of one row of `n` that stand out from the background
// (1) or not (0) and returns how many do. Sixteen pixels a step: the bytes'
// distances to the background, less the threshold, leave a nonzero colour
// byte exactly where a channel differs by at least the threshold.
std::uint32_t mark_row(const std::uint8_t* p, std::int32_t n, std::uint32_t background, std::uint8_t* row) {
  const int red = static_cast<int>(background >> 16), green = static_cast<int>(background >> 8 & 0xff),
            blue = static_cast<int>(background & 0xff);
  std::int32_t x = 0;
  std::uint32_t marked = 0;
#if defined(__SSE2__)
  const __m128i bg = _mm_set1_epi32(static_cast<int>(background & 0xffffff));
  const __m128i colour_bytes = _mm_set1_epi32(0xffffff);
  const __m128i below = _mm_set1_epi8(static_cast<char>(background_threshold - 1));
  const __m128i one = _mm_set1_epi32(1);
  __m128i counted = _mm_setzero_si128();
  auto four = [&](const std::uint8_t* q) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i apart = _mm_or_si128(_mm_subs_epu8(v, bg), _mm_subs_epu8(bg, v));
    const __m128i over = _mm_and_si128(_mm_subs_epu8(apart, below), colour_bytes);
    return _mm_add_epi32(_mm_cmpeq_epi32(over, _mm_setzero_si128()), one);
  };
  for (; x + 16 <= n; x += 16, p += 64) {
    const __m128i lo = _mm_packs_epi32(four(p), four(p + 16));
    const __m128i hi = _mm_packs_epi32(four(p + 32), four(p + 48));
    const __m128i bytes = _mm_packus_epi16(lo, hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), bytes);
    counted = _mm_add_epi64(counted, _mm_sad_epu8(bytes, _mm_setzero_si128()));
  }
  alignas(16) std::uint64_t sums[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(sums), counted);
  marked = static_cast<std::uint32_t>(sums[0] + sums[1]);
#endif
  for (; x < n; ++x, p += 4) {
    const bool stands_out = std::abs(p[2] - red) >= background_threshold ||
                            std::abs(p[1] - green) >= background_threshold ||
                            std::abs(p[0] - blue) >= background_threshold;
    row[x] = stands_out;
    marked += stands_out;
  }
  return marked;
}

// The drawn shape on the background: its box and the typical thickness of
// its lines, or nothing when no pixel stands out.
std::string shape_text(const ScreenCapture& capture, std::int32_t xa, std::int32_t ya, std::int32_t n,
                       std::int32_t m, std::uint32_t background, StageClock* clock) {
  const std::size_t size = static_cast<std::size_t>(n) * static_cast<std::size_t>(m);
  // Every entry of both is written before it is read.
  const auto differs = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  // A pixel's thickness is the shorter of its row's and its column's run, so
  // a column run longer than the area's shorter side counts as that side;
  // an area small enough to get a shape has a shorter side that fits 16 bits.
  static_assert(shape_limit <= std::int64_t{65535} * 65535);
  const auto cap = static_cast<std::uint16_t>(std::min(n, m));
  const auto column_run = std::make_unique_for_overwrite<std::uint16_t[]>(size);
  std::int32_t first_column = n, last_column = -1, first_row = -1, last_row = -1;
  std::size_t k = 0;
  // Downward: each pixel's place in its column's run, as each row is marked.
  // Written without branches, so the compiler makes it a vector loop.
  for (std::int32_t y = 0; y < m; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * n;
    std::uint8_t* row = differs.get() + at;
    const std::uint8_t* p = capture.pixels.data() + ((std::int64_t{ya} + y) * capture.width + xa) * 4;
    const std::uint32_t marked = mark_row(p, n, background, row);
    std::uint16_t* run = column_run.get() + at;
    if (y == 0) {
      for (std::int32_t x = 0; x < n; ++x) run[x] = row[x];
    } else {
      const std::uint16_t* above = run - n;
      for (std::int32_t x = 0; x < n; ++x)
        run[x] = static_cast<std::uint16_t>((above[x] + (above[x] < cap)) & -std::uint16_t{row[x]});
    }
    if (marked == 0) continue;
    k += marked;
    if (first_row < 0) first_row = y;
    last_row = y;
    for (std::int32_t x = 0; x < first_column; ++x)
      if (row[x]) {
        first_column = x;
        break;
      }
    for (std::int32_t x = n - 1; x > last_column; --x)
      if (row[x]) {
        last_column = x;
        break;
      }
  }
  mark_stage(clock, "shape: marking and column runs");
  if (k == 0) return {};

  // Upward, row by row from the bottom: a run's pixels take the whole run's
  // length from the pixel below, and the row, now final, is counted at once:
  // the number of pixels of each thickness, from which the middle one (the
  // (k / 2)-th smallest, counting from 0) is read.
  std::vector<std::uint64_t> thickness(static_cast<std::size_t>(cap) + 1, 0);
  for (std::int32_t y = m - 1; y >= 0; --y) {
    const std::size_t at = static_cast<std::size_t>(y) * n;
    const std::uint8_t* row = differs.get() + at;
    std::uint16_t* run = column_run.get() + at;
    if (y < m - 1) {
      const std::uint8_t* next_row = row + n;
      const std::uint16_t* below = run + n;
      for (std::int32_t x = 0; x < n; ++x) {
        const auto both = static_cast<std::uint16_t>(-std::uint16_t(row[x] & next_row[x]));
        run[x] = static_cast<std::uint16_t>((below[x] & both) | (run[x] & ~both));
      }
    }
    for (std::int32_t x = 0;;) {
      // Background is passed eight pixels a step.
      for (std::uint64_t eight = 0; x + 8 <= n; x += 8) {
        std::memcpy(&eight, row + x, 8);
        if (eight != 0) break;
      }
      while (x < n && !row[x]) ++x;
      if (x == n) break;
      std::int32_t end = x + 1;
      while (end < n && row[end]) ++end;
      const auto length = static_cast<std::uint16_t>(std::min<std::int32_t>(end - x, cap));
      for (; x < end; ++x) ++thickness[std::min(length, run[x])];
    }
  }
  std::uint32_t middle = 0;
  for (std::uint64_t below = 0;; ++middle) {
    below += thickness[middle];
    if (below > k / 2) break;
  }
  mark_stage(clock, "shape: thickness");

  const std::int32_t left = xa + first_column, top = ya + first_row;
  const std::int32_t w = last_column - first_column + 1, h = last_row - first_row + 1;
  const auto width = static_cast<float>(capture.width), height = static_cast<float>(capture.height);
  return fmt::format(
      "; on {} something {} px wide and {} px high, from {:.3f} {:.3f} to {:.3f} {:.3f}, its lines about {} "
      "px "
      "thick",
      colour_text(background), w, h, static_cast<float>(left) / width, static_cast<float>(top) / height,
      static_cast<float>(left + w) / width, static_cast<float>(top + h) / height, middle);
}

// The colours' groups: each colour, most counted first, joins the first group
// whose colour is near it, or starts a group while there is room.
std::vector<Counted> colour_groups(std::vector<Counted> colours) {
  std::vector<Counted> groups;
  // Bit i of near_red[v] says group i's red is within the tolerance of v, and
  // so for green and blue: the groups near a colour are one AND away.
  static_assert(group_limit <= 64);
  std::array<std::uint64_t, 256> near_red{}, near_green{}, near_blue{};
  auto mark_near = [](std::array<std::uint64_t, 256>& near, int value, std::uint64_t bit) {
    for (int v = std::max(value - grouping_tolerance, 0); v <= std::min(value + grouping_tolerance, 255); ++v)
      near[static_cast<std::size_t>(v)] |= bit;
  };
  auto place = [&](const Counted& c) {
    const std::uint32_t red = c.colour >> 16, green = c.colour >> 8 & 0xff, blue = c.colour & 0xff;
    const std::uint64_t near = near_red[red] & near_green[green] & near_blue[blue];
    if (near != 0) {
      groups[static_cast<std::size_t>(std::countr_zero(near))].count += c.count;
      return;
    }
    if (groups.size() == group_limit) return;
    const std::uint64_t bit = std::uint64_t{1} << groups.size();
    mark_near(near_red, static_cast<int>(red), bit);
    mark_near(near_green, static_cast<int>(green), bit);
    mark_near(near_blue, static_cast<int>(blue), bit);
    groups.push_back(c);
  };
  // The order matters only until the last group is made: after that a colour
  // joins the first group it is near whenever it comes. So the list is put in
  // order a growing head at a time, and the rest is taken as it lies.
  auto next = colours.begin();
  for (std::ptrdiff_t batch = 256; next != colours.end() && groups.size() < group_limit; batch *= 2) {
    const auto stop = next + std::min(batch, colours.end() - next);
    std::nth_element(next, stop, colours.end(), before);
    std::sort(next, stop, before);
    for (; next != stop; ++next) place(*next);
  }
  for (; next != colours.end(); ++next) place(*next);
  std::sort(groups.begin(), groups.end(), before);
  return groups;
}

std::string area_text(const MeasureArea& area, const ScreenCapture& capture, StageClock* clock) {
  const std::int32_t xa = pixel_of(area.left, capture.width), xb = pixel_of(area.right, capture.width);
  const std::int32_t ya = pixel_of(area.top, capture.height), yb = pixel_of(area.bottom, capture.height);
  const std::int64_t n = std::int64_t{xb} - xa + 1, m = std::int64_t{yb} - ya + 1;
  if (n <= 0 || m <= 0) return "nothing";
  const std::int64_t total = n * m;

  const std::int64_t q = total / sample_budget;
  auto step = static_cast<std::int64_t>(std::sqrt(static_cast<double>(q)));
  while (step * step < q) ++step;
  while (step > 1 && (step - 1) * (step - 1) >= q) --step;
  step = std::max<std::int64_t>(step, 1);

  ColourCounts counts;
  const std::int64_t columns = (n - 1) / step + 1, rows = (m - 1) / step + 1;
  const auto samples = static_cast<std::uint64_t>(columns * rows);
  // Screens are mostly runs of one colour, so a run of equal samples goes
  // into the table once, as one count.
  std::uint32_t run_colour = 0;
  std::uint64_t run = 0;
  const std::int64_t stride = step * 4;
  for (std::int64_t y = ya; y <= yb; y += step) {
    const std::uint8_t* row = capture.pixels.data() + (y * capture.width + xa) * 4;
    for (std::int64_t i = 0, end = columns * stride; i < end; i += stride) {
      // Blue, green, red, alpha in memory: the low three bytes of the word
      // read little-endian are the colour as the table keeps it.
      std::uint32_t colour;
      std::memcpy(&colour, row + i, 4);
      colour &= 0xffffff;
      if (colour != run_colour) {
        if (run > 0) counts.add(run_colour, run);
        run_colour = colour;
        run = 0;
      }
      ++run;
    }
  }
  if (run > 0) counts.add(run_colour, run);
  mark_stage(clock, "counting colours");

  const std::vector<Counted> groups = colour_groups(counts.counted());
  mark_stage(clock, "grouping colours");

  std::string text;
  for (std::size_t i = 0; i < std::min(groups.size(), colours_reported); ++i) {
    const float share = static_cast<float>(groups[i].count) * 100.0f / static_cast<float>(samples);
    if (share < least_share) continue;
    text += text.empty() ? "colours " : ", ";
    text += fmt::format("{} {}%", colour_text(groups[i].colour), round_half_away(share));
  }
  if (text.empty()) return "nothing";
  if (total <= shape_limit)
    text += shape_text(capture, xa, ya, static_cast<std::int32_t>(n), static_cast<std::int32_t>(m),
                       groups.front().colour, clock);
  return text;
}

}  // namespace

std::int32_t measure_run(std::int32_t start_x, std::int32_t start_y, std::int32_t step_x, std::int32_t step_y,
                         std::int32_t sign, const ScreenCapture& capture, MeasureColour reference,
                         std::int32_t first_offset) {
  if (!usable(capture)) return 0;
  const std::int64_t dx = std::int64_t{sign} * step_x, dy = std::int64_t{sign} * step_y;
  std::int64_t x = start_x + dx * first_offset, y = start_y + dy * first_offset;
  if (x < 0 || y < 0) return 0;
  const std::uint32_t ref = packed(reference);
  std::int32_t count = 0;
  while (x < capture.width && y < capture.height) {
    if (distance(pixel_at(capture, x, y), ref) > run_tolerance) break;
    ++count;
    // A walk that does not move would count the same pixel for ever.
    if (dx == 0 && dy == 0) break;
    if (x + dx < 0 || y + dy < 0) break;
    x += dx;
    y += dy;
  }
  return count;
}

std::vector<std::string> measure_picture_area(const std::vector<MeasurePlace>& places,
                                              const ScreenCapture& capture, StageClock* clock) {
  std::vector<std::string> lines;
  lines.reserve(places.size());
  for (const MeasurePlace& place : places) {
    if (!usable(capture)) {
      lines.emplace_back("- nothing");
      continue;
    }
    if (const auto* point = std::get_if<MeasurePoint>(&place)) {
      lines.push_back(point_line(*point, capture));
      mark_stage(clock, "measuring a point");
      continue;
    }
    const auto& area = std::get<MeasureArea>(place);
    lines.push_back(fmt::format("- {} {} {} {}: {}", fraction_text(area.left), fraction_text(area.top),
                                fraction_text(area.right), fraction_text(area.bottom),
                                area_text(area, capture, clock)));
    mark_stage(clock, "writing the line");
  }
  return lines;
}

std::string measure_area(const ScreenCapture& capture, const std::vector<MeasurePlace>& places,
                         StageClock* clock) {
  // A capture whose bytes fall short of its size is as good as none.
  if (!usable(capture)) return "There was nothing to measure.";
  const std::vector<std::string> lines = measure_picture_area(places, capture, clock);
  std::string report;
  for (const std::string& line : lines) {
    if (!report.empty()) report += '\n';
    report += line;
  }
  return report;
}

}  // namespace sorvel
