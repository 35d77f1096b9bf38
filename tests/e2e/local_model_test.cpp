// The local model as a person runs it with our llama-server stand-in: a
// request answered from its stream, and `sorvel try sizes` on it and on the
// Claude API in private mode.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/running_sorvel.h"
#include "support/scripted_messages_server.h"
#include "windows/standin_runs.h"

namespace sorvel::testing {
namespace {

class LocalModelDo : public DataFolders {
 protected:
  LocalModelDo() : DataFolders("local-model") {
    std::filesystem::create_directories(models.path());
    std::ofstream(model, std::ios::binary) << "GGUF";
  }

  TempFolder models{"local-models"};
  std::filesystem::path model = models.path() / L"small.gguf";
};

TEST_F(LocalModelDo, TheStandInsStreamIsPrinted) {
  std::ofstream(std::filesystem::path(model.wstring() + L".reply-1"), std::ios::binary)
      << sse::reply(sse::text_block({"Hello from ", "the local model."}));
  // The model loads for a while first, as a real one does: the request
  // waits for it without the window watchdog ending it.
  std::ofstream(std::filesystem::path(model.wstring() + L".steer"), std::ios::binary)
      << "health_after_ms 1500\n";
  const std::map<std::string, std::optional<std::string>> env = {
      {"SORVEL_BRAIN", "local " + path_to_utf8(models.path())},
      {"SORVEL_WAY", std::nullopt},
      {"SORVEL_PRIVATE", std::nullopt},
      {"SORVEL_LLAMA_SERVER", path_to_utf8(beside_this_program(L"standin_llama_server.exe"))}};
  ProgramRun run = run_program(beside_this_program(L"sorvel.exe"), L"do \"hello\"", env, 90000);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exit_code, 0u) << run.out << run.err;
  EXPECT_NE(run.out.find("Sorvel: Hello from the local model.\n"), std::string::npos) << run.out << run.err;

  // Without a projector the model is offered no tools, and no key goes to it.
  const std::string asked =
      read_whole_file(std::filesystem::path(model.wstring() + L".request-1")).value_or("(none)");
  ASSERT_TRUE(asked.starts_with("no key\n")) << asked;
  const nlohmann::json body = nlohmann::json::parse(asked.substr(7), nullptr, false);
  EXPECT_EQ(body.value("model", ""), "local");
  EXPECT_FALSE(body.contains("tools")) << body.dump();
}

TEST_F(LocalModelDo, TheSizeTestEndsAtAModelThatCannotSee) {
  const std::map<std::string, std::optional<std::string>> env = {
      {"SORVEL_BRAIN", "local " + path_to_utf8(models.path())},
      {"SORVEL_PRIVATE", std::nullopt},
      {"SORVEL_LLAMA_SERVER", path_to_utf8(beside_this_program(L"standin_llama_server.exe"))}};
  ProgramRun run = run_program(beside_this_program(L"sorvel.exe"), L"try sizes", env, 90000);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exit_code, 1u) << run.out << run.err;
  EXPECT_TRUE(run.out.starts_with("Loading the local model. The first time takes some minutes.\n"))
      << run.out;
  EXPECT_NE((run.out + run.err).find("This local model cannot see pictures."), std::string::npos)
      << run.out << run.err;

  // The server it started is gone with it.
  const auto records = records_in(models.path());
  ASSERT_EQ(records.size(), 1u);
  const DWORD pid = static_cast<DWORD>(std::stoul(records[0].get("pid")));
  UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
  if (process) {
    EXPECT_EQ(WaitForSingleObject(process.get(), 5000), WAIT_OBJECT_0);
  }
}

TEST_F(LocalModelDo, TheSizeTestSendsNothingInPrivateMode) {
  const std::map<std::string, std::optional<std::string>> env = {
      {"SORVEL_BRAIN", "claude"}, {"SORVEL_PRIVATE", "on"}, {"ANTHROPIC_API_KEY", "sk-ant-e2e-test"}};
  ProgramRun run = run_program(beside_this_program(L"sorvel.exe"), L"try sizes", env, 90000);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exit_code, 1u) << run.out << run.err;
  EXPECT_NE((run.out + run.err)
                .find("Private mode is on, so nothing may leave this PC. Use the local model, or turn "
                      "private mode off."),
            std::string::npos)
      << run.out << run.err;
}

}  // namespace
}  // namespace sorvel::testing
