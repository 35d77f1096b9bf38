#pragma once
// The in-memory record of the conversation that the window page shows as its
// chat: what the person asked, what Sorvel answered, short notes and offers to
// keep learned steps. Beside it, independent of the lines, a request that the
// page open one section of its settings. Nothing here is written to disk.
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/platform.h"

namespace sorvel {

enum class SaidLineKind : std::uint8_t { You = 0, Sorvel = 1, Note = 2, Keep = 3 };

// "you", "sorvel", "note" or "keep": the page's name for the kind.
std::string_view said_line_kind_text(SaidLineKind kind);

struct SaidLine {
  std::string text;              // trimmed, never empty
  std::optional<Duration> took;  // how long the work took, for answers that carry it
  std::uint64_t number = 0;      // 1 for the first line of the run; never reused
  SaidLineKind kind = SaidLineKind::Note;
  bool operator==(const SaidLine&) const = default;
};

// The duration in whole milliseconds, rounded down, as the page shows it.
std::uint64_t said_took_ms(Duration took);

// The lines numbered above a known one, with the span of numbers the ring
// holds at that moment (both 0 while it is empty), read together.
struct SaidLinesNews {
  std::vector<SaidLine> lines;
  std::uint64_t oldest = 0;
  std::uint64_t newest = 0;
};

struct OpenRequest {
  std::uint64_t number = 0;
  std::string place;
};

class SaidLog {
 public:
  static constexpr std::size_t max_lines = 200;

  // Adds one line; a blank text, or a repeat of the newest line of the same
  // kind without a duration, adds nothing and spends no number.
  void push_said_line(SaidLineKind kind, std::string_view text, std::optional<Duration> took = std::nullopt);

  // Asks the page to open the settings section `place` ("way", "voice",
  // "background", ...). Raised every time, so the same place opens again.
  void set_current_how(std::string_view place);
  void open_page_place(std::string_view place) { set_current_how(place); }

  // Copies of the lines numbered above `after`, oldest first.
  std::vector<SaidLine> said_lines_since(std::uint64_t after) const;
  SaidLinesNews said_lines_news(std::uint64_t known) const;

  OpenRequest open_request() const;

 private:
  // The two parts have their own locks and no operation holds both.
  mutable std::mutex open_lock_;
  std::uint64_t open_number_ = 0;
  std::string open_place_;

  mutable std::mutex ring_lock_;
  std::deque<SaidLine> ring_;
  std::uint64_t next_number_ = 0;
};

}  // namespace sorvel
