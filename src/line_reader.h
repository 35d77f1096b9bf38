#pragma once
// Lines from a byte stream through one buffer, each at most a given number
// of bytes with its "\n"; a last line without one is given as it is.
#include <array>
#include <string>

#include "system/std_streams.h"

namespace sorvel {

enum class LineRead : std::uint8_t { Line, End, TooLong };

class LineReader {
 public:
  LineReader(ByteSource& in, std::size_t max_line) : in_(in), max_(max_line) {}

  // The next line with its "\n" (none on a last line cut off); TooLong when
  // the limit came without one.
  LineRead next(std::string& line);

 private:
  ByteSource& in_;
  const std::size_t max_;
  std::string buffer_;
  std::size_t scanned_ = 0;
  bool ended_ = false;
  std::array<char, 65536> chunk_{};
};

}  // namespace sorvel
