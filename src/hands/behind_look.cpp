#include "hands/behind_look.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "addon_line.h"
#include "base64.h"
#include "hands/behind_chrome.h"
#include "hands/words.h"
#include "text.h"
#include "unicode.h"

namespace sorvel {

using nlohmann::json;

namespace {

using namespace std::chrono_literals;

constexpr Duration answer_wait = 30s;
constexpr Duration answer_poll = 5ms;
constexpr std::size_t opened_reason_chars = 60;
constexpr std::size_t site_chars = 60;

constexpr std::string_view not_opened = "not opened: ";

struct NoReason {
  std::string_view reason;
  std::string_view sentence;
};

constexpr std::array<NoReason, 7> no_reasons = {{
    {"none", page_text::no_page},
    {"not web", "Only http and https pages can be used."},
    {"changed", "The page changed just before, so it was not done. Look again."},
    {"unknown", "The add-on does not know that action."},
    {"no page", "There is no page to go to in that direction."},
    {"other tab", "The person opened another tab in Sorvel's window, so it is theirs now."},
    {"unreadable", "The page could not be read. Look again."},
}};

constexpr std::array<std::string_view, 14> thing_kinds = {
    "tab",    "item",   "link",   "list",    "text",     "field",     "image",
    "button", "choice", "slider", "heading", "checkbox", "menu item", "tree item"};

constexpr std::array<std::string_view, 5> page_schemes = {
    "http:", "https:", "javascript:", "about:", "blob:"};

// A whole number as it came, a fraction rounded half away from zero, held
// within 32 bits; what is no number gives `otherwise`.
std::int32_t page_number(const json& object, const char* key, std::int32_t otherwise) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return otherwise;
  constexpr auto low = std::numeric_limits<std::int32_t>::min();
  constexpr auto high = std::numeric_limits<std::int32_t>::max();
  if (it->is_number_unsigned())
    return static_cast<std::int32_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), high));
  if (it->is_number_integer())
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(it->get<std::int64_t>(), low, high));
  const double d = it->get<double>();
  if (!std::isfinite(d)) return otherwise;
  return static_cast<std::int32_t>(std::clamp(std::round(d), double{low}, double{high}));
}

std::string said_lines(const json& value) {
  std::string said;
  auto list = value.find("said");
  if (list == value.end() || !list->is_array()) return said;
  for (const json& entry : *list) {
    const std::string kind = answer_text(entry, "kind");
    const std::string words = quote_text(answer_text(entry, "words"));
    if (kind == "download")
      said += "\nThe page offered a file. Background downloads nothing yet.";
    else if (kind == "alert")
      said += fmt::format("\nThe page said {}.", words);
    else
      said += fmt::format(
          "\nThe page asked {} in a box of its own. Sorvel answered no, as only the person may say yes "
          "there, "
          "so that step was not done.",
          words);
  }
  return said;
}

}  // namespace

std::string answer_text(const json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

bool answer_flag(const json& object, const char* key) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

AddonAnswer read_addon_answer(const json& message) {
  if (message.is_object()) {
    if (auto no = message.find("no"); no != message.end() && no->is_string()) {
      const std::string& reason = no->get_ref<const std::string&>();
      for (const NoReason& r : no_reasons)
        if (reason == r.reason)
          return AddonAnswer{AddonAnswer::Kind::SaidNo, nullptr, std::string(r.sentence)};
      if (reason.starts_with(not_opened)) {
        const std::string why =
            keep_printable_ascii(std::string_view(reason).substr(not_opened.size()), opened_reason_chars);
        return AddonAnswer{AddonAnswer::Kind::SaidNo, nullptr,
                           fmt::format("The page did not open: {}.", why)};
      }
      // A reason this side does not know may mean the work is over ("over")
      // or a failure nobody planned for; either way nothing can be said of it.
      return AddonAnswer{AddonAnswer::Kind::NoAnswer, nullptr, std::nullopt};
    }
    if (auto ok = message.find("ok"); ok != message.end())
      return AddonAnswer{AddonAnswer::Kind::Answered, *ok, {}};
  }
  return AddonAnswer{AddonAnswer::Kind::Answered, nullptr, std::nullopt};
}

AddonAnswer ask_addon(ControlState& control, AddonLink& link, std::uint64_t work, std::string_view word,
                      json arguments) {
  const Platform& platform = *control.platform();
  json request = arguments.is_object() ? std::move(arguments) : json::object();
  request["do"] = word;
  request["number"] = link.start_request();
  request["work"] = work;

  enum class Sent : std::uint8_t { Yes, NotBackground, TurnOver };
  const Sent sent = control.change([&](ControlChange& c) {
    ControlFields& f = c.fields;
    if (f.turn != work || f.phase != ControlPhase::Working) return Sent::TurnOver;
    if (!f.background) return Sent::NotBackground;
    (void)send_to_addon(link, std::move(request));
    f.last_addon_request = c.now;
    return Sent::Yes;
  });
  if (sent == Sent::NotBackground)
    return AddonAnswer{AddonAnswer::Kind::Ended, nullptr, std::string(page_text::not_background)};

  AddonAnswer answer{AddonAnswer::Kind::Ended, nullptr, std::nullopt};
  if (sent == Sent::Yes) {
    const Instant deadline = platform.clock_now() + answer_wait;
    for (;;) {
      if (!turn_still_current(control, work)) break;
      if (std::optional<json> message = link.take_answer()) {
        answer = read_addon_answer(*message);
        break;
      }
      if (platform.clock_now() >= deadline) {
        answer = AddonAnswer{AddonAnswer::Kind::NoAnswer, nullptr, std::nullopt};
        break;
      }
      platform.sleep(answer_poll);
    }
  }
  link.stop_waiting();
  if (answer.kind == AddonAnswer::Kind::Ended) end_addon_work(link);
  return answer;
}

UiElement read_page_thing(const json& thing) {
  UiElement element;
  element.kind = "text";
  if (!thing.is_object()) return element;
  const std::string kind = answer_text(thing, "kind");
  if (kind == "item")
    element.kind = "list item";
  else if (std::ranges::find(thing_kinds, kind) != thing_kinds.end())
    element.kind = kind;
  element.name = answer_text(thing, "name");
  if (auto address = thing.find("address"); address != thing.end() && address->is_string())
    element.value = address->get<std::string>();
  element.rect = ScreenRect{page_number(thing, "x", 0), page_number(thing, "y", 0),
                            page_number(thing, "w", 0), page_number(thing, "h", 0)};
  return element;
}

PageSight read_page_sight(const json& value, std::uint64_t number) {
  static const json empty = json::object();
  const json& v = value.is_object() ? value : empty;
  PageSight sight;
  sight.address = answer_text(v, "url");
  const std::int32_t width = std::max(page_number(v, "width", 1), 1);
  const std::int32_t height = std::max(page_number(v, "height", 1), 1);
  const ScreenRect page{0, 0, width, height};
  sight.record.number = number;
  sight.record.monitor = MonitorInfo{"page", page, 96};
  sight.record.monitors = {sight.record.monitor};
  sight.record.front = WindowInfo{"", "chrome", answer_text(v, "title"), page, false};
  sight.record.page = sight.address;

  std::vector<UiElement> things;
  if (auto list = v.find("things"); list != v.end() && list->is_array()) {
    things.reserve(list->size());
    for (const json& thing : *list) things.push_back(read_page_thing(thing));
  }
  sight.things = things_list_text(sight.record, std::move(things), look_text::page_things);
  sight.things.page = sight.address;
  sight.said = said_lines(v);
  if (auto picture = v.find("picture"); picture != v.end() && picture->is_string())
    sight.jpeg = base64_decode(picture->get_ref<const std::string&>());
  return sight;
}

HandsResult<std::optional<PageSight>> see_chrome_page(Hands& hands, std::uint64_t turn,
                                                      std::optional<std::uint32_t> longest, bool things) {
  if (!hands.addon_link) return refuse(std::string(page_text::not_background));
  if (auto ready = wait_for_chrome(hands, turn); !ready) return std::unexpected(ready.error());
  json arguments = {{"longest", longest ? json(*longest) : json(nullptr)}, {"things", things}};
  AddonAnswer answer = ask_addon(*hands.control, *hands.addon_link, turn, "see", std::move(arguments));
  switch (answer.kind) {
    case AddonAnswer::Kind::Ended:
      return std::unexpected(HandsError{answer.sentence});
    case AddonAnswer::Kind::NoAnswer:
      return refuse(std::string(page_text::no_answer));
    case AddonAnswer::Kind::SaidNo:
      if (answer.sentence == page_text::no_page) return std::optional<PageSight>();
      return refuse(*answer.sentence);
    case AddonAnswer::Kind::Answered:
      break;
  }
  const std::optional<std::uint64_t> number = hands.control->change([&](ControlChange& c) {
    if (c.fields.turn != turn || c.fields.phase != ControlPhase::Working)
      return std::optional<std::uint64_t>();
    return std::optional<std::uint64_t>(++c.fields.picture_counter);
  });
  if (!number) return turn_over();
  PageSight sight = read_page_sight(answer.value, *number);
  hands.live_link.set_detail(page_site(sight.address));
  {
    PagePictures& pages = *hands.page_pictures;
    std::lock_guard g(pages.lock);
    pages.pictures.push_back(sight.record);
    pages.last_number = *number;
    while (pages.pictures.size() > picture_ring_size) pages.pictures.pop_front();
  }
  hands.last_picture = *number;
  if (things) note_things(hands, sight.record, sight.things);
  return std::optional<PageSight>(std::move(sight));
}

ToolResult text_only_look_result(std::string_view lead, const std::optional<PageSight>& page) {
  if (!page) return tool_text_result(std::string(lead) + std::string(page_text::no_page));
  const std::uint64_t n = page->record.number;
  const std::string title = page->record.front ? page->record.front->title : std::string();
  ToolResult result = tool_text_result(
      fmt::format("{}Picture {} shows Sorvel's own Chrome window: {}, title {}.{}{}", lead, n,
                  quote_text(page->address), quote_text(title), page->said, page->things.text));
  if (page->jpeg)
    result.pictures.push_back(*page->jpeg);
  else
    result.text += fmt::format(
        "\nPicture {0} itself was not sent. Act on the list with picture {0}; look only when you need to "
        "see.",
        n);
  return result;
}

std::vector<std::string> read_names_list(const json& found) {
  std::vector<std::string> names;
  if (!found.is_object()) return names;
  auto list = found.find("names");
  if (list == found.end() || !list->is_array()) return names;
  for (const json& entry : *list) {
    if (!entry.is_string()) continue;
    const std::string_view name = trim_ascii_space(entry.get_ref<const std::string&>());
    if (!name.empty()) names.emplace_back(name);
  }
  return names;
}

Result<ElementLeave> page_element_hint(const json& found, std::string_view asked, bool risky) {
  if (answer_flag(found, "frame")) return fail(std::string(page_text::in_frame));
  if (answer_flag(found, "file")) return fail(std::string(page_text::file_chooser));
  const std::vector<std::string> names = read_names_list(found);
  if (names.empty()) return fail(std::string(page_text::no_name));
  if (found.is_object()) {
    if (auto address = found.find("address"); address != found.end() && address->is_string()) {
      const std::string lowered = to_lower(address->get_ref<const std::string&>());
      const bool web =
          std::ranges::any_of(page_schemes, [&](std::string_view s) { return lowered.starts_with(s); });
      if (!web && lowered.find(':') != std::string::npos) return fail(std::string(page_text::other_program));
    }
  }
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += ' ';
    joined += name;
  }
  if (shares_no_word(asked, joined))
    return fail(fmt::format("The page calls that \"{}\", not \"{}\". Look again.",
                            cut_to_80_chars(names.front()), cut_to_80_chars(asked)));
  auto click = [](std::string_view name) { return fmt::format("Click \"{}\"", cut_to_80_chars(name)); };
  for (const std::string& name : names)
    if (contains_any_word(name, words::risky)) return ElementLeave{click(name)};
  if (risky || contains_any_word(asked, words::risky)) return ElementLeave{click(names.front())};
  return ElementLeave{};
}

std::string page_site(std::string_view address) {
  std::string_view host = address;
  if (const auto scheme = host.find("://"); scheme != std::string_view::npos) host.remove_prefix(scheme + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  // A user part is no site: "bank.example@other.example" opens other.example.
  if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  if (host.size() >= 4 && host.starts_with("www.")) host.remove_prefix(4);
  return first_chars(host, site_chars);
}

}  // namespace sorvel
