#pragma once
// A door on a loopback port, served as the app run serves it, with its four
// kinds of token; stopped with the test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "app_run/records.h"
#include "door.h"
#include "live/control_fixture.h"
#include "support/scripted_listener.h"

namespace sorvel::testing {

inline const std::string door_token(32, 'd');
inline const std::string addon_token(32, 'a');
inline const std::string brain_token(32, 'b');
inline const std::string job_token(32, 'j');

struct DoorRig {
  // `listener` is the door's own unless a test gives one.
  explicit DoorRig(std::unique_ptr<TcpListener> given = nullptr) {
    state = std::make_shared<DoorState>(std::shared_ptr<ControlState>(rig, &rig->control), rig->link);
    if (!given) {
      auto made = listen_loopback();
      EXPECT_TRUE(made.has_value());
      given = std::move(*made);
    }
    listener = std::move(given);
    port = listener->port();
    thread =
        std::thread(serve_door, door_token, addon_token, std::make_unique<SharedListener>(listener), state);
  }
  ~DoorRig() { stop(); }
  // Closes the listener and waits for the door to end.
  void stop() {
    listener->close();
    if (thread.joinable()) thread.join();
  }

  std::shared_ptr<TcpStream> connect() {
    auto s = connect_loopback(port, std::chrono::seconds(2));
    EXPECT_TRUE(s.has_value());
    if (!s) return nullptr;
    (*s)->set_read_limit(std::chrono::seconds(10));
    return std::move(*s);
  }
  // What the door sends for `line` until it closes (or ten seconds pass).
  std::string answer_to(std::string_view line) {
    auto s = connect();
    if (!s) return "<no connection>";
    (void)s->write_all(line);
    s->finish_writing();
    return read_to_end(*s);
  }
  static std::string read_to_end(TcpStream& s) {
    std::string all;
    for (std::string chunk; !(chunk = s.read_some(4096)).empty();) all += chunk;
    return all;
  }

  std::shared_ptr<ControlRig> rig = std::make_shared<ControlRig>();
  std::shared_ptr<DoorState> state;
  std::shared_ptr<TcpListener> listener;
  std::uint16_t port = 0;
  std::thread thread;
};

}  // namespace sorvel::testing
