#include "support/messages_cases.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace sorvel::testing {

using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr const char* kCutOff = "The answer stopped in the middle.";
constexpr const char* kIncomplete = "The request was not complete.";
constexpr std::size_t kFourMiB = 4 * 1024 * 1024;

std::string text(std::string_view piece) {
  return fmt::format("text:{}", piece);
}
std::string tool(std::string_view id, std::string_view name, const json& input) {
  return fmt::format("tool:{}|{}|{}", id, name, input.dump());
}
std::string tool_incomplete(std::string_view id, std::string_view name) {
  return fmt::format("tool:{}|{}|!{}", id, name, kIncomplete);
}
std::string reply(const json& blocks) {
  return "reply:" + blocks.dump();
}
std::string failed(std::string_view sentence) {
  return fmt::format("failed:{}", sentence);
}

json text_json(std::string_view t) {
  return {{"type", "text"}, {"text", t}};
}
json tool_json(std::string_view id, std::string_view name, const json& input) {
  return {{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}};
}

std::string data(const json& value) {
  return "data: " + value.dump() + "\n\n";
}

// A ping data line padded with spaces (which the reader trims) to `size`
// bytes, its line feed included when `with_line_feed`.
std::string padded_line(std::size_t size, bool with_line_feed) {
  std::string line = R"(data: {"type":"ping"})";
  line.resize(size - (with_line_feed ? 1 : 0), ' ');
  if (with_line_feed) line += '\n';
  return line;
}

std::string nested_arrays(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// The cases whose sentences do not depend on the service: they run for both.
std::vector<MessagesCase> stream_cases() {
  std::vector<MessagesCase> cases;
  auto add = [&](std::string name, std::string body, std::vector<std::string> events,
                 std::vector<std::size_t> splits = {}) {
    MessagesCase c;
    c.name = std::move(name);
    c.scripts->push_back(Script::stream(std::move(body), std::move(splits)));
    c.events = std::move(events);
    cases.push_back(std::move(c));
  };

  const std::string hello = sse::reply(sse::text_block({"Hel", "lo"}));
  add("TextPiecesThenTheBlock", hello, {text("Hel"), text("lo"), reply(json::array({text_json("Hello")}))});
  add("OnlyDataLinesGiveTheSameReply", sse::data_lines_only(hello),
      {text("Hel"), text("lo"), reply(json::array({text_json("Hello")}))});
  add("CommentsAndBlankLinesChangeNothing",
      sse::comment("keep-alive") + "\n\n" + sse::message_start() + sse::comment("more") +
          sse::text_block({"Hel", "lo"}) + "event: whatever\n\n" + sse::message_delta("end_turn") +
          sse::message_stop(),
      {text("Hel"), text("lo"), reply(json::array({text_json("Hello")}))});
  add("CarriageReturnsEndLinesToo",
      "data: " + json{{"type", "content_block_start"}, {"content_block", text_json("")}}.dump() + "\r\n\r\n" +
          "data: " +
          json{{"type", "content_block_delta"}, {"delta", {{"type", "text_delta"}, {"text", "Hi"}}}}.dump() +
          "\r\n" + "data:" + json{{"type", "content_block_stop"}}.dump() + "\r\n" +
          "data: {\"type\":\"message_stop\"}\r\n",
      {text("Hi"), reply(json::array({text_json("Hi")}))});
  add("StartTextIsSentAndKept", sse::reply(sse::text_block({" world"}, "Hello")),
      {text("Hello"), text(" world"), reply(json::array({text_json("Hello world")}))});
  add("SplitsInsideLinesAndCharacters", sse::reply(sse::text_block({"h\xc3\xa9", "llo \xe2\x9c\x93"})),
      {text("h\xc3\xa9"), text("llo \xe2\x9c\x93"),
       reply(json::array({text_json("h\xc3\xa9llo \xe2\x9c\x93")}))},
      // Byte offsets found below: every split lands inside a line, and some
      // inside the two- and three-byte sequences.
      {});
  {
    // Cut the stream at every byte that is the middle of a multi-byte
    // sequence, and at a few places inside "data:".
    std::string& body = cases.back().scripts->back().body;
    std::vector<std::size_t> splits;
    for (std::size_t i = 1; i < body.size(); ++i) {
      const auto c = static_cast<unsigned char>(body[i]);
      if ((c & 0xC0) == 0x80 || (body[i - 1] == 'd' && body[i] == 'a')) splits.push_back(i);
    }
    cases.back().scripts->back().splits = splits;
  }
  {
    // Text deltas in the service's own shape, read by hand, against the same
    // pieces in other shapes that take the general parse: the same outcome.
    const std::string open_block = data({{"type", "content_block_start"}, {"content_block", text_json("")}});
    const std::string close_block = data({{"type", "content_block_stop"}}) + sse::message_stop();
    auto raw = [](std::string_view index, std::string_view literal) {
      return fmt::format(
          "data: {{\"type\":\"content_block_delta\",\"index\":{},\"delta\":{{\"type\":\"text_delta\","
          "\"text\":\"{}\"}}}}\n",
          index, literal);
    };
    const std::string tricky = "q\"b\\s/\b\f\n\r\t \xc3\xa9\xe2\x9c\x93\xf0\x9f\x99\x82 \x01";
    add("TextDeltasInEveryShapeReadAlike",
        open_block + sse::text_delta(tricky) +
            data({{"type", "content_block_delta"}, {"delta", {{"type", "text_delta"}, {"text", tricky}}}}) +
            raw("7", R"(\u00e9\ud83d\ude42\/)") + raw("0", "") + close_block,
        {text(tricky), text(tricky), text("\xc3\xa9\xf0\x9f\x99\x82/"), text(""),
         reply(json::array({text_json(tricky + tricky + "\xc3\xa9\xf0\x9f\x99\x82/")}))});
    for (const auto& [name, line] : std::vector<std::pair<std::string, std::string>>{
             {"InvalidUtf8", raw("0", "a\xc3\x28")},
             {"ControlCharacter", raw("0", "a\x01")},
             {"LoneSurrogate", raw("0", R"(\ud83d)")},
             {"BadEscape", raw("0", R"(\x41)")},
             {"LeadingZero", raw("01", "a")},
             {"TrailingBytes", raw("0", "a").insert(raw("0", "a").size() - 1, "x")},
             {"Unterminated",
              "data: "
              "{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":"
              "\"a\n"}}) {
      add("ServiceShapedDeltaThatIsNotJson" + name, open_block + raw("0", "ok") + line + close_block,
          {text("ok"), failed(kCutOff)});
    }
  }
  add("EndWithoutMessageStopIsCutOff",
      sse::message_start() + sse::text_block({"Hi"}) + sse::message_delta("end_turn"),
      {text("Hi"), failed(kCutOff)});
  add("EmptyBodyIsCutOff", "", {failed(kCutOff)});
  add("DataThatIsNotJsonIsCutOff", sse::message_start() + "data: {\"type\": \n\n" + sse::message_stop(),
      {failed(kCutOff)});
  add("DataWithoutTypeOrNotAnObjectIsSkipped",
      data({{"kind", "x"}}) + data({{"type", 5}}) + data(json::array({1, 2})) + "data: \"text\"\n" +
          sse::text_block({"A"}) + sse::message_stop(),
      {text("A"), reply(json::array({text_json("A")}))});
  add("ShortAndOtherLinesAreSkipped",
      "data\ndat\nid: 4\nretry: 10\n" + sse::text_block({"A"}) + sse::message_stop(),
      {text("A"), reply(json::array({text_json("A")}))});
  add("DeltaAndStopBeforeAnyStartAreIgnored",
      data({{"type", "content_block_delta"}, {"delta", {{"type", "text_delta"}, {"text", "lost"}}}}) +
          data({{"type", "content_block_stop"}}) + sse::text_block({"A"}) + sse::message_stop(),
      {text("A"), reply(json::array({text_json("A")}))});
  add("EmptyTextBlockSendsItsPiecesButIsDropped",
      sse::reply(sse::text_block({"", ""}) + sse::text_block({"B"})),
      {text(""), text(""), text("B"), reply(json::array({text_json("B")}))});
  add("TextDeltaWithoutTextSendsAnEmptyPiece",
      data({{"type", "content_block_start"}, {"content_block", {{"type", "text"}}}}) +
          data({{"type", "content_block_delta"}, {"delta", {{"type", "text_delta"}, {"text", 7}}}}) +
          data({{"type", "content_block_delta"}, {"delta", {{"type", "text_delta"}, {"text", "ok"}}}}) +
          data({{"type", "content_block_stop"}}) + sse::message_stop(),
      {text(""), text("ok"), reply(json::array({text_json("ok")}))});
  add("ToolInputFromItsPieces",
      sse::reply(sse::tool_use_block("t1", "look", {"{\"why\":", " \"see\"}"}), "tool_use"),
      {tool("t1", "look", {{"why", "see"}}),
       reply(json::array({tool_json("t1", "look", {{"why", "see"}})}))});
  add("ToolInputFromItsStartEvent", sse::reply(sse::tool_use_block("t2", "act", {}, {{"x", 1}})),
      {tool("t2", "act", {{"x", 1}}), reply(json::array({tool_json("t2", "act", {{"x", 1}})}))});
  add("ToolInputEmptyObjectFromStart", sse::reply(sse::tool_use_block("t3", "act", {"  "}, json::object())),
      {tool("t3", "act", json::object()), reply(json::array({tool_json("t3", "act", json::object())}))});
  add("ToolInputMissingEverywhere", sse::reply(sse::tool_use_block("t4", "act", {}, nullptr)),
      {tool("t4", "act", json::object()), reply(json::array({tool_json("t4", "act", json::object())}))});
  add("ToolInputArrayIsIncomplete", sse::reply(sse::tool_use_block("t5", "act", {"[1,", "2]"})),
      {tool_incomplete("t5", "act"), reply(json::array({tool_json("t5", "act", json::object())}))});
  add("ToolInputBrokenIsIncomplete", sse::reply(sse::tool_use_block("t6", "act", {"{\"a\":"})),
      {tool_incomplete("t6", "act"), reply(json::array({tool_json("t6", "act", json::object())}))});
  add("ToolInputNestedPastTheLimitIsIncomplete",
      sse::reply(sse::tool_use_block("t7", "act", {"{\"a\":" + nested_arrays(128) + "}"})),
      {tool_incomplete("t7", "act"), reply(json::array({tool_json("t7", "act", json::object())}))});
  add("ToolWithoutIdOrNameGivesEmptyTexts",
      data({{"type", "content_block_start"}, {"content_block", {{"type", "tool_use"}, {"id", 3}}}}) +
          data({{"type", "content_block_stop"}}) + sse::message_stop(),
      {tool("", "", json::object()),
       reply(json::array({{{"type", "tool_use"}, {"id", 3}, {"input", json::object()}}}))});
  add("ThinkingKeepsItsPiecesInOrder",
      sse::reply(sse::thinking_block({"Let me ", "think."}, {"sig", "nat", "ure"}) +
                 sse::text_block({"Yes"})),
      {text("Yes"),
       reply(json::array({{{"type", "thinking"}, {"thinking", "Let me think."}, {"signature", "signature"}},
                          text_json("Yes")}))});
  add("OtherBlockTypesPassUnchanged",
      data({{"type", "content_block_start"},
            {"content_block", {{"type", "server_tool_use"}, {"id", "s1"}, {"extra", {1, 2}}}}}) +
          data({{"type", "content_block_delta"}, {"delta", {{"type", "citations_delta"}, {"x", 1}}}}) +
          data({{"type", "content_block_stop"}}) + sse::message_stop(),
      {reply(json::array({{{"type", "server_tool_use"}, {"id", "s1"}, {"extra", {1, 2}}}}))});
  add("ANewStartDropsTheOpenBlock",
      data({{"type", "content_block_start"}, {"content_block", text_json("lost")}}) + sse::text_block({"B"}) +
          sse::message_stop(),
      {text("lost"), text("B"), reply(json::array({text_json("B")}))});
  add("ContentBlockNotAnObjectIsCutOff",
      data({{"type", "content_block_start"}, {"content_block", "text"}}) + sse::message_stop(),
      {failed(kCutOff)});
  add("BlockStillOpenAtStopIsCutOff",
      data({{"type", "content_block_start"}, {"content_block", text_json("")}}) + sse::message_stop(),
      {failed(kCutOff)});
  add("MaxTokensFailsEvenWhenComplete", sse::reply(sse::text_block({"A"}), "max_tokens"),
      {text("A"), failed("The answer was too long and was cut off.")});
  add("RefusalIsDeclined", sse::reply(sse::text_block({"A"}), "refusal"),
      {text("A"), failed("The brain declined this request.")});
  add("ContextWindowExceeded", sse::reply("", "model_context_window_exceeded"),
      {failed("This became too long for the brain. Ask again in fewer steps.")});
  add("ALaterStopReasonReplacesAnEarlierOne",
      sse::message_delta("max_tokens") +
          data({{"type", "message_delta"}, {"delta", {{"stop_reason", nullptr}}}}) +
          sse::message_delta("pause_turn") + sse::text_block({"A"}) + sse::message_stop(),
      {text("A"), reply(json::array({text_json("A")}))});
  add("OverloadedError", sse::message_start() + sse::error("overloaded_error"),
      {failed("Claude is busy. Try again in a while.")});
  add("RateLimitError", sse::message_start() + sse::error("rate_limit_error"),
      {failed("The Claude limit is reached. Try again in a while.")});
  add("OtherErrorEvent", sse::text_block({"A"}) + data({{"type", "error"}}),
      {text("A"), failed("The brain had an error in the middle of its answer.")});
  add("DataWithInvalidUtf8IsCutOff", "data: {\"type\":\"ping\",\"x\":\"\xff\xfe\"}\n" + sse::message_stop(),
      {failed(kCutOff)});
  add("DataNestedPastTheLimitIsCutOff",
      "data: {\"type\":\"ping\",\"x\":" + nested_arrays(128) + "}\n" + sse::message_stop(),
      {failed(kCutOff)});
  add("DataNestedToTheLimitIsRead",
      "data: {\"type\":\"ping\",\"x\":" + nested_arrays(127) + "}\n" + sse::text_block({"A"}) +
          sse::message_stop(),
      {text("A"), reply(json::array({text_json("A")}))});
  add("LineOfFourMiBIsCutOff", padded_line(kFourMiB, true) + sse::text_block({"A"}) + sse::message_stop(),
      {failed(kCutOff)});
  add("LineOfFourMiBWithoutLineFeedIsCutOff", padded_line(kFourMiB, false) + sse::message_stop(),
      {failed(kCutOff)});
  add("LineAByteShorterIsRead",
      padded_line(kFourMiB - 1, true) + sse::text_block({"A"}) + sse::message_stop(),
      {text("A"), reply(json::array({text_json("A")}))});
  {
    MessagesCase c;
    c.name = "ClosedInTheMiddleIsCutOff";
    c.scripts->push_back(Script::close_midway(sse::message_start() + sse::text_block({"A"}) + "data: {\"ty"));
    c.events = {text("A"), failed(kCutOff)};
    cases.push_back(std::move(c));
  }
  {
    MessagesCase c;
    c.name = "StillStreamingWhenTheTimeOutEndsIsCutOff";
    c.timeout = 600ms;
    std::string body = sse::message_start() + sse::text_block({"A", "B"});
    const std::size_t first_block = body.size();
    body += sse::ping();
    const std::size_t ping = body.size();
    body += sse::text_block({"C"}) + sse::message_stop();
    // The second block comes long after the time-out. A ping goes first, as
    // some clients hold a chunk back until the next one begins.
    Script s = Script::stream(body, {first_block, ping});
    s.pauses = {0ms, 3000ms};
    c.scripts->push_back(std::move(s));
    c.events = {text("A"), text("B"), failed(kCutOff)};
    cases.push_back(std::move(c));
  }
  {
    MessagesCase c;
    c.name = "StallAfterTheHeadersIsCutOff";
    c.timeout = 400ms;
    c.scripts->push_back(Script::stall_after_headers(5000ms, sse::message_start()));
    c.events = {failed(kCutOff)};
    cases.push_back(std::move(c));
  }
  {
    MessagesCase c;
    c.name = "FirstConnectionClosedAtOnceIsTriedAgain";
    c.scripts->push_back(Script::close_at_once());
    c.scripts->push_back(Script::stream(hello));
    c.events = {text("Hel"), text("lo"), reply(json::array({text_json("Hello")}))};
    c.connections = 2;
    cases.push_back(std::move(c));
  }
  {
    MessagesCase c;
    c.name = "StallBeforeTheHeadersIsNotTriedAgain";
    c.timeout = 300ms;
    c.scripts->push_back(Script::stall_before_headers(5000ms));
    c.scripts->push_back(Script::stream(hello));
    c.events = {failed("The brain took too long to answer.")};
    cases.push_back(std::move(c));
  }
  {
    MessagesCase c;
    c.name = "CloseDelimitedBody";
    Script s = Script::stream(hello);
    s.chunked = false;
    c.scripts->push_back(std::move(s));
    c.events = {text("Hel"), text("lo"), reply(json::array({text_json("Hello")}))};
    cases.push_back(std::move(c));
  }
  return cases;
}

struct StatusRow {
  int status;
  std::string body;
  std::string hosted;
  std::string local;
};

std::vector<StatusRow> status_rows() {
  const std::string credit =
      R"({"type":"error","error":{"type":"invalid_request_error","message":"Your credit balance is too low"}})";
  // The words lie past the first 64 KiB, so they are never seen.
  const std::string late_credit = "{\"pad\":\"" + std::string(70000, 'x') + "\",\"m\":\"credit balance\"}";
  const std::string early_credit = "{\"m\":\"credit balance\",\"pad\":\"" + std::string(70000, 'x') + "\"}";
  return {
      {302, "", "Claude did not accept the request (302).", "The local model gave an error (302)."},
      {400, credit, "The Claude account has no credit left.", "The local model gave an error (400)."},
      {400, R"({"error":{"message":"Credit Balance"}})", "Claude did not accept the request (400).",
       "The local model gave an error (400)."},
      {400, early_credit, "The Claude account has no credit left.", "The local model gave an error (400)."},
      {400, late_credit, "Claude did not accept the request (400).", "The local model gave an error (400)."},
      {401, "{}", "Claude does not accept the key. Check ANTHROPIC_API_KEY.",
       "The local model gave an error (401)."},
      {402, "", "The Claude account has a billing problem.", "The local model gave an error (402)."},
      {403, "", "This key may not use that Claude model.", "The local model gave an error (403)."},
      {404, "", "That Claude model was not found.", "The local model gave an error (404)."},
      {413, "", "The request was too big for Claude.", "The local model gave an error (413)."},
      {429, "", "The Claude limit is reached. Try again in a while.", "The local model gave an error (429)."},
      {500, R"({"error":"the context is too long"})", "Claude is busy or down. Try again in a while.",
       "This became too long for the local model. Ask again in fewer steps."},
      {503, R"({"error":"loading model"})", "Claude is busy or down. Try again in a while.",
       "The local model gave an error (503)."},
      {529, "\xff\xfe overloaded", "Claude is busy or down. Try again in a while.",
       "The local model gave an error (529)."},
      {201, "", "Claude did not accept the request (201).", "The local model gave an error (201)."},
      {600, "", "Claude did not accept the request (600).", "The local model gave an error (600)."},
  };
}

}  // namespace

std::vector<MessagesCase> messages_cases() {
  std::vector<MessagesCase> cases;
  // Made once: the two copies of a case share its scripts.
  const std::vector<MessagesCase> streams = stream_cases();
  for (bool hosted : {true, false}) {
    const std::string suffix = hosted ? "_Hosted" : "_Local";
    for (auto c : streams) {
      c.name += suffix;
      c.service_features = hosted;
      if (!hosted) c.key.reset();
      cases.push_back(std::move(c));
    }
    const auto rows = status_rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const StatusRow& row = rows[i];
      MessagesCase c;
      c.name = fmt::format("Status{}_{}{}", row.status, i, suffix);
      c.service_features = hosted;
      c.scripts->push_back(Script::answer(row.status, row.body));
      c.events = {failed(hosted ? row.hosted : row.local)};
      cases.push_back(std::move(c));
    }
    const std::string unreachable =
        hosted ? "I cannot reach Claude. Check the internet." : "The local model stopped answering.";
    {
      MessagesCase c;
      c.name = "BothConnectionsClosedAtOnce" + suffix;
      c.service_features = hosted;
      *c.scripts = {Script::close_at_once(), Script::close_at_once()};
      c.events = {failed(unreachable)};
      c.connections = 2;
      cases.push_back(std::move(c));
    }
    {
      MessagesCase c;
      c.name = "ClosedPort" + suffix;
      c.service_features = hosted;
      c.closed_port = true;
      c.events = {failed(unreachable)};
      c.connections = 0;
      cases.push_back(std::move(c));
    }
    for (const char* key : {"sk key", "sk-key\r\nx-evil: 1", "sk-k\xc3\xa9y", ""}) {
      MessagesCase c;
      c.name = fmt::format("KeyThatCannotBeAHeaderIsNeverSent_{}{}", cases.size(), suffix);
      c.service_features = hosted;
      c.key = key;
      c.scripts->push_back(Script::stream(sse::reply(sse::text_block({"A"}))));
      c.events = {failed(unreachable)};
      c.connections = 0;
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

std::string describe(const MessagesEvent& event) {
  struct Visitor {
    std::string operator()(const MessagesEvent::Text& t) const { return text(t.text); }
    std::string operator()(const MessagesEvent::ToolUse& t) const {
      return t.input ? tool(t.id, t.name, *t.input)
                     : fmt::format("tool:{}|{}|!{}", t.id, t.name, t.input.error());
    }
    std::string operator()(const MessagesEvent::Done& d) const {
      return d.reply ? reply(json(*d.reply)) : failed(d.reply.error());
    }
  };
  return std::visit(Visitor{}, event.what);
}

std::vector<std::string> receive_all(Receiver<MessagesEvent>& events, std::chrono::milliseconds limit) {
  std::vector<std::string> out;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto e = events.recv_for(deadline - std::chrono::steady_clock::now());
    if (!e) break;
    out.push_back(describe(*e));
    if (std::holds_alternative<MessagesEvent::Done>(e->what)) break;
  }
  return out;
}

nlohmann::json sample_messages_body() {
  return {
      {"model", "claude-sonnet-5-5"},
      {"max_tokens", 4096},
      {"stream", true},
      {"system", "You help."},
      {"messages", json::array({{{"role", "user"}, {"content", "Open the notes, please. \xe2\x9c\x93"}}})},
      {"tools", json::array()}};
}

MessagesRun run_messages_case(const MessagesCase& c, ScriptedMessagesServer& server) {
  for (const auto& s : *c.scripts) server.push(s);
  std::string address = server.address();
  if (c.closed_port) {
    // A port that was just free: a listener took it and let it go again.
    auto spare = listen_loopback();
    if (spare) {
      address = fmt::format("http://127.0.0.1:{}/v1/messages", (*spare)->port());
      (*spare)->close();
    }
  }
  auto client =
      std::make_shared<const MessagesClient>(MessagesClient{address, c.key, c.timeout, c.service_features});
  auto events = start_messages_request(client, sample_messages_body());
  MessagesRun run;
  run.events = receive_all(events, 60s);
  run.all_closed = server.wait_for_closes(c.connections, 20s);
  run.connections = server.connections();
  return run;
}

}  // namespace sorvel::testing

namespace sorvel::testing {

void check_messages_case(const MessagesCase& c) {
  ScriptedMessagesServer server;
  ASSERT_NE(server.port(), 0);
  MessagesRun run = run_messages_case(c, server);
  EXPECT_EQ(run.events, c.events);
  EXPECT_EQ(run.connections, c.connections);
  EXPECT_TRUE(run.all_closed) << "the client left a connection open";
}

LateStallRun run_late_stall(std::chrono::milliseconds timeout, std::chrono::milliseconds event_at) {
  ScriptedMessagesServer server;
  Script script = Script::stream(sse::message_start());
  script.before = event_at;
  script.end = Script::End::Stall;
  script.stall = 20s;
  server.push(std::move(script));
  auto client =
      std::make_shared<const MessagesClient>(MessagesClient{server.address(), std::nullopt, timeout, false});
  const auto start = std::chrono::steady_clock::now();
  auto events = start_messages_request(client, sample_messages_body());
  LateStallRun run;
  run.events = receive_all(events, 30s);
  run.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_TRUE(server.wait_for_closes(1, 30s)) << "the client left its connection open";
  return run;
}

RecordedRequest post_one_request(std::optional<std::string> key) {
  ScriptedMessagesServer server;
  server.push(Script::stream(sse::reply(sse::text_block({"A"}))));
  const bool hosted = key.has_value();
  auto client =
      std::make_shared<const MessagesClient>(MessagesClient{server.address(), std::move(key), 10s, hosted});
  auto events = start_messages_request(client, sample_messages_body());
  EXPECT_EQ(receive_all(events, 20s).back(), R"(reply:[{"text":"A","type":"text"}])");
  EXPECT_TRUE(server.wait_for_closes(1, 10s));
  auto requests = server.requests();
  EXPECT_EQ(requests.size(), 1u);
  if (requests.empty()) return {};
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/messages");
  EXPECT_EQ(requests[0].body, sample_messages_body());
  return requests[0];
}

}  // namespace sorvel::testing
