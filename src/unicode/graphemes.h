#pragma once
// Extended grapheme clusters (Unicode text segmentation), with the rule that
// keeps an Indic conjunct such as consonant, virama, consonant together.
// Texts are cut only between clusters, so a cut never splits an emoji made of
// several code points or a conjunct.
#include <string_view>
#include <vector>

namespace sorvel {

// The clusters of the text in order, as views into it. Invalid UTF-8 bytes
// count as one U+FFFD each.
std::vector<std::string_view> split_graphemes(std::string_view text);

}  // namespace sorvel
