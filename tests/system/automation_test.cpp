#include "system/automation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace sorvel {
namespace {

TEST(UiElementKind, TheKindTable) {
  const std::map<std::int32_t, std::optional<std::string_view>> table{
      {50000, "button"},
      {50031, "button"},
      {50005, "link"},
      {50004, "field"},
      {50003, "choice"},
      {50002, "check box"},
      {50013, "option"},
      {50011, "menu item"},
      {50019, "tab"},
      {50007, "list item"},
      {50024, "tree item"},
      {50029, "cell"},
      {50015, "slider"},
      {50020, "text"},
      // Panes, groups, images, toolbars, windows and the rest are left out.
      {50033, std::nullopt},
      {50026, std::nullopt},
      {50006, std::nullopt},
      {50021, std::nullopt},
      {50032, std::nullopt},
      {0, std::nullopt},
      {-1, std::nullopt},
  };
  for (const auto& [type, kind] : table) EXPECT_EQ(ui_element_kind(type), kind) << type;
}

// --- point queries against a scripted tree ------------------------------------------

struct Node {
  std::optional<std::string> name;
  std::optional<std::int32_t> type;
  std::optional<ScreenRect> bounds;
  int parent = -1;  // index into the tree, -1: none
};

class TreeElement final : public PointElement {
 public:
  TreeElement(const std::vector<Node>& tree, int index) : tree_(tree), index_(index) {}
  std::optional<std::string> name() override { return tree_[index_].name; }
  std::optional<std::int32_t> control_type() override { return tree_[index_].type; }
  std::optional<ScreenRect> bounds() override { return tree_[index_].bounds; }
  int index() const { return index_; }

 private:
  const std::vector<Node>& tree_;
  int index_;
};

class TreeAutomation final : public PointAutomation {
 public:
  std::vector<Node> tree;
  int at_point = 0;  // -1: nothing there
  int lookups = 0;
  std::unique_ptr<PointElement> element_at(std::int32_t, std::int32_t) override {
    ++lookups;
    if (at_point < 0) return nullptr;
    return std::make_unique<TreeElement>(tree, at_point);
  }
  std::unique_ptr<PointElement> parent_of(PointElement& e) override {
    int p = tree[static_cast<TreeElement&>(e).index()].parent;
    if (p < 0) return nullptr;
    return std::make_unique<TreeElement>(tree, p);
  }
};

TEST(PointQuery, NameFromTheControlOrItsParent) {
  const ScreenRect icon{10, 20, 16, 16};
  struct Case {
    const char* what;
    Node control;
    Node parent;
    PointAnswer answer;
  } cases[] = {
      {"named button",
       {"OK", 50000, ScreenRect{5, 5, 80, 24}, 1},
       {"Dialog", 50032, {}},
       {"OK", ScreenRect{5, 5, 80, 24}}},
      {"unnamed icon in a named toolbar",
       {"", 50006, icon, 1},
       {"Formatting", 50021, {}},
       {"Formatting", icon}},
      {"unnamed control in a window",
       {std::nullopt, 50000, icon, 1},
       {"Main", kWindowControlType, {}},
       {std::nullopt, icon}},
      {"unnamed control in a pane",
       {"", 50000, icon, 1},
       {"Main", kPaneControlType, {}},
       {std::nullopt, icon}},
      {"name of spaces", {" \t\u3000", 50000, icon, 1}, {"  ", 50021, {}}, {std::nullopt, icon}},
      {"name with spaces kept whole", {"  Save ", 50000, icon, 1}, {}, {"  Save ", icon}},
      {"parent of unknown type", {"", 50000, icon, 1}, {"Bar", std::nullopt, {}}, {std::nullopt, icon}},
      {"zero width", {"Thin", 50000, ScreenRect{0, 0, 0, 10}, 1}, {}, {"Thin", std::nullopt}},
      {"negative height", {"Odd", 50000, ScreenRect{0, 0, 10, -1}, 1}, {}, {"Odd", std::nullopt}},
      {"no rectangle", {"Nameonly", 50000, std::nullopt, 1}, {}, {"Nameonly", std::nullopt}},
  };
  for (const Case& c : cases) {
    TreeAutomation a;
    a.tree = {c.control, c.parent};
    EXPECT_EQ(answer_point_query(&a, {1, 2}), c.answer) << c.what;
    EXPECT_EQ(a.lookups, 2) << c.what;  // a second look at the point for the rectangle
  }
  TreeAutomation nothing;
  nothing.at_point = -1;
  EXPECT_EQ(answer_point_query(&nothing, {1, 2}), PointAnswer{});
  EXPECT_EQ(answer_point_query(nullptr, {1, 2}), PointAnswer{});
}

// --- the controls reader against a scripted window -------------------------------------

struct Control {
  std::optional<std::int32_t> type = 50000;
  std::optional<std::string> name = std::string("Go");
  std::optional<ScreenRect> bounds = ScreenRect{1, 2, 3, 4};
  std::optional<bool> offscreen = false;
  std::optional<std::string> value;
  std::optional<std::string> accelerator;
};

class ScriptedControl final : public CachedControl {
 public:
  ScriptedControl(const Control& c, int* value_reads) : c_(c), value_reads_(value_reads) {}
  std::optional<bool> offscreen() override { return c_.offscreen; }
  std::optional<std::int32_t> control_type() override { return c_.type; }
  std::optional<std::string> name() override { return c_.name; }
  std::optional<ScreenRect> bounds() override { return c_.bounds; }
  std::optional<std::string> value() override {
    ++*value_reads_;
    return c_.value;
  }
  std::optional<std::string> accelerator() override { return c_.accelerator; }

 private:
  Control c_;
  int* value_reads_;
};

class ScriptedControls final : public CachedControls {
 public:
  ScriptedControls(std::vector<std::optional<Control>> list, int* reads, int* value_reads)
      : list_(std::move(list)), reads_(reads), value_reads_(value_reads) {}
  std::size_t count() override { return list_.size(); }
  std::unique_ptr<CachedControl> at(std::size_t i) override {
    ++*reads_;
    if (!list_[i]) return nullptr;
    return std::make_unique<ScriptedControl>(*list_[i], value_reads_);
  }

 private:
  std::vector<std::optional<Control>> list_;
  int* reads_;
  int* value_reads_;
};

class ScriptedWindow final : public ControlsAutomation {
 public:
  std::vector<std::optional<Control>> controls;
  bool search_fails = false;
  std::uint64_t asked = 0;
  int reads = 0, value_reads = 0;
  std::unique_ptr<CachedControls> find_controls(std::uint64_t window) override {
    asked = window;
    if (search_fails) return nullptr;
    return std::make_unique<ScriptedControls>(controls, &reads, &value_reads);
  }
};

Control control(std::int32_t type, std::string name) {
  Control c;
  c.type = type;
  c.name = std::move(name);
  return c;
}

TEST(WindowControls, WhatIsKeptOfEachControl) {
  ScriptedWindow w;
  Control address = control(50004, "Address and search bar");
  address.value = "  https://example.org/  ";
  Control search = control(50004, "Search");
  search.value = "cats";
  Control link = control(50005, "Docs");
  link.value = " https://example.org/docs ";
  Control empty_link = control(50005, "Home");
  empty_link.value = "   ";
  Control save = control(50011, "Save");
  save.accelerator = " Ctrl+S ";
  Control spaces = control(50011, "Open");
  spaces.accelerator = "  ";
  Control offscreen = control(50000, "Hidden");
  offscreen.offscreen = true;
  Control unknown_offscreen = control(50000, "Maybe");
  unknown_offscreen.offscreen = std::nullopt;
  Control pane = control(50033, "Pane");
  Control no_type = control(50000, "x");
  no_type.type = std::nullopt;
  Control no_rect = control(50000, "y");
  no_rect.bounds = std::nullopt;
  Control no_name = control(50000, "");
  no_name.name = std::nullopt;
  Control big = control(50020, "Huge");
  big.bounds = ScreenRect{-5, -5, 0, 0};
  Control upper_address = control(50004, "ADDRESS");
  upper_address.value = "x";
  w.controls = {address, search,  link,    empty_link,   save,    spaces, offscreen,    unknown_offscreen,
                pane,    no_type, no_rect, std::nullopt, no_name, big,    upper_address};
  auto list = read_window_controls(&w, 77);
  EXPECT_EQ(w.asked, 77u);
  const ScreenRect r{1, 2, 3, 4};
  std::vector<UiElement> expected{
      {"field", "Address and search bar", r, "https://example.org/", std::nullopt},
      {"field", "Search", r, std::nullopt, std::nullopt},
      {"link", "Docs", r, "https://example.org/docs", std::nullopt},
      {"link", "Home", r, std::nullopt, std::nullopt},
      {"menu item", "Save", r, std::nullopt, "Ctrl+S"},
      {"menu item", "Open", r, std::nullopt, std::nullopt},
      {"button", "Maybe", r, std::nullopt, std::nullopt},
      {"button", "", r, std::nullopt, std::nullopt},
      {"text", "Huge", ScreenRect{-5, -5, 0, 0}, std::nullopt, std::nullopt},
      {"field", "ADDRESS", r, "x", std::nullopt},
  };
  EXPECT_EQ(list, expected);
  EXPECT_EQ(w.value_reads, 4);  // only links and address fields are asked for a value
}

TEST(WindowControls, AtMostFourHundredInOrder) {
  ScriptedWindow w;
  for (int i = 0; i < 1000; ++i) w.controls.push_back(control(50000, "b" + std::to_string(i)));
  auto list = read_window_controls(&w, 1);
  ASSERT_EQ(list.size(), kMaxWindowControls);
  EXPECT_EQ(list.front().name, "b0");
  EXPECT_EQ(list.back().name, "b399");
  EXPECT_EQ(w.reads, 400);  // the walk stops before the 401st element

  // Left-out elements do not count toward the cap.
  ScriptedWindow mixed;
  for (int i = 0; i < 500; ++i) mixed.controls.push_back(control(i % 2 ? 50000 : 50033, std::to_string(i)));
  auto some = read_window_controls(&mixed, 1);
  EXPECT_EQ(some.size(), 250u);
}

TEST(WindowControls, FailuresGiveAnEmptyList) {
  ScriptedWindow failing;
  failing.search_fails = true;
  EXPECT_TRUE(read_window_controls(&failing, 1).empty());
  EXPECT_TRUE(read_window_controls(nullptr, 1).empty());
}

// --- the workers and their time-outs ------------------------------------------------------

// A gate the scripted backend waits at until the test opens it.
class Gate {
 public:
  void open() {
    {
      std::lock_guard g(lock_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock g(lock_);
    cv_.wait(g, [&] { return open_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Opens the gate when the test leaves, even on a failed assertion, so the
// worker can be joined.
struct OpenOnExit {
  Gate& gate;
  ~OpenOnExit() { gate.open(); }
};

TEST(AutomationWorker, AnswersOnItsOwnThreadInOrder) {
  std::thread::id started_on, served_on;
  std::vector<std::int32_t> seen;
  {
    AutomationWorker worker([&] {
      started_on = std::this_thread::get_id();
      return AutomationWorker::Serve([&](const PointQuery& q) {
        served_on = std::this_thread::get_id();
        seen.push_back(q.x);
        return PointAnswer{"at " + std::to_string(q.x) + "," + std::to_string(q.y),
                           ScreenRect{q.x, q.y, 1, 1}};
      });
    });
    auto a = ask_automation_worker(worker, 3, 4);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text, "at 3,4");
    EXPECT_EQ(a->rect, (ScreenRect{3, 4, 1, 1}));
    EXPECT_EQ(ask_automation_worker(worker, 5, 6)->text, "at 5,6");
  }
  EXPECT_NE(started_on, std::this_thread::get_id());
  EXPECT_EQ(started_on, served_on);
  EXPECT_EQ(seen, (std::vector<std::int32_t>{3, 5}));
}

TEST(AutomationWorker, ASlowAppGivesNothingAndItsLateAnswerIsDropped) {
  Gate gate;
  std::atomic<int> served{0};
  AutomationWorker worker([&] {
    return AutomationWorker::Serve([&](const PointQuery& q) {
      if (q.x == 1) gate.wait();  // the first app does not answer in time
      ++served;
      return PointAnswer{std::to_string(q.x), std::nullopt};
    });
  });
  OpenOnExit guard{gate};
  EXPECT_EQ(ask_automation_worker(worker, 1, 0), std::nullopt);
  gate.open();
  // The next asker gets its own answer, never the late one.
  auto next = ask_automation_worker(worker, 2, 0);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->text, "2");
  EXPECT_EQ(served.load(), 2);
}

TEST(AutomationWorker, QueriesNobodyWaitsForAreNotServed) {
  Gate gate;
  std::mutex seen_lock;
  std::vector<std::int32_t> served;
  AutomationWorker worker([&] {
    return AutomationWorker::Serve([&](const PointQuery& q) {
      if (q.x == 1) gate.wait();
      std::lock_guard g(seen_lock);
      served.push_back(q.x);
      return PointAnswer{std::to_string(q.x), std::nullopt};
    });
  });
  OpenOnExit guard{gate};
  // One app stalls; the two askers behind it give up too.
  for (std::int32_t x : {1, 2, 3}) EXPECT_EQ(ask_automation_worker(worker, x, 0), std::nullopt) << x;
  gate.open();
  auto next = ask_automation_worker(worker, 4, 0);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->text, "4");
  std::lock_guard g(seen_lock);
  EXPECT_EQ(served, (std::vector<std::int32_t>{1, 4}));
}

TEST(AutomationWorker, PointQueriesWait100MsAndControlListsWait700Ms) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    milliseconds answer_after;
    bool point_answered;
    bool controls_answered;
  } cases[] = {
      {"a quick app", milliseconds(20), true, true},
      {"answers at 150 ms", milliseconds(150), false, true},
      {"answers at 750 ms", milliseconds(750), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AutomationWorker points([&] {
      return AutomationWorker::Serve([&](const PointQuery&) {
        std::this_thread::sleep_for(c.answer_after);
        return PointAnswer{"OK", std::nullopt};
      });
    });
    ControlsReader controls([&] {
      return ControlsReader::Serve([&](const std::uint64_t&) {
        std::this_thread::sleep_for(c.answer_after);
        return std::vector<UiElement>(1);
      });
    });
    auto get = [&]() -> ControlsReader& { return controls; };
    EXPECT_EQ(ask_automation_worker(points, 1, 1).has_value(), c.point_answered);
    EXPECT_EQ(ask_controls_reader(get, "7").has_value(), c.controls_answered);
  }
}

TEST(AutomationWorker, WithoutAutomationEveryAnswerIsEmpty) {
  AutomationWorker worker([] {
    return AutomationWorker::Serve([](const PointQuery& q) { return answer_point_query(nullptr, q); });
  });
  EXPECT_EQ(ask_automation_worker(worker, 1, 1), PointAnswer{});
}

TEST(ControlsReader, BadIdsAreNotAsked) {
  int made = 0;
  std::optional<ControlsReader> reader;
  auto get = [&]() -> ControlsReader& {
    if (!reader) {
      ++made;
      reader.emplace([] {
        return ControlsReader::Serve([](const std::uint64_t& w) {
          return std::vector<UiElement>{{"button", std::to_string(w), {}, {}, {}}};
        });
      });
    }
    return *reader;
  };
  for (const char* bad : {"0", "", "+", "+0", "-5", "12a"})
    EXPECT_EQ(ask_controls_reader(get, bad), std::nullopt) << bad;
  EXPECT_EQ(made, 0);  // no reader was started for them
  auto list = ask_controls_reader(get, "+42");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].name, "42");
  EXPECT_EQ(made, 1);
}

TEST(ControlsReader, ASlowWindowGivesNothingWithinItsLimit) {
  Gate gate;
  ControlsReader reader([&] {
    return ControlsReader::Serve([&](const std::uint64_t& w) {
      if (w == 1) gate.wait();
      return std::vector<UiElement>(static_cast<std::size_t>(w));
    });
  });
  OpenOnExit guard{gate};
  auto get = [&]() -> ControlsReader& { return reader; };
  EXPECT_EQ(ask_controls_reader(get, "1"), std::nullopt);
  gate.open();
  auto three = ask_controls_reader(get, "3");
  ASSERT_TRUE(three);
  EXPECT_EQ(three->size(), 3u);
}

}  // namespace
}  // namespace sorvel
