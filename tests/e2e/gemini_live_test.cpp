// `sorvel do` on Gemini Live as a person runs it, with the scripted websocket
// server of this test as the service: the spoken answer's transcript printed
// as the answer, and the sentences of an address or key that cannot be used.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "base64.h"
#include "e2e/running_sorvel.h"
#include "support/live_received.h"
#include "support/scripted_websocket_server.h"
#include "windows/buttons_window.h"

namespace sorvel::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using Env = std::map<std::string, std::optional<std::string>>;

constexpr char test_key[] = "AIza-e2e-live-key";

class GeminiLiveDo : public DataFolders {
 protected:
  GeminiLiveDo() : DataFolders("gemini-live") {}

  static Env env(const std::string& address, bool with_key = true) {
    return {{"SORVEL_BRAIN", "gemini-live"},
            {"SORVEL_WAY", std::nullopt},
            {"SORVEL_PRIVATE", std::nullopt},
            {"GEMINI_API_KEY", with_key ? std::optional<std::string>(test_key) : std::nullopt},
            {"SORVEL_GEMINI_LIVE_ADDRESS", address}};
  }
  ProgramRun hello(const Env& with) {
    return run_program(beside_this_program(L"sorvel.exe"), L"do \"hello\"", with, 90000);
  }
};

TEST_F(GeminiLiveDo, TheTranscriptIsPrintedAsTheAnswer) {
  // Something drawn on the screen: a black desktop is refused as protected.
  ButtonsWindow buttons(outputs.path() / "buttons.log", RECT{100, 100, 520, 240});
  ASSERT_NE(buttons.window(), nullptr);
  ASSERT_TRUE(buttons.bring_to_front());
  ASSERT_TRUE(drawn_at(buttons.screen_point(300, 110)));

  LiveReceived all_received;
  ScriptedWebSocketServer server;
  server.push(WebSocketScript::accept([&](WebSocketPeer& peer) {
    auto next = [&] { return all_received.next(peer, 30s); };
    if (!next()) return;  // the setup
    peer.send_text(R"({"setupComplete":{}})");
    if (!next()) return;  // the client turn
    peer.send_text(R"({"serverContent":{"outputTranscription":{"text":"Hello from "}}})");
    peer.send_text(R"({"serverContent":{"outputTranscription":{"text":"the scripted Live server."}}})");
    peer.send_text(R"({"serverContent":{"turnComplete":true}})");
    next();
  }));

  const ProgramRun run = hello(env("ws://127.0.0.1:" + std::to_string(server.port())));
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exit_code, 0u) << run.err;
  EXPECT_NE(run.out.find("Sorvel: Hello from the scripted Live server.\n"), std::string::npos)
      << run.out << run.err;
  EXPECT_EQ(run.out.find(test_key), std::string::npos);
  EXPECT_EQ(run.err.find(test_key), std::string::npos);
  EXPECT_TRUE(server.wait_for_ends(1, 20s)) << "the connection was left open";
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].target.ends_with(std::string("?key=") + test_key))
      << server.requests()[0].target;

  const std::vector<json> received = all_received.all();
  ASSERT_GE(received.size(), 3u);
  // The do mode has hands, so the setup offers them.
  std::vector<std::string> tools;
  for (const json& f : received[0]["setup"]["tools"][0]["functionDeclarations"]) tools.push_back(f["name"]);
  EXPECT_EQ(tools, (std::vector<std::string>{"look", "act", "draw"})) << received[0].dump();
  // The screen goes out before the request does.
  ASSERT_TRUE(received[1].contains("realtimeInput")) << received[1].dump();
  const std::string jpeg =
      base64_decode(received[1]["realtimeInput"]["video"]["data"].get<std::string>()).value_or("");
  EXPECT_TRUE(jpeg.starts_with("\xFF\xD8\xFF")) << "a JPEG";
  const auto request = std::find_if(received.begin(), received.end(),
                                    [](const json& m) { return m.contains("clientContent"); });
  ASSERT_NE(request, received.end());
  EXPECT_NE(request->dump().find("hello"), std::string::npos) << request->dump();
  EXPECT_EQ(file(L"history.jsonl").value_or("").find(test_key), std::string::npos);
}

TEST_F(GeminiLiveDo, AnAddressOrKeyThatCannotBeUsedIsOneSentence) {
  struct Case {
    std::string address;
    bool key;
    std::string said;
  };
  const Case cases[] = {
      {"ws://localhost:9", true, "(That is not a safe address for Gemini Live.)\n"},
      {"ws://10.0.0.1:9", true, "(That is not a safe address for Gemini Live.)\n"},
      // Nothing listens on the discard port.
      {"ws://127.0.0.1:9", true, "(I cannot reach Gemini Live. Check the internet.)\n"},
      {"ws://127.0.0.1:9", false, "(Gemini Live needs a key. Add one in Sorvel's settings.)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address + (c.key ? " with a key" : " without a key"));
    const ProgramRun run = hello(env(c.address, c.key));
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exit_code, 0u) << run.err;
    EXPECT_EQ(run.out, "You: hello\n" + c.said) << run.err;
  }
}

}  // namespace
}  // namespace sorvel::testing
