#include "said_log.h"

#include <algorithm>

#include "unicode.h"

namespace sorvel {

std::string_view said_line_kind_text(SaidLineKind kind) {
  switch (kind) {
    case SaidLineKind::You:
      return "you";
    case SaidLineKind::Sorvel:
      return "sorvel";
    case SaidLineKind::Note:
      return "note";
    case SaidLineKind::Keep:
      return "keep";
  }
  return "note";
}

std::uint64_t said_took_ms(Duration took) {
  if (took.count() <= 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
}

void SaidLog::push_said_line(SaidLineKind kind, std::string_view text, std::optional<Duration> took) {
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return;
  std::lock_guard g(ring_lock_);
  if (!ring_.empty() && !took) {
    const SaidLine& newest = ring_.back();
    if (newest.kind == kind && newest.text == trimmed) return;
  }
  ++next_number_;
  ring_.push_back(SaidLine{std::string(trimmed), took, next_number_, kind});
  if (ring_.size() > max_lines) ring_.pop_front();
}

void SaidLog::set_current_how(std::string_view place) {
  std::lock_guard g(open_lock_);
  ++open_number_;
  open_place_ = place;
}

std::vector<SaidLine> SaidLog::said_lines_since(std::uint64_t after) const {
  return said_lines_news(after).lines;
}

SaidLinesNews SaidLog::said_lines_news(std::uint64_t known) const {
  SaidLinesNews news;
  std::lock_guard g(ring_lock_);
  if (ring_.empty()) return news;
  news.oldest = ring_.front().number;
  news.newest = ring_.back().number;
  for (auto line = ring_.rbegin(); line != ring_.rend() && line->number > known; ++line)
    news.lines.push_back(*line);
  std::reverse(news.lines.begin(), news.lines.end());
  return news;
}

OpenRequest SaidLog::open_request() const {
  std::lock_guard g(open_lock_);
  return OpenRequest{open_number_, open_place_};
}

}  // namespace sorvel
