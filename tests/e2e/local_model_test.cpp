// `sorvel try sizes` as a person runs it, on the local model with our
// llama-server stand-in and on the Claude API in private mode.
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
    std::ofstream(std::filesystem::path(model.wstring() + L".steer"), std::ios::binary)
        << "health_after_ms 1000\n";
  }

  TempFolder models{"local-models"};
  std::filesystem::path model = models.path() / L"small.gguf";
};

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
