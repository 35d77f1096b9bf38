#pragma once
// The word side of a direct action: loose word comparison and the pick of
// the one thing in the front window that some words name.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/platform.h"

namespace sorvel {

// Equal, or equal once a final "s" is dropped from each word longer than 3
// bytes: files matches file, bus stays bus.
bool same_word(std::string_view a, std::string_view b);

// The index of the one tab, link, button, menu, list or tree item that the
// words name; none when they fit no thing or more than one.
std::optional<std::size_t> run_direct_action(const std::vector<std::string>& words,
                                             const std::vector<UiElement>& elements);

// The target words after a leading verb ("click on", "open", "go to", ...)
// of a normalised request, stop words left out; none without a verb, or with
// no target word or more than 12 of them.
std::optional<std::vector<std::string>> leading_verb(std::string_view text);

// Where a search of the front window's tabs stands, so that a second call
// goes on after the first find.
struct ElementCursor {
  std::size_t next = 0;
};

// The next tab of positive size whose name holds every word, with its index;
// none once the list is used up.
std::optional<std::size_t> find_named_element(ElementCursor& cursor, const std::vector<UiElement>& elements,
                                              const std::vector<std::string>& words);

}  // namespace sorvel
