#pragma once
// How a Claude Code or Codex turn, running in a child, reports back to the
// request it serves and asks whether to go on.
#include <cstdint>
#include <string_view>

namespace sorvel {

class ControlState;
struct DoorState;

class TurnObserver {
 public:
  virtual ~TurnObserver() = default;
  // Whether the turn must end now.
  virtual bool should_stop() = 0;
  // Whether one of the turn's tool calls is being carried out, so that the
  // back end does not count that time as the child being idle.
  virtual bool tool_running() = 0;
  // The answer streamed so far.
  virtual void answer_so_far(std::string_view text) = 0;
  // A short status; an empty text clears it.
  virtual void now_doing(std::string_view text) = 0;
  // A design being drawn.
  virtual void design_note(std::string_view text) = 0;
};

// The observer of one request's turn. It borrows the door state and the
// ControlState for the length of the turn and owns nothing.
class RequestObserver final : public TurnObserver {
 public:
  RequestObserver(DoorState& door, ControlState& live, std::uint64_t turn)
      : door_(door), live_(live), turn_(turn) {}

  bool should_stop() override;
  bool tool_running() override;
  void answer_so_far(std::string_view text) override;
  void now_doing(std::string_view text) override;
  void design_note(std::string_view text) override;

 private:
  DoorState& door_;
  ControlState& live_;
  std::uint64_t turn_;
};

}  // namespace sorvel
