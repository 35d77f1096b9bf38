#include "instant/direct.h"

#include <algorithm>
#include <array>

#include "text.h"

namespace sorvel {

namespace {

constexpr std::array<std::string_view, 6> pickable = {"tab",       "link",      "button",
                                                      "menu item", "list item", "tree item"};

std::string_view without_plural(std::string_view w) {
  if (w.size() > 3 && w.back() == 's') w.remove_suffix(1);
  return w;
}

struct Candidate {
  std::size_t index;
  std::vector<std::string> words;
  std::string label;
};

std::size_t distinct_labels(const std::vector<const Candidate*>& cs) {
  std::vector<std::string> labels;
  for (const Candidate* c : cs) labels.push_back(c->label);
  std::sort(labels.begin(), labels.end());
  return static_cast<std::size_t>(std::unique(labels.begin(), labels.end()) - labels.begin());
}

constexpr std::array<std::string_view, 11> direct_verbs = {"click on ", "click ",  "open ",   "play ",
                                                           "press ",    "select ", "choose ", "tap ",
                                                           "watch ",    "go to ",  "show "};

constexpr std::array<std::string_view, 30> direct_stop_words = {
    "the",    "a",      "an",    "on",     "of",     "to",   "in",     "and", "with",   "for",
    "that",   "this",   "says",  "video",  "videos", "link", "button", "tab", "menu",   "item",
    "option", "called", "named", "titled", "about",  "one",  "page",   "me",  "please", "it"};

bool holds_every_word(const std::vector<std::string>& name, const std::vector<std::string>& words) {
  return std::all_of(words.begin(), words.end(), [&](const std::string& w) {
    return std::any_of(name.begin(), name.end(), [&](const std::string& n) { return same_word(n, w); });
  });
}

}  // namespace

std::optional<std::vector<std::string>> leading_verb(std::string_view text) {
  if (text.size() < 4) return std::nullopt;
  for (std::string_view verb : direct_verbs) {
    if (!text.starts_with(verb)) continue;
    // Quotes and dashes part words as they do in the things' names.
    std::vector<std::string> words;
    for (std::string& word : split_words(text.substr(verb.size())))
      if (std::find(direct_stop_words.begin(), direct_stop_words.end(), word) == direct_stop_words.end())
        words.push_back(std::move(word));
    if (words.empty() || words.size() > 12) return std::nullopt;
    return words;
  }
  return std::nullopt;
}

std::optional<std::size_t> find_named_element(ElementCursor& cursor, const std::vector<UiElement>& elements,
                                              const std::vector<std::string>& words) {
  while (cursor.next < elements.size()) {
    const std::size_t i = cursor.next++;
    const UiElement& e = elements[i];
    if (e.kind != "tab" || e.rect.width <= 0 || e.rect.height <= 0) continue;
    if (holds_every_word(split_words(e.name), words)) return i;
  }
  return std::nullopt;
}

bool same_word(std::string_view a, std::string_view b) {
  return a == b || without_plural(a) == without_plural(b);
}

std::optional<std::size_t> run_direct_action(const std::vector<std::string>& words,
                                             const std::vector<UiElement>& elements) {
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const UiElement& e = elements[i];
    if (std::find(pickable.begin(), pickable.end(), e.kind) == pickable.end()) continue;
    if (e.rect.width <= 0 || e.rect.height <= 0) continue;
    std::vector<std::string> name = split_words(e.name);
    if (name.empty()) continue;
    if (!holds_every_word(name, words)) continue;
    if (words.size() == 1 && name.size() >= 4) continue;
    std::string label;
    if (e.value) {
      label = *e.value;
    } else {
      for (const std::string& n : name) label += (label.empty() ? "" : " ") + n;
    }
    candidates.push_back(Candidate{i, std::move(name), std::move(label)});
  }
  if (candidates.empty()) return std::nullopt;
  std::vector<const Candidate*> all;
  for (const Candidate& c : candidates) all.push_back(&c);
  if (distinct_labels(all) == 1) return all.front()->index;
  std::vector<const Candidate*> exact;
  for (const Candidate* c : all) {
    if (c->words.size() != words.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < words.size() && same; ++i) same = same_word(c->words[i], words[i]);
    if (same) exact.push_back(c);
  }
  if (!exact.empty() && distinct_labels(exact) == 1) return exact.front()->index;
  return std::nullopt;
}

}  // namespace sorvel
