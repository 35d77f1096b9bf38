#pragma once
// How far Sorvel may act for the request in hand: the chosen way, a one-shot
// show only, a request's own "in the background", and the background
// follow-ups, turned into the per-request flags and the tests on them.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

namespace sorvel {

struct RequestContext;
struct Way;

// Sets the chosen way from a way word; any other word chooses "do it". The
// words are compared exactly.
void parse_way(Way& way, std::atomic<bool>& answer_only, std::string_view word);

enum class ShowOrGuide { Neither, ShowOnly, Guide };

bool acting_possible(const RequestContext& context);
ShowOrGuide show_or_guide(const RequestContext& context);
bool may_act_directly(const RequestContext& context);
bool background_in_force(const RequestContext& context);

// The per-request flags at the start of an ordinary request: a pending
// one-shot show only is taken here.
void set_request_way(Way& way);
// The per-request flags of the page's own commands, from the chosen way only.
void set_page_command_way(Way& way);

// "answer", "show", "guide", "background" or "do", from the chosen way.
// "answer", "show", "guide", "background" or "do": the first flag that holds.
std::string_view way_word(const std::atomic<bool>& answer_only, const Way& way);
std::string way_word(const RequestContext& context);

// The request without white space at its ends and without a leading "hey
// sorvel" or "sorvel" with the commas and spaces after it.
std::string_view shorten_request(std::string_view request);

// What follows a leading "in the background" or "in background"; none when
// nothing does.
std::optional<std::string> background_text(std::string_view shortened);

// Whether the request asks to go on with the background task before it.
bool is_background_follow_up(std::string_view request);

// Sets background_now for this request once no needs-a-click answer ended it.
void set_background_now(Way& way, std::string_view way_word, bool has_background_text, bool follow_up);

// The sentence with which the page's file commands are refused when Sorvel
// may not act directly.
std::string file_gate_sentence(const RequestContext& context);

}  // namespace sorvel
