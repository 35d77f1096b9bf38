#pragma once
// The window page's pictures: the live screen and the character's face.
#include <string_view>

#include "system/platform.h"
#include "window/request.h"

namespace sorvel {

struct PageServer;

// The monitor the front window's centre is on, else the first one; none
// for an empty list.
std::optional<MonitorInfo> page_monitor(const std::vector<MonitorInfo>& monitors,
                                        const std::optional<WindowInfo>& front);

PageReply screen_picture_reply(const Platform& platform);
PageReply screen_picture_reply(PageServer& server);
// The face for a mood name; only the ten names, exactly, are pictures.
PageReply character_picture_reply(std::string_view mood);

}  // namespace sorvel
