#include "window/server.h"

#include <array>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include "app_run/records.h"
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

struct Reading {
  std::shared_ptr<TcpStream> stream;
  bool dropped = false;  // closed to make room; it leaves without a reply
};

// What the accept loop and the connections share about who is being read and
// who is being answered.
struct Gate {
  explicit Gate(PageLimits limits) : limits(limits) {}
  const PageLimits limits;
  std::mutex lock;
  std::list<std::shared_ptr<Reading>> reading;  // oldest first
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

void one_connection(std::shared_ptr<Gate> gate, std::shared_ptr<Reading> reading,
                    std::shared_ptr<PageServer> server) {
  TcpStream& stream = *reading->stream;
  const PageInput input = read_request(stream, gate->limits.request_time);
  {
    std::lock_guard g(gate->lock);
    gate->reading.remove(reading);
    if (reading->dropped || gate->serving >= gate->limits.served) {
      stream.close();
      return;
    }
    ++gate->serving;
  }
  PageReply reply = plain_reply(413, "Too big.");
  if (input.state() != PageInput::State::TooBig) {
    const auto request = parse_page_request(input.bytes());
    reply = request ? answer_page_request(*server, *request) : plain_reply(400, "Broken request.");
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

void serve_page_http(std::unique_ptr<TcpListener> listener, std::shared_ptr<PageServer> server,
                     PageLimits limits) {
  auto gate = std::make_shared<Gate>(limits);
  while (std::unique_ptr<TcpStream> accepted = listener->accept()) {
    auto reading = std::make_shared<Reading>(Reading{std::shared_ptr<TcpStream>(std::move(accepted))});
    {
      std::lock_guard g(gate->lock);
      if (gate->reading.size() >= limits.readers) {
        std::shared_ptr<Reading> oldest = gate->reading.front();
        gate->reading.pop_front();
        oldest->dropped = true;
        oldest->stream->close();
      }
      gate->reading.push_back(reading);
    }
    try {
      std::thread(one_connection, gate, reading, server).detach();
    } catch (const std::system_error&) {
      std::lock_guard g(gate->lock);
      gate->reading.remove(reading);
      reading->stream->close();
    }
  }
}

}  // namespace sorvel
