// The llama.cpp server child: finding its program, how it is started, when it
// counts as ready and how it ends, with a scripted child and a real health
// endpoint on the loopback address.
#include "brain/local_model.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/fake_platform.h"
#include "support/host_env.h"
#include "support/scripted_child.h"
#include "support/scripted_messages_server.h"
#include "support/temp_folder.h"
#include "system/files.h"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildScript;
using testing::FakePlatform;
using testing::HostEnv;
using testing::Script;
using testing::ScriptedMessagesServer;
using testing::TempFolder;

void touch(const fs::path& p, const std::string& text = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(FindLlamaServerTest, TheVariableThenTheDataFolderThenThePath) {
  struct Case {
    std::string label;
    std::optional<std::string> variable;  // "{}" stands for the temporary folder
    bool data_folder = false;
    bool data_program = false;         // llama.cpp\llama-server.exe there
    bool data_program_folder = false;  // a folder of that name instead
    bool on_path = false;
    std::string expected;  // "{data}", "{path}", a path text, or the failure
  } cases[] = {
      {"the variable unchecked", "{}/nothing.exe", true, true, false, true, "{}/nothing.exe"},
      {"the data folder's program", std::nullopt, true, true, false, true, "{data}"},
      {"a folder named like it does not count", std::nullopt, true, false, true, true, "{path}"},
      {"no data folder", std::nullopt, false, false, false, true, "{path}"},
      {"nowhere", std::nullopt, true, false, false, false,
       "llama.cpp was not found, so the local model cannot run."},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    const std::string root = path_to_utf8(dir.path());
    auto fill = [&](std::string text) {
      if (auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, root);
      return text;
    };
    std::optional<std::string> variable;
    if (c.variable) variable = fill(*c.variable);
    HostEnv env("SORVEL_LLAMA_SERVER", variable);
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    HostEnv path("PATH", path_to_utf8(bin));
    if (c.on_path) touch(bin / "llama-server.exe");
    FakePlatform p;
    if (c.data_folder) p.local_dir = dir.path() / "data";
    const fs::path data_program = dir.path() / "data" / "llama.cpp" / "llama-server.exe";
    if (c.data_program) touch(data_program);
    if (c.data_program_folder) fs::create_directories(data_program);

    Result<fs::path> found = find_llama_server(p);
    if (c.expected.starts_with("llama.cpp")) {
      ASSERT_FALSE(found) << c.label;
      EXPECT_EQ(found.error(), c.expected) << c.label;
      continue;
    }
    ASSERT_TRUE(found) << c.label << ": " << found.error();
    const fs::path expected = c.expected == "{data}"   ? data_program
                              : c.expected == "{path}" ? bin / "llama-server.exe"
                                                       : path_from_utf8(fill(c.expected));
    EXPECT_EQ(*found, expected) << c.label;
  }
}

TEST(LlamaServerArgumentsTest, TheProjectorAddsItsThreeArguments) {
  LocalModelFiles files{"C:\\models\\m.gguf", std::nullopt};
  const std::vector<std::string> plain = {"--model", "C:\\models\\m.gguf", "--host", "127.0.0.1",  "--port",
                                          "51234",   "--parallel",         "1",      "--ctx-size", "16384",
                                          "--jinja", "--reasoning",        "off",    "--no-ui"};
  EXPECT_EQ(llama_server_arguments(files, 51234), plain);

  files.projector = "C:\\models\\mmproj-f16.gguf";
  std::vector<std::string> seeing = plain;
  seeing.insert(seeing.begin() + 2,
                {"--mmproj", "C:\\models\\mmproj-f16.gguf", "--image-min-tokens", "1024"});
  EXPECT_EQ(llama_server_arguments(files, 51234), seeing);
}

// A model folder, a server program on an empty PATH, a scripted child and
// the platform's clock; the health address answers from a scripted server.
struct LocalServerRig {
  TempFolder dir;
  HostEnv no_variable{"SORVEL_LLAMA_SERVER", std::nullopt};
  HostEnv path{"PATH", path_to_utf8(dir.path() / "bin")};
  std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
  ChildScript children;
  ScriptedMessagesServer health;
  std::optional<std::uint32_t> listener;  // the owner the system names; none: cannot tell
  LocalModelSystem system;
  fs::path models = dir.path() / "models";
  fs::path log = dir.path() / "temp" / "sorvel-llama-server.log";

  LocalServerRig() {
    touch(models / "Model.GGUF");
    touch(models / "mmproj-model-f16.gguf");
    touch(dir.path() / "bin" / "llama-server.exe");
    fs::create_directories(dir.path() / "temp");
    system.start_child = children.starter();
    system.free_port = [this] { return std::optional<std::uint16_t>(health.port()); };
    system.listener_owner = [this](std::uint16_t port) {
      EXPECT_EQ(port, health.port());
      return listener;
    };
    system.healthy = system_local_model().healthy;
    system.temp_folder = dir.path() / "temp";
  }

  std::unique_ptr<LocalModelServer> start() {
    auto server = start_local_model_server(platform, system, models);
    EXPECT_TRUE(server) << (server ? "" : server.error());
    return server ? std::move(*server) : nullptr;
  }
};

struct LocalServerFixture : ::testing::Test, LocalServerRig {};

TEST_F(LocalServerFixture, StartsTheProgramLoggedAndInTheJob) {
  touch(log, "an earlier server's lines\n");
  auto server = start();
  ASSERT_TRUE(server);
  ASSERT_EQ(children.starts(), 1u);
  const ChildCommand command = children.commands()[0];
  EXPECT_EQ(command.program, dir.path() / "bin" / "llama-server.exe");
  EXPECT_EQ(command.args,
            llama_server_arguments({models / "Model.GGUF", models / "mmproj-model-f16.gguf"}, health.port()));
  EXPECT_EQ(command.log_file, log);
  EXPECT_EQ(command.input, ChildStream::Nowhere);
  EXPECT_EQ(read_whole_file(log).value_or("(unreadable)"), "");
  EXPECT_EQ(command.job, ChildJob::App);

  EXPECT_FALSE(server->ready);
  EXPECT_TRUE(server->sees_pictures);
  ASSERT_TRUE(server->client);
  EXPECT_EQ(server->client->address, "http://127.0.0.1:" + std::to_string(health.port()) + "/v1/messages");
  EXPECT_FALSE(server->client->key.has_value());
  EXPECT_EQ(server->client->timeout, std::chrono::milliseconds(600s));
  EXPECT_FALSE(server->client->service_features);

  server.reset();
  EXPECT_TRUE(children.record(0).dropped);
}

TEST_F(LocalServerFixture, EachFailedStartSaysWhyAndLeavesNothingRunning) {
  struct Case {
    std::string label;
    std::function<void(LocalServerRig&)> arrange;
    std::string sentence;  // "{models}" stands for the model folder
    bool log_made = false;
  } cases[] = {
      {"two models", [](LocalServerRig& f) { touch(f.models / "second.gguf"); },
       "{models} has 2 models. Name one .gguf file."},
      {"no port",
       [](LocalServerRig& f) { f.system.free_port = [] { return std::optional<std::uint16_t>(); }; },
       "There is no free port for the local model."},
      {"no temporary folder", [](LocalServerRig& f) { f.system.temp_folder = f.dir.path() / "missing"; },
       "I could not write the local model's log."},
      {"no program", [](LocalServerRig& f) { fs::remove(f.dir.path() / "bin" / "llama-server.exe"); },
       "llama.cpp was not found, so the local model cannot run.", true},
      {"the start fails", [](LocalServerRig& f) { f.children.default_plan.start_fails = true; },
       "llama.cpp could not be started.", true},
  };
  for (const auto& c : cases) {
    LocalServerRig f;
    c.arrange(f);
    auto server = start_local_model_server(f.platform, f.system, f.models);
    ASSERT_FALSE(server) << c.label;
    std::string sentence = c.sentence;
    if (auto at = sentence.find("{models}"); at != std::string::npos)
      sentence.replace(at, 8, path_to_utf8(f.models));
    EXPECT_EQ(server.error(), sentence) << c.label;
    EXPECT_EQ(fs::exists(f.log), c.log_made) << c.label;
  }
}

TEST_F(LocalServerFixture, WithoutAProjectorTheModelCannotSee) {
  touch(models / "mmproj-other.gguf");  // two projectors are as good as none
  auto server = start();
  ASSERT_TRUE(server);
  EXPECT_FALSE(server->sees_pictures);
  const auto args = children.commands()[0].args;
  EXPECT_EQ(std::find(args.begin(), args.end(), "--mmproj"), args.end());
}

TEST_F(LocalServerFixture, TheFirstHealthyAnswerMakesItReadyForGood) {
  auto server = start();
  ASSERT_TRUE(server);
  health.push(Script::answer(503, "loading"));
  health.push(Script::close_at_once());
  health.push(Script::answer(200, "{\"status\":\"ok\"}"));
  for (bool expected : {false, false, true}) {
    Result<bool> ready = wait_local_model_ready(*server);
    ASSERT_TRUE(ready) << ready.error();
    EXPECT_EQ(*ready, expected);
  }
  EXPECT_TRUE(server->ready);
  const std::vector<testing::RecordedRequest> asked = health.requests();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back().method, "GET");
  EXPECT_EQ(asked.back().target, "/health");

  const std::size_t connections = health.connections();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(wait_local_model_ready(*server), Result<bool>(true));
  EXPECT_EQ(health.connections(), connections);

  children.kill_newest();
  Result<bool> lost = wait_local_model_ready(*server);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), "The local model ended by itself. Its log is " + path_to_utf8(log) + ".");
}

TEST_F(LocalServerFixture, AnAnswerFromAnotherListenerIsNotTheServer) {
  auto server = start();
  ASSERT_TRUE(server);
  listener = children.record(0).pid + 1;
  health.push(Script::answer(200, "ok"));
  EXPECT_EQ(wait_local_model_ready(*server), Result<bool>(false));
  EXPECT_FALSE(server->ready);
  listener = children.record(0).pid;
  health.push(Script::answer(200, "ok"));
  EXPECT_EQ(wait_local_model_ready(*server), Result<bool>(true));
}

TEST_F(LocalServerFixture, TenMinutesWithoutHealthEndIt) {
  int asked = 0;
  system.healthy = [&](const std::string&) {
    ++asked;
    return false;
  };
  auto server = start();
  ASSERT_TRUE(server);
  platform->advance(600s);
  EXPECT_EQ(wait_local_model_ready(*server), Result<bool>(false));
  platform->advance(1ns);
  Result<bool> late = wait_local_model_ready(*server);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "The local model did not load in 10 minutes.");
  EXPECT_EQ(asked, 2);

  // A child that ended is what the next check says, however late.
  children.kill_newest();
  late = wait_local_model_ready(*server);
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().starts_with("The local model ended by itself."));
}

TEST_F(LocalServerFixture, ASecondStartEmptiesTheLog) {
  auto first = start();
  ASSERT_TRUE(first);
  touch(log, "the first server's lines\n");
  first.reset();
  EXPECT_TRUE(fs::exists(log));  // ending a server keeps its log
  auto second = start();
  ASSERT_TRUE(second);
  EXPECT_EQ(read_whole_file(log).value_or("(unreadable)"), "");
}

}  // namespace
}  // namespace sorvel
