#include "instant/bengali.h"

#include <array>
#include <utility>

#include "unicode.h"

namespace sorvel {

namespace {

struct Row {
  std::string_view bengali;
  std::string_view english;
};

// The tables are written as the words are spelled, a nukta as its own sign
// where that is how it was written; the comparisons normalize both sides.
constexpr std::array<std::string_view, 4> typing_starts = {"লেখো ", "লিখে দাও ", "টাইপ করো ", "লিখো "};

constexpr std::array<std::string_view, 2> typing_ends = {"টাইপ করো", "টাইপ করে দাও"};

// Politeness and the wake phrase, at either end of the request.
constexpr std::array<std::string_view, 7> filler_starts = {"হে ",  "হেই ",     "সোরভেল ", "প্লিজ ",
                                                           "একটু ", "দয়া করে ", "আচ্ছা "};

constexpr std::array<std::string_view, 4> filler_ends = {" প্লিজ", " তো", " একটু", " এখন"};

// The polite and plain endings of the verb for doing, all read as " করো".
constexpr std::array<std::string_view, 7> verb_endings = {" করে দাও", " করে দিন", " করে দে", " করুন",
                                                          " করেন",    " কর",      " করো"};

constexpr std::array<Row, 55> bengali_phrases = {{{"নিচে স্ক্রল করো", "scroll down"},
                                                  {"নিচে যাও", "scroll down"},
                                                  {"নিচে নামো", "scroll down"},
                                                  {"স্ক্রল ডাউন", "scroll down"},
                                                  {"স্ক্রল ডাউন করো", "scroll down"},
                                                  {"উপরে স্ক্রল করো", "scroll up"},
                                                  {"উপরে যাও", "scroll up"},
                                                  {"উপরে ওঠো", "scroll up"},
                                                  {"স্ক্রল আপ", "scroll up"},
                                                  {"স্ক্রল আপ করো", "scroll up"},
                                                  {"কপি করো", "copy"},
                                                  {"পেস্ট করো", "paste"},
                                                  {"কাট করো", "cut"},
                                                  {"আনডু করো", "undo"},
                                                  {"আগের মতো করো", "undo"},
                                                  {"রিডু করো", "redo"},
                                                  {"সব সিলেক্ট করো", "select all"},
                                                  {"সব নির্বাচন করো", "select all"},
                                                  {"সিলেক্ট অল করো", "select all"},
                                                  {"সেভ করো", "save"},
                                                  {"নতুন ট্যাব খোলো", "new tab"},
                                                  {"নতুন ট্যাব", "new tab"},
                                                  {"ট্যাব বন্ধ করো", "close tab"},
                                                  {"ট্যাবটা বন্ধ করো", "close tab"},
                                                  {"বন্ধ করা ট্যাব খোলো", "reopen tab"},
                                                  {"আগের ট্যাব আবার খোলো", "reopen tab"},
                                                  {"পরের ট্যাবে যাও", "next tab"},
                                                  {"পরের ট্যাব", "next tab"},
                                                  {"আগের ট্যাবে যাও", "previous tab"},
                                                  {"আগের ট্যাব", "previous tab"},
                                                  {"রিফ্রেশ করো", "refresh"},
                                                  {"রিলোড করো", "refresh"},
                                                  {"পেছনে যাও", "go back"},
                                                  {"পিছনে যাও", "go back"},
                                                  {"ব্যাক করো", "go back"},
                                                  {"আগের পেজে যাও", "go back"},
                                                  {"সামনে যাও", "go forward"},
                                                  {"পরের পেজে যাও", "go forward"},
                                                  {"জুম ইন করো", "zoom in"},
                                                  {"জুম আউট করো", "zoom out"},
                                                  {"ডেস্কটপ দেখাও", "show desktop"},
                                                  {"ডেস্কটপে যাও", "show desktop"},
                                                  {"সব মিনিমাইজ করো", "minimize all"},
                                                  {"সব ছোট করো", "minimize all"},
                                                  {"কী কী খোলা আছে", "what is open"},
                                                  {"কি কি খোলা আছে", "what is open"},
                                                  {"কী খোলা আছে", "what is open"},
                                                  {"কি খোলা আছে", "what is open"},
                                                  {"টাইমার বন্ধ করো", "cancel the timer"},
                                                  {"টাইমার বাতিল করো", "cancel the timer"},
                                                  {"টাইমার থামাও", "cancel the timer"},
                                                  {"আর কত সময় বাকি", "how much time is left"},
                                                  {"কত সময় বাকি", "how much time is left"},
                                                  {"আর কতক্ষণ বাকি", "how much time is left"},
                                                  {"কতক্ষণ বাকি", "how much time is left"}}};

constexpr std::array<std::string_view, 4> timer_words = {"টাইমার দাও", "টাইমার সেট করো", "টাইমার চালু করো",
                                                         "টাইমার"};

constexpr std::array<Row, 8> timer_units = {{{"মিনিট", "minute"},
                                             {"মিনিটের", "minute"},
                                             {"ঘণ্টা", "hour"},
                                             {"ঘন্টা", "hour"},
                                             {"ঘণ্টার", "hour"},
                                             {"ঘন্টার", "hour"},
                                             {"সেকেন্ড", "second"},
                                             {"সেকেন্ডের", "second"}}};

constexpr std::array<std::string_view, 7> search_verbs = {"সার্চ করো", "খোঁজো",      "খুঁজো",    "খোঁজ",
                                                          "খুঁজে দাও",  "খুঁজে দেখাও", "খোঁজ করো"};
constexpr std::array<std::string_view, 2> close_verbs = {"বন্ধ করো", "ক্লোজ করো"};
constexpr std::array<std::string_view, 2> minimize_verbs = {"মিনিমাইজ করো", "ছোট করো"};
constexpr std::array<std::string_view, 2> maximize_verbs = {"ম্যাক্সিমাইজ করো", "বড় করো"};
constexpr std::array<std::string_view, 3> click_verbs = {"ক্লিক করো", "চাপো", "প্রেস করো"};
constexpr std::array<std::string_view, 2> play_verbs = {"প্লে করো", "বাজাও"};
constexpr std::array<std::string_view, 11> open_verbs = {"খুলে দাও", "খুলে দিন", "খোলো",     "খুলো",
                                                         "খোল",     "খুলুন",     "ওপেন করো", "চালু করো",
                                                         "চালাও",   "লঞ্চ করো", "স্টার্ট করো"};
constexpr std::array<std::string_view, 5> go_to_verbs = {"যাও", "চলো", "যান", "সুইচ করো", "নিয়ে যাও"};

constexpr std::array<Row, 4> site_words = {{{"ইউটিউবে ", "search youtube for "},
                                            {"ইউটিউব এ ", "search youtube for "},
                                            {"গুগলে ", "search "},
                                            {"গুগল এ ", "search "}}};

constexpr std::array<std::string_view, 6> bengali_it_words = {"এটা",     "এটি",     "এই উইন্ডো",
                                                              "উইন্ডোটা", "এই অ্যাপ", "অ্যাপটা"};

constexpr std::array<Row, 35> bengali_app_names = {{{"গুগল ক্রোম", "google chrome"},
                                                    {"ক্রোম", "chrome"},
                                                    {"গুগল", "google"},
                                                    {"ইউটিউব", "youtube"},
                                                    {"জিমেইল", "gmail"},
                                                    {"গিটহাব", "github"},
                                                    {"উইকিপিডিয়া", "wikipedia"},
                                                    {"ফিগমা", "figma"},
                                                    {"ক্যালকুলেটর", "calculator"},
                                                    {"ক্যালকুলেটার", "calculator"},
                                                    {"নোটপ্যাড", "notepad"},
                                                    {"নোট প্যাড", "notepad"},
                                                    {"ফাইল এক্সপ্লোরার", "file explorer"},
                                                    {"সেটিংস", "settings"},
                                                    {"সেটিং", "settings"},
                                                    {"মাইক্রোসফট এজ", "microsoft edge"},
                                                    {"এজ", "edge"},
                                                    {"ফটোশপ", "photoshop"},
                                                    {"এক্সেল", "excel"},
                                                    {"ওয়ার্ড", "word"},
                                                    {"পাওয়ারপয়েন্ট", "powerpoint"},
                                                    {"স্পটিফাই", "spotify"},
                                                    {"হোয়াটসঅ্যাপ", "whatsapp"},
                                                    {"টেলিগ্রাম", "telegram"},
                                                    {"ডিসকর্ড", "discord"},
                                                    {"ভিএস কোড", "vs code"},
                                                    {"পেইন্ট", "paint"},
                                                    {"ক্যামেরা", "camera"},
                                                    {"ক্যালেন্ডার", "calendar"},
                                                    {"টার্মিনাল", "terminal"},
                                                    {"ফায়ারফক্স", "firefox"},
                                                    {"ফেসবুক", "facebook.com"},
                                                    {"টাস্ক ম্যানেজার", "task manager"},
                                                    {"স্নিপিং টুল", "snipping tool"},
                                                    {"ঘড়ি", "clock"}}};

// Case and place endings a name may carry ("ক্রোমটা", "ক্রোমে").
constexpr std::array<std::string_view, 8> name_endings = {"টা", "টি", "তে", "ের", "র", "ে", " এ", "এ"};

// The Bengali full stop, and the place ending a click target may carry.
constexpr std::string_view full_stop = "।";
constexpr std::string_view click_place = " এ";

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// "type" and the text in double quotes, or none for an empty text.
std::optional<std::string> typing_command(std::string_view x) {
  x = trim(x);
  if (x.empty()) return std::nullopt;
  return "type \"" + std::string(x) + "\"";
}

bool cut_start(std::string& text, std::string_view start) {
  const std::string norm = normalize_bengali(start);
  if (!text.starts_with(norm)) return false;
  text.erase(0, norm.size());
  return true;
}

bool cut_end(std::string& text, std::string_view end) {
  const std::string norm = normalize_bengali(end);
  if (!text.ends_with(norm)) return false;
  text.erase(text.size() - norm.size());
  return true;
}

// Step 5's cleaning: marks as blanks, single blanks, no final dots, Latin
// letters in lower case.
std::string cleaned_request(std::string_view request) {
  std::string text = normalize_bengali(request);
  std::string marked;
  marked.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    if (text.compare(pos, full_stop.size(), full_stop) == 0) {
      marked += ' ';
      pos += full_stop.size();
      continue;
    }
    const char c = text[pos++];
    marked += (c == '!' || c == ',' || c == '?') ? ' ' : c;
  }
  std::string_view trimmed = trim(marked);
  while (trimmed.ends_with('.')) trimmed.remove_suffix(1);
  std::string joined;
  for (std::size_t pos = 0; pos < trimmed.size();) {
    const std::size_t at = pos;
    const char32_t c = next_code_point(trimmed, pos);
    if (is_white_space(c)) {
      if (!joined.empty() && joined.back() != ' ') joined += ' ';
      continue;
    }
    joined.append(trimmed, at, pos - at);
  }
  while (!joined.empty() && joined.back() == ' ') joined.pop_back();
  return to_lower(joined);
}

void drop_fillers(std::string& text) {
  bool changed = true;
  while (changed) {
    changed = false;
    for (std::string_view word : filler_starts) changed |= cut_start(text, word);
    for (std::string_view word : filler_ends) changed |= cut_end(text, word);
  }
}

std::optional<std::string_view> english_of(std::span<const Row> rows, std::string_view text) {
  for (const Row& row : rows)
    if (same_bengali_text(row.bengali, text)) return row.english;
  return std::nullopt;
}

std::optional<std::string> timer_request(std::string_view w) {
  for (std::string_view word : timer_words) {
    const std::string norm = normalize_bengali(word);
    if (!w.ends_with(norm)) continue;
    const std::string_view s = trim(w.substr(0, w.size() - norm.size()));
    const std::size_t blank = s.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    std::string_view number = s.substr(0, blank);
    const std::optional<std::string_view> unit = english_of(timer_units, trim(s.substr(blank + 1)));
    if (number.starts_with('+')) number.remove_prefix(1);
    if (!unit || number.empty() || number.size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : number) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      if (value > 0xFFFF'FFFFu) return std::nullopt;
    }
    return "set a timer for " + std::to_string(value) + " " + std::string(*unit) + (value == 1 ? "" : "s");
  }
  return std::nullopt;
}

struct VerbGroup {
  std::span<const std::string_view> verbs;
  std::string_view command;
};

}  // namespace

bool has_bengali_letter(std::string_view text) {
  bool found = false;
  for_each_code_point(text, [&](char32_t c) { found = found || (c >= 0x0980 && c <= 0x09FF); });
  return found;
}

std::string normalize_bengali(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char32_t before = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t c = next_code_point(text, pos);
    if (c == 0x09BC && (before == 0x09A1 || before == 0x09A2 || before == 0x09AF)) {
      // Each of the three letters is three bytes long, like its joined form.
      out.resize(out.size() - 3);
      append_utf8(out, before == 0x09A1 ? 0x09DC : before == 0x09A2 ? 0x09DD : 0x09DF);
      before = c;
      continue;
    }
    if (c >= 0x09E6 && c <= 0x09EF)
      out += static_cast<char>('0' + (c - 0x09E6));
    else
      out.append(text, at, pos - at);
    before = c;
  }
  return out;
}

bool same_bengali_text(std::string_view a, std::string_view b) {
  return normalize_bengali(a) == normalize_bengali(b);
}

std::optional<std::string> strip_bengali_verb(std::string_view text,
                                              std::span<const std::string_view> verbs) {
  for (std::string_view verb : verbs) {
    const std::string norm = normalize_bengali(verb);
    if (!text.ends_with(norm)) continue;
    const std::size_t blank = text.size() - norm.size();
    if (blank < 2 || text[blank - 1] != ' ') return std::nullopt;
    return std::string(text.substr(0, blank - 1));
  }
  return std::nullopt;
}

std::optional<std::string> bengali_app_name(std::string_view name) {
  name = trim(name);
  if (name.empty()) return std::nullopt;
  for (std::string_view word : bengali_it_words)
    if (same_bengali_text(word, name)) return std::string("it");
  if (!has_bengali_letter(name)) return std::string(name);
  if (std::optional<std::string_view> english = english_of(bengali_app_names, name))
    return std::string(*english);
  for (std::string_view ending : name_endings) {
    if (name.size() <= ending.size() || !name.ends_with(ending)) continue;
    if (std::optional<std::string_view> english =
            english_of(bengali_app_names, name.substr(0, name.size() - ending.size())))
      return std::string(*english);
  }
  return std::nullopt;
}

std::optional<std::string> clean_bengali_request(std::string_view request) {
  if (!has_bengali_letter(request) || request.find_first_of("\n\r") != std::string_view::npos)
    return std::nullopt;
  const std::string_view t = trim(request);
  for (std::string_view start : typing_starts)
    if (t.starts_with(start)) return typing_command(t.substr(start.size()));

  std::string_view u = t;
  while (true) {
    if (u.ends_with('!') || u.ends_with('.'))
      u.remove_suffix(1);
    else if (u.ends_with(full_stop))
      u.remove_suffix(full_stop.size());
    else
      break;
  }
  while (!u.empty() && is_blank(u.back())) u.remove_suffix(1);
  for (std::string_view end : typing_ends) {
    if (u.size() > end.size() && u.ends_with(end) && is_blank(u[u.size() - end.size() - 1]))
      return typing_command(u.substr(0, u.size() - end.size() - 1));
  }

  std::string w = cleaned_request(request);
  drop_fillers(w);
  for (std::string_view ending : verb_endings) {
    if (cut_end(w, ending)) {
      w += normalize_bengali(verb_endings.back());
      break;
    }
  }
  if (std::optional<std::string_view> english = english_of(bengali_phrases, w)) return std::string(*english);
  if (std::optional<std::string> timer = timer_request(w)) return timer;

  static constexpr std::array<VerbGroup, 8> groups = {{
      {search_verbs, "search"},
      {close_verbs, "close"},
      {minimize_verbs, "minimize"},
      {maximize_verbs, "maximize"},
      {click_verbs, "click"},
      {play_verbs, "play"},
      {open_verbs, "open"},
      {go_to_verbs, "go to"},
  }};
  for (const VerbGroup& group : groups) {
    std::optional<std::string> x = strip_bengali_verb(w, group.verbs);
    if (!x) continue;
    const std::string command(group.command);
    if (command == "search") {
      for (const Row& site : site_words) {
        const std::string norm = normalize_bengali(site.bengali);
        if (x->starts_with(norm)) return std::string(site.english) + x->substr(norm.size());
      }
      return "search " + *x;
    }
    if (command == "click" || command == "play") {
      if (command == "click" && x->ends_with(click_place)) x->erase(x->size() - click_place.size());
      return command + " " + bengali_app_name(*x).value_or(*x);
    }
    std::optional<std::string> name = bengali_app_name(*x);
    if (!name) return std::nullopt;
    return command + " " + *name;
  }
  return std::nullopt;
}

}  // namespace sorvel
