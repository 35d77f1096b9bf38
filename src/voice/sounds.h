#pragma once
// Text made sayable for the offline synthesiser, which says only what its two
// word lists hold: every word of a request becomes known words, number words,
// a few words for symbols, or, failing those, sound code words ("zq0" to
// "zq43") joined by hyphens, worked out by our own English letter rules.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "voice/words.h"

namespace sorvel {

// The synthesiser's input for one request text; empty when nothing in it can
// be said.
std::string speakable_text(std::string_view text, const KnownWords& known);

// Appends the words of a number below 1,000,000,000, one word a piece, with
// neither "and" nor hyphens.
void number_words(std::uint32_t number, std::vector<std::string>& pieces);

// Appends the pieces for the word in `word` and empties it.
void to_sounds(const KnownWords& known, std::string& word, std::vector<std::string>& pieces);

}  // namespace sorvel
