#include "voice/words.h"

#include <fmt/format.h>

#include <map>

#include "system/files.h"
#include "unicode.h"

namespace sorvel {

namespace {

struct OwnWord {
  std::string_view word;
  std::string_view pronunciation;
};

// Names the model's list may lack, with fixed pronunciations.
constexpr OwnWord own_words[] = {
    {"sorvel", "s ˈ ɔ ɹ v ə l"},
    {"api", "ˌ A p ˌ i ˈ I"},
    {"canva", "k ˈ æ n v ə"},
    {"chatgpt", "ʧ ˌ æ t ʤ ˌ i p ˌ i t ˈ i"},
    {"config", "k ˈ ɑ n f ɪ ɡ"},
    {"ctrl", "k ə n t ɹ ˈ O l"},
    {"davinci", "d ə v ˈ ɪ n ʧ i"},
    {"dropbox", "d ɹ ˈ ɑ p b ˌ ɑ k s"},
    {"esc", "ə s k ˈ A p"},
    {"figma", "f ˈ ɪ ɡ m ə"},
    {"firefox", "f ˈ I ə ɹ f ˌ ɑ k s"},
    {"github", "ɡ ˈ ɪ t h ˌ ʌ b"},
    {"gmail", "ʤ ˈ i m ˌ A l"},
    {"ipad", "ˈ I p ˌ æ d"},
    {"iphone", "ˈ I f ˌ O n"},
    {"jpeg", "ʤ ˈ A p ˌ ɛ ɡ"},
    {"jpg", "ʤ ˈ A p ˌ ɛ ɡ"},
    {"json", "ʤ ˈ A s ᵊ n"},
    {"linkedin", "l ˌ ɪ ŋ k t ˈ ɪ n"},
    {"microsoft", "m ˈ I k ɹ ə s ˌ ɔ f t"},
    {"openai", "ˌ O p ᵊ n ˌ A ˈ I"},
    {"photopea", "f ˈ O ɾ O p ˌ i"},
    {"pinterest", "p ˈ ɪ n t ɹ ə s t"},
    {"plugin", "p l ˈ ʌ ɡ ˌ ɪ n"},
    {"popup", "p ˈ ɑ p ˌ ʌ p"},
    {"priya", "p ɹ ˈ i j ə"},
    {"reddit", "ɹ ˈ ɛ ɾ ᵻ t"},
    {"sarvam", "s ˈ ɑ ɹ v ə m"},
    {"shubh", "ʃ ˈ u b"},
    {"spotify", "s p ˈ ɑ ɾ ə f ˌ I"},
    {"tiktok", "t ˈ ɪ k t ˌ ɑ k"},
    {"vivaldi", "v ᵻ v ˈ ɑ l d i"},
    {"vscode", "v ˌ i ˌ ɛ s k ˈ O d"},
    {"whatsapp", "w ˈ ʌ t s ˌ æ p"},
    {"wifi", "w ˈ I f ˌ I"},
    {"wikipedia", "w ˌ ɪ k ᵻ p ˈ i d i ə"},
};

constexpr std::string_view ing_suffix = "ɪ ŋ";

bool is_vowel(char c) {
  return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
}

bool all_small_letters(std::string_view word) {
  for (char c : word)
    if (c < 'a' || c > 'z') return false;
  return true;
}

char32_t last_code_point(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return next_code_point(text, start);
}

bool one_of(char32_t c, std::u32string_view set) {
  return set.find(c) != std::u32string_view::npos;
}

// The plural, past and -ing forms of one listed word, each said as the word
// with a suffix.
void add_forms(KnownWords& known, std::string& list, const std::string& w, std::string_view p) {
  const char32_t c = last_code_point(p);
  const std::string_view plural = one_of(c, U"fkptθ") ? "s" : one_of(c, U"szʃʒʤʧ") ? "ᵻ z" : "z";
  const std::string_view past = one_of(c, U"fkpsʃʧθ") ? "t" : one_of(c, U"dt") ? "ᵻ d" : "d";
  auto add = [&](const std::string& form, std::string_view suffix) {
    add_word_line(known, list, form, p, suffix);
  };

  add(w + "'s", plural);
  const char last = w.back();
  if (last == 'y' && !is_vowel(w[w.size() - 2])) {
    const std::string root = w.substr(0, w.size() - 1);
    add(root + "ies", plural);
    add(root + "ied", past);
    add(w + "ing", ing_suffix);
    return;
  }
  if (plural == "ᵻ z" && last != 'e') {
    add(w + "es", plural);
  } else {
    add(w + "s", plural);
  }
  if (last == 'e') {
    add(w + "d", past);
    add(w.substr(0, w.size() - 1) + "ing", ing_suffix);
    return;
  }
  add(w + "ed", past);
  add(w + "ing", ing_suffix);
  const std::size_t n = w.size();
  if (n >= 3 && n <= 6 && !is_vowel(w[n - 3]) && is_vowel(w[n - 2]) && !is_vowel(last) && last != 'w' &&
      last != 'x' && last != 'y') {
    add(w + last + "ed", past);
    add(w + last + "ing", ing_suffix);
  }
}

std::string_view kind_words(FileError::Kind kind) {
  switch (kind) {
    case FileError::Kind::NotFound:
      return "entity not found";
    case FileError::Kind::Denied:
      return "permission denied";
    default:
      return "other error";
  }
}

}  // namespace

std::vector<std::pair<std::string_view, std::string_view>> read_lexicon(std::string_view text) {
  std::vector<std::pair<std::string_view, std::string_view>> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    lines.emplace_back(line.substr(0, space), line.substr(space + 1));
  }
  return lines;
}

void add_word_line(KnownWords& known, std::string& list, std::string_view word,
                   std::string_view pronunciation, std::optional<std::string_view> suffix) {
  if (!known.emplace(word).second) return;
  list += word;
  list += ' ';
  list += pronunciation;
  if (suffix) {
    list += ' ';
    list += *suffix;
  }
  list += '\n';
}

WordList make_word_list(std::string_view lexicon) {
  // Of several lines for one word the last one counts.
  std::map<std::string, std::string_view, std::less<>> words;
  for (auto [word, pronunciation] : read_lexicon(lexicon))
    words.insert_or_assign(std::string(word), pronunciation);

  WordList out;
  out.known.reserve(words.size() * 4 + 64);
  for (const auto& entry : words) out.known.insert(entry.first);

  for (std::size_t code = 0; code < sound_symbols.size(); ++code)
    out.text += fmt::format("zq{} {}\n", code, sound_symbols[code]);
  for (const OwnWord& own : own_words) {
    add_word_line(out.known, out.text, own.word, own.pronunciation, std::nullopt);
    words.emplace(std::string(own.word), own.pronunciation);
  }

  // Words ending in e go first, so that "hoped" is written from "hope" and
  // the same form made from "hop" is then skipped.
  for (const bool e_group : {true, false}) {
    for (const auto& [word, pronunciation] : words) {
      if (word.size() < 2 || !all_small_letters(word) || (word.back() == 'e') != e_group) continue;
      add_forms(out.known, out.text, word, pronunciation);
    }
  }
  return out;
}

Result<KnownWords> build_word_list(const std::filesystem::path& voice_folder) {
  auto lexicon = read_whole_file(voice_folder / path_from_utf8(lexicon_file_name));
  if (!lexicon) return fail(fmt::format("Cannot read the word list ({})", kind_words(lexicon.error().kind)));
  if (!is_valid_utf8(*lexicon)) return fail("Cannot read the word list (invalid data)");
  WordList list = make_word_list(*lexicon);
  if (auto written = write_whole_file(voice_folder / path_from_utf8(word_list_file_name), list.text);
      !written)
    return fail(fmt::format("Cannot write sorvel-words.txt ({})", kind_words(written.error().kind)));
  return std::move(list.known);
}

}  // namespace sorvel
