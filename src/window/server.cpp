#include "window/server.h"

#include <array>
#include <mutex>

#include "app_run/records.h"
#include "connections.h"
#include "text.h"
#include "unicode.h"
#include "window/commands.h"
#include "window/page.h"
#include "window/pictures.h"
#include "window/setup_view.h"
#include "window/state.h"
#include "window/views.h"

namespace sorvel {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What the connections share about who is being answered.
struct Gate {
  explicit Gate(PageLimits limits) : limits(limits) {}
  const PageLimits limits;
  std::mutex lock;
  std::size_t serving = 0;
};

PageInput read_request(TcpStream& stream, milliseconds time) {
  PageInput input;
  const auto deadline = Clock::now() + time;
  std::array<char, page_read_step> buffer;
  while (input.state() == PageInput::State::More) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left <= milliseconds(0)) break;
    stream.set_read_limit(left);
    const std::size_t got = stream.read_some_into(buffer);
    if (got == 0) break;
    input.add(std::string_view(buffer.data(), got));
  }
  return input;
}

void one_connection(const std::shared_ptr<Gate>& gate, const std::shared_ptr<TcpStream>& connection,
                    WaitingConnections::Ticket& reading, const PageAnswer& answer) {
  TcpStream& stream = *connection;
  const PageInput input = read_request(stream, gate->limits.request_time);
  // One closed to make room for a newer reader leaves without a reply.
  if (!reading.leave()) return stream.close();
  {
    std::lock_guard g(gate->lock);
    if (gate->serving >= gate->limits.served) return stream.close();
    ++gate->serving;
  }
  PageReply reply = plain_reply(413, "Too big.");
  if (input.state() != PageInput::State::TooBig) {
    const auto request = parse_page_request(input.bytes());
    reply = request ? answer(*request) : plain_reply(400, "Broken request.");
  }
  stream.set_write_limit(gate->limits.request_time);
  (void)stream.write_all(page_reply_bytes(reply));
  stream.close();
  std::lock_guard g(gate->lock);
  --gate->serving;
}

}  // namespace

PageReply answer_page_request(PageServer& server, const PageRequest& request) {
  auto chosen = choose_page_route(request, server.port, server.secret, server.page_key);
  if (auto* refused = std::get_if<PageReply>(&chosen)) return std::move(*refused);
  return answer_page_route(server, std::get<PageChoice>(chosen), request);
}

PageReply answer_page_route(PageServer& server, const PageChoice& choice, const PageRequest& request) {
  switch (choice.route) {
    case PageRoute::Page:
      return serve_page(server, "full");
    case PageRoute::Quick:
      return serve_page(server, "quick");
    case PageRoute::State:
      return page_state_json(server, choice.word);
    case PageRoute::Setup:
      return page_settings_json(server);
    case PageRoute::Skills:
      return page_skills_json(server);
    case PageRoute::History:
      return page_history_json(server);
    case PageRoute::Routines:
      return page_routines_json(server);
    case PageRoute::Memory:
      return page_memory_json(server);
    case PageRoute::Screen:
      return screen_picture_reply(server);
    case PageRoute::Face:
      return character_picture_reply(choice.word);
    case PageRoute::Command:
      return handle_page_command(server, choice.word, trim(request.body));
  }
  return plain_reply(404, "Not here.");
}

void serve_page_connections(std::unique_ptr<TcpListener> listener, const PageAnswer& answer,
                            PageLimits limits) {
  auto gate = std::make_shared<Gate>(limits);
  WaitingConnections reading(limits.readers);
  ConnectionThreads threads;
  serve_connections(*listener, threads, [&](const std::shared_ptr<TcpStream>& stream) {
    return [gate, stream, &answer, ticket = reading.enter(stream)] {
      one_connection(gate, stream, *ticket, answer);
    };
  });
}

void serve_page_http(std::unique_ptr<TcpListener> listener, std::shared_ptr<PageServer> server,
                     PageLimits limits) {
  serve_page_connections(
      std::move(listener),
      [&server](const PageRequest& request) { return answer_page_request(*server, request); }, limits);
}

}  // namespace sorvel
