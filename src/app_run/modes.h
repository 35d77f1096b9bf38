#pragma once
// What each way of running the app turns on. Kept as one table so the
// start-up reads it and a test can check it line by line.
#include "app_mode.h"

namespace sorvel {

struct ModeFeatures {
  bool single_instance = false;        // claims Local\SorvelApp
  bool keep_out_of_captures = false;   // face windows never show in screen pictures
  bool skip_permission_check = false;  // the ControlState acts without the capability check
  bool voice = false;                  // speech output, talk key, speech-to-text, Voice ID, listening
  bool door = false;                   // Chrome add-on install, the door and its two files
  bool workers = false;                // timers, Start-menu list, brain worker, typed requests
  bool echo_requests = false;          // typed requests go to the try-voice echo thread
  bool page_window = false;            // window page server and page window
  bool brain_allowed = false;          // brains may be asked
  bool operator==(const ModeFeatures&) const = default;
};

ModeFeatures mode_features(const AppMode& mode);

}  // namespace sorvel
