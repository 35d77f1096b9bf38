#pragma once
// Whether one action must wait for the person's own Confirm, from its words,
// the brain's reason, the names Windows gives the things under its points
// and the app in front; and the click that Windows plainly contradicts.
#include <span>
#include <string>

#include "act/action.h"
#include "live/control.h"
#include "live/view.h"
#include "system/platform.h"

namespace sorvel {

struct AskFirst {
  enum class Kind : std::uint8_t {
    None,      // carry out the action
    Final,     // do not; `text` is the action's result
    Question,  // ask `text` first
  };
  Kind kind = Kind::None;
  std::string text;
  bool send_only = false;  // the only risk found is a sending button
  bool operator==(const AskFirst&) const = default;
};

// `points` are the action's screen pixels in order (a drag's start, then its
// end); the platform names the thing under each.
AskFirst ask_first_words(const Platform& platform, const PictureRecord& record, const ActRequest& request,
                         std::span<const PixelPoint> points);

}  // namespace sorvel
