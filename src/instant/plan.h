#pragma once
// What an instant command asks for once its words are understood: one plan
// that the plan runner carries out without a brain.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "act/action.h"
#include "system/platform.h"

namespace sorvel {

// The person's own folders by the numbers the file shell takes.
enum class KnownPlace : std::uint8_t {
  Desktop = 0,
  Documents = 1,
  Downloads = 2,
  Pictures = 3,
  Music = 4,
  Videos = 5
};

// A file action on what is selected in Explorer or on the desktop.
struct FileRequest {
  enum class Kind : std::uint8_t {
    Zip,
    Unzip,
    Rename,
    MoveTo,
    CopyTo,
    Recycle,
    OpenFiles,
    ShowInFolder,
    Compress,
    Convert,
    MakePdf,
    Undo,
    OpenPlace
  };
  Kind kind = Kind::Zip;
  // Rename: the new name. Convert: "jpg" or "png".
  std::string text;
  // MoveTo, CopyTo, OpenPlace.
  KnownPlace place = KnownPlace::Desktop;
  bool operator==(const FileRequest&) const = default;
};

namespace timer_command {
struct After {
  std::uint64_t seconds = 0;
  std::string text;  // empty for a plain timer
  bool operator==(const After&) const = default;
};
struct At {
  enum class Half : std::uint8_t { Am = 0, Pm = 1, NotSaid = 2 };
  std::uint32_t hour = 0;
  std::uint32_t minute = 0;
  Half half = Half::NotSaid;
  bool tomorrow = false;
  std::string text;
  bool operator==(const At&) const = default;
};
struct CancelAll {
  bool operator==(const CancelAll&) const = default;
};
struct TimeLeft {
  bool operator==(const TimeLeft&) const = default;
};
}  // namespace timer_command

using TimerCommand =
    std::variant<timer_command::After, timer_command::At, timer_command::CancelAll, timer_command::TimeLeft>;

namespace instant_plan {
struct Scroll {
  std::int32_t steps = 0;  // wheel notches, positive up
  bool operator==(const Scroll&) const = default;
};
struct Keys {
  std::string keys;  // a key chord's text form
  bool operator==(const Keys&) const = default;
};
struct Type {
  std::string text;
  bool operator==(const Type&) const = default;
};
struct Window {
  WindowAction action = WindowAction::Show;
  // Only for showing a window that is already in front and not minimized.
  bool already_in_front = false;
  std::string id;
  std::string label;  // what replies call it
  bool operator==(const Window&) const = default;
};
struct Say {
  std::string text;
  bool operator==(const Say&) const = default;
};
struct Files {
  FileRequest request;
  bool operator==(const Files&) const = default;
};
struct CloseApp {
  std::vector<std::string> ids;  // in open-window list order
  std::string label;
  bool operator==(const CloseApp&) const = default;
};
struct Open {
  std::string label;
  OpenTarget target;
  bool operator==(const Open&) const = default;
};
struct Timer {
  TimerCommand command;
  bool operator==(const Timer&) const = default;
};
}  // namespace instant_plan

using InstantPlan = std::variant<instant_plan::Scroll, instant_plan::Keys, instant_plan::Type,
                                 instant_plan::Window, instant_plan::Say, instant_plan::Files,
                                 instant_plan::CloseApp, instant_plan::Open, instant_plan::Timer>;

// Spoken answers and timers never touch the mouse, the keyboard, windows or
// files, so the way the person chose never holds them back.
inline bool plan_never_acts(const InstantPlan& plan) {
  return std::holds_alternative<instant_plan::Say>(plan) || std::holds_alternative<instant_plan::Timer>(plan);
}

// The step that opens the app a chained request starts with ("open notepad
// and then ..."), and the app's name as replies show it.
struct FirstStep {
  Action action;
  std::string label;
};

}  // namespace sorvel
