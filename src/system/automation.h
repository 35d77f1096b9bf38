#pragma once
// What Sorvel reads through UI Automation, apart from COM: the answer to a
// point query (the name and rectangle of the control under a point), the list
// of a window's controls, and the long-lived worker threads that make every
// query so that no asker waits on a slow app for longer than its limit.
// The Windows side only supplies the automation calls behind the small
// interfaces below; tests supply scripted ones.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "channel.h"
#include "system/platform.h"

namespace sorvel {

// UI Automation's control type ids for windows and panes, whose names never
// stand in for an unnamed child's.
inline constexpr std::int32_t kWindowControlType = 50032;
inline constexpr std::int32_t kPaneControlType = 50033;

// The kind word of a control type, or none for the types that are left out.
std::optional<std::string_view> ui_element_kind(std::int32_t control_type);

// --- point queries -----------------------------------------------------------

struct PointQuery {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct PointAnswer {
  std::optional<std::string> text;
  std::optional<ScreenRect> rect;  // only with a width and height above 0
  bool operator==(const PointAnswer&) const = default;
};

// One element as the point query reads it; each read gives none on failure.
class PointElement {
 public:
  virtual ~PointElement() = default;
  virtual std::optional<std::string> name() = 0;
  virtual std::optional<std::int32_t> control_type() = 0;
  virtual std::optional<ScreenRect> bounds() = 0;
};

class PointAutomation {
 public:
  virtual ~PointAutomation() = default;
  virtual std::unique_ptr<PointElement> element_at(std::int32_t x, std::int32_t y) = 0;
  // The parent in the control view, or none.
  virtual std::unique_ptr<PointElement> parent_of(PointElement& element) = 0;
};

// The text is the element's name when it is not only white space; otherwise
// its parent's name by the same rule, unless the parent is a window or a pane.
// The rectangle comes from a second look at the point. No automation gives an
// empty answer.
PointAnswer answer_point_query(PointAutomation* automation, const PointQuery& query);

// --- the front window's controls ----------------------------------------------

inline constexpr std::size_t kMaxWindowControls = 400;

// One found element's cached values; each read gives none on failure.
class CachedControl {
 public:
  virtual ~CachedControl() = default;
  virtual std::optional<bool> offscreen() = 0;
  virtual std::optional<std::int32_t> control_type() = 0;
  virtual std::optional<std::string> name() = 0;
  virtual std::optional<ScreenRect> bounds() = 0;
  // The Value pattern's cached value.
  virtual std::optional<std::string> value() = 0;
  virtual std::optional<std::string> accelerator() = 0;
};

// The window's descendants in the control view, found in one go.
class CachedControls {
 public:
  virtual ~CachedControls() = default;
  virtual std::size_t count() = 0;
  virtual std::unique_ptr<CachedControl> at(std::size_t index) = 0;  // none on failure
};

class ControlsAutomation {
 public:
  virtual ~ControlsAutomation() = default;
  // None when the window's element, the cache request, the condition or the
  // search fails.
  virtual std::unique_ptr<CachedControls> find_controls(std::uint64_t window) = 0;
};

// The window's controls in control-view order: at most 400, without those
// scrolled out of view or of a kind that is left out. Links, and fields whose
// name speaks of an address, carry their value. No automation, or a failed
// search, gives an empty list.
std::vector<UiElement> read_window_controls(ControlsAutomation* automation, std::uint64_t window);

// --- the worker threads ----------------------------------------------------------

// A thread that answers queries one at a time in arrival order. `start` runs
// first, on the worker thread (where the COM apartment and the automation
// object must live), and gives the function that answers each query; that
// function is dropped on the worker thread too. Dropping the worker closes
// its request channel and joins the thread.
template <class Query, class Answer>
class QueryWorker {
 public:
  using Serve = std::function<Answer(const Query&)>;

  explicit QueryWorker(std::function<Serve()> start) {
    auto [tx, rx] = make_channel<Request>();
    requests_ = std::move(tx);
    thread_ = std::jthread([rx = std::move(rx), start = std::move(start)]() mutable {
      Serve serve = start();
      while (auto request = rx.recv()) {
        // An asker that stopped waiting has dropped its end. Its query is not
        // served: behind one stalled app a queue of abandoned queries would
        // make every later asker time out too.
        if (!request->reply.receiver_alive()) continue;
        Answer answer = serve(request->query);
        request->reply.try_send(std::move(answer));
      }
    });
  }

  ~QueryWorker() {
    requests_.reset();
    if (thread_.joinable()) thread_.join();
  }

  QueryWorker(const QueryWorker&) = delete;
  QueryWorker& operator=(const QueryWorker&) = delete;

  // The answer, or none when the worker has ended, gave no answer, or did not
  // answer within `limit` of the moment the query was sent.
  std::optional<Answer> ask(Query query, std::chrono::milliseconds limit) {
    auto [reply_tx, reply_rx] = make_channel<Answer>(1);
    if (!requests_.send(Request{std::move(query), std::move(reply_tx)})) return std::nullopt;
    return reply_rx.recv_for(limit);
  }

 private:
  struct Request {
    Query query;
    Sender<Answer> reply;
  };
  Sender<Request> requests_;
  std::jthread thread_;
};

using AutomationWorker = QueryWorker<PointQuery, PointAnswer>;
using ControlsReader = QueryWorker<std::uint64_t, std::vector<UiElement>>;

inline constexpr std::chrono::milliseconds kPointAnswerLimit{100};
inline constexpr std::chrono::milliseconds kControlsAnswerLimit{700};

// The worker's answer to a point query, waiting at most 100 ms.
std::optional<PointAnswer> ask_automation_worker(AutomationWorker& worker, std::int32_t x, std::int32_t y);

// The window's controls, waiting at most 700 ms; none without asking when the
// id does not parse or is 0. `reader` is called only for an id worth asking.
std::optional<std::vector<UiElement>> ask_controls_reader(const std::function<ControlsReader&()>& reader,
                                                          std::string_view window_id);

}  // namespace sorvel
