#include "later/page_server.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "app_run/records.h"

namespace sorvel {

namespace {

constexpr int max_connections = 16;

void answer_one(std::unique_ptr<TcpStream> stream, std::shared_ptr<std::atomic<int>> open) {
  // The request line and headers; the body of a request is not read. A
  // client that sends nothing is let go after ten seconds.
  stream->set_read_limit(std::chrono::seconds(10));
  while (auto line = stream->read_line(8192)) {
    if (line->empty()) break;
  }
  const std::string body = "Sorvel's window page is not built yet.";
  stream->write_all(
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body);
  stream->close();
  --*open;
}

}  // namespace

void serve_page_http(std::unique_ptr<TcpListener> listener, std::shared_ptr<PageServer>) {
  auto open = std::make_shared<std::atomic<int>>(0);
  while (auto stream = listener->accept()) {
    if (open->load() >= max_connections) continue;  // dropping it closes the connection
    ++*open;
    std::thread(answer_one, std::move(stream), open).detach();
  }
}

}  // namespace sorvel
