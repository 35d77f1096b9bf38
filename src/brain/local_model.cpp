#include "brain/local_model.h"

#include <fmt/format.h>

#include <vector>

#include "system/env.h"
#include "system/files.h"
#include "system/folder_watch.h"
#include "system/http.h"
#include "system/search_path.h"
#include "system/sockets.h"
#include "text.h"
#include "unicode.h"

namespace sorvel {

namespace {

bool answers_health(const std::string& address) {
  HttpRequest request;
  request.method = "GET";
  request.url = address;
  request.proxy = ProxyRule::None;
  // While the model loads, each check holds the brain worker no longer.
  request.overall = local_health_limit;
  request.connect = local_health_limit;
  auto response = http_send(request);
  return response && (*response)->status() >= 200 && (*response)->status() <= 299;
}

// The model files of `path`, a file named by the person or a folder, as the
// caller already knows which.
Result<LocalModelFiles> model_files_at(const std::filesystem::path& path, bool named_file) {
  const std::string given = path_to_utf8(path);
  std::error_code ec;
  const std::filesystem::path folder = named_file ? path.parent_path() : path;
  note_names_in(folder);

  std::vector<std::filesystem::path> models, projectors;
  std::filesystem::directory_iterator it(folder.empty() ? std::filesystem::path(".") : folder, ec);
  if (ec) return fail(fmt::format("I cannot read {}.", path_to_utf8(folder)));
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fail(fmt::format("I cannot read {}.", path_to_utf8(folder)));
    const std::string raw = path_to_utf8(it->path().filename());
    if (!is_valid_utf8(raw)) continue;
    const std::string name = to_lower_ascii(raw);
    if (!name.ends_with(".gguf")) continue;
    if (name.starts_with("mmproj")) {
      projectors.push_back(it->path());
    } else if (name.find("-of-") == std::string::npos || name.find("-00001-of-") != std::string::npos) {
      // A later part of a split model is covered by its first part.
      models.push_back(it->path());
    }
  }
  LocalModelFiles files;
  if (named_file) {
    files.model = path;
  } else if (models.size() == 1) {
    files.model = models.front();
  } else {
    return fail(fmt::format("{} has {} models. Name one .gguf file.", given, models.size()));
  }
  if (projectors.size() == 1) files.projector = projectors.front();
  return files;
}

}  // namespace

Result<LocalModelFiles> find_local_model_files(const std::filesystem::path& path) {
  note_presence(path);
  std::error_code ec;
  const bool named_file = !std::filesystem::is_directory(path, ec);
  if (named_file && !std::filesystem::is_regular_file(path, ec))
    return fail(fmt::format("There is no model at {}.", path_to_utf8(path)));
  return model_files_at(path, named_file);
}

Result<LocalModelFiles> find_local_model_files_in_folder(const std::filesystem::path& folder) {
  return model_files_at(folder, false);
}

bool child_owns_listener(const ListenerOwner& owner, std::uint16_t port, std::uint32_t child_process_id) {
  const std::optional<std::uint32_t> found = owner ? owner(port) : std::nullopt;
  return !found || *found == child_process_id;
}

Result<std::filesystem::path> find_llama_server(const Platform& platform) {
  if (std::optional<std::string> named = env_var("SORVEL_LLAMA_SERVER")) return path_from_utf8(*named);
  if (std::optional<std::filesystem::path> data = platform.local_data_dir()) {
    const std::filesystem::path program = *data / "llama.cpp" / "llama-server.exe";
    std::error_code ec;
    if (std::filesystem::is_regular_file(program, ec)) return program;
  }
  if (std::optional<std::filesystem::path> found = find_on_path("llama-server")) return *found;
  return fail(std::string(local_model_text::no_server));
}

std::vector<std::string> llama_server_arguments(const LocalModelFiles& files, std::uint16_t port) {
  std::vector<std::string> args = {"--model", path_to_utf8(files.model)};
  if (files.projector) {
    for (std::string arg : {std::string("--mmproj"), path_to_utf8(*files.projector),
                            std::string("--image-min-tokens"), std::string("1024")})
      args.push_back(std::move(arg));
  }
  for (const char* arg : {"--host", "127.0.0.1", "--port"}) args.emplace_back(arg);
  args.push_back(std::to_string(port));
  for (const char* arg :
       {"--parallel", "1", "--ctx-size", "16384", "--jinja", "--reasoning", "off", "--no-ui"})
    args.emplace_back(arg);
  return args;
}

LocalModelSystem system_local_model() {
  LocalModelSystem system;
  system.start_child = start_helper_child;
  system.free_port = free_loopback_port;
  system.listener_owner = loopback_listener_owner;
  system.healthy = answers_health;
  std::error_code ec;
  system.temp_folder = std::filesystem::temp_directory_path(ec);
  return system;
}

Result<std::unique_ptr<LocalModelServer>> start_local_model_server(const PlatformPtr& platform,
                                                                   const LocalModelSystem& system,
                                                                   const std::filesystem::path& path) {
  Result<LocalModelFiles> files = find_local_model_files(path);
  if (!files) return fail(files.error());
  const std::optional<std::uint16_t> port = system.free_port ? system.free_port() : std::nullopt;
  if (!port) return fail(std::string(local_model_text::no_port));
  const std::filesystem::path log = system.temp_folder / local_model_log_name;
  if (!write_whole_file(log, "")) return fail(std::string(local_model_text::no_log));
  Result<std::filesystem::path> program = find_llama_server(*platform);
  if (!program) return fail(program.error());

  ChildCommand command;
  command.program = *program;
  command.args = llama_server_arguments(*files, *port);
  command.log_file = log;
  // The job ends the server with Sorvel however Sorvel ends; without it the
  // server is still ended whenever Sorvel drops it.
  command.job = ChildJob::App;
  Result<HelperChildPtr> child = system.start_child(command);
  if (!child) return fail(std::string(local_model_text::not_started));

  auto server = std::make_unique<LlamaServer>();
  server->started = platform->clock_now();
  server->platform = platform;
  server->system = system;
  server->child = std::move(*child);
  server->log = log;
  server->port = *port;
  server->health_address = fmt::format("http://127.0.0.1:{}/health", *port);
  server->client = std::make_shared<const MessagesClient>(MessagesClient{
      fmt::format("http://127.0.0.1:{}/v1/messages", *port), std::nullopt, local_model_timeout, false});
  server->sees_pictures = files->projector.has_value();
  return std::unique_ptr<LocalModelServer>(std::move(server));
}

Result<bool> wait_local_model_ready(LocalModelServer& kept) {
  auto* server = dynamic_cast<LlamaServer*>(&kept);
  if (!server || !server->child) return fail(std::string(local_model_text::not_started));
  if (server->child->has_ended())
    return fail(fmt::format(fmt::runtime(local_model_text::ended), path_to_utf8(server->log)));
  if (server->ready) return true;
  if (server->system.healthy && server->system.healthy(server->health_address) &&
      child_owns_listener(server->system.listener_owner, server->port, server->child->process_id())) {
    server->ready = true;
    return true;
  }
  if (server->platform->clock_now() - server->started > local_model_load_limit)
    return fail(std::string(local_model_text::too_slow));
  return false;
}

}  // namespace sorvel
