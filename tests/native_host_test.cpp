#include "native_host.h"

#include <gtest/gtest.h>

#include <thread>

#include "door.h"
#include "door_client.h"
#include "support/byte_streams.h"
#include "support/fake_platform.h"
#include "support/temp_folder.h"
#include "system/files.h"
#include "web/addon_key.h"

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using testing::FakePlatform;
using testing::FedSource;
using testing::KeptSink;

std::string frame(std::string_view message) {
  const auto n = static_cast<std::uint32_t>(message.size());
  std::string out{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8 & 0xFF),
                  static_cast<char>(n >> 16 & 0xFF), static_cast<char>(n >> 24)};
  return out + std::string(message);
}

// A running app's door as far as the host sees it: add-on-door.txt in the
// data folder and a listener that takes the add-on's token.
struct HostRig {
  HostRig() {
    auto made = listen_loopback();
    EXPECT_TRUE(made.has_value());
    listener = std::move(*made);
    platform.roaming_dir = data.path();
    EXPECT_TRUE(write_file_flushed(data.path() / "add-on-door.txt",
                                   std::to_string(listener->port()) + " " + std::string(32, 'a') + "\n"));
  }

  // Runs the host with `from_chrome` on its input while `door` plays the
  // app's side of the accepted connection; gives what reached Chrome.
  std::string run(std::shared_ptr<FedSource> from_chrome, const std::function<void(TcpStream&)>& door) {
    std::thread app([&] {
      std::shared_ptr<TcpStream> s = listener->accept();
      if (!s) return;
      if (read_door_reply(*s) == std::string(32, 'a') && s->write_all("ok\n")) door(*s);
      s->close();
    });
    KeptSink out;
    Done ended =
        run_native_host({std::string(addon_origin), "--parent-window=0"}, platform, from_chrome, out);
    EXPECT_TRUE(ended.has_value());
    app.join();
    return out.text();
  }

  testing::TempFolder data;
  FakePlatform platform;
  std::unique_ptr<TcpListener> listener;
};

TEST(NativeHost, TurnsChromesMessagesIntoLines) {
  HostRig rig;
  auto from_chrome =
      std::make_shared<FedSource>(frame("{\"hello\":\"0.9\"}") + frame("") + frame("{\"a\":1,\r\n\"b\":2}") +
                                  // 3 x 2^24: one byte over the limit
                                  std::string("\x00\x00\x00\x03", 4) + frame("{\"late\":1}"));
  std::string lines;
  rig.run(from_chrome, [&](TcpStream& s) {
    for (std::string chunk; !(chunk = s.read_some(4096)).empty();) lines += chunk;
  });
  EXPECT_EQ(lines, "{\"hello\":\"0.9\"}\n\n{\"a\":1,\"b\":2}\n");
}

TEST(NativeHost, TurnsTheDoorsLinesIntoChromesMessages) {
  HostRig rig;
  auto from_chrome = std::make_shared<FedSource>();
  const std::string longest(host_max_to_chrome, 'x');
  std::string got = rig.run(from_chrome, [&](TcpStream& s) {
    (void)s.write_all("{\"do\":\"renew\"}\r\n \t\n" + longest + "\n" + longest + "y\n{\"after\":true}\n");
  });
  from_chrome->end();
  EXPECT_EQ(got, frame("{\"do\":\"renew\"}") + frame("") + frame(longest));
}

TEST(NativeHost, ALastLineWithoutItsLineFeedStillGoesOut) {
  HostRig rig;
  auto from_chrome = std::make_shared<FedSource>();
  std::string got =
      rig.run(from_chrome, [&](TcpStream& s) { (void)s.write_all("{\"do\":\"end\",\"work\":1}"); });
  from_chrome->end();
  EXPECT_EQ(got, frame("{\"do\":\"end\",\"work\":1}"));
}

TEST(NativeHost, LetsOnlyItsOwnAddonInAndEndsQuietlyWithoutAnApp) {
  FakePlatform platform;
  testing::TempFolder data;
  KeptSink out;
  auto in = std::make_shared<FedSource>("");
  const std::string other = "chrome-extension://" + std::string(32, 'b') + "/";
  for (const std::string& origin :
       {other, std::string(addon_origin.substr(0, 51)), std::string(addon_origin) + "x"}) {
    SCOPED_TRACE(origin);
    Done refused = run_native_host({origin}, platform, in, out);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Only Sorvel's own add-on may use this.");
  }
  // No data folder, no add-on-door.txt, nobody at its port.
  EXPECT_TRUE(run_native_host({std::string(addon_origin)}, platform, in, out).has_value());
  platform.roaming_dir = data.path();
  EXPECT_TRUE(run_native_host({std::string(addon_origin)}, platform, in, out).has_value());
  ASSERT_TRUE(write_file_flushed(data.path() / "add-on-door.txt", "1 " + std::string(32, 'a')));
  EXPECT_TRUE(run_native_host({std::string(addon_origin)}, platform, in, out).has_value());
  EXPECT_EQ(out.text(), "");
}

TEST(NativeHost, AStaleAddOnDoorFileWithAnotherProgramOnItsPortGetsNothing) {
  HostRig rig;
  // The file names a Sorvel that is gone; another program holds its port.
  ASSERT_TRUE(write_file_flushed(
      rig.data.path() / "add-on-door.txt",
      door_file_text(std::to_string(rig.listener->port()) + " " + std::string(32, 'a'), 4242)));
  rig.platform.listener_process = ListenerProcess{4242, false};
  std::unique_ptr<TcpStream> reached;
  std::thread foreign([&] { reached = rig.listener->accept(); });
  KeptSink out;
  EXPECT_TRUE(
      run_native_host({std::string(addon_origin)}, rig.platform, std::make_shared<FedSource>(""), out));
  rig.listener->close();
  foreign.join();
  EXPECT_EQ(reached, nullptr);
  EXPECT_EQ(out.text(), "");
}

}  // namespace
}  // namespace sorvel
