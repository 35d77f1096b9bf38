#include "brain/request_text.h"

#include <fmt/format.h>

#include "app_run/records.h"
#include "brain/prompt_blocks.h"
#include "brain/way.h"
#include "hands/brain_actions.h"
#include "instant/matcher.h"
#include "notes.h"
#include "skills/prompt.h"

namespace sorvel {

const std::string_view guide_way_block =
    "Guide is on: you cannot act yourself. Each action you send is pointed at on the screen, and the "
    "person does it with their own hands; you then get the screen as they left it. Send one action "
    "at a time, clicking things by name, with a reason of a few plain words that the person reads, "
    "such as \"to start a new mail\". If a step is risky, such as sending, paying or deleting, say so "
    "in its reason. When it is done, say in one short sentence what the person did.";

const std::string_view show_way_block =
    "Show only is on: nothing you do with the tools is really done. Each action is only shown to the "
    "person, with Sorvel pointing at it on the screen, and the screen does not change. Plan the "
    "whole request in one act with steps, clicking things by name, with a short reason for each that "
    "the person reads. Then say in one short sentence what you showed.";

// Show only was asked while Sorvel cannot act (acting is impossible here, or
// answer only is on): the brain can only tell the steps.
const std::string_view tell_way_block =
    "Show only is on: you cannot act. In a few short, numbered steps in plain words, say what you "
    "would do on the screen for this request. Then stop.";

const std::string_view background_way_block =
    "Background is on: the tools work only in Sorvel's own Chrome window, never on the person's "
    "screen, mouse or keyboard, as they are busy with something else. look shows that window's page. "
    "act can do website, click, scroll, move, keys, type, wait and steps there; website opens in the "
    "same tab, and Alt+Left goes back. There are no apps, other windows, tabs, clipboard, downloads "
    "or uploads, and browser shortcuts do not work. Click by the real name, as things without one "
    "are refused. Never fill in passwords, codes or card numbers. If it can only be done elsewhere "
    "on the computer, say so, and that they can choose \"Do it\".";

namespace {

void add_block(std::string& text, std::string_view block) {
  if (block.empty()) return;
  text += "\n\n";
  text += block;
}

// The front app's skill, with a said-log note so the person can see why the
// brain knows the app's ways.
void add_skill(RequestContext& context, std::string& text, std::string_view request) {
  if (!context.skills) return;
  const std::optional<WindowInfo> front = context.platform->front_window();
  if (!front) return;
  const std::optional<Skill> skill = skill_for_window(*context.skills, *front);
  if (!skill) return;
  const std::optional<std::string> part = skill_prompt(*context.skills, *front, request);
  if (!part || part->empty()) return;
  add_block(text, *part);
  if (context.said_log)
    context.said_log->push_said_line(SaidLineKind::Note,
                                     fmt::format("Using what I know about {}.", skill->name));
}

// Opens the app a chained request starts with before the brain's turn, so the
// brain only does the rest.
void add_chained_step(RequestContext& context, std::string& text, const RequestTextAsk& ask) {
  if (!ask.hands) return;
  std::optional<FirstStep> first = split_chained_request(context, ask.request);
  if (!first) return;
  HandsResult<bool> in_front = run_brain_action(*ask.hands, ask.turn, std::move(first->action));
  if (!in_front) return;
  add_block(text,
            fmt::format(
                "Sorvel has already opened {} for this request{}. Do not open it again: do only the rest.",
                first->label,
                *in_front ? ", and it is in front" : ", but its window was not in front yet, so look first"));
}

}  // namespace

std::string build_request_text(RequestContext& context, BrainSessions& sessions, const RequestTextAsk& ask) {
  std::string text(ask.request);
  if (ask.previous) add_block(text, previous_task_context(*ask.previous));
  if (sessions.notes) {
    if (std::optional<std::string> notes = render_notes(*sessions.notes)) add_block(text, *notes);
  }
  if (context.memory) {
    if (std::optional<std::string> memory = memory_prompt_block(*context.memory)) add_block(text, *memory);
  }

  const ShowOrGuide shown = show_or_guide(context);
  const bool directly = may_act_directly(context);
  const bool background = background_in_force(context);
  if ((shown != ShowOrGuide::Neither || directly) && !background) add_skill(context, text, ask.request);

  if (shown == ShowOrGuide::Guide) {
    add_block(text, guide_way_block);
  } else if (shown == ShowOrGuide::ShowOnly) {
    add_block(text, show_way_block);
  } else if (context.way && context.way->show_now.load()) {
    add_block(text, tell_way_block);
  } else if (background) {
    add_block(text, background_way_block);
    if (ask.hands) {
      if (std::optional<std::string> page = refresh_page_for_turn(*ask.hands, ask.turn))
        add_block(text, *page);
    }
  }
  // A background turn works only in Sorvel's own Chrome window: nothing is
  // opened or looked at on the person's screen for it.
  if (background) return text;

  if (directly && context.instant && !ask.previous) add_chained_step(context, text, ask);
  if (ask.hands) {
    if (HandsResult<OpeningLook> look = opening_look(*ask.hands, ask.turn)) add_block(text, look->text);
  }
  return text;
}

}  // namespace sorvel
