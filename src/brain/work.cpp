#include "brain/work.h"

#include <array>
#include <utility>
#include <vector>

#include "base64.h"
#include "hands/brain_actions.h"
#include "hands/executor.h"
#include "hands/tools.h"
#include "hands/turn.h"

namespace sorvel {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string_view without_leading_space(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\n\r\f\v");
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

json text_message(std::string_view role, std::string_view text) {
  return json{{"role", role}, {"content", text}};
}

struct PendingResult {
  std::string id;
  ToolResult result;
};

// One run of the loop; everything lives for this call only.
class WorkLoop {
 public:
  WorkLoop(ControlState& control, const LiveLink& live, std::shared_ptr<const MessagesClient> client,
           std::string_view model, std::string_view prompt, Hands* hands,
           std::optional<std::string_view> quick_model, std::uint64_t turn)
      : control_(control),
        live_(live),
        client_(std::move(client)),
        model_(model),
        prompt_(prompt),
        hands_(hands),
        quick_model_(quick_model),
        turn_(turn) {}

  BrainOutcome run(const std::deque<Exchange>& exchanges, std::string_view text) {
    for (const Exchange& exchange : exchanges) {
      conversation_.push_back(text_message("user", exchange.asked));
      conversation_.push_back(text_message("assistant", exchange.answered));
    }
    std::string first(text);
    if (hands_) first += open_windows_for_turn(*hands_);
    conversation_.push_back(text_message("user", first));

    for (;;) {
      const std::string_view model = choose_model();
      Receiver<MessagesEvent> events = start_messages_request(
          client_, work_request_body(*client_, model, prompt_, conversation_, hands_ != nullptr));
      ++steps_;
      std::optional<std::vector<json>> blocks = read_reply(events);
      if (!blocks) return left_early();

      const std::string reply_text(without_leading_space(streamed_));
      if (!reply_text.empty()) last_text_ = reply_text;
      if (results_.empty()) return BrainOutcome{true, last_text_, steps_, {}};

      conversation_.push_back(json{{"role", "assistant"}, {"content", std::move(*blocks)}});
      add_tool_results();
      if (!client_->service_features) replace_older_pictures(conversation_);
      if (steps_ >= work_step_limit) {
        show(work_text::too_many_steps);
        return BrainOutcome{false, last_text_, steps_, {}};
      }
    }
  }

 private:
  std::string_view choose_model() {
    if (!quick_model_) return model_;
    if (!hands_) return *quick_model_;
    if (hands_->quick_model && hands_->errors.load() > 1) {
      hands_->quick_model = false;
      hands_->errors.store(0);
      hands_->strong_model = true;
      conversation_.push_back(text_message("user", work_text::take_over));
      return model_;
    }
    return hands_->strong_model ? model_ : *quick_model_;
  }

  // The reply's content blocks, or none when the loop has to leave (the
  // turn ended, the reply failed or never came; whatever had to be shown
  // was shown).
  std::optional<std::vector<json>> read_reply(Receiver<MessagesEvent>& events) {
    streamed_.clear();
    results_.clear();
    const Clock::time_point sent = Clock::now();
    Clock::duration waited{0};
    for (;;) {
      if (!turn_still_current(control_, turn_)) return std::nullopt;
      const Clock::time_point before = Clock::now();
      std::optional<MessagesEvent> event = events.recv_for(work_wait_slice);
      waited += Clock::now() - before;
      if (!event) {
        if (events.closed() || waited >= client_->timeout) {
          show(work_text::too_long);
          return std::nullopt;
        }
        continue;
      }
      // Esc may have come while the chunk was on its way: a chunk of a turn
      // that is over is neither said nor run.
      if (!turn_still_current(control_, turn_)) return std::nullopt;
      if (auto* piece = std::get_if<MessagesEvent::Text>(&event->what)) {
        streamed_ += piece->text;
        live_.say(without_leading_space(streamed_));
      } else if (auto* call = std::get_if<MessagesEvent::ToolUse>(&event->what)) {
        std::optional<ToolResult> result = tool_result(*call);
        if (!result) return std::nullopt;
        results_.push_back(PendingResult{call->id, std::move(*result)});
      } else {
        auto& done = std::get<MessagesEvent::Done>(event->what);
        if (!done.reply) {
          // The request's own time-out, which runs on the same length from the
          // same moment, ends a silent body as a broken one: that is the
          // time-out all the same, whichever of the two clocks came first.
          const bool timed_out =
              done.reply.error() == answer_cut_off && Clock::now() - sent >= client_->timeout;
          show(timed_out ? std::string(work_text::too_long) : done.reply.error());
          return std::nullopt;
        }
        return std::move(*done.reply);
      }
    }
  }

  // None when the hands stopped the turn.
  std::optional<ToolResult> tool_result(MessagesEvent::ToolUse& call) {
    for (const PendingResult& earlier : results_) {
      if (earlier.result.is_error) return tool_error_result(std::string(work_text::after_failure));
    }
    if (!hands_) return tool_error_result(std::string(work_text::answer_only));
    Result<ToolRequest> request =
        call.input ? parse_tool_call(call.name, *call.input) : Result<ToolRequest>(fail(call.input.error()));
    HandsResult<ToolResult> ran = run_tool_call(*hands_, turn_, std::move(request));
    if (!ran) return std::nullopt;
    return std::move(*ran);
  }

  void add_tool_results() {
    json content = json::array();
    for (const PendingResult& r : results_) {
      content.push_back(json{{"type", "tool_result"},
                             {"tool_use_id", r.id},
                             {"content", r.result.text},
                             {"is_error", r.result.is_error}});
    }
    conversation_.push_back(json{{"role", "user"}, {"content", std::move(content)}});
    // Only the newest pictures of a reply are worth their size: an earlier
    // call's screen has already changed.
    for (auto r = results_.rbegin(); r != results_.rend(); ++r) {
      if (r->result.pictures.empty()) continue;
      json pictures = json::array();
      for (const std::string& jpeg : r->result.pictures) pictures.push_back(content_block(jpeg));
      conversation_.push_back(json{{"role", "user"}, {"content", std::move(pictures)}});
      break;
    }
  }

  void show(std::string_view sentence) {
    if (control_.live_finish_turn(turn_)) live_.set_answer(sentence);
  }

  BrainOutcome left_early() const { return BrainOutcome{false, last_text_, steps_, {}}; }

  ControlState& control_;
  const LiveLink& live_;
  std::shared_ptr<const MessagesClient> client_;
  std::string_view model_;
  std::string_view prompt_;
  Hands* hands_;
  std::optional<std::string_view> quick_model_;
  std::uint64_t turn_;

  json conversation_ = json::array();
  std::uint32_t steps_ = 0;
  std::string last_text_;
  std::string streamed_;
  std::vector<PendingResult> results_;
};

}  // namespace

json content_block(std::string_view jpeg) {
  return json{{"type", "image"},
              {"source", {{"type", "base64"}, {"media_type", "image/jpeg"}, {"data", base64_encode(jpeg)}}}};
}

json work_request_body(const MessagesClient& client, std::string_view model, std::string_view prompt,
                       const json& conversation, bool with_tools) {
  json body = {{"model", model}, {"max_tokens", work_max_tokens}, {"stream", true}};
  if (client.service_features) {
    body["system"] =
        json::array({json{{"type", "text"}, {"text", prompt}, {"cache_control", {{"type", "ephemeral"}}}}});
  } else {
    body["system"] = prompt;
  }
  body["messages"] = conversation;
  if (with_tools) {
    static constexpr std::array<std::string_view, 3> wanted = {"look", "act", "draw"};
    json tools = json::array();
    for (const ToolSpec& spec : tool_schemas(wanted)) {
      tools.push_back(
          json{{"name", spec.name}, {"description", spec.description}, {"input_schema", spec.input_schema}});
    }
    body["tools"] = std::move(tools);
  }
  if (client.service_features) {
    body["output_config"] = {{"effort", "low"}};
    body["cache_control"] = {{"type", "ephemeral"}};
  }
  return body;
}

void replace_older_pictures(json& conversation) {
  int seen = 0;
  for (auto message = conversation.rbegin(); message != conversation.rend(); ++message) {
    auto content = message->find("content");
    if (content == message->end() || !content->is_array()) continue;
    for (auto block = content->rbegin(); block != content->rend(); ++block) {
      if (!block->is_object() || block->value("type", "") != "image") continue;
      if (++seen > 2) *block = json{{"type", "text"}, {"text", work_text::older_picture}};
    }
  }
}

BrainOutcome run_work_loop(ControlState& control, const LiveLink& live,
                           std::shared_ptr<const MessagesClient> client, std::string_view model,
                           std::string_view prompt, const std::deque<Exchange>& exchanges, Hands* hands,
                           std::optional<std::string_view> quick_model, std::uint64_t turn,
                           std::string_view text) {
  return WorkLoop(control, live, std::move(client), model, prompt, hands, quick_model, turn)
      .run(exchanges, text);
}

}  // namespace sorvel
