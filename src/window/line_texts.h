#pragma once
// The said-log's lines as the state poll writes them, kept between polls. A
// line never changes once it has its number, so its JSON text is written
// once and every later poll, whatever its after number, copies the texts of
// the lines it asks for. The texts follow one said-log; handed another, they
// start anew.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "said_log.h"

namespace sorvel {

// {"number","text","took","who"} of one line, compact.
std::string said_line_json_text(const SaidLine& line);

class SaidLineTexts {
 public:
  // The "lines" array of a poll: every line the log holds now numbered above
  // `after`, oldest first, as compact JSON.
  std::string lines_since(const std::shared_ptr<const SaidLog>& log, std::uint64_t after);

 private:
  std::mutex lock_;
  std::weak_ptr<const SaidLog> log_;
  // Ascending by number, with no gaps: the newest lines the log held when
  // they were last brought up to date.
  std::deque<std::pair<std::uint64_t, std::string>> texts_;
};

}  // namespace sorvel
