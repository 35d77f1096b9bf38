#include "door_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/byte_streams.h"
#include "support/fake_platform.h"
#include "support/temp_folder.h"
#include "system/files.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using testing::FakePlatform;
using testing::FedSource;
using testing::KeptSink;

// A door that answers its token line with `reply`, then echoes every byte
// it gets back until the client finishes writing.
struct TestDoor {
  explicit TestDoor(std::string reply, std::string token = "secret") {
    auto made = listen_loopback();
    EXPECT_TRUE(made.has_value());
    listener = std::move(*made);
    thread = std::thread([this, reply, token] {
      while (std::shared_ptr<TcpStream> s = listener->accept()) {
        ++connections;
        s->set_read_limit(5s);
        std::string line;
        for (std::string b; line.size() < 200 && (b = s->read_some(1)) != "\n" && !b.empty();) line += b;
        seen_token = line;
        if (line != token) continue;
        (void)s->write_all(reply);
        for (std::string chunk; !(chunk = s->read_some(4096)).empty();) (void)s->write_all(chunk);
        s->close();
      }
    });
  }
  ~TestDoor() {
    listener->close();
    thread.join();
  }
  std::string line(std::string_view token = "secret") const {
    return std::to_string(listener->port()) + " " + std::string(token);
  }

  std::unique_ptr<TcpListener> listener;
  std::thread thread;
  std::string seen_token;
  std::atomic<int> connections{0};
};

TEST(ConnectDoor, ReadsTheDoorLineStrictly) {
  TestDoor door("ok\n");
  const std::string port = std::to_string(door.listener->port());
  const std::vector<std::pair<std::string, bool>> cases = {
      {port + " secret", true},
      {"  \t" + port + " secret \r\n", true},
      {"+" + port + " secret", true},
      {"00" + port + " secret", true},
      {port + "secret", false},
      {" " + port, false},
      {"+ secret", false},
      {"++" + port + " secret", false},
      {port + "x secret", false},
      {"65536 secret", false},
      {"-1 secret", false},
      {port + " other", false},
  };
  for (const auto& [line, joins] : cases) {
    SCOPED_TRACE(line);
    std::unique_ptr<TcpStream> s = connect_door(line);
    EXPECT_EQ(s != nullptr, joins);
  }
  EXPECT_EQ(door_port("65535"), 65535);
  EXPECT_EQ(door_port("0"), 0);
  EXPECT_EQ(door_port("99999999999999999999"), std::nullopt);
}

TEST(ConnectDoor, TakesOnlyAnExactOk) {
  for (const char* reply : {"ok\r\n", "okay\n", "o\n", "ok", "OK\n"}) {
    SCOPED_TRACE(reply);
    TestDoor door(reply);
    EXPECT_EQ(connect_door(door.line()), nullptr);
  }
  // Spaces inside the token are the token's; those at the line's end are
  // trimmed.
  TestDoor door("ok\n", "secret with  spaces");
  EXPECT_NE(connect_door(door.line("secret with  spaces ")), nullptr);
  EXPECT_EQ(door.seen_token, "secret with  spaces");
}

TEST(DoorFile, NamesTheDoorsProcessOnASecondLine) {
  EXPECT_EQ(door_file_text("50123 secret", 77), "50123 secret\npid 77");
  struct Case {
    std::string text;
    std::string line;
    std::optional<std::uint32_t> process;
  };
  const std::vector<Case> cases = {
      {"50123 secret\npid 77", "50123 secret", 77},
      {"50123 secret\r\npid 77\r\n", "50123 secret\r", 77},
      {"50123 secret", "50123 secret", std::nullopt},
      {"50123 secret\n", "50123 secret", std::nullopt},
      {"50123 secret\npid ", "50123 secret", std::nullopt},
      {"50123 secret\npid 7x", "50123 secret", std::nullopt},
      {"50123 secret\npid -7", "50123 secret", std::nullopt},
      {"50123 secret\npid 4294967296", "50123 secret", std::nullopt},
      {"50123 secret\nprocess 77", "50123 secret", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const DoorFile file = read_door_file(c.text);
    EXPECT_EQ(file.line, c.line);
    EXPECT_EQ(file.process_id, c.process);
  }
}

TEST(ConnectDoorFile, SendsNothingUnlessTheListenerIsTheNamedSorvel) {
  TestDoor door("ok\n");
  constexpr std::uint32_t named = 4242;
  struct Case {
    std::string what;
    std::optional<std::uint32_t> file_names;
    std::optional<ListenerProcess> listening;
    bool joins;
  };
  const std::vector<Case> cases = {
      {"the named process, running this program", named, ListenerProcess{named, true}, true},
      {"another process running this program", named, ListenerProcess{named + 1, true}, false},
      {"the named process, now running another program", named, ListenerProcess{named, false}, false},
      {"nobody the system can name", named, std::nullopt, false},
      {"no pid line, this program listening", std::nullopt, ListenerProcess{7, true}, true},
      {"no pid line, another program listening", std::nullopt, ListenerProcess{7, false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform platform;
    platform.listener_process = c.listening;
    const int before = door.connections;
    const std::string text = c.file_names ? door_file_text(door.line(), *c.file_names) : door.line();
    std::unique_ptr<TcpStream> s = connect_door_file(platform, text);
    EXPECT_EQ(s != nullptr, c.joins);
    EXPECT_EQ(platform.listener_ports_asked, std::vector<std::uint16_t>{door.listener->port()});
    if (!c.joins) {
      EXPECT_EQ(door.connections, before);
    }
  }
}

TEST(RunDoor, AStaleDoorTxtWithAnotherProgramOnItsPortGetsNoByte) {
  TestDoor door("ok\n");
  testing::TempFolder data;
  FakePlatform platform;
  platform.roaming_dir = data.path();
  platform.listener_process = ListenerProcess{4242, false};
  ASSERT_TRUE(write_file_flushed(data.path() / "door.txt", door_file_text(door.line(), 4242)));
  KeptSink out;
  auto in = std::make_shared<FedSource>("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
  // With no Sorvel behind the file, `mcp` serves its own session.
  EXPECT_EQ(run_door(platform, std::nullopt, in, out), DoorRelay::NoDoor);
  EXPECT_EQ(door.connections, 0);
  EXPECT_EQ(out.text(), "");
}

TEST(RunDoor, RelaysBothWaysByteForByte) {
  TestDoor door("ok\n");
  FakePlatform platform;
  std::string bytes = "{\"id\":1}\r\n";
  bytes += std::string("\x1a\x00\xff\n", 4);
  bytes += std::string(200000, 'z');
  auto in = std::make_shared<FedSource>(bytes);
  KeptSink out;
  EXPECT_EQ(run_door(platform, door.line(), in, out), DoorRelay::Relayed);
  EXPECT_EQ(out.text(), bytes);
}

TEST(RunDoor, FindsTheDoorInDoorTxtOrRunsItsOwnServer) {
  TestDoor door("ok\n");
  testing::TempFolder data;
  FakePlatform platform;
  KeptSink out;
  // No data folder, no door.txt, a door.txt nobody answers: its own server.
  EXPECT_EQ(run_door(platform, std::nullopt, std::make_shared<FedSource>(""), out), DoorRelay::NoDoor);
  platform.roaming_dir = data.path();
  EXPECT_EQ(run_door(platform, std::nullopt, std::make_shared<FedSource>(""), out), DoorRelay::NoDoor);
  ASSERT_TRUE(write_file_flushed(data.path() / "door.txt", "1 secret"));
  EXPECT_EQ(run_door(platform, std::nullopt, std::make_shared<FedSource>(""), out), DoorRelay::NoDoor);
  ASSERT_TRUE(write_file_flushed(data.path() / "door.txt", door.line()));
  EXPECT_EQ(run_door(platform, std::nullopt, std::make_shared<FedSource>("hi\n"), out), DoorRelay::Relayed);
  EXPECT_EQ(out.text(), "hi\n");
}

TEST(RunDoor, AGivenDoorThatIsGoneIsAFailure) {
  auto closed = listen_loopback();
  ASSERT_TRUE(closed.has_value());
  const std::string dead = std::to_string((*closed)->port()) + " secret";
  closed->reset();
  FakePlatform platform;
  KeptSink out;
  for (const std::string& line : {dead, std::string()}) {
    SCOPED_TRACE(line);
    Result<DoorRelay> got = run_door(platform, line, std::make_shared<FedSource>(""), out);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "The Sorvel that started this is gone.");
  }
  EXPECT_EQ(out.text(), "");
}

TEST(McpConfig, PrintsTheBlockWithTheProgramsPath) {
  auto got = print_mcp_config(path_from_utf8("C:\\Program Files\\Sorvel\\sorvel.exe"));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got,
            "{\n"
            "  \"mcpServers\": {\n"
            "    \"sorvel\": {\n"
            "      \"args\": [\n"
            "        \"mcp\"\n"
            "      ],\n"
            "      \"command\": \"C:\\\\Program Files\\\\Sorvel\\\\sorvel.exe\"\n"
            "    }\n"
            "  }\n"
            "}");
  auto none = print_mcp_config(std::nullopt);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "I cannot find my own program file.");
}

}  // namespace
}  // namespace sorvel
