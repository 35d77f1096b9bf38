#include "window/routes.h"

#include <fmt/format.h>

#include <array>

#include "door.h"

namespace sorvel {

namespace {

struct GetRoute {
  std::string_view name;
  PageRoute route;
};

constexpr std::array<GetRoute, 8> get_routes{{
    {"", PageRoute::Page},
    {"quick", PageRoute::Quick},
    {"setup", PageRoute::Setup},
    {"skills", PageRoute::Skills},
    {"history", PageRoute::History},
    {"routines", PageRoute::Routines},
    {"memory", PageRoute::Memory},
    {"screen", PageRoute::Screen},
}};

PageReply not_here() {
  return plain_reply(404, "Not here.");
}

std::optional<PageReply> refusal(const PageRequest& request, std::uint16_t port, std::string_view secret) {
  const std::string host = fmt::format("127.0.0.1:{}", port);
  const auto given_host = page_header(request, "host");
  if (!given_host || *given_host != host) return plain_reply(403, "Wrong host.");
  if (const auto origin = page_header(request, "origin")) {
    if (*origin != "http://" + host) return plain_reply(403, "Wrong origin.");
  } else if (request.method != "GET") {
    return plain_reply(403, "No origin.");
  }
  if (const auto site = page_header(request, "sec-fetch-site");
      site && *site != "none" && *site != "same-origin")
    return plain_reply(403, "Not from our page.");
  if (secret.empty()) return plain_reply(403, "No secret.");
  return std::nullopt;
}

}  // namespace

PageKey::PageKey(std::string key) {
  set(std::move(key));
}

void PageKey::set(std::string key) {
  std::lock_guard g(lock_);
  if (key.empty())
    key_.reset();
  else
    key_ = std::move(key);
}

bool PageKey::take(std::string_view offered) {
  std::lock_guard g(lock_);
  if (!key_ || !same_token(offered, *key_)) return false;
  key_.reset();
  return true;
}

std::variant<PageReply, PageChoice> choose_page_route(const PageRequest& request, std::uint16_t port,
                                                      std::string_view secret, PageKey& key) {
  if (auto refused = refusal(request, port, secret)) return *std::move(refused);

  const auto [path, first, route, query] = split_page_target(request.target);
  const bool get = request.method == "GET";
  if (get && key.take(path)) return PageChoice{PageRoute::Page, {}};
  if (!same_token(first, secret)) return not_here();

  if (request.method == "POST") return PageChoice{PageRoute::Command, std::string(route)};
  if (!get) return not_here();
  if (route == "state") return PageChoice{PageRoute::State, std::string(query)};
  if (route.starts_with("face/")) return PageChoice{PageRoute::Face, std::string(route.substr(5))};
  for (const GetRoute& r : get_routes)
    if (route == r.name) return PageChoice{r.route, {}};
  return not_here();
}

}  // namespace sorvel
