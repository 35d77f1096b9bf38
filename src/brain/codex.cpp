#include "brain/codex.h"

#include <mutex>
#include <thread>

#include "brain/observer.h"
#include "safe_file.h"
#include "system/detached.h"
#include "system/files.h"
#include "system/folder_watch.h"
#include "system/search_path.h"
#include "text.h"
#include "unicode.h"

namespace sorvel {

using nlohmann::json;

namespace {

constexpr char cannot_write[] = "I could not write in my own folder.";
constexpr char not_installed[] = "Codex is not installed.";
constexpr char not_started[] = "Codex could not be started.";
constexpr char said_nothing[] = "Codex said nothing.";
constexpr char did_not_start[] = "Codex did not start.";
constexpr char ended_early[] = "Codex ended before it had answered.";
constexpr char too_long[] = "Codex took too long to answer.";
constexpr char own_tool[] =
    "Codex tried to use a tool of its own, so I stopped it. Only Sorvel's tools are allowed.";
constexpr auto request_wait = std::chrono::seconds(20);
constexpr auto idle_limit = std::chrono::seconds(60);

std::string json_text(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool is_true(const json& value) {
  return value.is_boolean() && value.get<bool>();
}

RunningCodex* running(CodexSlot& slot) {
  return dynamic_cast<RunningCodex*>(slot.session.get());
}

}  // namespace

const std::string_view codex_config_text =
    "# Written by Sorvel. Codex here has only Sorvel's tools.\n"
    "cli_auth_credentials_store = \"file\"\n"
    "sandbox_mode = \"read-only\"\n"
    "approval_policy = \"on-request\"\n"
    "web_search = \"disabled\"\n"
    "model_reasoning_effort = \"low\"\n"
    "\n"
    // Every tool feature of Codex's own, as scripts/codex-features.txt lists
    // them; unified_exec stays on whatever this says, and the turn's item
    // check stops it.
    "[features]\n"
    "apps = false\n"
    "browser_annotation_api = false\n"
    "browser_use = false\n"
    "browser_use_external = false\n"
    "browser_use_full_cdp_access = false\n"
    "code_mode_host = false\n"
    "computer_use = false\n"
    "goals = false\n"
    "hooks = false\n"
    "image_generation = false\n"
    "in_app_browser = false\n"
    "in_app_local_automation = false\n"
    "multi_agent = false\n"
    "plugins = false\n"
    "remote_plugin = false\n"
    "shell_snapshot = false\n"
    "shell_tool = false\n"
    "skill_mcp_dependency_install = false\n"
    "skill_search = false\n"
    "sleep_tool = false\n"
    "tool_suggest = false\n"
    "unified_exec = false\n"
    "unified_exec_tty = false\n"
    "view_image = false\n"
    "\n"
    // No agents of its own either: they would have Codex's tools.
    "[agents]\n"
    "enabled = false\n"
    "\n"
    // The door token is in Codex's environment only for the MCP server:
    // whatever Codex itself might run never gets it.
    "[shell_environment_policy]\n"
    "exclude = [\"SORVEL_DOOR\"]\n"
    "\n"
    "[history]\n"
    "persistence = \"none\"\n";

Result<std::filesystem::path> write_codex_config(const Platform& platform) {
  constexpr char cannot_write[] = "I could not write in my own folder.";
  auto data = platform.roaming_data_dir();
  if (!data) return fail(cannot_write);
  const std::filesystem::path home = *data / path_from_utf8("codex") / path_from_utf8("home");
  std::error_code ec;
  std::filesystem::create_directories(home, ec);
  if (ec) return fail(cannot_write);
  // The brain list asks for this whenever the window page's poll looks at
  // the disk again, while a Codex child may be reading it: an unchanged file
  // is left alone, and a changed one is replaced whole, never seen
  // half-written. Writers in this process take turns, as they share the
  // side file of the replacement.
  static std::mutex writing;
  std::lock_guard g(writing);
  const std::filesystem::path config = home / path_from_utf8("config.toml");
  note_contents_of(config);
  if (auto now = read_whole_file(config); now && *now == codex_config_text) return home;
  if (!save_file_safely(config, codex_config_text)) return fail(cannot_write);
  return home;
}

std::optional<std::filesystem::path> codex_behind_npm_script(const std::filesystem::path& folder) {
  if (!is_file_on_path(folder / path_from_utf8("codex.cmd"))) return std::nullopt;
  const std::filesystem::path modules = folder / path_from_utf8("node_modules") / path_from_utf8("@openai");
  const std::filesystem::path program = path_from_utf8("vendor") / path_from_utf8("x86_64-pc-windows-msvc") /
                                        path_from_utf8("bin") / path_from_utf8("codex.exe");
  // The platform package inside the main one, as a global install puts it;
  // hoisted beside it; or the main package holding the program itself.
  const std::filesystem::path main = modules / path_from_utf8("codex");
  for (const std::filesystem::path& package :
       {main / path_from_utf8("node_modules") / path_from_utf8("@openai") / path_from_utf8("codex-win32-x64"),
        modules / path_from_utf8("codex-win32-x64"), main}) {
    if (is_file_on_path(package / program)) return package / program;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_codex_exe() {
  return first_on_path([](const std::filesystem::path& folder) -> std::optional<std::filesystem::path> {
    if (std::filesystem::path exe = folder / path_from_utf8("codex.exe"); is_file_on_path(exe)) return exe;
    return codex_behind_npm_script(folder);
  });
}

bool codex_signed_in(const std::filesystem::path& home) {
  const std::filesystem::path auth = home / path_from_utf8("auth.json");
  note_presence(auth);
  std::error_code ec;
  return std::filesystem::is_regular_file(auth, ec);
}

std::string codex_sign_in_sentence(const std::filesystem::path& home) {
  return "Codex needs its own sign-in for Sorvel, so it sees only Sorvel's tools. In cmd, run once:\n"
         "    set CODEX_HOME=" +
         path_to_utf8(home) + "\n    codex login";
}

}  // namespace sorvel

namespace sorvel {

void codex_override(ChildCommand& command, std::string_view key, std::string_view value) {
  command.args.push_back("-c");
  command.args.push_back("mcp_servers.sorvel." + std::string(key) + "=" + std::string(value));
}

ChildCommand codex_command(const std::filesystem::path& program, const std::filesystem::path& home,
                           const std::string& instructions, const std::optional<CodexToolServer>& tools,
                           const std::vector<std::string>& tool_names) {
  ChildCommand command;
  command.program = program;
  command.args = {"-c", "developer_instructions=" + json_text(instructions)};
  if (tools) {
    codex_override(command, "command", json_text(path_to_utf8(tools->program)));
    codex_override(command, "args", R"(["mcp"])");
    // The token travels in Codex's environment, which Codex hands on to
    // this server alone: a command line can be read by every program of
    // the user.
    codex_override(command, "env_vars", R"(["SORVEL_DOOR"])");
    codex_override(command, "required", "true");
    codex_override(command, "enabled_tools", json_text(json(tool_names)));
    codex_override(command, "tool_timeout_sec", "600");
    // Offered to the model as tools of their own, not only through Codex's
    // code runner, which Sorvel's home turns off.
    codex_override(command, "omit_tools_from", R"(["code_mode"])");
  }
  command.args.push_back("app-server");
  command.env = {{"CODEX_HOME", path_to_utf8(home)}};
  if (tools) command.env.emplace_back("SORVEL_DOOR", tools->door_value);
  return command;
}

CodexMessage codex_message_of_line(std::string_view text) {
  using K = CodexMessage::Kind;
  CodexMessage message;
  std::optional<json> line = parse_child_line(text);
  if (!line || !line->is_object()) return message;
  const json& method = json_member(*line, "method");
  const bool has_id = line->contains("id");
  const json& params = json_member(*line, "params");
  if (method.is_string()) {
    message.kind = has_id ? K::ServerRequest : K::Notification;
    message.method = method.get<std::string>();
    message.value = params;
    if (has_id) message.id_value = (*line)["id"];
    return message;
  }
  if (!has_id) return message;
  message.kind = K::Response;
  const json& id = (*line)["id"];
  if (id.is_number_unsigned()) {
    message.id = id.get<std::uint64_t>();
  } else if (id.is_number_integer() && id.get<std::int64_t>() >= 0) {
    message.id = static_cast<std::uint64_t>(id.get<std::int64_t>());
  }
  if (line->contains("error")) {
    message.error = json_string_or_empty(json_member((*line)["error"], "message"));
  } else {
    message.value = json_member(*line, "result");
  }
  return message;
}

void read_codex_messages(ByteSource& source, Sender<CodexMessage>& messages) {
  read_child_lines(source, [&](std::string& line) {
    if (!is_valid_utf8(line)) return false;
    return messages.send(codex_message_of_line(line));
  });
}

void codex_reader_thread(std::unique_ptr<ByteSource> source, Sender<CodexMessage> messages) {
  read_codex_messages(*source, messages);
  source.reset();
  messages.reset();
}

Done write_codex_message(HelperChild& writer, const json& message) {
  if (!writer.write_all(child_line(message))) return fail(ended_early);
  return done();
}

Done answer_codex_request(HelperChild& writer, const json& id, std::string_view method, const json& params) {
  json answer = {{"id", id}};
  if (method == "item/commandExecution/requestApproval" || method == "item/fileChange/requestApproval") {
    answer["result"] = {{"decision", "decline"}};
  } else if (method == "mcpServer/elicitation/request") {
    // Only Sorvel's own server may ask; its questions are Sorvel's own.
    if (json_member(params, "serverName") == "sorvel") {
      answer["result"] = {{"action", "accept"}, {"content", json::object()}};
    } else {
      answer["result"] = {{"action", "decline"}};
    }
  } else {
    answer["error"] = {{"code", -32601}, {"message", "Sorvel does not allow that."}};
  }
  return write_codex_message(writer, answer);
}

Result<json> codex_request(CodexLink& link, std::string_view method, json params) {
  const std::uint64_t id = link.next_id++;
  json request = {{"id", id}, {"method", std::string(method)}, {"params", std::move(params)}};
  if (Done written = write_codex_message(*link.writer, request); !written) return fail(written.error());
  const Duration deadline = link.clock->clock_now() + request_wait;
  for (;;) {
    const Duration now = link.clock->clock_now();
    if (now >= deadline) return fail(did_not_start);
    std::optional<CodexMessage> message = link.messages.recv_for(std::min(link.poll, deadline - now));
    if (!message) {
      if (link.messages.closed()) return fail(did_not_start);
      continue;
    }
    if (message->kind == CodexMessage::Kind::ServerRequest) {
      if (Done answered =
              answer_codex_request(*link.writer, message->id_value, message->method, message->value);
          !answered)
        return fail(answered.error());
      continue;
    }
    if (message->kind != CodexMessage::Kind::Response || message->id != id) continue;
    if (message->error) return fail(codex_error_text(*message->error));
    return std::move(message->value);
  }
}

Result<std::string> codex_handshake(CodexLink& link, const std::filesystem::path& folder) {
  json client = {{"clientInfo", {{"name", "sorvel"}, {"title", "Sorvel"}, {"version", "0.1.0"}}}};
  if (Result<json> ok = codex_request(link, "initialize", std::move(client)); !ok) return fail(ok.error());
  if (Done sent = write_codex_message(*link.writer, {{"method", "initialized"}, {"params", json::object()}});
      !sent)
    return fail(sent.error());
  json start = {{"approvalPolicy", "on-request"}, {"cwd", path_to_utf8(folder)}, {"sandbox", "read-only"}};
  Result<json> thread = codex_request(link, "thread/start", std::move(start));
  if (!thread) return fail(thread.error());
  const json& id = json_member(json_member(*thread, "thread"), "id");
  if (!id.is_string()) return fail(did_not_start);
  return id.get<std::string>();
}

json codex_interrupt(std::string_view thread_id, std::string_view turn_id) {
  return {{"id", codex_interrupt_id},
          {"method", "turn/interrupt"},
          {"params", {{"threadId", std::string(thread_id)}, {"turnId", std::string(turn_id)}}}};
}

std::string codex_error_text(std::string_view text) {
  const std::string lower = to_lower(text);
  if (holds_any_word(lower, {"login", "logged in", "auth", "401", "unauthorized", "sign in"}))
    return "Codex is not signed in for Sorvel. Choose it again with \"sorvel brain codex\" to see how.";
  if (holds_any_word(lower, {"limit", "quota", "429"}))
    return "The limit of your Codex plan is reached. Try again later.";
  if (holds_any_word(lower, {"connection", "network", "internet", "dns", "timed out"}))
    return "Codex cannot reach the internet.";
  return "Codex had an error.";
}

bool allowed_codex_item(const json& item) {
  const json& type = json_member(item, "type");
  if (!type.is_string()) return false;
  const std::string& t = type.get_ref<const std::string&>();
  if (t == "mcpToolCall") return json_member(item, "server") == "sorvel";
  return t == "plan" || t == "reasoning" || t == "userMessage" || t == "agentMessage" ||
         t == "contextCompaction";
}

Done start_codex(CodexSlot& slot, const std::string& instructions, bool with_tools,
                 const BrainChildSeams& seams) {
  // A kept child is not asked whether it still runs: a dead one fails its
  // next turn, and the runner then ends it.
  if (RunningCodex* kept = running(slot);
      kept && kept->prompt == instructions && kept->may_act == with_tools && kept->turns <= 24)
    return done();
  end_codex_session(slot);
  if (!slot.platform) return fail(cannot_write);
  Result<std::filesystem::path> home = write_codex_config(*slot.platform);
  if (!home) return fail(home.error());
  if (!codex_signed_in(*home)) return fail(codex_sign_in_sentence(*home));
  const std::filesystem::path folder = home->parent_path();

  std::optional<HeldToken> token;
  std::optional<CodexToolServer> server;
  if (with_tools) {
    if (!slot.door) return fail("My tool server is not running.");
    Result<TokenRegistration> registered = make_tool_token(slot.door);
    if (!registered) return fail(registered.error());
    token.emplace(std::move(*registered));
    std::optional<std::filesystem::path> own = seams.own_program();
    if (!own) return fail("I could not find myself.");
    server = CodexToolServer{*own, token->door_value()};
  }
  std::optional<std::filesystem::path> program = seams.find_codex();
  if (!program) return fail(not_installed);
  ChildCommand command = codex_command(*program, *home, instructions, server, brain_session_tools);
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

  auto session = std::make_unique<RunningCodex>();
  auto [sender, receiver] = make_channel<CodexMessage>();
  start_detached(codex_reader_thread, std::move(output), std::move(sender));
  session->child = std::move(*child);
  session->token = std::move(token);
  session->link.messages = std::move(receiver);
  session->link.writer = session->child.get();
  session->link.clock = slot.platform.get();
  session->link.poll = seams.poll;
  // A failed handshake drops the session here: the child is killed, the
  // channel closes and the token goes.
  Result<std::string> thread = codex_handshake(session->link, folder);
  if (!thread) return fail(thread.error());
  session->thread_id = std::move(*thread);
  session->prompt = instructions;
  session->may_act = with_tools;
  slot.session = std::move(session);
  return done();
}

void end_codex_session(CodexSlot& slot) {
  slot.session.reset();
}

Done run_codex_turn(TurnObserver& observer, RunningCodex& session, const std::string& text,
                    BrainOutcome& outcome) {
  using K = CodexMessage::Kind;
  CodexLink& link = session.link;
  ++session.turns;
  json start = {{"effort", "low"},
                {"input", json::array({{{"text", text}, {"type", "text"}}})},
                {"threadId", session.thread_id}};
  Result<json> started = codex_request(link, "turn/start", std::move(start));
  if (!started) return fail(started.error());
  const std::string turn_id = json_string_or_empty(json_member(json_member(*started, "turn"), "id"));

  outcome.steps = 1;
  std::string current;
  std::string kept;
  Duration idle{0};
  auto interrupt_and_stop = [&]() -> Done {
    (void)write_codex_message(*link.writer, codex_interrupt(session.thread_id, turn_id));
    return fail(own_tool);
  };
  for (;;) {
    if (observer.should_stop()) return done();
    const Duration noted = link.clock->clock_now();
    std::optional<CodexMessage> message = link.messages.recv_for(link.poll);
    if (!message) {
      const bool tool = observer.tool_running();
      idle = tool ? Duration(0) : idle + (link.clock->clock_now() - noted);
      if (link.messages.closed()) return fail(ended_early);
      if (!tool && idle >= idle_limit) return fail(too_long);
      continue;
    }
    idle = Duration(0);
    if (message->kind == K::ServerRequest) {
      if (Done answered =
              answer_codex_request(*link.writer, message->id_value, message->method, message->value);
          !answered)
        return fail(answered.error());
      continue;
    }
    if (message->kind != K::Notification) continue;
    const std::string& method = message->method;
    const json& params = message->value;
    if (method == "error") {
      if (is_true(json_member(params, "willRetry"))) {
        observer.now_doing("Codex had trouble. Trying again.");
        continue;
      }
      return fail(
          codex_error_text(json_string_or_empty(json_member(json_member(params, "error"), "message"))));
    }
    if (method == "item/agentMessage/delta") {
      const json& delta = json_member(params, "delta");
      if (delta.is_string()) current += delta.get_ref<const std::string&>();
      observer.answer_so_far(trim_ascii_space(current));
    } else if (method == "item/started") {
      const json& item = json_member(params, "item");
      if (!allowed_codex_item(item)) return interrupt_and_stop();
      if (json_member(item, "type") == "mcpToolCall") {
        ++outcome.steps;
        if (std::string_view trimmed = trim_ascii_space(current); !trimmed.empty())
          kept = std::string(trimmed);
        current.clear();
      }
    } else if (method == "item/completed") {
      const json& item = json_member(params, "item");
      if (!allowed_codex_item(item)) return interrupt_and_stop();
      if (json_member(item, "type") == "agentMessage") {
        const std::string said = json_string_or_empty(json_member(item, "text"));
        if (std::string_view trimmed = trim_ascii_space(said); !trimmed.empty()) kept = std::string(trimmed);
      }
    } else if (method == "turn/completed") {
      const json& turn = json_member(params, "turn");
      const json& status = json_member(turn, "status");
      if (status == "completed") {
        if (std::string_view trimmed = trim_ascii_space(current); kept.empty() && !trimmed.empty())
          kept = std::string(trimmed);
        outcome.answer = kept;
        outcome.finished = true;
        return done();
      }
      if (status == "interrupted") return done();
      return fail(codex_error_text(json_string_or_empty(json_member(json_member(turn, "error"), "message"))));
    }
  }
}

}  // namespace sorvel
