#pragma once
// Settings changed by a short request ("turn off spoken replies", "use dark
// mode"). Changes that weaken privacy or widen what Sorvel may do on the
// computer are never made from words: the window page opens the place where
// the person clicks instead.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sorvel {

struct RequestContext;
struct BrainSessions;

enum class WayChoice : std::uint8_t { DoIt, ShowOnly, Guide, Background, AnswerOnly };

struct SpokenSetting {
  enum class Kind : std::uint8_t {
    Private,
    Speak,
    WakeWord,
    VoiceId,
    LearnVoice,
    ReplyVoice,
    Theme,
    StartWithWindows,
    Way,
    LocalModel,
    CloudBrain,
    TalkKey
  };
  Kind kind = Kind::Private;
  bool on = false;
  // "boy" or "girl"; "dark", "light" or "system"; a cloud brain's name.
  std::string value;
  WayChoice way = WayChoice::DoIt;
  bool operator==(const SpokenSetting&) const = default;
};

// The request's words as the setting phrases are written: lower case, no
// apostrophes, marks as spaces, courtesy words at either end dropped.
std::string setting_words(std::string_view request);

// The setting a request of 1 to 9 setting words changes; none for any
// other request.
std::optional<SpokenSetting> parse_spoken_setting(std::string_view request);

// Where the window page opens for a change that needs a click.
struct ClickPlace {
  std::string place;  // "privacy", "voice", "way" or "picker"
  std::string reply;
  bool operator==(const ClickPlace&) const = default;
};
std::optional<ClickPlace> needs_click_reply(const SpokenSetting& setting);

// The label replies use for a way ("guide: I point at each step ...").
std::string_view way_label(WayChoice way);

// Ends the kept Claude Code and Codex sessions once private mode went on.
// The brain runner owns how a kept child ends; this is where a spoken
// setting reaches it.
void end_cloud_sessions(BrainSessions& sessions);

// Carries the setting out, answers, and records the request.
void apply_spoken_setting(RequestContext& context, BrainSessions& sessions, const SpokenSetting& setting,
                          const std::string& request);

}  // namespace sorvel
