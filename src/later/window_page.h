#pragma once
// Stands in for the window page until it is built: a small template that
// holds the page's four placeholders and says the page is not built yet.
// serve_page fills it as it will fill the real page. The issue that builds
// the page replaces this file pair whole.
#include <string_view>

#include "window/request.h"

namespace sorvel {

struct PageServer;

extern const std::string_view window_page_template;

// The page in mode "full" or "quick", filled with a fresh nonce, the secret,
// the mode and the theme.
PageReply serve_page(PageServer& server, std::string_view mode);

}  // namespace sorvel
