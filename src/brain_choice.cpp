#include "brain_choice.h"

#include "brain/claude_code.h"
#include "brain/codex.h"
#include "brain/local_model.h"
#include "settings.h"
#include "system/api_keys.h"
#include "system/files.h"
#include "system/search_path.h"
#include "unicode.h"

namespace sorvel {

namespace {

constexpr char brain_usage[] =
    "Use: sorvel brain [claude-code | codex | claude | gemini-live | local <folder>]";

// The path's parts without an empty last one (a trailing separator).
std::vector<std::filesystem::path> path_parts(const std::filesystem::path& p) {
  std::vector<std::filesystem::path> parts(p.begin(), p.end());
  while (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

std::filesystem::path without_trailing_separator(const std::filesystem::path& p) {
  if (p.has_relative_path() && !p.has_filename()) return p.parent_path();
  return p;
}

void print_line(Console& console, const std::string& text) {
  console.out(text + "\n");
}

}  // namespace

bool BrainChoice::operator==(const BrainChoice& other) const {
  if (kind != other.kind) return false;
  return kind != Kind::Local || path_parts(folder) == path_parts(other.folder);
}

std::string brain_choice_text(const BrainChoice& choice) {
  switch (choice.kind) {
    case BrainChoice::Kind::ClaudeCode:
      return "claude-code";
    case BrainChoice::Kind::Codex:
      return "codex";
    case BrainChoice::Kind::Claude:
      return "claude";
    case BrainChoice::Kind::GeminiLive:
      return "gemini-live";
    case BrainChoice::Kind::Local:
      break;
  }
  return "local " + path_to_utf8(choice.folder);
}

std::string brain_label(const BrainChoice& choice) {
  switch (choice.kind) {
    case BrainChoice::Kind::ClaudeCode:
      return "Claude Code";
    case BrainChoice::Kind::Codex:
      return "Codex";
    case BrainChoice::Kind::Claude:
      return "Claude API";
    case BrainChoice::Kind::GeminiLive:
      return "Gemini Live";
    case BrainChoice::Kind::Local:
      break;
  }
  // A folder name that is not valid Unicode shows with replacement characters.
  return "Local model, " + u32_to_utf8(utf8_to_u32(path_to_utf8(choice.folder)));
}

std::string_view brain_billing_line(BrainChoice::Kind kind) {
  switch (kind) {
    case BrainChoice::Kind::ClaudeCode:
      return "Uses your Claude plan.";
    case BrainChoice::Kind::Codex:
      return "Uses your ChatGPT plan, with a sign-in of its own for Sorvel.";
    case BrainChoice::Kind::Claude:
    case BrainChoice::Kind::GeminiLive:
      return "Billed to your own key.";
    case BrainChoice::Kind::Local:
      break;
  }
  return "Free.";
}

std::string_view brain_data_line(BrainChoice::Kind kind) {
  switch (kind) {
    case BrainChoice::Kind::ClaudeCode:
    case BrainChoice::Kind::Claude:
      return "Your request, and pictures and text of your screen, go to Anthropic.";
    case BrainChoice::Kind::Codex:
      return "Your request, and pictures and text of your screen, go to OpenAI.";
    case BrainChoice::Kind::GeminiLive:
      return "While a task runs, your screen streams to Google as video, about one picture a second, with "
             "your "
             "request and the text of your screen. Nothing streams between tasks.";
    case BrainChoice::Kind::Local:
      break;
  }
  return "Nothing leaves this PC.";
}

std::string privacy_note(const BrainChoice& choice) {
  return brain_label(choice) + ". " + std::string(brain_billing_line(choice.kind)) + " " +
         std::string(brain_data_line(choice.kind));
}

std::optional<BrainChoice> read_brain_choice(const Platform& platform) {
  auto setting = read_setting(platform, "brain");
  if (!setting) return std::nullopt;
  const std::string_view text = trim(*setting);
  using K = BrainChoice::Kind;
  if (text == "codex") return BrainChoice{K::Codex};
  if (text == "claude") return BrainChoice{K::Claude};
  if (text == "claude-code") return BrainChoice{K::ClaudeCode};
  if (text == "gemini-live") return BrainChoice{K::GeminiLive};
  if (text.starts_with("local ")) {
    const std::string_view folder = trim(text.substr(6));
    if (!folder.empty()) return BrainChoice::local(path_from_utf8(folder));
  }
  return std::nullopt;
}

Done save_brain_choice(const Platform& platform, const BrainChoice& choice) {
  std::vector<SettingChange> changes{{"brain", brain_choice_text(choice)}};
  if (choice.kind == BrainChoice::Kind::Local && !read_setting(platform, "models_folder")) {
    const std::filesystem::path folder = without_trailing_separator(choice.folder);
    if (folder.has_relative_path() && folder.has_parent_path())
      changes.push_back({"models_folder", path_to_utf8(folder.parent_path())});
  }
  return remember_choice(platform, changes);
}

void print_brain_line(std::string& text, const std::optional<BrainChoice>& chosen,
                      const std::string& command_word, const BrainChoice& candidate,
                      const std::string& note) {
  text += "\n";
  text += chosen == candidate ? "*" : " ";
  text += " sorvel brain " + command_word + "\n    " + privacy_note(candidate) + note;
}

namespace {

std::string brain_list(const Platform& platform) {
  using K = BrainChoice::Kind;
  std::string text = "Brains:";
  const std::optional<BrainChoice> chosen = read_brain_choice(platform);
  if (find_claude_exe()) print_brain_line(text, chosen, "claude-code", {K::ClaudeCode}, "");
  if (find_codex_exe()) print_brain_line(text, chosen, "codex", {K::Codex}, "");
  print_brain_line(text, chosen, "claude", {K::Claude},
                   api_key(ApiKeyKind::Claude, platform) ? "" : " No Claude API key yet.");
  print_brain_line(text, chosen, "gemini-live", {K::GeminiLive},
                   api_key(ApiKeyKind::Gemini, platform) ? "" : " No Gemini API key yet.");
  const bool local_chosen = chosen && chosen->kind == K::Local;
  print_brain_line(text, chosen, "local <folder>",
                   BrainChoice::local(local_chosen ? chosen->folder : path_from_utf8("<folder>")), "");
  text += chosen ? "\nThe one with * is chosen." : "\nNone is chosen yet, so nothing is sent anywhere.";
  return text;
}

}  // namespace

Done brain_command(const Platform& platform, const std::vector<std::string>& words, Console& console) {
  using K = BrainChoice::Kind;
  if (words.empty()) {
    print_line(console, brain_list(platform));
    return done();
  }
  const std::string& name = words[0];
  BrainChoice choice;
  if (words.size() == 1 && name == "claude-code") {
    if (!find_claude_exe()) return fail("Claude Code is not installed.");
    choice = {K::ClaudeCode};
  } else if (words.size() == 1 && name == "codex") {
    if (!find_codex_exe()) return fail("Codex is not installed.");
    choice = {K::Codex};
  } else if (words.size() == 1 && name == "claude") {
    choice = {K::Claude};
  } else if (words.size() == 1 && name == "gemini-live") {
    choice = {K::GeminiLive};
  } else if (words.size() == 2 && name == "local") {
    std::error_code ec;
    std::filesystem::path full;
    if (!words[1].empty()) full = std::filesystem::absolute(path_from_utf8(words[1]), ec);
    if (words[1].empty() || ec || full.empty()) return fail("That is not a place.");
    auto files = find_local_model_files(full);
    if (!files) return fail(files.error());
    if (!files->projector) console.err("This model cannot see pictures, so it can only answer.\n");
    choice = BrainChoice::local(full);
  } else {
    return fail(brain_usage);
  }
  if (Done saved = save_brain_choice(platform, choice); !saved) return saved;

  std::string reply = "Chosen: " + privacy_note(choice);
  switch (choice.kind) {
    case K::Codex: {
      auto home = write_codex_config(platform);
      if (!home) return fail(home.error());
      if (!codex_signed_in(*home)) reply += "\n" + codex_sign_in_sentence(*home);
      break;
    }
    case K::Claude:
      if (!api_key(ApiKeyKind::Claude, platform))
        reply += "\nIt needs a key: add one in Sorvel's settings, or set ANTHROPIC_API_KEY.";
      break;
    case K::GeminiLive:
      if (!api_key(ApiKeyKind::Gemini, platform))
        reply += "\nIt needs a key: add one in Sorvel's settings, or set GEMINI_API_KEY.";
      break;
    case K::ClaudeCode:
    case K::Local:
      break;
  }
  print_line(console, reply);
  return done();
}

}  // namespace sorvel
