#include "brain/memory_commands.h"

#include <fmt/format.h>

#include "app_run/records.h"
#include "brain/phrases.h"
#include "brain/request_end.h"
#include "instant/words.h"
#include "memory.h"
#include "text.h"
#include "unicode.h"

namespace sorvel {

namespace {

constexpr std::string_view leading_words[] = {"sorvel", "please", "hey", "and"};
constexpr std::string_view show_phrases[] = {"show memory",
                                             "open memory",
                                             "show my memory",
                                             "open my memory",
                                             "show your memory",
                                             "open your memory",
                                             "show me my memory",
                                             "show me your memory",
                                             "what do you remember",
                                             "whats in your memory",
                                             "what is in your memory",
                                             "what do you know about me",
                                             "what do you remember about me"};
constexpr std::string_view remember_beginnings[] = {"remember that ", "remember:", "keep in mind that ",
                                                    "remember "};
constexpr std::string_view forget_beginnings[] = {"forget that ", "forget about ", "stop remembering that ",
                                                  "stop remembering ", "forget "};

std::string_view drop_leading_words(std::string_view text) {
  for (bool again = true; again;) {
    again = false;
    const std::string lowered = to_lower(text);
    for (std::string_view word : leading_words) {
      if (!std::string_view(lowered).starts_with(word)) continue;
      // The word ends where its lower case does; these words are all ASCII.
      if (text.size() > word.size()) {
        std::size_t pos = word.size();
        if (is_letter_or_digit(next_code_point(text, pos))) continue;
      }
      text.remove_prefix(word.size());
      while (!text.empty() &&
             (text.front() == ' ' || text.front() == '!' || text.front() == ',' || text.front() == ':'))
        text.remove_prefix(1);
      again = true;
      break;
    }
  }
  return text;
}

bool is_not_a_fact(std::string_view fact) {
  const std::string lowered = to_lower(fact);
  if (lowered.empty() || fact.ends_with('?')) return true;
  for (std::string_view whole : {"it", "me", "me?", "that", "this"})
    if (lowered == whole) return true;
  for (std::string_view start : {"to ", "when ", "what ", "how ", "if ", "where ", "who "})
    if (lowered.starts_with(start)) return true;
  return false;
}

std::string_view drop_end_marks(std::string_view text) {
  while (!text.empty() && (text.back() == '.' || text.back() == '!')) text.remove_suffix(1);
  return text;
}

std::string upper_first(std::string_view text) {
  std::size_t pos = 0;
  if (text.empty()) return {};
  const char32_t first = next_code_point(text, pos);
  std::string out;
  append_upper(out, first);
  return out + std::string(text.substr(pos));
}

}  // namespace

std::optional<MemoryCommand> parse_memory_command(std::string_view request) {
  const std::string_view text = drop_leading_words(trim(request));
  if (const std::string form = command_form(text);
      std::find(std::begin(show_phrases), std::end(show_phrases), form) != std::end(show_phrases))
    return MemoryCommand{MemoryCommand::Kind::Show, {}};
  const std::string lowered = to_lower(text);
  if (auto fact = strip_first_prefix(remember_beginnings, lowered, text)) {
    if (is_not_a_fact(*fact)) return std::nullopt;
    return MemoryCommand{MemoryCommand::Kind::Remember, std::move(*fact)};
  }
  if (auto rest = strip_first_prefix(forget_beginnings, lowered, text)) {
    const std::string_view words = trim(drop_end_marks(*rest));
    if (words.empty() || split_white_space(words).size() > 12) return std::nullopt;
    return MemoryCommand{MemoryCommand::Kind::Forget, std::string(words)};
  }
  return std::nullopt;
}

MemoryAnswer remember_fact(MemoryStore& store, std::string_view given) {
  const std::string fact_text = clean_fact_text(given);
  const std::string_view cut = trim(drop_end_marks(fact_text));
  if (cut.empty()) return {"Say what I should remember.", true};
  if (is_private_fact(cut))
    return {"That looks like a password or a private number, so I did not keep it.", true};
  if (char_count(cut) > memory_fact_chars) return {"That is too long to keep. Say it in fewer words.", true};
  const std::string fact = upper_first(cut);

  std::lock_guard guard(store.lock);
  load_memory(store, store.facts);
  for (const std::string& kept : store.facts)
    if (equals_ascii_nocase(kept, fact)) return {"I already remember that.", false};
  if (store.facts.size() >= memory_facts_limit)
    return {"My memory is full (100 facts). Forget something first.", true};
  std::vector<std::string> facts = store.facts;
  facts.push_back(fact);
  if (Done saved = save_memory(store, facts); !saved) return {saved.error(), true};
  store.facts = std::move(facts);
  return {"I will remember: " + fact, false};
}

std::optional<MemoryAnswer> forget_facts(MemoryStore& store, std::string_view words_text) {
  const std::vector<std::string> words = drop_filler_words(split_words(words_text));
  if (words.empty()) return std::nullopt;
  std::lock_guard guard(store.lock);
  load_memory(store, store.facts);
  std::vector<std::string> kept, gone;
  for (const std::string& fact : store.facts) {
    const std::vector<std::string> own = split_words(fact);
    bool all = true;
    for (const std::string& w : words) all = all && std::find(own.begin(), own.end(), w) != own.end();
    (all ? gone : kept).push_back(fact);
  }
  if (gone.empty()) return std::nullopt;
  if (Done saved = save_memory(store, kept); !saved) return MemoryAnswer{saved.error(), true};
  store.facts = std::move(kept);
  if (gone.size() == 1) return MemoryAnswer{"I forgot: " + gone.front(), false};
  std::string list;
  for (const std::string& fact : gone) list += (list.empty() ? "" : "; ") + fact;
  return MemoryAnswer{fmt::format("I forgot {} things: {}", gone.size(), list), false};
}

MemoryAnswer show_memory(MemoryStore& store) {
  const std::vector<std::string> facts = list_memory_facts(store);
  if (facts.empty())
    return {"I remember nothing about you yet. Say \"remember that \u2026\" to add something.", false};
  std::string text = facts.size() == 1 ? std::string("I remember 1 thing:")
                                       : fmt::format("I remember {} things:", facts.size());
  for (const std::string& fact : facts) text += "\n- " + fact;
  return {text, false};
}

bool run_memory_command(RequestContext& context, std::string_view request) {
  std::optional<MemoryCommand> command = parse_memory_command(request);
  if (!command) return false;
  const Instant start = context.platform->clock_now();
  std::string recorded(request);
  MemoryAnswer answer;
  switch (command->kind) {
    case MemoryCommand::Kind::Remember:
      if (is_private_fact(command->text)) recorded = "remember \u2026 (not kept: it looked private)";
      answer = remember_fact(*context.memory, command->text);
      break;
    case MemoryCommand::Kind::Forget: {
      std::optional<MemoryAnswer> forgot = forget_facts(*context.memory, command->text);
      if (!forgot) return false;
      answer = std::move(*forgot);
      break;
    }
    case MemoryCommand::Kind::Show:
      answer = show_memory(*context.memory);
      break;
  }
  if (!answer_without_brain(context, answer.text, answer.refused, start)) return true;
  finish_request_record(context,
                        TaskTimesRow{"memory", recorded, std::nullopt, context.platform->clock_now() - start,
                                     0, answer.refused ? "refused" : "finished"},
                        answer.text, {}, std::nullopt);
  return true;
}

}  // namespace sorvel
