#include "addon_line.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <thread>

#include "live/control_fixture.h"
#include "support/chrome_id.h"
#include "web/addon_key.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ControlRig;

// The app's end of add-on connections, each served as the door serves it,
// and the add-on's end in the test's hands.
struct LineRig {
  LineRig() {
    auto made = listen_loopback();
    EXPECT_TRUE(made.has_value());
    listener = std::move(*made);
  }
  ~LineRig() {
    for (auto& t : served) t.join();
  }

  std::shared_ptr<TcpStream> connect_addon() {
    auto client = connect_loopback(listener->port(), 2s);
    EXPECT_TRUE(client.has_value());
    std::shared_ptr<TcpStream> app = listener->accept();
    served.emplace_back([this, app] {
      addon_line(link, app);
      app->close();
    });
    (*client)->set_read_limit(5s);
    return std::move(*client);
  }
  std::vector<ControlEvent> events() {
    std::vector<ControlEvent> out;
    rig->queue->drain(out);
    return out;
  }

  std::shared_ptr<ControlRig> rig = std::make_shared<ControlRig>();
  AddonLink link{std::shared_ptr<ControlState>(rig, &rig->control)};
  std::unique_ptr<TcpListener> listener;
  std::vector<std::thread> served;
};

bool wait_until(const std::function<bool()>& done) {
  for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

std::optional<json> next_message(TcpStream& addon) {
  auto line = addon.read_line(1 << 20);
  if (!line) return std::nullopt;
  return json::parse(*line, nullptr, false);
}

TEST(AddonLine, AnOldAddonIsAskedToRenewOncePerRun) {
  LineRig r;
  {
    auto addon = r.connect_addon();
    ASSERT_TRUE(addon->write_all("{\"hello\":\"0.9\"}\n"));
    EXPECT_EQ(addon->read_line(100), "{\"do\":\"renew\"}");
    addon->close();
  }
  ASSERT_TRUE(wait_until([&] { return !r.link.addon_connected(); }));
  for (const char* hello : {"{\"hello\":\"0.9\"}\n", "{\"hello\":\"1.0\"}\n"}) {
    auto addon = r.connect_addon();
    ASSERT_TRUE(addon->write_all(hello));
    ASSERT_TRUE(wait_until([&] { return r.link.addon_connected(); }));
    // What comes next is what the app sends, not a second renew.
    r.link.begin_work(5);
    end_addon_work(r.link);
    EXPECT_EQ(addon->read_line(100), "{\"do\":\"end\",\"work\":5}");
    addon->close();
    ASSERT_TRUE(wait_until([&] { return !r.link.addon_connected(); }));
  }
  end_addon_work(r.link);
  EXPECT_FALSE(send_to_addon(r.link, json{{"do", "begin"}}));
}

TEST(AddonLine, TakesOnlyTheAnswerToTheAwaitedRequest) {
  LineRig r;
  auto addon = r.connect_addon();
  ASSERT_TRUE(wait_until([&] { return r.link.addon_connected(); }));
  r.link.begin_work(3);
  std::optional<json> answer;
  std::thread asking([&] { answer = ask_addon(r.link, "see", json{{"longest", 0}}, 5s); });
  std::optional<json> request = next_message(*addon);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(*request, (json{{"do", "see"}, {"longest", 0}, {"number", 1}, {"work", 3}}));
  ASSERT_TRUE(
      addon->write_all("{\"number\":\"1\",\"ok\":{\"url\":\"string number\"}}\n"
                       "{\"number\":2,\"ok\":{\"url\":\"another number\"}}\n"
                       "{\"number\":-1,\"ok\":{}}\n"
                       "not json\n[1]\n"
                       "{\"number\":1,\"ok\":{\"url\":\"https://example.org/\"}}\n"));
  asking.join();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ((*answer)["ok"]["url"], "https://example.org/");
  // An answer after its waiter gave up finds nobody waiting.
  ASSERT_TRUE(addon->write_all("{\"number\":1,\"ok\":{}}\n"));
  EXPECT_EQ(ask_addon(r.link, "at", json{{"x", 1}, {"y", 2}}, 50ms), std::nullopt);
}

TEST(AddonLine, PassesOnNewsOfTheOpenWorkOnly) {
  LineRig r;
  auto addon = r.connect_addon();
  ASSERT_TRUE(wait_until([&] { return r.link.addon_connected(); }));
  // Lines are taken in order: once the answer is in, every line before it
  // was.
  auto after = [&](const std::string& lines) {
    const std::uint64_t number = r.link.start_request();
    ASSERT_TRUE(addon->write_all(lines + fmt::format("{{\"number\":{},\"ok\":{{}}}}\n", number)));
    ASSERT_TRUE(wait_until([&] { return r.link.take_answer().has_value(); }));
  };
  after("{\"news\":\"front\",\"work\":8}\n");  // no work open
  EXPECT_TRUE(r.events().empty());
  r.link.begin_work(8);
  after(
      "{\"news\":\"closed\",\"work\":7}\n{\"news\":\"gone\",\"work\":8}\n"
      "{\"news\":\"front\",\"work\":\"8\"}\n{\"news\":\"cancelled\",\"work\":8}\n"
      "{\"news\":\"front\",\"work\":8}\n");
  EXPECT_EQ(r.events(),
            (std::vector<ControlEvent>{ControlEvent{ControlEvent::Browser{8, BrowserEvent::Cancelled}},
                                       ControlEvent{ControlEvent::Browser{8, BrowserEvent::Front}}}));
  end_addon_work(r.link);
  EXPECT_EQ(addon->read_line(100), "{\"do\":\"end\",\"work\":8}");
  after("{\"news\":\"closed\",\"work\":8}\n");
  EXPECT_TRUE(r.events().empty());
}

TEST(AddonLine, ALostLineEndsItsWorkAndASecondAddonIsLetGo) {
  LineRig r;
  auto first = r.connect_addon();
  ASSERT_TRUE(wait_until([&] { return r.link.addon_connected(); }));
  auto second = r.connect_addon();
  EXPECT_EQ(second->read_some(16), "");  // closed unanswered
  r.link.begin_work(3);
  ASSERT_TRUE(send_to_addon(r.link, json{{"do", "begin"}, {"number", 9}, {"work", 3}}));
  EXPECT_EQ(first->read_line(100), "{\"do\":\"begin\",\"number\":9,\"work\":3}");
  first->close();
  ASSERT_TRUE(wait_until([&] { return !r.link.addon_connected(); }));
  EXPECT_EQ(r.link.work(), std::nullopt);
  // The line is let go before its work's loss is told, so the news may still
  // be on its way.
  std::vector<ControlEvent> events;
  ASSERT_TRUE(wait_until([&] {
    std::ranges::move(r.events(), std::back_inserter(events));
    return !events.empty();
  }));
  EXPECT_EQ(events, (std::vector<ControlEvent>{ControlEvent{ControlEvent::Browser{3, BrowserEvent::Lost}}}));
}

TEST(AddonLine, ALineCutOffAtTheEndIsNotTaken) {
  LineRig r;
  auto addon = r.connect_addon();
  ASSERT_TRUE(wait_until([&] { return r.link.addon_connected(); }));
  r.link.begin_work(4);
  (void)r.link.start_request();
  ASSERT_TRUE(addon->write_all("{\"number\":1,\"ok\":{}}"));
  addon->finish_writing();
  ASSERT_TRUE(wait_until([&] { return !r.link.addon_connected(); }));
  EXPECT_EQ(r.link.take_answer(), std::nullopt);
}

TEST(AddonKey, TheIdFollowsFromThePublicKeyByChromesRule) {
  EXPECT_EQ(addon_public_key.size(), 392u);
  std::optional<std::string> id = testing::chrome_id_of_key(addon_public_key);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(*id, addon_id);
  EXPECT_EQ(addon_origin, "chrome-extension://" + *id + "/");
  EXPECT_EQ(addon_origin.size(), 52u);
}

}  // namespace
}  // namespace sorvel
