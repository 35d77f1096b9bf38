#pragma once
// The state poll: everything the window page draws that changes, read from
// the app's shared state at the moment of the request. Its only write is the
// page server's own note that the page is alive.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "brain/ready.h"
#include "window/request.h"

namespace sorvel {

struct PageServer;

// The "after" number of a poll's query; 0 for anything that does not read.
std::uint64_t page_after_number(std::string_view query);

// "answer", "show", "guide", "background" or "do", the first flag that holds.
std::string_view page_way_word(const PageServer& server);

// One entry of the brain list as the poll shows it.
nlohmann::json page_choice_json(const BrainListEntry& entry, const std::optional<BrainChoice>& chosen);

PageReply page_state_json(PageServer& server, std::string_view query);

}  // namespace sorvel
