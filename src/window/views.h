#pragma once
// The window page's JSON views of the knowledge stores, and the filling of
// the page's template. Every view copies what it needs under the store's
// lock and builds its JSON after the lock is released; none changes a thing.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "mcp.h"  // compact_json, which every view writes with
#include "routines.h"
#include "system/platform.h"
#include "window/request.h"

namespace sorvel {

struct PageServer;

// The setting theme when it is "dark", "light" or "system"; else "system".
std::string page_theme(const Platform& platform);

// The page with every placeholder filled, and its nonce for the reply's
// policy line.
PageReply fill_page_template(std::string_view page, const Platform& platform, std::string_view secret,
                             std::string_view mode);

nlohmann::json write_recipe_summary(const Routine& routine);

PageReply page_history_json(PageServer& server);
PageReply page_routines_json(PageServer& server);
PageReply page_skills_json(PageServer& server);
PageReply page_memory_json(PageServer& server);

}  // namespace sorvel
