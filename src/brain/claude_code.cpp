#include "brain/claude_code.h"

#include <array>
#include <thread>

#include "app_run/records.h"
#include "brain/codex.h"
#include "brain/observer.h"
#include "hands/captions.h"
#include "outside_json.h"
#include "safe_file.h"
#include "system/detached.h"
#include "system/env.h"
#include "system/files.h"
#include "system/folder_watch.h"
#include "system/program.h"
#include "system/search_path.h"
#include "text.h"
#include "unicode.h"

namespace sorvel {

using nlohmann::json;

namespace {

constexpr char cannot_write[] = "I could not write in my own folder.";
constexpr char not_installed[] = "Claude Code is not installed.";
constexpr char not_started[] = "Claude Code could not be started.";
constexpr char said_nothing[] = "Claude Code said nothing.";
constexpr char ended_early[] = "Claude Code ended before it had answered.";
constexpr char too_long[] = "Claude Code took too long to answer.";
constexpr char offline[] = "I cannot reach Claude. Check the internet connection.";
constexpr auto idle_limit = std::chrono::seconds(60);
constexpr auto model_wait = std::chrono::seconds(5);
constexpr int deepest_line = 128;

std::uint64_t count_of(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return 0;
}

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

std::string retry_sentence(const json& line) {
  const json& error = json_member(line, "error");
  std::string text;
  for (const json* candidate : {&json_member(error, "formatted"), &json_member(error, "message"), &error,
                                &json_member(line, "message")}) {
    if (candidate->is_string()) {
      text = candidate->get<std::string>();
      break;
    }
  }
  if (error.is_object()) {
    const json& down = json_member(error, "isNetworkDown");
    if ((down.is_boolean() && down.get<bool>()) || !json_member(error, "connection").is_null())
      return offline;
  }
  return claude_error_words(text);
}

ClaudeEvent event_of(ClaudeEvent::Kind kind, std::string text = {}) {
  ClaudeEvent e;
  e.kind = kind;
  e.text = std::move(text);
  return e;
}

ClaudeEvent stream_event(const json& event) {
  using K = ClaudeEvent::Kind;
  if (!event.is_object()) return {};
  const json& type = json_member(event, "type");
  if (type == "content_block_delta") {
    const json& delta = json_member(event, "delta");
    const json& delta_type = json_member(delta, "type");
    if (delta_type == "text_delta")
      return event_of(K::TextDelta, json_string_or_empty(json_member(delta, "text")));
    if (delta_type == "input_json_delta") {
      ClaudeEvent e = event_of(K::ToolInputDelta, json_string_or_empty(json_member(delta, "partial_json")));
      e.has_piece = true;
      return e;
    }
    return {};
  }
  if (type == "content_block_start") return event_of(K::ToolInputDelta);
  if (type == "message_start") {
    const json& usage = json_member(json_member(event, "message"), "usage");
    ClaudeEvent e = event_of(K::MessageStart);
    for (const char* name : {"input_tokens", "cache_read_input_tokens", "cache_creation_input_tokens"})
      e.tokens = add_saturating(e.tokens, count_of(json_member(usage, name)));
    return e;
  }
  return {};
}

RunningClaude* running(ClaudeCodeSlot& slot) {
  return dynamic_cast<RunningClaude*>(slot.session.get());
}

void keep_session_id(std::optional<std::string>& resume_id, const ClaudeEvent& event) {
  if (event.kind == ClaudeEvent::Kind::SessionId && !event.text.empty()) resume_id = event.text;
}

}  // namespace

BrainChildSeams system_child_seams() {
  BrainChildSeams seams;
  seams.start_child = start_helper_child;
  seams.own_program = own_program_path;
  seams.find_claude = find_claude_exe;
  seams.find_codex = find_codex_exe;
  return seams;
}

const std::vector<std::string> brain_session_tools = {"look", "act", "draw", "status", "job"};

ConfigFileGuard::~ConfigFileGuard() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

void read_child_lines(ByteSource& source, const std::function<bool(std::string&)>& on_line) {
  std::array<char, 8192> buffer;
  std::string line;
  for (;;) {
    const std::size_t got = source.read(buffer.data(), buffer.size());
    if (got == 0) break;
    std::string_view piece(buffer.data(), got);
    for (std::size_t end = piece.find('\n'); end != std::string_view::npos; end = piece.find('\n')) {
      line.append(piece.substr(0, end));
      piece.remove_prefix(end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!on_line(line)) return;
      line.clear();
    }
    line.append(piece);
  }
  if (!line.empty()) on_line(line);
}

// Reading a value recurses through anything deeper a child cared to write.
std::optional<json> parse_child_line(std::string_view line) {
  return parse_json_within(line, deepest_line);
}

const json& json_member(const json& object, std::string_view key) {
  static const json null_value;
  if (!object.is_object()) return null_value;
  auto it = object.find(key);
  return it == object.end() ? null_value : *it;
}

std::string json_string_or_empty(const json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

std::string child_line(const json& message) {
  return message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<std::filesystem::path> claude_home_folder() {
  if (auto profile = env_var("USERPROFILE"); profile && !profile->empty()) return path_from_utf8(*profile);
  return system_profile_folder();
}

std::optional<std::filesystem::path> find_claude_exe() {
  if (auto on_path = find_on_path("claude")) return on_path;
  const std::optional<std::filesystem::path> home = claude_home_folder();
  if (!home) return std::nullopt;
  std::filesystem::path program =
      *home / path_from_utf8(".local") / path_from_utf8("bin") / path_from_utf8("claude.exe");
  note_presence(program);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(program, ec) || is_link(program)) return std::nullopt;
  return program;
}

ChildCommand claude_args(const std::filesystem::path& program, const std::string& system_prompt,
                         const std::optional<std::string>& resume_id,
                         const std::optional<std::filesystem::path>& mcp_config,
                         const std::vector<std::string>& tool_names, std::string_view effort) {
  ChildCommand command;
  command.program = program;
  // Empty --tools leaves claude none of its own; empty --setting-sources
  // keeps the person's own claude settings and hooks out of Sorvel's child.
  command.args = {"--print",
                  "--output-format",
                  "stream-json",
                  "--verbose",
                  "--input-format",
                  "stream-json",
                  "--include-partial-messages",
                  "--model",
                  "sonnet",
                  "--effort",
                  std::string(effort),
                  "--tools",
                  "",
                  "--setting-sources",
                  "",
                  "--strict-mcp-config",
                  "--disable-slash-commands",
                  "--no-chrome",
                  "--permission-mode",
                  "dontAsk",
                  "--system-prompt",
                  system_prompt};
  if (mcp_config) {
    std::string allowed;
    for (const std::string& name : tool_names) {
      if (!allowed.empty()) allowed += ',';
      allowed += "mcp__sorvel__" + name;
    }
    command.args.insert(command.args.end(),
                        {"--mcp-config", path_to_utf8(*mcp_config), "--allowedTools", allowed});
  }
  if (resume_id) command.args.insert(command.args.end(), {"--resume", *resume_id});
  command.env = {{"ENABLE_TOOL_SEARCH", "false"}};
  return command;
}

std::string claude_tools_config(const std::filesystem::path& own_program, std::string_view door_value,
                                int indent) {
  json server = {{"args", json::array({"mcp"})},
                 {"command", path_to_utf8(own_program)},
                 {"env", {{"SORVEL_DOOR", door_value}}},
                 {"type", "stdio"}};
  json config = {{"mcpServers", {{"sorvel", std::move(server)}}}};
  return config.dump(indent, ' ', false, json::error_handler_t::replace);
}

bool holds_any_word(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (text.find(w) != std::string_view::npos) return true;
  return false;
}

std::string claude_error_words(std::string_view text) {
  const std::string lower = to_lower(text);
  if (holds_any_word(lower, {"/login", "not logged in", "authentication", "oauth", "api key"}))
    return "Claude Code is not signed in. Open a terminal, run \"claude\" and type /login.";
  if (holds_any_word(lower, {"limit", "quota"}))
    return "The limit of your Claude plan is reached. Try again later.";
  if (holds_any_word(lower, {"connection", "network", "internet", "enotfound"}))
    return "Claude Code cannot reach the internet.";
  return "Claude Code had an error.";
}

ClaudeEvent claude_event_of_line(std::string_view text) {
  using K = ClaudeEvent::Kind;
  std::optional<json> line = parse_child_line(text);
  if (!line || !line->is_object()) return {};
  const json& type = json_member(*line, "type");
  if (!type.is_string()) return {};
  if (type == "stream_event") return stream_event(json_member(*line, "event"));
  if (type == "system") {
    const json& subtype = json_member(*line, "subtype");
    if (subtype == "init")
      return event_of(K::SessionId, json_string_or_empty(json_member(*line, "session_id")));
    if (subtype.is_string()) {
      const std::string& s = subtype.get_ref<const std::string&>();
      if (s.find("retry") != std::string::npos || s.find("error") != std::string::npos)
        return event_of(K::Retrying, retry_sentence(*line));
    }
    return {};
  }
  if (type == "result") {
    const json& is_error = json_member(*line, "is_error");
    const bool error = is_error.is_boolean() && is_error.get<bool>();
    if (!error && json_member(*line, "subtype") == "success")
      return event_of(K::Finished, json_string_or_empty(json_member(*line, "result")));
    return event_of(K::Failed, claude_error_words(json_string_or_empty(json_member(*line, "result"))));
  }
  if (type == "control_response") {
    ClaudeEvent e = event_of(K::ControlReply);
    const json& response = json_member(*line, "response");
    e.success = response.is_object() && json_member(response, "subtype") == "success";
    return e;
  }
  return {};
}

void claude_stream_reader(ByteSource& source, Sender<ClaudeEvent>& events) {
  read_child_lines(source, [&](std::string& line) { return events.send(claude_event_of_line(line)); });
}

void claude_reader_thread(std::unique_ptr<ByteSource> source, Sender<ClaudeEvent> events) {
  claude_stream_reader(*source, events);
  source.reset();
  events.reset();
}

Done start_claude_session(ClaudeCodeSlot& slot, const std::string& system_prompt, bool with_tools,
                          const BrainChildSeams& seams) {
  if (RunningClaude* kept = running(slot); kept && kept->prompt == system_prompt &&
                                           kept->may_act == with_tools && kept->child &&
                                           !kept->child->has_ended())
    return done();
  end_claude_session(slot);

  std::optional<std::filesystem::path> data =
      slot.platform ? slot.platform->roaming_data_dir() : std::nullopt;
  if (!data) return fail(cannot_write);
  const std::filesystem::path folder = *data / path_from_utf8("claude-code");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(cannot_write);

  // From the token on, every way out below drops these, which unregisters
  // the token and deletes the file.
  std::optional<ToolLink> tools;
  if (with_tools) {
    if (!slot.door) return fail("My tool server is not running.");
    Result<TokenRegistration> registered = make_tool_token(slot.door);
    if (!registered) return fail(registered.error());
    tools.emplace(ToolLink{ConfigFileGuard(folder / path_from_utf8(claude_tools_file_name)),
                           HeldToken(std::move(*registered))});
    std::optional<std::filesystem::path> own = seams.own_program();
    if (!own) return fail(cannot_write);
    if (!save_file_safely(tools->file.path(), claude_tools_config(*own, tools->token.door_value())))
      return fail(cannot_write);
  }

  std::optional<std::filesystem::path> program = seams.find_claude();
  if (!program) return fail(not_installed);
  ChildCommand command =
      claude_args(*program, system_prompt, slot.resume_id,
                  tools ? std::optional(tools->file.path()) : std::nullopt, brain_session_tools, "low");
  command.folder = folder;
  command.input = ChildStream::Piped;
  command.output = ChildStream::Piped;
  command.error = ChildStream::Nowhere;
  command.job = ChildJob::Own;
  Result<HelperChildPtr> child = seams.start_child(command);
  if (!child || !*child) return fail(not_started);
  if (!(*child)->has_input_pipe()) return fail(not_started);
  std::unique_ptr<ByteSource> output = (*child)->take_output();
  if (!output) return fail(said_nothing);

  auto [sender, receiver] = make_channel<ClaudeEvent>();
  start_detached(claude_reader_thread, std::move(output), std::move(sender));

  end_claude_session(slot);
  auto session = std::make_unique<RunningClaude>();
  session->prompt = system_prompt;
  session->may_act = with_tools;
  session->tools = std::move(tools);
  session->events = std::move(receiver);
  session->child = std::move(*child);
  slot.session = std::move(session);
  return done();
}

void end_claude_session(ClaudeCodeSlot& slot) {
  slot.session.reset();
}

void set_claude_model(ClaudeCodeSlot& slot, std::string_view model, Duration poll) {
  RunningClaude* session = running(slot);
  if (!session || session->model == model || !slot.platform) return;
  const std::string name(model);
  json line = {{"request", {{"model", name}, {"subtype", "set_model"}}},
               {"request_id", "model-" + name},
               {"type", "control_request"}};
  if (!session->child->write_all(child_line(line))) return;
  const Platform& clock = *slot.platform;
  const Duration deadline = clock.clock_now() + model_wait;
  for (;;) {
    const Duration now = clock.clock_now();
    const Duration left = deadline > now ? deadline - now : Duration(0);
    std::optional<ClaudeEvent> event = session->events.recv_for(std::min(poll, left));
    if (!event) {
      if (session->events.closed() || clock.clock_now() >= deadline) return;
      continue;
    }
    keep_session_id(slot.resume_id, *event);
    if (event->kind == ClaudeEvent::Kind::ControlReply) {
      if (event->success) session->model = name;
      return;
    }
  }
}

void drop_waiting_claude_events(ClaudeCodeSlot& slot) {
  RunningClaude* session = running(slot);
  if (!session) return;
  ClaudeEvent event;
  while (session->events.try_recv(event) == TryRecv::Item) keep_session_id(slot.resume_id, event);
}

Done ask_claude_turn(ClaudeCodeSlot& slot, ControlState& control, std::uint64_t turn, const std::string& text,
                     BrainOutcome& outcome, Duration poll) {
  RunningClaude* session = running(slot);
  if (!session || !slot.door || !slot.platform) return fail(not_started);
  json line = {{"message", {{"content", text}, {"role", "user"}}}, {"type", "user"}};
  if (!session->child->write_all(child_line(line))) return fail(ended_early);
  RequestObserver observer(*slot.door, control, turn);
  return wait_claude_answer(observer, session->events, outcome, slot.resume_id, slot.tokens, *slot.platform,
                            poll);
}

Done wait_claude_answer(TurnObserver& observer, Receiver<ClaudeEvent>& events, BrainOutcome& outcome,
                        std::optional<std::string>& resume_id, std::uint64_t& context_tokens,
                        const Platform& clock, Duration poll) {
  using K = ClaudeEvent::Kind;
  std::string answer;
  std::string tool_input;
  std::optional<std::string> label_shown;
  int retries = 0;
  Duration idle{0};
  for (;;) {
    if (observer.should_stop()) return done();
    const Duration noted = clock.clock_now();
    std::optional<ClaudeEvent> event = events.recv_for(poll);
    if (!event) {
      const bool closed = events.closed();
      const bool tool = observer.tool_running();
      idle = tool ? Duration(0) : idle + (clock.clock_now() - noted);
      if (closed) {
        resume_id.reset();
        return fail(ended_early);
      }
      if (!tool && idle >= idle_limit) return fail(too_long);
      continue;
    }
    switch (event->kind) {
      case K::SessionId:
        keep_session_id(resume_id, *event);
        break;
      case K::MessageStart:
        if (retries > 0) observer.now_doing("");
        ++outcome.steps;
        context_tokens = event->tokens;
        answer.clear();
        retries = 0;
        break;
      case K::TextDelta:
        answer += event->text;
        observer.answer_so_far(trim_ascii_space(answer));
        break;
      case K::ToolInputDelta:
        if (!event->has_piece) {
          tool_input.clear();
          break;
        }
        tool_input += event->text;
        if (event->text.find('"') != std::string::npos && tool_input.find("<svg") != std::string::npos) {
          std::optional<std::string> label = svg_step_labels(tool_input);
          if (label && label != label_shown) {
            observer.design_note(*label);
            label_shown = std::move(label);
          }
        }
        break;
      case K::Retrying:
        if (retries >= 2) return fail(event->text);
        observer.now_doing(event->text + " Trying again.");
        ++retries;
        break;
      case K::Finished:
        outcome.answer = std::string(trim_ascii_space(event->text));
        outcome.finished = true;
        return done();
      case K::Failed:
        resume_id.reset();
        return fail(event->text);
      case K::ControlReply:
      case K::Other:
        break;
    }
    idle = Duration(0);
  }
}

}  // namespace sorvel
