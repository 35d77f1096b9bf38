#pragma once
// Web searches said or typed as requests ("search youtube for lo-fi music",
// "open chrome and search for rain"), made into a search address.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "instant/plan.h"
#include "system/platform.h"

namespace sorvel {

// Byte by byte as a search query is sent: space as "+", letters, digits and
// "*-._" as they are, every other byte as "%XX".
std::string encode_search_query(std::string_view query);

// An Open plan for the search the command text asks for; none when it asks
// for none, or speaks of the person's own things or of an app on the
// computer ("search for budget in excel" with Excel at hand).
std::optional<instant_plan::Open> parse_instant_words(std::string_view words,
                                                      std::span<const OpenWindow> windows,
                                                      std::span<const StartApp> start_apps);

}  // namespace sorvel
