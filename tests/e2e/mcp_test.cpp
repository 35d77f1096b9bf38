// `sorvel mcp` as an outside assistant starts it: relayed to a running copy
// through door.txt, or serving on its own; its configuration block.
#include <gtest/gtest.h>

#include <chrono>

#include "door_client.h"
#include "e2e/running_sorvel.h"
#include "system/files.h"
#include "system/sockets.h"
#include "windows/windows_test_support.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using testing::ProgramRun;
using testing::RunningSorvel;
using testing::ScopedEnv;
using testing::TempFolder;

const std::string session_in =
    "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n"
    "{\"jsonrpc\":\"2.0\",\"id\":\"s\",\"method\":\"tools/call\",\"params\":{\"name\":\"status\"}}\n"
    "\n"
    "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/"
    "call\",\"params\":{\"name\":\"stop\",\"arguments\":{}}}\n"
    "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/"
    "call\",\"params\":{\"name\":\"status\",\"arguments\":{}}}";

const std::string session_out =
    "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n"
    "{\"id\":\"s\",\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"Ready. No question is waiting.\","
    "\"type\":\"text\"}],\"isError\":false}}\n"
    "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"Everything is stopped.\",\"type\":"
    "\"text\"}],\"isError\":false}}\n"
    "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"Stopped. Only the user can start "
    "again.\",\"type\":\"text\"}],\"isError\":false}}\n";

class Mcp : public testing::DataFolders {
 protected:
  Mcp() : DataFolders("mcp"), door_env("SORVEL_DOOR", std::nullopt) {}

  ScopedEnv door_env;
};

TEST_F(Mcp, ServesItsOwnSessionWhenNoCopyRuns) {
  RunningSorvel mcp(L"mcp", outputs.path(), L"own", session_in);
  ASSERT_TRUE(mcp.started());
  std::optional<DWORD> code = mcp.wait_exit(60000ms);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0u) << mcp.err();
  EXPECT_EQ(mcp.out(), session_out);
}

TEST_F(Mcp, RelaysToTheRunningCopyByteForByte) {
  RunningSorvel app(L"start", outputs.path(), L"app");
  ASSERT_TRUE(wait_for_door(app)) << app.err();
  RunningSorvel mcp(L"mcp", outputs.path(), L"relayed", session_in);
  std::optional<DWORD> code = mcp.wait_exit(60000ms);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0u) << mcp.err();
  EXPECT_EQ(mcp.out(), session_out);
  // The stop reached the running copy: a new session finds it stopped.
  RunningSorvel again(L"mcp", outputs.path(), L"again",
                      "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"status\"}}\n");
  ASSERT_TRUE(again.wait_exit(60000ms).has_value());
  EXPECT_NE(again.out().find("Stopped. Only the user can start again."), std::string::npos) << again.out();
}

TEST_F(Mcp, AGivenDoorThatIsGoneEndsWithASentence) {
  auto closed = listen_loopback();
  ASSERT_TRUE(closed.has_value());
  const std::string dead = std::to_string((*closed)->port()) + " " + std::string(32, '0');
  closed->reset();
  for (const std::string& door : {dead, std::string()}) {
    SCOPED_TRACE(door);
    ScopedEnv given("SORVEL_DOOR", door);
    ProgramRun r = testing::run_program(testing::beside_this_program(L"sorvel.exe"), L"mcp");
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "The Sorvel that started this is gone.\n");
  }
  // No second app was started for it.
  EXPECT_FALSE(file(L"door.txt").has_value());
}

TEST_F(Mcp, TheDoorRefusesALineNestedTooDeepAndTheConnectionGoesOn) {
  RunningSorvel app(L"start", outputs.path(), L"app");
  ASSERT_TRUE(wait_for_door(app)) << app.err();
  const std::string door = read_door_file(*file(L"door.txt")).line;
  const std::size_t space = door.find(' ');
  ASSERT_NE(space, std::string::npos) << door;
  auto stream = connect_loopback(static_cast<std::uint16_t>(std::stoi(door.substr(0, space))), 2000ms);
  ASSERT_TRUE(stream) << stream.error();
  (*stream)->set_read_limit(20000ms);
  ASSERT_TRUE((*stream)->write_all(door.substr(space + 1) + "\n"));
  ASSERT_EQ((*stream)->read_line(16), "ok");
  // 40 KB: an act whose point is 20,000 lists deep, then a ping.
  const std::string deep =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"act","arguments":{"action":"click","x":)" +
      std::string(20000, '[') + std::string(20000, ']') + "}}}\n";
  ASSERT_TRUE((*stream)->write_all(deep + "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\n"));
  EXPECT_EQ(
      (*stream)->read_line(4096),
      R"({"error":{"code":-32700,"message":"That is not a proper message."},"id":null,"jsonrpc":"2.0"})");
  EXPECT_EQ((*stream)->read_line(4096), R"({"id":2,"jsonrpc":"2.0","result":{}})");
  EXPECT_FALSE(app.wait_exit(0ms).has_value()) << app.err();
}

TEST_F(Mcp, AStaleDoorFileWithAnotherProgramOnItsPortGetsNoByte) {
  // The file names this test's own process (a live one that is no Sorvel),
  // or, from an app that wrote no pid line, nobody.
  for (bool names_a_process : {true, false}) {
    SCOPED_TRACE(names_a_process);
    testing::ForeignListener foreign;
    const std::string line = std::to_string(foreign.port()) + " " + std::string(32, '0');
    std::filesystem::create_directories(data(L"door.txt").parent_path());
    ASSERT_TRUE(write_file_flushed(data(L"door.txt"),
                                   names_a_process ? door_file_text(line, GetCurrentProcessId()) : line));
    RunningSorvel mcp(L"mcp", outputs.path(), L"stale", session_in);
    std::optional<DWORD> code = mcp.wait_exit(60000ms);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0u) << mcp.err();
    // With no Sorvel behind the file, it served its own session.
    EXPECT_EQ(mcp.out(), session_out);
    foreign.stop();
    EXPECT_EQ(foreign.reached(), 0);
    EXPECT_EQ(foreign.received(), "");
  }
}

TEST_F(Mcp, PrintsItsConfigurationWithTheProgramsPath) {
  ProgramRun r = testing::run_program(testing::beside_this_program(L"sorvel.exe"), L"mcp --print-config");
  EXPECT_EQ(r.exit_code, 0u) << r.err;
  std::string path = path_to_utf8(testing::beside_this_program(L"sorvel.exe"));
  std::string escaped;
  for (char c : path) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  EXPECT_EQ(r.out,
            "{\n  \"mcpServers\": {\n    \"sorvel\": {\n      \"args\": [\n        \"mcp\"\n      ],\n"
            "      \"command\": \"" +
                escaped + "\"\n    }\n  }\n}\n");
}

}  // namespace
}  // namespace sorvel
