#pragma once
// What Sorvel's face, bar and window page show at this moment (LiveView), and
// the one interface through which every part changes it (LiveLink). Each
// LiveLink operation also decides whether its text is spoken and whether it
// goes into the said-log.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "said_log.h"
#include "system/platform.h"
#include "voice/speech_queue.h"

namespace sorvel {

// A point of the pointer path in physical pixels on the virtual desktop.
struct PixelPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PixelPoint&) const = default;
};

// A place on the screen the bar marks; the style byte (0 or 1) goes to the
// drawing unchanged.
struct TargetBox {
  ScreenRect rect;
  std::uint8_t style = 0;
  bool operator==(const TargetBox&) const = default;
};

// One mark of the step list as the hands make it: optional words, a point and
// the point it leads to, and its shape. The view keeps it as given.
struct StepLine {
  enum class Shape : std::uint8_t { Circle, Box, Arrow, Words };
  std::string text;
  std::int32_t x = 0, y = 0, to_x = 0, to_y = 0;
  Shape shape = Shape::Words;
  bool operator==(const StepLine&) const = default;
};

// The question as its asker hands it over.
struct QuestionAsk {
  std::string text;
  bool keep_path = false;    // the pointer path stays while the question is shown
  bool tab_confirm = false;  // the Tab gesture may confirm it
};

struct ShownQuestion {
  std::string text;
  Instant asked_at{0};
  std::uint64_t number = 0;
  bool keep_path = false;
  bool tab_confirm = false;
  bool operator==(const ShownQuestion&) const = default;
};

struct PointerPath {
  std::vector<PixelPoint> points;
  Instant set_at{0};
  std::optional<TargetBox> box;
  bool operator==(const PointerPath&) const = default;
};

struct LiveViewFields {
  static constexpr std::size_t max_steps = 20;

  std::vector<StepLine> steps;
  std::vector<ScreenRect> own_window_rects;
  std::optional<ShownQuestion> question;
  std::optional<std::string> answer;
  std::optional<PointerPath> pointer_path;
  std::optional<std::string> shown_text;
  std::optional<Instant> shown_until;
  bool shown_is_said = false;
  std::optional<std::string> detail;
  std::optional<std::string> caption;
  // Stamped by the UI loop every frame; absent until the first frame, so the
  // window never counts as answering before it was drawn once.
  std::optional<Instant> heartbeat;
  std::optional<Instant> steps_until;
  std::optional<std::string> talk_key_note;
  std::optional<TargetBox> guide_box;
  bool voice_flag = false;
  std::uint8_t voice_level = 0;
};

// One record under one lock. Readers and writers outside the LiveLink (the UI
// loop's heartbeat, the bar, the page's poll) go through `with`, which holds
// the lock only for the given function.
class LiveView {
 public:
  template <class F>
  auto with(F&& fn) {
    std::lock_guard g(lock_);
    return fn(fields_);
  }
  template <class F>
  auto with(F&& fn) const {
    std::lock_guard g(lock_);
    return fn(static_cast<const LiveViewFields&>(fields_));
  }
  LiveViewFields snapshot() const {
    std::lock_guard g(lock_);
    return fields_;
  }

 private:
  mutable std::mutex lock_;
  LiveViewFields fields_;
};

// A set-once slot for the speech queue; empty while the app runs without
// spoken output.
class SpeechLink {
 public:
  // False (and the offered queue is dropped) when the slot was filled before.
  bool set(std::shared_ptr<SpeechQueue> queue);
  std::shared_ptr<SpeechQueue> get() const;

 private:
  mutable std::mutex lock_;
  std::shared_ptr<SpeechQueue> queue_;
};

// The request's caption for the bar, led by its verb in the -ing form; none
// when the request does not start with a known verb.
std::optional<std::string> request_caption(std::string_view request);

// How long a shown result stays: 4 s plus 60 ms for each character, at most
// 90 characters counted.
Duration shown_time(std::string_view text);

// A shared value of four parts; several holders build their own over the
// same parts and all see one LiveView.
class LiveLink {
 public:
  LiveLink(PlatformPtr platform, std::shared_ptr<LiveView> view, std::shared_ptr<SpeechLink> speech,
           std::shared_ptr<SaidLog> said_log);

  // The thirteen operations, in their fixed order.
  bool window_answering() const;
  bool show_question(std::uint64_t number, const QuestionAsk& question) const;
  void show_request_caption(std::string_view request) const;
  void clear_view() const;
  void end_reply() const;
  void say(std::string_view text) const;
  void show_text(std::string_view text) const;
  void show_status(std::string_view text) const;
  bool add_step(std::optional<StepLine> step) const;
  void set_answer(std::string_view text) const;
  bool show_pointer_path(std::vector<PixelPoint> points, std::optional<TargetBox> box) const;
  void set_guide_box(std::optional<TargetBox> box) const;
  void set_detail(std::string_view text) const;

  // True while the UI loop stamped the heartbeat less than a second ago (or
  // the stamp is later than now).
  bool window_age() const;
  // Says and shows a text in one step; the shown text is marked as said.
  void say_and_show(std::string_view text) const;

  const PlatformPtr& platform() const { return platform_; }
  const std::shared_ptr<LiveView>& view() const { return view_; }
  const std::shared_ptr<SpeechLink>& speech() const { return speech_; }
  const std::shared_ptr<SaidLog>& said_log() const { return said_log_; }

 private:
  bool answering_at(const std::optional<Instant>& heartbeat, Instant now) const;

  PlatformPtr platform_;
  std::shared_ptr<LiveView> view_;
  std::shared_ptr<SpeechLink> speech_;
  std::shared_ptr<SaidLog> said_log_;
};

}  // namespace sorvel
