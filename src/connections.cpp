#include "connections.h"

#include <system_error>

namespace sorvel {

void ConnectionThreads::work_loop(Worker& self) {
  std::unique_lock g(lock_);
  for (;;) {
    ++waiting_;
    const bool given = more_.wait_for(g, idle_limit_, [&] { return !jobs_.empty() || stopping_; });
    --waiting_;
    if (!given || jobs_.empty()) break;  // idle too long, or stopped with nothing left
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    self.serving = job.stream;
    g.unlock();
    job.work();
    // What the work holds goes before the worker takes the next.
    job = Job{};
    g.lock();
    self.serving.reset();
  }
  self.ended = true;
}

Done ConnectionThreads::start(std::shared_ptr<TcpStream> stream, std::function<void()> work) {
  std::list<Worker> ended;
  std::unique_lock g(lock_);
  for (auto it = workers_.begin(); it != workers_.end();) {
    auto next = std::next(it);
    if (it->ended) ended.splice(ended.end(), workers_, it);
    it = next;
  }
  jobs_.push_back(Job{stream, std::move(work)});
  Done started = done();
  Job dropped;
  if (jobs_.size() <= waiting_) {
    more_.notify_one();
  } else {
    Worker& worker = workers_.emplace_back();
    try {
      worker.thread = std::thread([this, &worker] { work_loop(worker); });
    } catch (const std::system_error& e) {
      workers_.pop_back();
      dropped = std::move(jobs_.back());
      jobs_.pop_back();
      started = fail(e.code().message());
    }
  }
  g.unlock();
  for (Worker& w : ended) w.thread.join();
  return started;
}

void ConnectionThreads::stop() {
  std::list<Worker> all;
  {
    std::lock_guard g(lock_);
    stopping_ = true;
    for (Worker& w : workers_)
      if (auto s = w.serving.lock()) s->close();
    for (Job& job : jobs_)
      if (auto s = job.stream.lock()) s->close();
    all.swap(workers_);
  }
  more_.notify_all();
  // The workers take what is left, whose connections are closed now, and
  // end once nothing is.
  for (Worker& w : all) w.thread.join();
  std::lock_guard g(lock_);
  stopping_ = false;
}

std::size_t ConnectionThreads::idle() {
  std::lock_guard g(lock_);
  return waiting_;
}

std::size_t ConnectionThreads::held() {
  std::lock_guard g(lock_);
  return workers_.size();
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
