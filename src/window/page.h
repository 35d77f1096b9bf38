#pragma once
// The window page: one HTML file with its style and script inline, compiled
// into the program byte for byte, and filled afresh for every load.
#include <string_view>

#include "window/request.h"

namespace sorvel {

struct PageServer;

extern const std::string_view window_page_template;

// The page in mode "full" or "quick", filled with a fresh nonce, the secret,
// the mode and the theme.
PageReply serve_page(PageServer& server, std::string_view mode);

}  // namespace sorvel
