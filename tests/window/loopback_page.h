#pragma once
// The page server on a real loopback port, stopped with the test.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/scripted_listener.h"
#include "window/page_rig.h"
#include "window/server.h"

namespace sorvel::testing {

struct LoopbackPage {
  // `given` is the server's listener unless a test gives one.
  explicit LoopbackPage(PageLimits limits = {}, std::unique_ptr<TcpListener> given = nullptr) {
    if (!given) {
      auto made = listen_loopback();
      EXPECT_TRUE(made.has_value());
      given = std::move(*made);
    }
    listener = std::move(given);
    page.server->port = listener->port();
    thread = std::thread(serve_page_http, std::make_unique<SharedListener>(listener), page.server, limits);
  }
  ~LoopbackPage() {
    listener->close();
    thread.join();
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(page.server->port); }
  std::string get(const std::string& path) const {
    return "GET " + path + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  }
  std::unique_ptr<TcpStream> connect() const {
    auto s = connect_loopback(page.server->port, std::chrono::seconds(5));
    EXPECT_TRUE(s.has_value());
    if (!s) return nullptr;
    (*s)->set_read_limit(std::chrono::seconds(20));
    return std::move(*s);
  }
  static std::string read_to_end(TcpStream& s) {
    std::string all;
    for (std::string chunk; !(chunk = s.read_some(4096)).empty();) all += chunk;
    return all;
  }
  std::string exchange(const std::string& bytes) const {
    auto s = connect();
    if (!s) return "<no connection>";
    EXPECT_TRUE(s->write_all(bytes));
    return read_to_end(*s);
  }

  PageRig page;
  std::shared_ptr<TcpListener> listener;
  std::thread thread;
};

}  // namespace sorvel::testing
