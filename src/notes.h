#pragma once
// What Sorvel saw and entered during one conversation: the pages it opened
// or saw, the links of the last page, the texts it typed with their app.
// Rendered for the brain before each request; never written to a file.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel {

struct NotedPage {
  std::string title;  // may be empty
  std::string address;
  bool operator==(const NotedPage&) const = default;
};

struct NotedText {
  std::string into;  // the app, "?" when not known
  std::string text;
  bool operator==(const NotedText&) const = default;
};

struct NotedLink {
  std::string address;
  std::string name;
  bool operator==(const NotedLink&) const = default;
};

struct NotedLinks {
  std::string page;  // the title of the window that showed them
  std::vector<NotedLink> links;
  bool operator==(const NotedLinks&) const = default;
};

inline constexpr std::size_t noted_pages_limit = 30;
inline constexpr std::size_t noted_texts_limit = 10;
inline constexpr std::size_t noted_links_limit = 20;

struct ConversationNotes {
  std::mutex lock;
  std::vector<NotedPage> pages;  // oldest first
  std::vector<NotedText> typed;  // oldest first
  std::optional<NotedLinks> last_links;
};

// The hands' own record of every link of their latest look that found any,
// as the look gave them. Its lock is always taken before the notes' lock.
struct LastLookLinks {
  std::mutex lock;
  std::vector<NotedLink> links;
};

// White space folded to single spaces, none at either end, at most 300
// characters.
std::string clean_note_text(std::string_view text);

// The address as pages are compared: trimmed, lower case, without
// "https://" or "http://", "www." and trailing "/".
std::string same_page_address(std::string_view address);

void clear_notes(ConversationNotes& notes);

// The block for the brain; none when nothing is noted.
std::optional<std::string> render_notes(ConversationNotes& notes);

// A page seen or opened. The same page again only fills an empty title.
void note_page(ConversationNotes& notes, std::string_view title, std::string_view address);

// A text typed or pasted into the app (none: not known).
void note_typed_text(ConversationNotes& notes, std::string_view text, std::optional<std::string_view> app);

// A website opened: its title is the name of the last look's link with
// exactly this address, when there is one.
void note_opened_site(ConversationNotes& notes, LastLookLinks& last, std::string_view address);

// The links a look of the front window's things found. With notes and a
// front window, the first 20 named ones become the last page's links (none
// named: the earlier ones stay); the hands' last-look links become all of
// them in any case.
void note_look_links(ConversationNotes* notes, LastLookLinks& last,
                     std::optional<std::string_view> front_title, const std::vector<NotedLink>& links);

}  // namespace sorvel
