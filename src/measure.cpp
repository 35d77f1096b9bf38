#include "measure.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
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

// The drawn shape on the background: its box and the typical thickness of
// its lines, or nothing when no pixel stands out.
std::string shape_text(const ScreenCapture& capture, std::int32_t xa, std::int32_t ya, std::int32_t n,
                       std::int32_t m, std::uint32_t background) {
  const std::size_t size = static_cast<std::size_t>(n) * static_cast<std::size_t>(m);
  std::vector<std::uint8_t> differs(size);
  std::int32_t first_column = n, last_column = -1, first_row = -1, last_row = -1;
  std::size_t k = 0;
  const int bg_red = static_cast<int>(background >> 16), bg_green = static_cast<int>(background >> 8 & 0xff),
            bg_blue = static_cast<int>(background & 0xff);
  for (std::int32_t y = 0; y < m; ++y) {
    std::uint8_t* row = differs.data() + static_cast<std::size_t>(y) * n;
    const std::uint8_t* p = capture.pixels.data() + ((std::int64_t{ya} + y) * capture.width + xa) * 4;
    for (std::int32_t x = 0; x < n; ++x, p += 4) {
      if (std::abs(p[2] - bg_red) < background_threshold &&
          std::abs(p[1] - bg_green) < background_threshold && std::abs(p[0] - bg_blue) < background_threshold)
        continue;
      row[x] = 1;
      ++k;
      first_column = std::min(first_column, x);
      last_column = std::max(last_column, x);
      if (first_row < 0) first_row = y;
      last_row = y;
    }
  }
  if (k == 0) return {};

  // Downward pass: each pixel's place in its column's run; upward pass: the
  // whole run's length, taken from the run's last pixel. Both go row by row,
  // which keeps the walk over memory in order.
  std::vector<std::uint32_t> column_run(size, 0);
  for (std::int32_t y = 0; y < m; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * n;
    // Written without branches (a pixel that does not differ gets 0, as it
    // has already), so the compiler makes these passes vector loops.
    if (y == 0) {
      for (std::int32_t x = 0; x < n; ++x) column_run[x] = differs[x];
      continue;
    }
    for (std::int32_t x = 0; x < n; ++x)
      column_run[row + x] = differs[row + x] ? column_run[row - n + x] + 1 : 0;
  }
  for (std::int32_t y = m - 2; y >= 0; --y) {
    const std::size_t row = static_cast<std::size_t>(y) * n;
    for (std::int32_t x = 0; x < n; ++x)
      column_run[row + x] =
          differs[row + x] & differs[row + n + x] ? column_run[row + n + x] : column_run[row + x];
  }
  // Each differing pixel's thickness is at most the area's shorter side, so
  // the middle one (the (k / 2)-th smallest, counting from 0) is found by
  // counting how many pixels have each thickness.
  std::vector<std::uint64_t> thickness(static_cast<std::size_t>(std::min(n, m)) + 1, 0);
  for (std::int32_t y = 0; y < m; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * n;
    for (std::int32_t x = 0; x < n;) {
      if (!differs[row + x]) {
        ++x;
        continue;
      }
      std::int32_t end = x;
      while (end < n && differs[row + end]) ++end;
      const auto length = static_cast<std::uint32_t>(end - x);
      for (; x < end; ++x) ++thickness[std::min(length, column_run[row + x])];
    }
  }
  std::uint32_t middle = 0;
  for (std::uint64_t below = 0;; ++middle) {
    below += thickness[middle];
    if (below > k / 2) break;
  }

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

std::string area_text(const MeasureArea& area, const ScreenCapture& capture) {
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
  std::uint64_t samples = 0;
  // Screens are mostly runs of one colour, so a run of equal samples goes
  // into the table once, as one count.
  std::uint32_t run_colour = 0;
  std::uint64_t run = 0;
  for (std::int64_t y = ya; y <= yb; y += step)
    for (std::int64_t x = xa; x <= xb; x += step) {
      const std::uint32_t colour = pixel_at(capture, x, y);
      if (colour != run_colour && run > 0) {
        counts.add(run_colour, run);
        run = 0;
      }
      run_colour = colour;
      ++run;
      ++samples;
    }
  if (run > 0) counts.add(run_colour, run);
  if (samples == 0) samples = 1;

  std::vector<Counted> colours = counts.counted();
  std::sort(colours.begin(), colours.end(), before);

  std::vector<Counted> groups;
  for (const Counted& c : colours) {
    auto group = std::find_if(groups.begin(), groups.end(), [&](const Counted& g) {
      return distance(g.colour, c.colour) <= grouping_tolerance;
    });
    if (group != groups.end())
      group->count += c.count;
    else if (groups.size() < group_limit)
      groups.push_back(c);
  }
  std::sort(groups.begin(), groups.end(), before);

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
                       groups.front().colour);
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
                                              const ScreenCapture& capture) {
  std::vector<std::string> lines;
  lines.reserve(places.size());
  for (const MeasurePlace& place : places) {
    if (!usable(capture)) {
      lines.emplace_back("- nothing");
      continue;
    }
    if (const auto* point = std::get_if<MeasurePoint>(&place)) {
      lines.push_back(point_line(*point, capture));
      continue;
    }
    const auto& area = std::get<MeasureArea>(place);
    lines.push_back(fmt::format("- {} {} {} {}: {}", fraction_text(area.left), fraction_text(area.top),
                                fraction_text(area.right), fraction_text(area.bottom),
                                area_text(area, capture)));
  }
  return lines;
}

std::string measure_area(const ScreenCapture& capture, const std::vector<MeasurePlace>& places) {
  // A capture whose bytes fall short of its size is as good as none.
  if (!usable(capture)) return "There was nothing to measure.";
  const std::vector<std::string> lines = measure_picture_area(places, capture);
  std::string report;
  for (const std::string& line : lines) {
    if (!report.empty()) report += '\n';
    report += line;
  }
  return report;
}

}  // namespace sorvel
