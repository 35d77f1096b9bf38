#include "brain/live/session.h"

#include <array>
#include <thread>

#include "base64.h"
#include "hands/behind_look.h"
#include "hands/brain_actions.h"
#include "hands/executor.h"
#include "hands/look.h"
#include "hands/tools.h"
#include "jpeg.h"
#include "system/detached.h"
#include "text.h"

namespace sorvel {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr Duration slice = 8ms;
constexpr Duration connect_limit = 30s;
constexpr Duration setup_limit = 15s;
constexpr Duration completion_grace = 5s;
constexpr Duration frame_period = 1s;
constexpr std::uint32_t step_limit = 40;
constexpr std::uint32_t frame_side = 1024;

std::string trimmed(std::string_view text) {
  return std::string(trim_ascii_space(text));
}

const json* member(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Each message the service has ready, read until none is; a sentence ends
// the request.
template <class F>
HandsDone read_ready_messages(LiveSession& session, F&& each) {
  for (;;) {
    LiveFrame frame = read_live_frame(session);
    if (std::holds_alternative<LiveNothingYet>(frame)) return {};
    if (auto* end = std::get_if<LiveFrameEnd>(&frame)) return refuse(end->sentence);
    auto events = read_live_message(std::get<std::string>(frame));
    if (!events) return refuse(events.error());
    bool go_on = true;
    HandsDone handled = each(*events, go_on);
    if (!handled) return handled;
    if (!go_on) return {};
  }
}

HandsDone sentence_of(const Done& done) {
  if (done) return {};
  return refuse(done.error());
}

}  // namespace

json without_additional_properties(json schema) {
  if (schema.is_object()) {
    schema.erase("additionalProperties");
    for (auto& [key, value] : schema.items()) value = without_additional_properties(std::move(value));
  } else if (schema.is_array()) {
    for (auto& value : schema) value = without_additional_properties(std::move(value));
  }
  return schema;
}

json live_setup_message(const LiveStart& start) {
  json setup = {
      {"model", start.model},
      {"generationConfig", {{"responseModalities", json::array({"AUDIO"})}}},
      {"outputAudioTranscription", json::object()},
      {"contextWindowCompression", {{"slidingWindow", json::object()}}},
  };
  std::string system = start.system_text;
  if (start.hands) {
    static constexpr std::array<std::string_view, 3> wanted = {"look", "act", "draw"};
    json declarations = json::array();
    for (const auto& tool : tool_schemas(wanted)) {
      declarations.push_back({{"name", tool.name},
                              {"description", tool.description},
                              {"parameters", without_additional_properties(tool.input_schema)},
                              {"behavior", "BLOCKING"}});
    }
    setup["tools"] = json::array({{{"functionDeclarations", std::move(declarations)}}});
    system += live_text::video_note;
  }
  setup["systemInstruction"] = {{"parts", json::array({{{"text", system}}})}};
  return {{"setup", std::move(setup)}};
}

json live_client_turn(const LiveStart& start, const std::string& text) {
  json turns = json::array();
  for (const auto& exchange : start.exchanges) {
    turns.push_back({{"role", "user"}, {"parts", json::array({{{"text", exchange.asked}}})}});
    turns.push_back({{"role", "model"}, {"parts", json::array({{{"text", exchange.answered}}})}});
  }
  std::string request = text;
  if (start.hands) request += open_windows_for_turn(*start.hands);
  turns.push_back({{"role", "user"}, {"parts", json::array({{{"text", request}}})}});
  return {{"clientContent", {{"turns", std::move(turns)}, {"turnComplete", true}}}};
}

ScreenCapture live_placeholder_capture() {
  ScreenCapture capture;
  capture.width = 320;
  capture.height = 200;
  capture.pixels.assign(std::size_t{320} * 200 * 4, 240);
  return capture;
}

std::vector<FunctionCall> take_function_calls(const json& calls) {
  std::vector<FunctionCall> out;
  if (!calls.is_array()) return out;
  for (const auto& element : calls) {
    FunctionCall call;
    if (const json* id = member(element, "id"); id && id->is_string()) call.id = id->get<std::string>();
    if (const json* name = member(element, "name"); name && name->is_string()) {
      call.name = name->get<std::string>();
    }
    if (const json* args = member(element, "args")) call.args = *args;
    out.push_back(std::move(call));
  }
  return out;
}

Result<std::vector<LiveEvent>> read_live_message(std::string_view text) {
  if (json_nested_deeper_than(text, 128)) return fail(std::string(live_text::not_understood));
  json root = json::parse(text, nullptr, false);
  if (root.is_discarded()) return fail(std::string(live_text::not_understood));
  std::vector<LiveEvent> events;
  if (member(root, "setupComplete")) events.emplace_back(LiveSetupComplete{});
  const json* content = member(root, "serverContent");
  if (content) {
    if (const json* transcription = member(*content, "outputTranscription")) {
      if (const json* t = member(*transcription, "text");
          t && t->is_string() && !t->get_ref<const std::string&>().empty()) {
        events.emplace_back(LiveText{t->get<std::string>()});
      }
    }
    if (const json* turn = member(*content, "modelTurn")) {
      if (const json* parts = member(*turn, "parts"); parts && parts->is_array()) {
        for (const auto& part : *parts) {
          if (!part.is_object()) continue;
          if (const json* thought = member(part, "thought");
              thought && thought->is_boolean() && thought->get<bool>()) {
            continue;
          }
          if (const json* t = member(part, "text");
              t && t->is_string() && !t->get_ref<const std::string&>().empty()) {
            events.emplace_back(LiveText{t->get<std::string>()});
          }
        }
      }
    }
  }
  if (const json* tool_call = member(root, "toolCall")) {
    if (const json* calls = member(*tool_call, "functionCalls");
        calls && calls->is_array() && !calls->empty()) {
      events.emplace_back(LiveToolCall{take_function_calls(*calls)});
    }
  }
  if (content) {
    if (const json* complete = member(*content, "turnComplete");
        complete && complete->is_boolean() && complete->get<bool>()) {
      events.emplace_back(LiveTurnComplete{});
    }
  }
  return events;
}

HandsResult<std::uint64_t> send_live_frame(ControlState& control, std::uint64_t turn, LiveSession& session,
                                           Hands& hands) {
  std::optional<std::vector<std::uint8_t>> jpeg;
  std::uint64_t number = 0;
  if (hands.addon_link) {
    bool begun;
    {
      std::lock_guard g(hands.page_pictures->lock);
      begun = hands.page_pictures->begun;
    }
    // Until the add-on has begun the work there is no page to show, and
    // asking for one would start Chrome from the video alone.
    if (begun) {
      auto page = see_chrome_page(hands, turn, frame_side, false);
      if (!page) return std::unexpected(page.error());
      if (*page && (*page)->jpeg) {
        jpeg = std::vector<std::uint8_t>((*page)->jpeg->begin(), (*page)->jpeg->end());
        number = (*page)->record.number;
      }
    }
    if (!jpeg) jpeg = encode_screenshot_jpeg(live_placeholder_capture(), frame_side);
  } else {
    auto picture = take_picture(control, turn, MonitorChoice{});
    if (!picture) return std::unexpected(picture.error());
    jpeg = encode_screenshot_jpeg(picture->capture, frame_side);
    number = picture->record.number;
  }
  if (!jpeg) return refuse(std::string(live_text::no_picture));
  if (auto current = turn_still_current(control, turn); !current) return std::unexpected(current.error());
  const json frame = {{"realtimeInput",
                       {{"video",
                         {{"data", base64_encode(std::string_view(reinterpret_cast<const char*>(jpeg->data()),
                                                                  jpeg->size()))},
                          {"mimeType", "image/jpeg"}}}}}};
  if (auto sent = send_live_message(session, frame); !sent) return refuse(sent.error());
  return number;
}

HandsDone run_live_turn(const LiveStart& start, std::uint64_t turn, LiveSession& session,
                        const std::string& text, BrainOutcome& outcome) {
  ControlState& control = *start.control;
  const Platform& platform = *control.platform();
  auto now = [&] { return platform.clock_now(); };

  std::uint64_t newest_picture = 0;
  Instant last_picture = now();
  if (start.hands) {
    auto first = send_live_frame(control, turn, session, *start.hands);
    if (!first) return std::unexpected(first.error());
    newest_picture = *first;
    last_picture = now();
  }
  if (auto sent = send_live_message(session, live_client_turn(start, text)); !sent)
    return refuse(sent.error());
  outcome.steps = 1;

  std::string buffer;
  bool after_tool = false;
  std::optional<Instant> pending_completion;
  Instant last_activity = now();
  bool finished = false;

  auto finish = [&] {
    std::string answer = trimmed(buffer);
    if (!answer.empty()) outcome.answer = std::move(answer);
    outcome.finished = true;
    finished = true;
  };
  auto send_frame = [&]() -> HandsDone {
    auto number = send_live_frame(control, turn, session, *start.hands);
    if (!number) return std::unexpected(number.error());
    newest_picture = *number;
    last_picture = now();
    return {};
  };

  auto run_calls = [&](const std::vector<FunctionCall>& calls) -> HandsDone {
    ++outcome.steps;
    if (outcome.steps > step_limit) return refuse(std::string(live_text::too_many_steps));
    if (std::string answer = trimmed(buffer); !answer.empty()) outcome.answer = std::move(answer);
    buffer.clear();
    json responses = json::array();
    bool failed = false;
    for (const auto& call : calls) {
      json response;
      if (!start.hands) {
        response = {{"error", failed ? live_text::after_failure : live_text::only_answer}};
        failed = true;
      } else if (failed) {
        response = {{"error", live_text::after_failure}};
      } else {
        json args = call.args;
        if ((call.name == "act" || call.name == "draw") && args.is_object()) {
          auto it = args.find("picture");
          if (it == args.end() || it->is_null()) args["picture"] = newest_picture;
        }
        auto result = run_tool_call(*start.hands, turn, parse_tool_call(call.name, args));
        if (!result) {
          if (result.error().turn_over()) return turn_over();
          response = {{"error", *result.error().sentence}};
          failed = true;
        } else if (result->is_error) {
          response = {{"error", result->text}};
          failed = true;
        } else {
          response = {{"output", result->text}};
        }
      }
      responses.push_back({{"id", call.id}, {"name", call.name}, {"response", std::move(response)}});
    }
    if (auto sent =
            send_live_message(session, {{"toolResponse", {{"functionResponses", std::move(responses)}}}});
        !sent) {
      return refuse(sent.error());
    }
    if (start.hands) {
      if (auto frame = send_frame(); !frame) return frame;
    }
    last_activity = now();
    pending_completion.reset();
    buffer.clear();
    after_tool = true;
    return {};
  };

  for (;;) {
    if (auto current = turn_still_current(control, turn); !current) return turn_over();
    HandsDone read =
        read_ready_messages(session, [&](std::vector<LiveEvent>& events, bool& go_on) -> HandsDone {
          last_activity = now();
          for (auto& event : events) {
            if (auto* piece = std::get_if<LiveText>(&event)) {
              buffer += piece->text;
              start.live_link.say(trimmed(buffer));
              pending_completion.reset();
              after_tool = false;
            } else if (std::holds_alternative<LiveTurnComplete>(event)) {
              if (!after_tool) {
                finish();
                go_on = false;
                return {};
              }
              pending_completion = now();
            } else if (auto* tool_call = std::get_if<LiveToolCall>(&event)) {
              if (auto ran = run_calls(tool_call->calls); !ran) return ran;
            }
          }
          return {};
        });
    if (!read) return read;
    if (finished) return {};
    if (pending_completion && now() - *pending_completion >= completion_grace) {
      finish();
      return {};
    }
    if (start.hands && now() - last_picture >= frame_period) {
      if (auto frame = send_frame(); !frame) return frame;
    }
    if (auto flushed = sentence_of(flush_live(session)); !flushed) return flushed;
    if (now() - last_activity > start.idle_limit) return refuse(std::string(live_text::too_long));
    platform.sleep(slice);
  }
}

BrainOutcome open_live_session(const LiveStart& start, std::uint64_t turn, const std::string& text) {
  ControlState& control = *start.control;
  const Platform& platform = *control.platform();
  BrainOutcome outcome;

  auto end_with = [&](const HandsError& error) {
    if (error.sentence) control.live_finish_turn_and_say(turn, *error.sentence);
  };

  const Instant began = platform.clock_now();
  auto [sender, receiver] = make_channel<LiveConnectResult>();
  start_detached(gemini_live_thread,
                 LiveConnectRequest{std::move(sender), start.address, start.key, start.connector});
  std::optional<LiveConnectResult> connected;
  for (;;) {
    if (!turn_still_current(control, turn)) return outcome;
    if (auto item = receiver.recv_for(slice)) {
      connected = std::move(*item);
      break;
    }
    if (receiver.closed() || platform.clock_now() - began >= connect_limit) {
      end_with(HandsError{std::string(live_text::no_result)});
      return outcome;
    }
  }
  receiver.close();
  if (!*connected) {
    end_with(HandsError{connected->error()});
    return outcome;
  }
  LiveSession session{std::move(**connected), start.key};

  if (auto sent = send_live_message(session, live_setup_message(start)); !sent) {
    end_with(HandsError{sent.error()});
    return outcome;
  }
  const Instant setup_sent = platform.clock_now();
  for (bool complete = false; !complete;) {
    if (!turn_still_current(control, turn)) return outcome;
    if (auto flushed = flush_live(session); !flushed) {
      end_with(HandsError{flushed.error()});
      return outcome;
    }
    HandsDone read =
        read_ready_messages(session, [&](std::vector<LiveEvent>& events, bool& go_on) -> HandsDone {
          for (const auto& event : events) {
            if (std::holds_alternative<LiveSetupComplete>(event)) {
              complete = true;
              go_on = false;
            }
          }
          return {};
        });
    if (!read) {
      end_with(read.error());
      return outcome;
    }
    if (complete) break;
    if (platform.clock_now() - setup_sent > setup_limit) {
      end_with(HandsError{std::string(live_text::no_setup)});
      return outcome;
    }
    platform.sleep(slice);
  }

  HandsDone ran = run_live_turn(start, turn, session, text, outcome);
  close_live(session);
  if (!ran) end_with(ran.error());
  return outcome;
}

}  // namespace sorvel
