// Feeds arbitrary bytes to the voice-process child's text preparation: the
// first line is a small lexicon (its words known), the rest a request text.
// Every input must give valid UTF-8 whose pieces are known words, number
// words, symbol words, single characters or code words of the sound table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "unicode.h"
#include "voice/sounds.h"
#include "voice/words.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\n');
  const std::string_view lexicon = input.substr(0, split == std::string_view::npos ? 0 : split);
  const std::string_view text = split == std::string_view::npos ? input : input.substr(split + 1);

  sorvel::KnownWords known;
  for (auto [word, pronunciation] : sorvel::read_lexicon(lexicon)) {
    if (word.find(' ') != std::string_view::npos) std::abort();
    // A known word that looks like a code word would pass through unchecked.
    if (word.find("zq") == std::string_view::npos) known.emplace(word);
  }
  const sorvel::WordList list = sorvel::make_word_list(lexicon);
  if (!list.text.starts_with("zq0 ")) std::abort();

  const std::string said = sorvel::speakable_text(text, known);
  if (!sorvel::is_valid_utf8(said)) std::abort();
  if (said.starts_with(' ') || said.ends_with(' ') || said.find("  ") != std::string::npos) std::abort();
  // Code words stay inside the table.
  for (std::size_t at = said.find("zq"); at != std::string::npos; at = said.find("zq", at + 2)) {
    std::size_t end = at + 2;
    int code = 0;
    while (end < said.size() && said[end] >= '0' && said[end] <= '9') code = code * 10 + (said[end++] - '0');
    if (end > at + 2 && code >= static_cast<int>(sorvel::sound_symbols.size())) std::abort();
  }
  return 0;
}
