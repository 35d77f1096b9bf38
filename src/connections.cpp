#include "connections.h"

#include <system_error>

namespace sorvel {

std::list<ConnectionThreads::Member> ConnectionThreads::take_finished() {
  std::list<Member> finished;
  std::lock_guard g(lock_);
  for (auto it = members_.begin(); it != members_.end();) {
    auto next = std::next(it);
    if (it->finished->load()) finished.splice(finished.end(), members_, it);
    it = next;
  }
  return finished;
}

Done ConnectionThreads::start(std::shared_ptr<TcpStream> stream, std::function<void()> work) {
  for (Member& done : take_finished()) done.thread.join();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::thread thread;
  try {
    thread = std::thread([work = std::move(work), finished]() mutable {
      work();
      // What the work holds goes before the thread counts as finished.
      work = nullptr;
      finished->store(true);
    });
  } catch (const std::system_error& e) {
    return fail(e.code().message());
  }
  std::lock_guard g(lock_);
  members_.push_back(Member{std::move(thread), stream, std::move(finished)});
  return done();
}

void ConnectionThreads::stop() {
  std::list<Member> all;
  {
    std::lock_guard g(lock_);
    all.swap(members_);
  }
  for (Member& m : all)
    if (auto s = m.stream.lock()) s->close();
  for (Member& m : all) m.thread.join();
}

std::size_t ConnectionThreads::held() {
  std::lock_guard g(lock_);
  return members_.size();
}

ConnectionThreads& threads_left_to_the_process() {
  static ConnectionThreads* const held = new ConnectionThreads;
  return *held;
}

struct WaitingConnections::Ticket::Room {
  explicit Room(std::size_t limit) : limit(limit) {}
  const std::size_t limit;
  std::mutex lock;
  std::list<Ticket*> waiting;  // oldest first
};

WaitingConnections::Ticket::~Ticket() {
  (void)leave();
}

bool WaitingConnections::Ticket::leave() {
  std::lock_guard g(room_->lock);
  if (!left_) {
    left_ = true;
    if (!dropped_) room_->waiting.remove(this);
  }
  return !dropped_;
}

WaitingConnections::WaitingConnections(std::size_t limit) : room_(std::make_shared<Ticket::Room>(limit)) {}

std::shared_ptr<WaitingConnections::Ticket> WaitingConnections::enter(std::shared_ptr<TcpStream> stream) {
  std::shared_ptr<Ticket> ticket(new Ticket(room_, std::move(stream)));
  std::shared_ptr<TcpStream> oldest;
  {
    std::lock_guard g(room_->lock);
    if (room_->waiting.size() >= room_->limit && !room_->waiting.empty()) {
      Ticket* dropped = room_->waiting.front();
      room_->waiting.pop_front();
      dropped->dropped_ = true;
      oldest = dropped->stream_;
    }
    room_->waiting.push_back(ticket.get());
  }
  if (oldest) oldest->close();
  return ticket;
}

std::size_t WaitingConnections::waiting() {
  std::lock_guard g(room_->lock);
  return room_->waiting.size();
}

void serve_connections(TcpListener& listener, ConnectionThreads& threads, const TakeConnection& take) {
  while (std::unique_ptr<TcpStream> accepted = listener.accept()) {
    std::shared_ptr<TcpStream> stream = std::move(accepted);
    std::function<void()> work = take(stream);
    if (!work || !threads.start(stream, std::move(work))) stream->close();
  }
  threads.stop();
}

}  // namespace sorvel
