#pragma once
// The voice-process child's own word list. The synthesiser says only words
// that its word lists hold: the model's lexicon-us-en.txt, and
// sorvel-words.txt, which the child writes anew at every start. Ours holds a
// code word for every sound symbol (so any sound sequence can be written as
// ordinary words), the names the model's list may lack, and the plural, past
// and -ing forms of every listed word that the model's list lacks.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "result.h"

namespace sorvel {

// The sound symbols in their fixed order: a symbol's position is its code
// number, and "zq" followed by that number is its code word.
inline constexpr std::array<std::string_view, 44> sound_symbols = {
    "ˈ", "ˌ", "ɑ", "æ", "ə", "ɛ", "ɪ", "i", "ʊ", "u", "ʌ", "ɔ", "ɜ", "A", "I",
    "O", "W", "Y", "b", "d", "f", "h", "j", "k", "l", "m", "n", "p", "s", "t",
    "v", "w", "z", "ɡ", "ŋ", "ɹ", "ʃ", "ʒ", "ʤ", "ʧ", "θ", "ð", "ᵊ", "ᵻ"};

struct WordHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view word) const { return std::hash<std::string_view>{}(word); }
};

// Every word the synthesiser can be handed unchanged (the code words aside).
using KnownWords = std::unordered_set<std::string, WordHash, std::equal_to<>>;

inline constexpr char lexicon_file_name[] = "lexicon-us-en.txt";
inline constexpr char word_list_file_name[] = "sorvel-words.txt";

// The word and pronunciation of each line that holds a space, in file order.
std::vector<std::pair<std::string_view, std::string_view>> read_lexicon(std::string_view text);

// When the word is not known yet: makes it known and appends its line (the
// word, its pronunciation and the suffix, one space between each).
void add_word_line(KnownWords& known, std::string& list, std::string_view word,
                   std::string_view pronunciation, std::optional<std::string_view> suffix);

// The text of sorvel-words.txt for the lexicon's text, and the known words.
struct WordList {
  std::string text;
  KnownWords known;
};
WordList make_word_list(std::string_view lexicon);

// Reads the folder's lexicon-us-en.txt, writes sorvel-words.txt beside it and
// answers the known words.
[[nodiscard]] Result<KnownWords> build_word_list(const std::filesystem::path& voice_folder);

}  // namespace sorvel
