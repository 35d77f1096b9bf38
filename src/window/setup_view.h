#pragma once
// The setup view: what the page's settings sheet and first setup fill their
// controls from, read anew on every request.
#include <cstdint>
#include <string>

#include "window/request.h"

namespace sorvel {

struct PageServer;

// Whole megabytes, halves up, below 10^9 bytes; gigabytes with one decimal
// from there.
std::string page_size_text(std::uint64_t bytes);

PageReply page_settings_json(PageServer& server);

}  // namespace sorvel
