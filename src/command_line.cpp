#include "command_line.h"

namespace sorvel {

namespace {
bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }
}  // namespace

std::vector<std::u16string> split_command_line(std::u16string_view line) {
  std::vector<std::u16string> words;
  std::size_t i = 0;
  const std::size_t n = line.size();

  // The program name: no escapes, a quote only toggles.
  {
    std::u16string word;
    bool quoted = false;
    bool any = false;
    while (i < n) {
      char16_t c = line[i];
      if (c == u'"') {
        quoted = !quoted;
        any = true;
        ++i;
        continue;
      }
      if (!quoted && is_blank(c)) break;
      word.push_back(c);
      any = true;
      ++i;
    }
    if (any || n > 0) words.push_back(std::move(word));
  }

  for (;;) {
    while (i < n && is_blank(line[i])) ++i;
    if (i >= n) break;
    std::u16string word;
    bool quoted = false;
    while (i < n) {
      char16_t c = line[i];
      if (c == u'\\') {
        std::size_t slashes = 0;
        while (i < n && line[i] == u'\\') {
          ++slashes;
          ++i;
        }
        if (i < n && line[i] == u'"') {
          word.append(slashes / 2, u'\\');
          if (slashes % 2 == 1) {
            word.push_back(u'"');
            ++i;
          }
          // An even run leaves the quote to toggle below.
        } else {
          word.append(slashes, u'\\');
        }
        continue;
      }
      if (c == u'"') {
        if (quoted && i + 1 < n && line[i + 1] == u'"') {
          // "" inside quotes is one literal quote, and the quotes go on.
          word.push_back(u'"');
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && is_blank(c)) break;
      word.push_back(c);
      ++i;
    }
    words.push_back(std::move(word));
  }
  return words;
}

std::u16string quote_argument(std::u16string_view arg) {
  bool needs = arg.empty();
  for (char16_t c : arg) {
    if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'"') {
      needs = true;
      break;
    }
  }
  if (!needs) return std::u16string(arg);
  std::u16string out = u"\"";
  std::size_t slashes = 0;
  for (char16_t c : arg) {
    if (c == u'\\') {
      ++slashes;
      continue;
    }
    if (c == u'"') {
      out.append(slashes * 2 + 1, u'\\');
      out.push_back(u'"');
    } else {
      out.append(slashes, u'\\');
      out.push_back(c);
    }
    slashes = 0;
  }
  // Backslashes before the closing quote are doubled so they stay literal.
  out.append(slashes * 2, u'\\');
  out.push_back(u'"');
  return out;
}

std::u16string join_command_line(std::u16string_view program, const std::vector<std::u16string>& args) {
  // The program word cannot hold a quote; it is always quoted so spaces in a
  // path are safe.
  std::u16string line = u"\"";
  line.append(program);
  line.push_back(u'"');
  for (const auto& a : args) {
    line.push_back(u' ');
    line.append(quote_argument(a));
  }
  return line;
}

}  // namespace sorvel
