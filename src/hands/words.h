#pragma once
// The word tests behind the Confirm rules and the hints: which names and texts
// speak of paying, sending, deleting or granting, which apps send messages,
// and which page fields hold secrets. All are pure and never fail.
#include <span>
#include <string>
#include <string_view>

namespace sorvel {

using WordList = std::span<const std::string_view>;

namespace words {
// Deleting, paying, sending, publishing and granting words.
extern const WordList risky;
// The risky words without the erasing ones, which are everyday editing in a
// drawing, design or video app.
extern const WordList creative_risky;
// Commands that delete, wipe, change rights, download or stop things.
extern const WordList shell;
// The risky words that only send something.
extern const WordList sending;
// The risky words that do not only send, then words of money and accounts.
extern const WordList other_risky;
}  // namespace words

// Whether the text holds one of the entries as whole words. A "-" joins words
// on a first reading and separates them on a second, so "remove-item" and
// "sign-out" are both found.
bool contains_any_word(std::string_view text, WordList list);

// Whether the app (its program name without extension) or failing that the
// window title belongs to a mail or chat program.
bool is_messaging_app(std::string_view app, std::string_view title);

// Whether a page field's description speaks of a password, a card number or a
// one-time code.
bool is_secret_field(std::string_view text);

// Whether two names are plainly about different things: each has words and no
// word of one equals or holds a word of the other.
bool shares_no_word(std::string_view a, std::string_view b);

// Whether a name means the empty drawing surface rather than a control.
bool is_canvas_word(std::string_view name);

// At most 80 characters; a longer text is cut and ends in "...".
std::string cut_to_80_chars(std::string_view text);

// Whether the text holds one of the currency signs.
bool has_currency_sign(std::string_view text);

}  // namespace sorvel
