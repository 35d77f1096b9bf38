// Feeds arbitrary text to the parts of the page server that read what the
// page sends inside a request: the JSON argument of a command and the
// "after" number of the state poll's query. No crash; a JSON argument is an
// object or nothing; the after number is what a plain reading gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "window/commands.h"
#include "window/state.h"

namespace {

// The after number read the plain way: the first piece starting "after=",
// an optional "+", then only digits that fit in 64 bits; else 0.
std::uint64_t plain_after(std::string_view query) {
  while (true) {
    const std::size_t end = query.find('&');
    const std::string_view piece = query.substr(0, end);
    if (piece.substr(0, 6) == "after=") {
      std::string_view digits = piece.substr(6);
      if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
      if (digits.empty()) return 0;
      // Leading zeros keep a long text in range, so only the value decides;
      // it is checked after each digit, so the wide type never overflows.
      unsigned __int128 value = 0;
      for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > UINT64_MAX) return 0;
      }
      return static_cast<std::uint64_t>(value);
    }
    if (end == std::string_view::npos) return 0;
    query.remove_prefix(end + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto argument = sorvel::page_json_argument(text); argument && !argument->is_object()) std::abort();
  if (sorvel::page_after_number(text) != plain_after(text)) {
    std::fprintf(stderr, "after number differs for %.*s\n", static_cast<int>(size), text.data());
    std::abort();
  }
  return 0;
}
