// A whole live request on the real desktop (Wine): real captures go out as
// the video, and the service's look and status calls run on the real hands,
// against the scripted websocket server through WinHTTP.
#include <gtest/gtest.h>

#include "base64.h"
#include "brain/live/session.h"
#include "hands/executor.h"
#include "live.h"
#include "support/live_received.h"
#include "support/scripted_websocket_server.h"
#include "support/temp_folder.h"
#include "system/windows/windows_platform.h"
#include "windows/buttons_window.h"

namespace sorvel::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

TEST(WindowsLiveSession, RealPicturesGoOutAndTheCallsRunOnTheHands) {
  auto platform = make_windows_platform();
  auto view = std::make_shared<LiveView>();
  auto queue = std::make_shared<ControlEventQueue>();
  LiveLink link{platform, view, std::make_shared<SpeechLink>(), std::make_shared<SaidLog>()};
  auto control = std::make_shared<ControlState>(platform, link, queue, true);
  Hands hands{control, link, 1024};
  ASSERT_TRUE(platform->watch_input(queue));
  // Something drawn on the screen: a black desktop is refused as protected.
  TempFolder folder{"live"};
  ButtonsWindow buttons(folder.path() / "buttons.log", RECT{100, 100, 520, 240});
  ASSERT_NE(buttons.window(), nullptr);
  ASSERT_TRUE(buttons.bring_to_front());
  ASSERT_TRUE(drawn_at(buttons.screen_point(300, 110)));
  auto turn = control->live_may_start(false, WatchMode::Ignore, false);
  ASSERT_TRUE(turn) << turn.error();

  LiveReceived received;
  ScriptedWebSocketServer server;
  server.push(WebSocketScript::accept([&](WebSocketPeer& peer) {
    auto next = [&] { return received.next(peer, 20s); };
    if (!next()) return;  // the setup
    peer.send_text(R"({"setupComplete":{}})");
    if (!next()) return;  // the client turn
    peer.send_text(R"({"serverContent":{"outputTranscription":{"text":"Let me see."}}})");
    peer.send_text(R"({"toolCall":{"functionCalls":[{"id":"1","name":"look","args":{}},
                                                   {"id":"2","name":"status","args":{}}]}})");
    if (!next()) return;  // the tool response
    peer.send_text(R"({"serverContent":{"outputTranscription":{"text":"The desktop is empty."}}})");
    peer.send_text(R"({"serverContent":{"turnComplete":true}})");
    next();
  }));

  LiveStart start{link, server.address(std::string(live_path))};
  start.system_text = "You are Sorvel.";
  start.hands = &hands;
  start.key = "AIza-wine-key";
  start.control = control.get();
  const BrainOutcome outcome = open_live_session(start, *turn, "what is on my screen");
  EXPECT_TRUE(outcome.finished) << view->with([](const LiveViewFields& f) { return f.answer.value_or(""); });
  EXPECT_EQ(outcome.answer, "The desktop is empty.");
  EXPECT_EQ(outcome.steps, 2u);
  ASSERT_TRUE(server.wait_for_ends(1, 20s));

  std::size_t frames = 0;
  std::optional<json> responses;
  for (const auto& m : received.all()) {
    if (m.contains("realtimeInput")) {
      ++frames;
      auto jpeg = base64_decode(m["realtimeInput"]["video"]["data"].get<std::string>());
      ASSERT_TRUE(jpeg);
      EXPECT_TRUE(jpeg->starts_with("\xFF\xD8")) << "a JPEG";
    }
    if (m.contains("toolResponse")) responses = m["toolResponse"]["functionResponses"];
  }
  // The first picture before the client turn and one after the tool response.
  EXPECT_GE(frames, 2u);
  ASSERT_TRUE(responses);
  ASSERT_EQ(responses->size(), 2u);
  EXPECT_NE((*responses)[0]["response"]["output"].get<std::string>().find("Picture"), std::string::npos)
      << *responses;
  // The status tool belongs to outside assistants; the executor says so.
  EXPECT_EQ((*responses)[1]["response"]["error"], executor_text::not_yours) << (*responses)[1].dump();
  EXPECT_EQ(server.requests().at(0).target, std::string(live_path) + "?key=AIza-wine-key");
  control->live_finish_turn(*turn);
}

}  // namespace
}  // namespace sorvel::testing
