#pragma once
// The person's typing into the bar's text box and clicks on the face, bar
// and question pill: opening and closing the box, sending what was typed,
// the buttons, the double click that toggles the quick panel and the close
// box.
#include <string_view>
#include <vector>

#include "app_run/ui_state.h"

namespace sorvel {

inline constexpr std::string_view only_a_test_note = "This is only a test. Use \"start\" to get an answer.";
inline constexpr std::string_view keyboard_refused_note = "I could not take the keyboard.";
inline constexpr std::size_t text_box_limit = 2000;  // characters

void apply_bar_events(UiState& ui, const std::vector<BarEvent>& events);
void apply_primary_clicks(UiState& ui, const std::vector<PrimaryClick>& clicks);

// The single-click action on the face or the bar.
void open_text_box(UiState& ui);

// Appends typed or pasted text as the box keeps it: tabs and line feeds as
// spaces, other control characters dropped, at most the limit in all.
void append_typed_text(std::string& box, std::string_view text);
// Without its last extended grapheme cluster.
void remove_last_cluster(std::string& box);

}  // namespace sorvel
