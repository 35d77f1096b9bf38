#include "line_reader.h"

namespace sorvel {

LineRead LineReader::next(std::string& line) {
  for (;;) {
    const std::size_t nl = buffer_.find('\n', scanned_);
    if (nl != std::string::npos && nl < max_) {
      line.assign(buffer_, 0, nl + 1);
      buffer_.erase(0, nl + 1);
      scanned_ = 0;
      return LineRead::Line;
    }
    if (buffer_.size() >= max_) return LineRead::TooLong;
    scanned_ = buffer_.size();
    if (ended_) {
      if (buffer_.empty()) return LineRead::End;
      line = std::move(buffer_);
      buffer_.clear();
      scanned_ = 0;
      return LineRead::Line;
    }
    const std::size_t n = in_.read(chunk_.data(), chunk_.size());
    if (n == 0)
      ended_ = true;
    else
      buffer_.append(chunk_.data(), n);
  }
}

}  // namespace sorvel
