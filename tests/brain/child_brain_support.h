#pragma once
// What the Claude Code and Codex host tests share: a byte source that hands
// out a text in small pieces, an observer that records what a turn reports,
// and a rig of a fake platform, a listening door and scripted children.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app_run/records.h"
#include "brain/claude_code.h"
#include "brain/observer.h"
#include "live/control_fixture.h"
#include "support/line_peer.h"
#include "support/temp_folder.h"

namespace sorvel::testing {

// A pipe-like source: at most `piece` bytes per read, as a pipe may give.
class PieceSource final : public ByteSource {
 public:
  PieceSource(std::string text, std::size_t piece) : text_(std::move(text)), piece_(piece) {}
  std::size_t read(char* into, std::size_t max) override {
    const std::size_t n = std::min({max, piece_, text_.size() - at_});
    std::memcpy(into, text_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string text_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

class RecordingObserver final : public TurnObserver {
 public:
  bool should_stop() override { return stop_after >= 0 && ++stop_asks > stop_after; }
  bool tool_running() override { return tool ? tool() : false; }
  void answer_so_far(std::string_view text) override { answers.emplace_back(text); }
  void now_doing(std::string_view text) override { doing.emplace_back(text); }
  void design_note(std::string_view text) override { notes.emplace_back(text); }

  int stop_after = -1;  // should_stop turns true after this many asks
  int stop_asks = 0;
  std::function<bool()> tool;
  std::vector<std::string> answers;
  std::vector<std::string> doing;
  std::vector<std::string> notes;
};

struct ChildBrainRig {
  ChildBrainRig() {
    fake->roaming_dir = data.path();
    door->port = 50123;
    seams.start_child = peers.starter();
    seams.own_program = [] { return std::optional(path_from_utf8("C:\\Program Files\\Sorvel\\sorvel.exe")); };
    seams.find_claude = [this] { return claude; };
    seams.find_codex = [this] { return codex; };
    seams.poll = std::chrono::milliseconds(1);
  }
  bool door_admits(const std::string& door_value) {
    return door->session_slot.admit(door_value.substr(door_value.find(' ') + 1), nullptr).has_value();
  }

  TempFolder data{"child-brain"};
  std::shared_ptr<ControlRig> control_rig = std::make_shared<ControlRig>();
  std::shared_ptr<FakePlatform> fake = control_rig->fake;
  std::shared_ptr<DoorState> door = std::make_shared<DoorState>(
      std::shared_ptr<ControlState>(control_rig, &control_rig->control), control_rig->link);
  LinePeers peers;
  BrainChildSeams seams;
  std::optional<std::filesystem::path> claude = path_from_utf8("C:\\Tools\\claude.exe");
  std::optional<std::filesystem::path> codex = path_from_utf8("C:\\Tools\\codex.exe");
};

}  // namespace sorvel::testing
