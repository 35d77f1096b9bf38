#include "said_log.h"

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
  std::vector<SaidLine> out;
  std::lock_guard g(ring_lock_);
  for (const SaidLine& line : ring_) {
    if (line.number > after) out.push_back(line);
  }
  return out;
}

OpenRequest SaidLog::open_request() const {
  std::lock_guard g(open_lock_);
  return OpenRequest{open_number_, open_place_};
}

}  // namespace sorvel
