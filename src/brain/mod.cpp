#include "brain/mod.h"

#include <memory>
#include <utility>

#include "app_run/records.h"
#include "brain/back_ends.h"
#include "brain/live/connection.h"
#include "brain/prompt.h"
#include "brain/work.h"
#include "hands/brain_actions.h"
#include "hands/turn.h"
#include "settings.h"
#include "system/api_keys.h"
#include "unicode.h"

namespace sorvel {

namespace {

constexpr std::chrono::milliseconds local_check_every{200};

BrainOutcome fail_with(ControlState& control, std::uint64_t turn, std::string_view sentence) {
  return report_brain_error(control, turn, sentence);
}

// " quick" when the turn began on the quick model, " quick>clever" when the
// stronger one took over.
std::string quick_label(const BrainTurnAsk& ask) {
  if (!ask.quick) return {};
  return ask.hands && ask.hands->strong_model ? " quick>clever" : " quick";
}

std::string prompt_for(bool may_act) {
  return build_system_prompt(may_act);
}

Result<BrainOutcome> run_claude(RequestContext& context, BrainSessions& sessions, const BrainTurnAsk& ask) {
  std::optional<std::string> key = api_key(ApiKeyKind::Claude, *context.platform);
  if (!key) return fail(std::string(brain_text::claude_needs_key));
  Result<std::string> address =
      claude_messages_address(read_setting(*context.platform, "claude_api_address"));
  if (!address) return fail(address.error());
  auto client = std::make_shared<const MessagesClient>(
      MessagesClient{std::move(*address), std::move(key), claude_api_timeout, true});
  const std::string prompt = prompt_for(ask.hands != nullptr);
  std::optional<std::string_view> quick;
  if (ask.quick) quick = brain_models::claude_quick;
  BrainOutcome outcome =
      run_work_loop(*context.control, context.door->live, std::move(client), brain_models::claude_strong,
                    prompt, sessions.exchanges, ask.hands.get(), quick, ask.turn, ask.text);
  outcome.label_suffix = quick_label(ask);
  return outcome;
}

Result<BrainOutcome> run_local(RequestContext& context, BrainSessions& sessions, const BrainTurnAsk& ask) {
  BrainBackEnds& back_ends = *sessions.back_ends;
  ControlState& control = *context.control;
  if (!sessions.local_model) {
    Result<std::unique_ptr<LocalModelServer>> started =
        back_ends.start_local_model_server(context.platform, ask.choice.folder);
    if (!started) return fail(started.error());
    sessions.local_model = std::move(*started);
  }
  bool showing = false;
  for (;;) {
    Result<bool> ready = back_ends.wait_local_model_ready(*sessions.local_model);
    if (!ready) {
      sessions.local_model.reset();
      if (showing) context.door->live.show_text("");
      return fail(ready.error());
    }
    if (*ready) break;
    if (!showing) {
      context.door->live.show_text(brain_text::local_loading);
      showing = true;
    }
    // The person may give up on a model that loads for minutes; the server
    // stays kept and goes on loading for the next request.
    if (!wait_in_turn(control, ask.turn, local_check_every) || !sessions.local_model)
      return fail(std::string());
  }
  if (showing) context.door->live.show_text("");
  sessions.local_model->ready = true;

  // A model that cannot see pictures cannot work the screen either.
  Hands* hands = sessions.local_model->sees_pictures ? ask.hands.get() : nullptr;
  const std::string prompt = prompt_for(hands != nullptr);
  return run_work_loop(control, context.door->live, sessions.local_model->client, brain_models::local, prompt,
                       sessions.exchanges, hands, std::nullopt, ask.turn, ask.text);
}

Result<BrainOutcome> run_gemini_live(RequestContext& context, BrainSessions& sessions,
                                     const BrainTurnAsk& ask) {
  std::optional<std::string> key = api_key(ApiKeyKind::Gemini, *context.platform);
  if (!key) return fail(std::string(brain_text::gemini_needs_key));
  LiveSessionAsk live{gemini_live_address(read_setting(*context.platform, "gemini_live_address")),
                      std::string(brain_models::gemini_live),
                      prompt_for(ask.hands != nullptr),
                      &sessions.exchanges,
                      ask.hands.get(),
                      std::move(*key),
                      std::chrono::seconds(60),
                      ask.turn,
                      ask.text};
  return sessions.back_ends->open_live_session(context.door->live, *context.control, live);
}

BrainOutcome run_claude_code(RequestContext& context, BrainSessions& sessions, const BrainTurnAsk& ask) {
  BrainBackEnds& back_ends = *sessions.back_ends;
  ClaudeCodeSlot& slot = sessions.claude_code;
  ControlState& control = *context.control;
  fill_child_slots(context, sessions);
  Hands* hands = ask.hands.get();
  const bool may_act = hands != nullptr;

  const Instant now = context.platform->clock_now();
  std::string message = ask.text;
  if (slot.resume_id && (slot.tokens > claude_code_token_limit || idle_too_long(slot.last_request, now))) {
    back_ends.end_claude_session(slot);
    slot.resume_id.reset();
    slot.tokens = 0;
    if (!sessions.exchanges.empty()) message = priming_text(sessions.exchanges) + "\n\n" + ask.text;
  }
  slot.last_request = now;

  if (Done started = back_ends.start_claude_session(slot, prompt_for(may_act), may_act); !started)
    return fail_with(control, ask.turn, started.error());
  if (may_act) message += open_windows_for_turn(*hands);
  const bool quick = hands && hands->quick_model && !hands->strong_model;
  back_ends.set_claude_model(slot,
                             quick ? brain_models::claude_code_quick : brain_models::claude_code_strong);
  if (!slot.session) return fail_with(control, ask.turn, brain_text::claude_code_not_started);
  back_ends.drop_waiting_claude_events(slot);
  if (may_act) set_brain_slot(*context.door, ask.turn, ask.hands);

  BrainOutcome outcome;
  std::optional<std::string> sentence = back_ends.ask_claude_turn(slot, control, ask.turn, message, outcome);
  if (may_act && !sentence && outcome.finished && hands->quick_model && hands->errors.load() > 1) {
    hands->quick_model = false;
    hands->errors.store(0);
    hands->strong_model = true;
    back_ends.set_claude_model(slot, brain_models::claude_code_strong);
    outcome.finished = false;
    std::string again = std::string(work_text::take_over) + "\n\nThe request: " + message;
    if (HandsResult<OpeningLook> look = opening_look(*hands, ask.turn)) again += "\n\n" + look->text;
    sentence = back_ends.ask_claude_turn(slot, control, ask.turn, again, outcome);
  }
  if (may_act) clear_brain_slot(*context.door);

  // The resume id stays, so the next child takes the conversation up again.
  if (sentence || !outcome.finished) back_ends.end_claude_session(slot);
  if (sentence) report_brain_error(control, ask.turn, *sentence);
  outcome.label_suffix = quick_label(ask);
  return outcome;
}

BrainOutcome run_codex(RequestContext& context, BrainSessions& sessions, const BrainTurnAsk& ask) {
  BrainBackEnds& back_ends = *sessions.back_ends;
  CodexSlot& slot = sessions.codex;
  ControlState& control = *context.control;
  fill_child_slots(context, sessions);
  Hands* hands = ask.hands.get();
  const bool may_act = hands != nullptr;

  const Instant now = context.platform->clock_now();
  const bool idle = idle_too_long(slot.last_request, now);
  slot.last_request = now;
  if (slot.session && (slot.session->turns > codex_turn_limit || idle)) back_ends.end_codex_session(slot);

  std::string message = ask.text;
  if (!slot.session && !sessions.exchanges.empty())
    message = priming_text(sessions.exchanges) + "\n\n" + ask.text;
  if (Done started = back_ends.start_codex(slot, prompt_for(may_act), may_act); !started)
    return fail_with(control, ask.turn, started.error());
  if (may_act) {
    message += open_windows_for_turn(*hands);
    set_brain_slot(*context.door, ask.turn, ask.hands);
  }
  BrainOutcome outcome;
  std::optional<std::string> sentence;
  if (!slot.session) {
    sentence = std::string(brain_text::codex_not_started);
  } else {
    sentence = back_ends.run_codex_turn(slot, control, ask.turn, message, outcome);
  }
  if (may_act) clear_brain_slot(*context.door);
  if (sentence || !outcome.finished) back_ends.end_codex_session(slot);
  if (sentence) report_brain_error(control, ask.turn, *sentence);
  return outcome;
}

}  // namespace

void fill_child_slots(RequestContext& context, BrainSessions& sessions) {
  sessions.claude_code.platform = context.platform;
  sessions.claude_code.door = context.door;
  sessions.codex.platform = context.platform;
  sessions.codex.door = context.door;
}

bool idle_too_long(std::optional<Instant> last_request, Instant now) {
  if (!last_request || now < *last_request) return false;
  return now - *last_request > kept_session_idle_limit;
}

std::string priming_text(const std::deque<Exchange>& exchanges) {
  std::string text(brain_text::priming_head);
  const std::size_t from = exchanges.size() > priming_exchanges ? exchanges.size() - priming_exchanges : 0;
  for (std::size_t i = from; i < exchanges.size(); ++i) {
    text += "\n- Asked: ";
    text += first_code_points(exchanges[i].asked, priming_chars);
    text += "\n  Answered: ";
    text += first_code_points(exchanges[i].answered, priming_chars);
  }
  return text;
}

std::string gemini_live_address(std::optional<std::string> setting) {
  std::string origin = setting.value_or(std::string(gemini_live_default_address));
  while (origin.ends_with('/')) origin.pop_back();
  return origin + std::string(live_path);
}

Result<std::string> claude_messages_address(std::optional<std::string> setting) {
  std::string origin = setting.value_or(std::string(claude_api_default_address));
  const auto loopback = [&] {
    constexpr std::string_view plain = "http://127.0.0.1";
    if (!origin.starts_with(plain)) return false;
    // "http://127.0.0.1.example.com" is another host.
    return origin.size() == plain.size() || origin[plain.size()] == ':' || origin[plain.size()] == '/';
  };
  if (!origin.starts_with("https://") && !loopback())
    return fail(std::string(brain_text::bad_claude_address));
  while (origin.ends_with('/')) origin.pop_back();
  return origin + "/v1/messages";
}

BrainOutcome report_brain_error(ControlState& control, std::uint64_t turn, std::string_view sentence) {
  control.live_finish_turn_and_say(turn, sentence);
  return BrainOutcome{};
}

Result<BrainOutcome> run_brain(RequestContext& context, BrainSessions& sessions, const BrainTurnAsk& ask) {
  switch (ask.choice.kind) {
    case BrainChoice::Kind::Claude:
      return run_claude(context, sessions, ask);
    case BrainChoice::Kind::Local:
      return run_local(context, sessions, ask);
    case BrainChoice::Kind::GeminiLive:
      return run_gemini_live(context, sessions, ask);
    case BrainChoice::Kind::ClaudeCode:
      return run_claude_code(context, sessions, ask);
    case BrainChoice::Kind::Codex:
      return run_codex(context, sessions, ask);
  }
  return BrainOutcome{};
}

}  // namespace sorvel
