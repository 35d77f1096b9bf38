#include "window/line_texts.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "mcp.h"

namespace sorvel {

namespace {

bool same_log(const std::weak_ptr<const SaidLog>& kept, const std::shared_ptr<const SaidLog>& log) {
  return !kept.owner_before(log) && !log.owner_before(kept);
}

}  // namespace

std::string said_line_json_text(const SaidLine& line) {
  using nlohmann::json;
  return compact_json(json{{"number", line.number},
                           {"text", line.text},
                           {"took", line.took ? json(said_took_ms(*line.took)) : json(nullptr)},
                           {"who", said_line_kind_text(line.kind)}});
}

std::string SaidLineTexts::lines_since(const std::shared_ptr<const SaidLog>& log, std::uint64_t after) {
  // The said-log's lock and this one are never held together: the lines new
  // to the texts are read and written outside, then added. A poll whose
  // lines another poll dropped meanwhile (the ring moved on between the two
  // reads) reads again.
  for (;;) {
    std::uint64_t known = 0;
    {
      std::lock_guard g(lock_);
      if (!same_log(log_, log)) {
        log_ = log;
        texts_.clear();
      }
      if (!texts_.empty()) known = texts_.back().first;
    }
    SaidLinesNews news = log->said_lines_news(known);
    std::vector<std::pair<std::uint64_t, std::string>> written;
    written.reserve(news.lines.size());
    for (const SaidLine& line : news.lines) written.emplace_back(line.number, said_line_json_text(line));

    std::lock_guard g(lock_);
    if (!same_log(log_, log)) continue;
    // Lines the ring has let go of go here too, so that after a gap (more
    // lines said between two polls than the ring holds) the texts start anew.
    while (!texts_.empty() && texts_.front().first < news.oldest) texts_.pop_front();
    for (auto& text : written)
      if (texts_.empty() || text.first == texts_.back().first + 1) texts_.push_back(std::move(text));
    std::string out = "[";
    const std::uint64_t from = std::max(after + 1, news.oldest);
    if (news.oldest != 0 && after < news.newest) {
      if (texts_.empty() || texts_.front().first > from || texts_.back().first < news.newest) continue;
      const auto first = texts_.begin() + static_cast<std::ptrdiff_t>(from - texts_.front().first);
      const auto last = first + static_cast<std::ptrdiff_t>(news.newest - from + 1);
      for (auto it = first; it != last; ++it) {
        if (it != first) out += ',';
        out += it->second;
      }
    }
    out += ']';
    return out;
  }
}

}  // namespace sorvel
