#include "system/helper_child.h"

#include <algorithm>
#include <cstring>

namespace sorvel {

Done HelperChild::read_exact(std::span<char> into) {
  if (buffer_.empty()) buffer_.resize(reader_size);
  std::size_t filled = 0;
  while (filled < into.size()) {
    if (buffer_start_ == buffer_end_) {
      Result<std::size_t> got = read_output(buffer_);
      if (!got) return fail(got.error());
      if (*got == 0) return fail("The helper program's output ended early.");
      buffer_start_ = 0;
      buffer_end_ = std::min(*got, buffer_.size());
    }
    const std::size_t n = std::min(into.size() - filled, buffer_end_ - buffer_start_);
    std::memcpy(into.data() + filled, buffer_.data() + buffer_start_, n);
    buffer_start_ += n;
    filled += n;
  }
  return done();
}

}  // namespace sorvel
