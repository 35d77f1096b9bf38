#pragma once
// Who may ask the page server anything, and what they asked for: the checks
// that keep every page other than Sorvel's own out, and the choice of route
// behind the path secret or the one-time page key.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "window/request.h"

namespace sorvel {

// The one-time page key: it opens the page once, for the first request that
// brings it. An empty key is no key, so a failed draw opens nothing.
class PageKey {
 public:
  PageKey() = default;
  explicit PageKey(std::string key);
  void set(std::string key);
  // Whether `offered` is the key; a match spends it.
  bool take(std::string_view offered);

 private:
  std::mutex lock_;
  std::optional<std::string> key_;
};

enum class PageRoute : std::uint8_t {
  Page,
  Quick,
  State,
  Setup,
  Skills,
  History,
  Routines,
  Memory,
  Screen,
  Face,
  Command,
};

struct PageChoice {
  PageRoute route = PageRoute::Page;
  // The query of "state", the mood of "face/", the word of a command.
  std::string word;
  bool operator==(const PageChoice&) const = default;
};

// The refusal, or where the request goes. Only a key that matches is spent.
std::variant<PageReply, PageChoice> choose_page_route(const PageRequest& request, std::uint16_t port,
                                                      std::string_view secret, PageKey& key);

}  // namespace sorvel
