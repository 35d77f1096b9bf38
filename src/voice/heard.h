#pragma once
// The word rules that turn one text from speech-to-text into a decision: the
// clean-up of captions and marks, the heard form in which words are compared,
// the loose match of the wake phrase ("hey Sorvel", or the name alone, with
// the usual mishearings), and the fixed phrases for stop, goodbye and filler.
// Bengali keywords are turned into English ones first, so every later rule is
// written for English words. All are pure functions of their texts.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel {

// What a heard text asks for. Woke (the wake phrase alone) is decided by the
// caller; `classify_heard` gives the other three.
struct HeardKind {
  enum Case : unsigned char { Woke, Request, Stop, Goodbye };
  Case what = Request;
  std::string request;  // the text to hand on, for Request only

  bool operator==(const HeardKind&) const = default;
};

// Captions in () or [] and the marks "*" and "♪" dropped, Bengali keywords
// replaced by English ones, words joined by single spaces.
std::string normalise_heard(std::string_view text);

// The heard forms (letters and digits, lower case) of the words, empty ones
// left out.
std::vector<std::string> heard_words(std::string_view text);
// The heard words joined by single spaces: the form phrases are compared in.
std::string joined_heard_words(std::string_view text);

// The English keyword for a Bengali word (ASCII punctuation and the danda
// around it allowed), or none.
std::optional<std::string> bengali_keyword(std::string_view word);

// The Levenshtein distance in characters.
std::size_t edit_distance(std::string_view a, std::string_view b);

// When the text begins with the wake phrase, what follows it (a part of the
// text, possibly empty); otherwise none.
std::optional<std::string_view> match_name_after_greeting(std::string_view text);

// The same, with the wake phrase starting at any greeting word of the text.
std::optional<std::string_view> find_wake_word(std::string_view text);

bool is_stop_phrase(std::string_view text);
bool is_filler(std::string_view text);

// The heard text is mostly (70 percent of at least three words) made of words
// of the spoken one: Sorvel hearing itself.
bool is_echo(std::string_view heard, std::string_view spoken);

// Stop, goodbye, or the text as a request without its closing full stops.
HeardKind classify_heard(std::string_view text);

}  // namespace sorvel
