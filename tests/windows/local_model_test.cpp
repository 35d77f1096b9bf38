// The local model server on Windows with our llama-server stand-in: how it
// is found and started, what lands in its log, how each way it behaves reaches
// the readiness check, and a Messages request to it.
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>

#include <fstream>

#include "brain/local_model.h"
#include "brain/messages.h"
#include "channel.h"
#include "support/scripted_messages_server.h"
#include "system/files.h"
#include "system/windows/windows_platform.h"
#include "windows/standin_runs.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::records_in;
using testing::ScopedEnv;
using testing::TempFolder;

class WindowsLocalModelTest : public ::testing::Test {
 protected:
  WindowsLocalModelTest() {
    fs::create_directories(models);
    fs::create_directories(temp.path() / L"tmp");
    std::ofstream(model, std::ios::binary) << "GGUF";
  }

  void steer(const std::string& text) {
    std::ofstream(fs::path(model.wstring() + L".steer"), std::ios::binary) << text;
  }

  // Checks every 200 ms, as the runner does, until the check is ready or fails.
  Result<bool> wait_until_settled(LocalModelServer& server, int* not_ready = nullptr) {
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
      Result<bool> ready = wait_local_model_ready(server);
      if (!ready || *ready) return ready;
      if (not_ready) ++*not_ready;
      Sleep(200);
    }
    return false;
  }

  std::unique_ptr<LocalModelServer> start() {
    auto server = start_local_model_server(platform, system_local_model(), models);
    EXPECT_TRUE(server) << (server ? "" : server.error());
    return server ? std::move(*server) : nullptr;
  }

  TempFolder temp;
  fs::path models = temp.path() / L"models";
  fs::path model = models / L"small.gguf";
  fs::path program = testing::beside_this_program(L"standin_llama_server.exe");
  ScopedEnv local{"LOCALAPPDATA", path_to_utf8(temp.path() / L"local")};
  ScopedEnv tmp{"TMP", path_to_utf8(temp.path() / L"tmp")};
  ScopedEnv temp_env{"TEMP", path_to_utf8(temp.path() / L"tmp")};
  ScopedEnv server_env{"SORVEL_LLAMA_SERVER", path_to_utf8(program)};
  PlatformPtr platform = make_windows_platform();
  fs::path log = temp.path() / L"tmp" / L"sorvel-llama-server.log";
};

TEST_F(WindowsLocalModelTest, StartedWithItsArgumentsLogAndJobButNoKeys) {
  ScopedEnv key("ANTHROPIC_API_KEY", "sk-ant-not-for-the-server");
  ScopedEnv gemini("GEMINI_API_KEY", "not-for-the-server-either");
  ScopedEnv mark("SORVEL_STANDIN_MARK", "inherited");
  std::ofstream(log, std::ios::binary) << "an earlier server's lines\n";
  std::ofstream(models / L"mmproj-small.gguf", std::ios::binary) << "GGUF";
  auto server = start();
  ASSERT_TRUE(server);
  Result<bool> ready = wait_until_settled(*server);
  ASSERT_TRUE(ready) << ready.error();
  ASSERT_TRUE(*ready);
  EXPECT_TRUE(server->sees_pictures);

  const auto* llama = dynamic_cast<const LlamaServer*>(server.get());
  ASSERT_TRUE(llama);
  const auto records = records_in(models);
  ASSERT_EQ(records.size(), 1u);
  const std::vector<std::string> args = records[0].all("arg");
  const std::vector<std::string> expected =
      llama_server_arguments({model, models / L"mmproj-small.gguf"}, llama->port);
  ASSERT_EQ(args.size(), expected.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].ends_with(".gguf")) {
      EXPECT_TRUE(fs::equivalent(path_from_utf8(args[i]), path_from_utf8(expected[i]))) << args[i];
    } else {
      EXPECT_EQ(args[i], expected[i]);
    }
  }
  EXPECT_EQ(records[0].count("env ANTHROPIC_API_KEY"), 0);
  EXPECT_EQ(records[0].count("env GEMINI_API_KEY"), 0);
  EXPECT_EQ(records[0].get("env SORVEL_STANDIN_MARK"), "inherited");
  EXPECT_EQ(records[0].get("job"), "yes");

  // Both streams write through one position, so neither line is lost.
  const std::string logged = read_whole_file(log).value_or("(unreadable)");
  EXPECT_NE(logged.find("llama stand-in: output line\n"), std::string::npos) << logged;
  EXPECT_NE(logged.find("llama stand-in: error line\n"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("earlier"), std::string::npos) << logged;

  // Dropping the server ends the child before it returns.
  const DWORD pid = llama->child->process_id();
  UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
  ASSERT_TRUE(process);
  server.reset();
  EXPECT_EQ(WaitForSingleObject(process.get(), 0), WAIT_OBJECT_0);
}

TEST_F(WindowsLocalModelTest, EachSteeredBehaviour) {
  const std::string ended = "The local model ended by itself. Its log is " + path_to_utf8(log) + ".";
  const struct {
    const char* steering;
    Result<bool> settled;
    bool loads_first;  // at least one check said "not ready" first
  } cases[] = {
      {"health_after_ms 1500\n", true, true},
      {"end_after_ms 600\nhealth_never 1\n", fail(ended), true},
      {"leave_port 1\n", fail(ended), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steering);
    steer(c.steering);
    auto server = start();
    ASSERT_TRUE(server);
    int not_ready = 0;
    EXPECT_EQ(wait_until_settled(*server, &not_ready), c.settled);
    if (c.loads_first) {
      EXPECT_GT(not_ready, 0);
    }
  }
}

TEST_F(WindowsLocalModelTest, AWrongServerPathCannotStart) {
  ScopedEnv wrong("SORVEL_LLAMA_SERVER", path_to_utf8(temp.path() / L"no-such-server.exe"));
  auto server = start_local_model_server(platform, system_local_model(), models);
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error(), "llama.cpp could not be started.");
}

TEST_F(WindowsLocalModelTest, FoundInTheLocalDataFolder) {
  ScopedEnv none("SORVEL_LLAMA_SERVER", std::nullopt);
  const std::optional<fs::path> data = platform->local_data_dir();
  ASSERT_TRUE(data);
  const fs::path placed = *data / L"llama.cpp" / L"llama-server.exe";
  fs::create_directories(placed.parent_path());
  fs::copy_file(program, placed, fs::copy_options::overwrite_existing);
  Result<fs::path> found = find_llama_server(*platform);
  EXPECT_TRUE(found && *found == placed) << (found ? path_to_utf8(*found) : found.error());
  {
    auto server = start();
    ASSERT_TRUE(server);
    EXPECT_EQ(wait_until_settled(*server), Result<bool>(true));
  }
  std::error_code ec;
  fs::remove(placed, ec);
}

TEST_F(WindowsLocalModelTest, TheMessagesStreamIsTheAnswerWithoutAKey) {
  std::ofstream(fs::path(model.wstring() + L".reply-1"), std::ios::binary)
      << testing::sse::reply(testing::sse::text_block({"From ", "the local model."}));
  auto server = start();
  ASSERT_TRUE(server);
  ASSERT_EQ(wait_until_settled(*server), Result<bool>(true));
  const nlohmann::json body = {{"model", "local"},
                               {"max_tokens", 100},
                               {"stream", true},
                               {"messages", {{{"role", "user"}, {"content", "hello"}}}}};
  auto [events, received] = make_channel<MessagesEvent>();
  MessagesReply reply = read_messages_stream(*server->client, body, events);
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ(reply->size(), 1u);
  EXPECT_EQ((*reply)[0]["text"], "From the local model.");
  const std::string asked = read_whole_file(fs::path(model.wstring() + L".request-1")).value_or("");
  EXPECT_TRUE(asked.starts_with("no key\n")) << asked;
}

}  // namespace
}  // namespace sorvel
