#include "voice/sounds.h"

#include <array>

#include "unicode.h"

namespace sorvel {

namespace {

// Code numbers of the sound symbols (their positions in sound_symbols).
enum Sound : std::uint8_t {
  Primary,
  Secondary,
  AA,  // ɑ
  AE,  // æ
  AX,  // ə
  EH,  // ɛ
  IH,  // ɪ
  IY,  // i
  UH,  // ʊ
  UW,  // u
  AH,  // ʌ
  AO,  // ɔ
  ER,  // ɜ
  EY,  // A
  AY,  // I
  OW,  // O
  AW,  // W
  OY,  // Y
  B,
  D,
  F,
  H,
  J,
  K,
  L,
  M,
  N,
  P,
  S,
  T,
  V,
  W,
  Z,
  G,   // ɡ
  NG,  // ŋ
  R,   // ɹ
  SH,  // ʃ
  ZH,  // ʒ
  JH,  // ʤ
  CH,  // ʧ
  TH,  // θ
  DH,  // ð
  SX,  // ᵊ
  IX,  // ᵻ
};

using Sounds = std::vector<Sound>;

constexpr std::array<std::string_view, 20> small_numbers = {
    "zero",     "one",     "two",     "three",     "four",     "five",    "six",
    "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",  "thirteen",
    "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
constexpr std::array<std::string_view, 10> tens = {"",      "",      "twenty",  "thirty", "forty",
                                                   "fifty", "sixty", "seventy", "eighty", "ninety"};

constexpr std::string_view small_words[] = {"by", "go", "in", "my", "no", "on", "to", "up"};

bool is_digit(char32_t c) {
  return c >= '0' && c <= '9';
}

bool is_ascii_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_upper_letter(char32_t c) {
  return (c >= 'A' && c <= 'Z') || is_uppercase(c);
}

bool is_lower_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || is_lowercase(c);
}

bool is_word_character(char32_t c) {
  return is_ascii_letter(c) || is_digit(c) || c == '\'' || (c >= 170 && is_alphabetic(c));
}

bool is_pause_mark(char32_t c) {
  return c == '.' || c == ',' || c == '!' || c == '?' || c == ':' || c == ';';
}

bool is_closing_mark(char32_t c) {
  return c == '"' || c == '\'' || c == ')' || c == '*' || c == ']' || c == '_' || c == '`';
}

bool is_vowel(char c) {
  return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
}

bool is_vowel_or_y(char c) {
  return is_vowel(c) || c == 'y';
}

bool is_hard(char c) {
  return !is_vowel_or_y(c);
}

template <class Pred>
bool all_code_points(std::string_view text, Pred pred) {
  std::size_t pos = 0;
  while (pos < text.size())
    if (!pred(next_code_point(text, pos))) return false;
  return true;
}

// Characters of Latin-1 and Latin Extended-A folded to plain letters, after
// lower-casing. Others stay as they are.
std::string_view folded(char32_t c) {
  switch (c) {
    case U'à':
    case U'á':
    case U'â':
    case U'ã':
    case U'å':
    case U'ā':
    case U'ă':
    case U'ą':
      return "a";
    case U'ä':
    case U'æ':
    case U'è':
    case U'é':
    case U'ê':
    case U'ë':
    case U'ē':
    case U'ę':
    case U'ě':
      return "e";
    case U'ì':
    case U'í':
    case U'î':
    case U'ï':
    case U'ī':
    case U'ı':
      return "i";
    case U'ò':
    case U'ó':
    case U'ô':
    case U'õ':
    case U'ö':
    case U'ø':
    case U'ō':
      return "o";
    case U'ù':
    case U'ú':
    case U'û':
    case U'ü':
    case U'ū':
    case U'ů':
      return "u";
    case U'ý':
    case U'ÿ':
      return "y";
    case U'ñ':
    case U'ń':
    case U'ň':
      return "n";
    case U'ç':
    case U'ć':
      return "c";
    case U'č':
      return "ch";
    case U'ś':
    case U'ş':
    case U'š':
      return "sh";
    case U'ß':
      return "ss";
    case U'ź':
    case U'ż':
    case U'ž':
      return "z";
    case U'ğ':
      return "g";
    case U'ł':
      return "l";
    case U'ř':
      return "r";
    default:
      return {};
  }
}

struct Group {
  std::string_view letters;
  std::initializer_list<Sound> sounds;
};

const Group consonant_groups[] = {
    {"sch", {SH}},  {"tch", {CH}},  {"chh", {CH}},   {"ch", {CH}},       {"sh", {SH}},
    {"th", {TH}},   {"ph", {F}},    {"kh", {K}},     {"bh", {B}},        {"dh", {D}},
    {"jh", {JH}},   {"zh", {ZH}},   {"rh", {R}},     {"wh", {W}},        {"ck", {K}},
    {"cq", {K}},    {"qu", {K, W}}, {"nk", {NG, K}}, {"nx", {NG, K, S}}, {"dj", {JH}},
    {"ts", {T, S}}, {"tz", {T, S}}, {"cz", {CH}},    {"wr", {R}},        {"dg", {JH}},
};

struct Unit {
  bool vowel = false;
  std::size_t pos = 0;    // vowel: where its letters start
  std::size_t count = 0;  // vowel: 1, or 2 for a pair
  Sounds sounds;          // consonant: zero to three sounds
};

bool is_vowel_pair(std::string_view w, std::size_t p) {
  if (p + 1 >= w.size()) return false;
  static constexpr std::string_view pairs[] = {"aa", "ai", "au", "ay", "ea", "ee", "ei", "eu", "ey",
                                               "ie", "ii", "oa", "oi", "oo", "ou", "oy", "ue", "uu"};
  const std::string_view pair = w.substr(p, 2);
  bool found = false;
  for (std::string_view known : pairs) found = found || known == pair;
  if (!found) return false;
  const std::size_t after = p + 2;
  if ((pair == "ea" || pair == "oa") && w.size() - after < 2) return false;
  if (pair == "ie" && after < w.size() && w[after] == 'l' && after + 1 < w.size()) return false;
  return true;
}

class Cutter {
 public:
  explicit Cutter(std::string_view w) : w_(w), n_(w.size()) {}

  std::vector<Unit> cut() {
    std::vector<Unit> units;
    const bool earlier_vowel = has_earlier_vowel();
    std::size_t p = 0;
    bool on_its_own = false;
    while (p < n_) {
      if (p == n_ - 1 && w_[p] == 'e' && earlier_vowel && !is_vowel(w_[p - 1])) break;
      if (vowel_letter(p)) {
        const std::size_t count = is_vowel_pair(w_, p) ? 2 : 1;
        units.push_back(Unit{true, p, count, {}});
        p += count;
        on_its_own = false;
        continue;
      }
      if (p == 0 && n_ >= 2 && (w_.starts_with("kn") || w_.starts_with("ps"))) {
        p = 1;
        on_its_own = true;
        continue;
      }
      if (!on_its_own) {
        if (const Group* group = matching_group(p)) {
          units.push_back(Unit{false, p, 0, Sounds(group->sounds)});
          p += group->letters.size();
          continue;
        }
      }
      on_its_own = false;
      p = single_letter(p, units);
    }
    return units;
  }

 private:
  char at(std::size_t i) const { return i < n_ ? w_[i] : '\0'; }

  // A y after which no vowel comes, or that ends the word.
  bool y_sounds_alone(std::size_t i) const { return at(i) == 'y' && (i + 1 >= n_ || !is_vowel(w_[i + 1])); }

  bool vowel_letter(std::size_t i) const {
    if (is_vowel(w_[i])) return true;
    return w_[i] == 'y' && i != 0 && y_sounds_alone(i);
  }

  bool has_earlier_vowel() const {
    if (n_ < 2) return false;
    if (is_vowel(w_[0])) return true;
    for (std::size_t i = 1; i + 1 < n_; ++i)
      if (is_vowel(w_[i]) || y_sounds_alone(i)) return true;
    return false;
  }

  const Group* matching_group(std::size_t p) const {
    for (const Group& group : consonant_groups) {
      if (group.letters.size() == 3 && n_ - p < 3) continue;
      if (w_.substr(p).starts_with(group.letters)) return &group;
    }
    return nullptr;
  }

  // A vowel, or a y that sounds on its own, at i.
  bool vowel_follows(std::size_t i) const { return i < n_ && (is_vowel(w_[i]) || y_sounds_alone(i)); }

  // One letter (or gh, ng) at p; answers where the next unit starts.
  std::size_t single_letter(std::size_t p, std::vector<Unit>& units) {
    const char c = w_[p];
    const char next = at(p + 1);
    Sounds sounds;
    bool may_double = true;
    switch (c) {
      case 'b':
        sounds = {B};
        break;
      case 'd':
        sounds = {D};
        break;
      case 'f':
        sounds = {F};
        break;
      case 'j':
        sounds = {JH};
        break;
      case 'k':
        sounds = {K};
        break;
      case 'l':
        sounds = {L};
        break;
      case 'm':
        sounds = {M};
        break;
      case 'p':
        sounds = {P};
        break;
      case 'q':
        sounds = {K};
        break;
      case 'r':
        sounds = {R};
        break;
      case 't':
        sounds = {T};
        break;
      case 'v':
        sounds = {V};
        break;
      case 'z':
        sounds = {Z};
        break;
      case 'c':
        if (next == 'e' || next == 'i' || next == 'y') {
          sounds = {S};
          may_double = false;
        } else {
          sounds = {K};
          // In "cce" and "cci" the second c is soft and reads on its own.
          if (next == 'c' && (at(p + 2) == 'e' || at(p + 2) == 'i')) may_double = false;
        }
        break;
      case 'g':
        if (next == 'h') {
          if (p == 0 || vowel_follows(p + 2))
            units.push_back(Unit{false, p, 0, {G}});
          else
            units.push_back(Unit{false, p, 0, {}});
          return p + 2;
        }
        sounds = {next == 'e' && p + 1 == n_ - 1 ? JH : G};
        break;
      case 'h':
        if (vowel_follows(p + 1)) sounds = {H};
        break;
      case 'n':
        if (next == 'g') return ng(p, units);
        sounds = {N};
        break;
      case 's':
        if (p == n_ - 1 && p != 0) {
          const char before = w_[p - 1];
          const bool voiced = before == 'b' || before == 'd' || before == 'g' || before == 'l' ||
                              before == 'm' || before == 'n' || before == 'r' || before == 'v';
          sounds = {voiced ? Z : S};
        } else {
          sounds = {S};
        }
        break;
      case 'w':
        if (vowel_follows(p + 1) || p == 0) sounds = {W};
        break;
      case 'x':
        if (p == 0)
          sounds = {Z};
        else
          sounds = {K, S};
        break;
      case 'y':
        sounds = {J};
        break;
      default:
        break;
    }
    const bool doubled = may_double && next == c;
    units.push_back(Unit{false, p, 0, std::move(sounds)});
    return p + (doubled ? 2 : 1);
  }

  std::size_t ng(std::size_t p, std::vector<Unit>& units) {
    const std::size_t q = p + 2;
    if (q >= n_ || (!is_vowel(w_[q]) && w_[q] != 'y')) {
      units.push_back(Unit{false, p, 0, {NG}});
      return p + 2;
    }
    if (is_vowel(w_[q])) {
      units.push_back(Unit{false, p, 0, {q == n_ - 1 ? N : NG}});
      return p + 1;
    }
    // ng before a y
    if (q == n_ - 1) {
      units.push_back(Unit{false, p, 0, {N}});
      return p + 1;
    }
    units.push_back(Unit{false, p, 0, {NG}});
    return is_vowel(w_[q + 1]) ? p + 2 : p + 1;
  }

  std::string_view w_;
  std::size_t n_;
};

class Voicer {
 public:
  Voicer(std::string_view w, const std::vector<Unit>& units) : w_(w), n_(w.size()), units_(units) {}

  Sounds sounds() {
    std::vector<std::size_t> vowels;
    for (std::size_t i = 0; i < units_.size(); ++i)
      if (units_[i].vowel) vowels.push_back(i);
    vowel_units_ = vowels.size();
    std::optional<std::size_t> primary, secondary;
    if (!vowels.empty()) {
      std::size_t k = vowels.size() >= 2 ? vowels.size() - 2 : 0;
      const Unit& last = units_[vowels.back()];
      if (last.count == 2 && last.pos + 2 == n_) {
        const std::string_view pair = w_.substr(last.pos, 2);
        if (pair != "ey" && pair != "ie" && pair != "ue") k = vowels.size() - 1;
      }
      primary = vowels[k];
      if (k >= 2) secondary = vowels[k - 2];
    }
    Sounds out;
    for (std::size_t i = 0; i < units_.size(); ++i) {
      const Unit& unit = units_[i];
      if (!unit.vowel) {
        out.insert(out.end(), unit.sounds.begin(), unit.sounds.end());
        continue;
      }
      if (primary == i)
        out.push_back(Primary);
      else if (secondary == i)
        out.push_back(Secondary);
      if (unit.count == 2 && w_.substr(unit.pos, 2) == "eu") {
        out.push_back(J);
        out.push_back(UW);
      } else {
        out.push_back(unit.count == 2 ? pair_sound(unit.pos) : vowel_sound(unit.pos, primary == i));
      }
    }
    return out;
  }

 private:
  char at(std::size_t i) const { return i < n_ ? w_[i] : '\0'; }
  bool hard_at(std::size_t i) const { return i < n_ && is_hard(w_[i]); }

  Sound pair_sound(std::size_t p) const {
    const std::string_view pair = w_.substr(p, 2);
    if (pair == "aa") return AA;
    if (pair == "ai") return p + 2 == n_ ? AY : EY;
    if (pair == "ay" || pair == "ei") return EY;
    if (pair == "au") return AO;
    if (pair == "ea" || pair == "ee" || pair == "ey" || pair == "ie" || pair == "ii") return IY;
    if (pair == "oa") return OW;
    if (pair == "oi" || pair == "oy") return OY;
    return UW;  // oo, ou, ue, uu
  }

  Sound vowel_sound(std::size_t j, bool stressed) const {
    const bool magic_e = n_ - j - 1 == 2 && is_hard(w_[j + 1]) && w_[j + 2] == 'e';
    bool closed = false;
    if (hard_at(j + 1)) {
      std::size_t k = j + 2;
      if (k < n_ && w_[k] == 'h') ++k;
      closed = k >= n_ || is_hard(w_[k]);
    }
    const bool r_coloured = at(j + 1) == 'r' && (j + 2 >= n_ || is_hard(w_[j + 2]));
    const bool final_lmn = j + 2 == n_ && (w_[j + 1] == 'l' || w_[j + 1] == 'm' || w_[j + 1] == 'n');
    const bool one_vowel = vowel_units_ == 1;
    switch (w_[j]) {
      case 'a':
        if (magic_e) return EY;
        if (r_coloured) return AA;
        if (at(j + 1) == 'w' && (j + 2 >= n_ || is_hard(w_[j + 2]))) return AO;
        if (one_vowel) return closed ? AE : AA;
        return stressed ? AA : AX;
      case 'e':
        if (magic_e) return IY;
        if (r_coloured) return stressed ? ER : AX;
        if (j == n_ - 1) return IY;
        if (final_lmn && !stressed) return AX;
        if (j + 1 < n_ && is_vowel_or_y(w_[j + 1])) return IY;
        return EH;
      case 'i':
        if (magic_e) return AY;
        return closed ? IH : IY;
      case 'o':
        if (magic_e) return OW;
        if (r_coloured) return AO;
        if (stressed && closed) return AA;
        if (final_lmn && !stressed) return AX;
        return OW;
      case 'u':
        if (r_coloured) return ER;
        if (!closed) return UW;
        return one_vowel ? AH : UH;
      default:  // y
        if ((j == n_ - 1 && one_vowel) || magic_e) return AY;
        return closed ? IH : IY;
    }
  }

  std::string_view w_;
  std::size_t n_;
  const std::vector<Unit>& units_;
  std::size_t vowel_units_ = 0;
};

Sounds sounds_of(std::string_view w) {
  const std::vector<Unit> units = Cutter(w).cut();
  return Voicer(w, units).sounds();
}

void add_possessive(Sounds& sounds) {
  const std::optional<Sound> last = sounds.empty() ? std::nullopt : std::optional<Sound>(sounds.back());
  if (last == F || last == K || last == P || last == T || last == TH) {
    sounds.push_back(S);
  } else if (last == S || last == Z || last == SH || last == ZH || last == CH || last == JH) {
    sounds.push_back(IX);
    sounds.push_back(Z);
  } else {
    sounds.push_back(Z);
  }
}

std::string code_words(const Sounds& sounds) {
  std::string out;
  for (Sound s : sounds) {
    if (!out.empty()) out += '-';
    out += "zq";
    out += std::to_string(static_cast<int>(s));
  }
  return out;
}

void add_each_character(std::string_view word, std::vector<std::string>& pieces) {
  std::size_t pos = 0;
  while (pos < word.size()) {
    const std::size_t start = pos;
    next_code_point(word, pos);
    pieces.emplace_back(word.substr(start, pos - start));
  }
}

bool is_small_word(std::string_view part) {
  for (std::string_view small : small_words)
    if (part == small) return true;
  return false;
}

bool try_compound(const KnownWords& known, std::string_view trimmed, std::string_view lower,
                  std::vector<std::string>& pieces) {
  if (lower.size() < 4) return false;
  std::size_t first_pos = 0;
  const bool capital = is_upper_letter(next_code_point(trimmed, first_pos));
  for (std::size_t i = lower.size() - 2; i >= 2; --i) {
    if ((static_cast<unsigned char>(lower[i]) & 0xC0) == 0x80) continue;
    const std::string_view first = lower.substr(0, i);
    const std::string_view second = lower.substr(i);
    if (capital) {
      if (first.size() < 4 || second.size() < 4) continue;
    } else {
      if (first.size() == 2 && !is_small_word(first)) continue;
      if (second.size() == 2 && !is_small_word(second)) continue;
    }
    if (known.contains(first) && known.contains(second)) {
      pieces.emplace_back(first);
      pieces.emplace_back(second);
      return true;
    }
  }
  return false;
}

}  // namespace

void number_words(std::uint32_t n, std::vector<std::string>& pieces) {
  if (n < 20) {
    pieces.emplace_back(small_numbers[n]);
  } else if (n < 100) {
    pieces.emplace_back(tens[n / 10]);
    if (n % 10 != 0) pieces.emplace_back(small_numbers[n % 10]);
  } else if (n < 1000) {
    number_words(n / 100, pieces);
    pieces.emplace_back("hundred");
    if (n % 100 != 0) number_words(n % 100, pieces);
  } else if (n < 1000000) {
    number_words(n / 1000, pieces);
    pieces.emplace_back("thousand");
    if (n % 1000 != 0) number_words(n % 1000, pieces);
  } else {
    number_words(n / 1000000 % 1000, pieces);
    pieces.emplace_back("million");
    if (n % 1000000 != 0) number_words(n % 1000000, pieces);
  }
}

void to_sounds(const KnownWords& known, std::string& word, std::vector<std::string>& pieces) {
  const std::string buffer = std::move(word);
  word.clear();
  std::string_view trimmed = buffer;
  while (!trimmed.empty() && trimmed.front() == '\'') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == '\'') trimmed.remove_suffix(1);
  const std::string lower = to_lower(trimmed);
  if (lower.empty()) return;

  if (all_code_points(lower, [](char32_t c) { return is_digit(c); })) {
    if (lower.size() <= 9 && (lower[0] != '0' || lower.size() == 1)) {
      number_words(static_cast<std::uint32_t>(std::stoul(lower)), pieces);
    } else {
      for (char digit : lower) pieces.emplace_back(small_numbers[digit - '0']);
    }
    return;
  }
  if (known.contains(lower)) {
    pieces.push_back(lower);
    return;
  }
  if (try_compound(known, trimmed, lower, pieces)) return;

  bool possessive = false;
  std::string_view stem = trimmed;
  if (trimmed.size() >= 2 && trimmed.ends_with("'s")) {
    possessive = true;
    stem.remove_suffix(2);
  }
  const bool spell = stem.empty() || (stem.size() < 6 && all_code_points(stem, is_upper_letter)) ||
                     (stem.size() <= 3 && all_code_points(stem, is_lower_letter));

  std::string plain;
  for_each_code_point(to_lower(stem), [&](char32_t c) {
    if (c == '\'') return;
    const std::string_view fold = c >= 0xDF && c <= 0x17E ? folded(c) : std::string_view{};
    if (!fold.empty())
      plain += fold;
    else
      append_utf8(plain, c);
  });

  bool letters_only = true, any_vowel = false;
  std::size_t run = 0, longest_run = 0;
  for (char c : plain) {
    if (c < 'a' || c > 'z') letters_only = false;
    if (is_vowel_or_y(c)) {
      any_vowel = true;
      run = 0;
    } else {
      longest_run = std::max(longest_run, ++run);
    }
  }
  if (spell || !letters_only || !any_vowel || longest_run >= 5) {
    add_each_character(lower, pieces);
    return;
  }
  Sounds sounds = sounds_of(plain);
  if (possessive) add_possessive(sounds);
  pieces.push_back(code_words(sounds));
}

std::string speakable_text(std::string_view text, const KnownWords& known) {
  std::vector<std::string> pieces;
  std::string word;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // One token: everything up to the next white space.
    std::u32string token;
    while (pos < text.size()) {
      std::size_t at = pos;
      const char32_t c = next_code_point(text, at);
      if (!token.empty() && is_white_space(c)) break;
      pos = at;
      if (!is_white_space(c)) token += c == U'\u2019' ? U'\'' : c;
    }
    if (token.empty()) continue;
    if (token.find(U"://") != std::u32string::npos) {
      pieces.emplace_back("a link");
      continue;
    }
    char32_t pause = 0;
    for (auto it = token.rbegin(); it != token.rend(); ++it) {
      if (is_closing_mark(*it)) continue;
      if (is_pause_mark(*it)) pause = *it;
      break;
    }
    const std::size_t before = pieces.size();
    for (std::size_t i = 0; i < token.size(); ++i) {
      const char32_t c = token[i];
      if (is_word_character(c)) {
        if (c != '\'' && !word.empty()) {
          const bool last_digit = is_digit(static_cast<unsigned char>(word.back()));
          if (is_digit(c) != last_digit) to_sounds(known, word, pieces);
        }
        append_utf8(word, c);
        continue;
      }
      const bool ended_with_digit = !word.empty() && is_digit(static_cast<unsigned char>(word.back()));
      to_sounds(known, word, pieces);
      const char32_t next = i + 1 < token.size() ? token[i + 1] : 0;
      if (c == '%') {
        pieces.emplace_back("percent");
      } else if (c == '&') {
        pieces.emplace_back("and");
      } else if (c == '+') {
        pieces.emplace_back("plus");
      } else if (c == '.') {
        if (ended_with_digit && is_digit(next))
          pieces.emplace_back("point");
        else if (is_ascii_letter(next) || (next >= 170 && is_alphabetic(next)))
          pieces.emplace_back("dot");
      }
    }
    to_sounds(known, word, pieces);
    if (pause != 0 && pieces.size() > before) append_utf8(pieces.back(), pause);
  }
  std::string out;
  for (const std::string& piece : pieces) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

}  // namespace sorvel
