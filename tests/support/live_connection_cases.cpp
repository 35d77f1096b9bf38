#include "support/live_connection_cases.h"

#include <chrono>
#include <thread>
#include <variant>

#include "channel.h"

namespace sorvel::testing {

using namespace std::chrono_literals;
using websocket::Opcode;

namespace {

std::string websocket_bytes(const std::string& data) {
  std::string out;
  for (unsigned char c : data) out += std::to_string(c) + " ";
  return out;
}

// Logs what the client sends until it closes or goes quiet.
void log_client(WebSocketPeer& peer, ServerLog& log) {
  while (auto m = peer.receive(5s)) {
    if (m->opcode == Opcode::Close) {
      log.add(m->data.empty() ? "close" : "close with a body " + websocket_bytes(m->data));
      return;
    }
    log.add((m->opcode == Opcode::Text ? "text:" : "binary:") + m->data);
  }
}

WebSocketScript refuse(int status) {
  return WebSocketScript::refuse(status);
}

std::function<WebSocketScript(std::shared_ptr<ServerLog>)> refusing(int status) {
  return [status](std::shared_ptr<ServerLog>) { return refuse(status); };
}

LiveConnectionCase refused(int status, std::string sentence) {
  return {"Refused" + std::to_string(status),
          refusing(status),
          std::string("AIza-test-key+/="),
          {},
          {"connect:" + sentence},
          {},
          false};
}

}  // namespace

std::vector<LiveConnectionCase> live_connection_cases() {
  std::vector<LiveConnectionCase> cases;
  cases.push_back(refused(400, "Gemini Live did not accept the request. Check GEMINI_API_KEY."));
  cases.push_back(refused(401, "Google does not accept the key. Check GEMINI_API_KEY."));
  cases.push_back(refused(403, "Google does not accept the key. Check GEMINI_API_KEY."));
  cases.push_back(refused(404, "Gemini Live was not found at Google."));
  cases.push_back(refused(429, "The Gemini limit is reached. Try again in a while."));
  cases.push_back(refused(503, "Gemini Live is busy or down. Try again in a while."));
  cases.push_back(refused(302, "Gemini Live did not accept the connection."));

  cases.push_back(
      {"SentMessagesAreSortedCompactAndMasked",
       [](std::shared_ptr<ServerLog> log) {
         return WebSocketScript::accept([log](WebSocketPeer& peer) {
           auto first = peer.receive(10s);
           log->add(first ? "text:" + first->data : "nothing");
           log->add(peer.every_frame_masked() ? "masked" : "unmasked");
           peer.send_text(R"({"setupComplete":{}})");
           peer.send_close(1000, "done");
         });
       },
       std::string("AIza-test-key+/="),
       [](LiveSession& s) {
         (void)send_live_message(s, nlohmann::json{{"setup", {{"model", "models/x"}, {"b", 2}, {"a", "ü"}}}});
       },
       {"text:{\"setupComplete\":{}}", "end:Gemini Live closed the connection (1000): done"},
       {"text:{\"setup\":{\"a\":\"ü\",\"b\":2,\"model\":\"models/x\"}}", "masked"}});

  cases.push_back(
      {"ABinaryOrFragmentedMessageReadsAsOneText",
       [](std::shared_ptr<ServerLog>) {
         return WebSocketScript::accept([](WebSocketPeer& peer) {
           peer.send_binary(R"({"serverContent":{}})");
           peer.send_fragments(Opcode::Text, {"{\"a\":", "\"b", "c\"}"});
           peer.send_close(std::nullopt);
         });
       },
       std::string("AIza-test-key+/="),
       {},
       {"text:{\"serverContent\":{}}", "text:{\"a\":\"bc\"}", "end:Gemini Live closed the connection."},
       {}});

  cases.push_back({"ACloseReasonNeverShowsTheKey",
                   [](std::shared_ptr<ServerLog>) {
                     return WebSocketScript::accept([](WebSocketPeer& peer) {
                       peer.send_close(1008, "API key AIza-test-key+/= is not valid.\n");
                     });
                   },
                   std::string("AIza-test-key+/="),
                   {},
                   {"end:Gemini Live closed the connection (1008): API key (key) is not valid."},
                   {}});

  cases.push_back({"ACloseWithAnEmptyReasonIsThePlainSentence",
                   [](std::shared_ptr<ServerLog>) {
                     return WebSocketScript::accept([](WebSocketPeer& peer) { peer.send_close(1011, ""); });
                   },
                   std::string("AIza-test-key+/="),
                   {},
                   {"end:Gemini Live closed the connection."},
                   {}});

  cases.push_back({"TextThatIsNotUtf8BreaksTheConnection",
                   [](std::shared_ptr<ServerLog>) {
                     return WebSocketScript::accept([](WebSocketPeer& peer) {
                       peer.send_text("{\"a\":1}");
                       peer.send_text("\xff\xfe");
                     });
                   },
                   std::string("AIza-test-key+/="),
                   {},
                   {"text:{\"a\":1}", "end:The connection to Gemini Live broke."},
                   {},
                   false});

  cases.push_back({"AConnectionResetBreaksIt",
                   [](std::shared_ptr<ServerLog>) {
                     return WebSocketScript::accept([](WebSocketPeer& peer) {
                       peer.send_text("{}");
                       // Half a frame, then the end of the stream.
                       peer.send_raw(std::string("\x81\x7e\x01", 3));
                       peer.close_now();
                     });
                   },
                   std::string("AIza-test-key+/="),
                   {},
                   {"text:{}", "end:The connection to Gemini Live broke."},
                   {}});

  cases.push_back({"TheCloseStepSendsACloseFrameWithoutAStatus",
                   [](std::shared_ptr<ServerLog> log) {
                     return WebSocketScript::accept([log](WebSocketPeer& peer) {
                       peer.send_text("{}");
                       log_client(peer, *log);
                     });
                   },
                   std::nullopt,
                   [](LiveSession& s) {
                     (void)send_live_message(s, nlohmann::json{{"x", 1}});
                     close_live(s);
                   },
                   {"text:{}"},
                   {"text:{\"x\":1}", "close"}});

  cases.push_back({"APlainServerMetByTlsIsNoSafeConnection",
                   [](std::shared_ptr<ServerLog>) {
                     return WebSocketScript::raw("HTTP/1.1 400 Bad Request\r\nconnection: close\r\n\r\n");
                   },
                   std::string("AIza-test-key+/="),
                   {},
                   {"connect:I could not make a safe connection to Google."},
                   {},
                   true});
  return cases;
}

LiveConnectionRun run_live_connection_case(const LiveConnectionCase& c) {
  LiveConnectionRun run;
  ScriptedWebSocketServer server;
  auto log = std::make_shared<ServerLog>();
  server.push(c.script(log));
  const bool tls = c.name == "APlainServerMetByTlsIsNoSafeConnection";
  std::string address =
      (tls ? "wss://127.0.0.1:" : "ws://127.0.0.1:") + std::to_string(server.port()) + std::string(live_path);

  auto [sender, receiver] = make_channel<LiveConnectResult>();
  std::thread connect(gemini_live_thread, LiveConnectRequest{std::move(sender), address, c.key});
  auto result = receiver.recv_for(30s);
  connect.join();
  if (!result) {
    run.read.push_back("connect:(no result)");
  } else if (!*result) {
    run.read.push_back("connect:" + result->error());
  } else {
    LiveSession session{std::move(**result), c.key};
    if (c.client) c.client(session);
    // Reads as many frames as the case expects, so a case may stop before
    // the connection ends; fewer run into the deadline and show as missing.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (run.read.size() < c.read.size() && std::chrono::steady_clock::now() < deadline) {
      LiveFrame frame = read_live_frame(session);
      if (auto* text = std::get_if<std::string>(&frame)) {
        run.read.push_back("text:" + *text);
      } else if (auto* end = std::get_if<LiveFrameEnd>(&frame)) {
        run.read.push_back("end:" + end->sentence);
        break;
      } else {
        std::this_thread::sleep_for(5ms);
      }
    }
    close_live(session);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (log->take().size() < c.server.size() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(10ms);
    }
  }
  server.wait_for_ends(1, 10s);
  run.server = log->take();
  run.requests = server.requests();
  return run;
}

}  // namespace sorvel::testing
