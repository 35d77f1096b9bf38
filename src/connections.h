#pragma once
// What Sorvel's local servers (the door, the page server) and its relays
// share about their connections: worker threads that are always joined,
// never detached, and a bounded room of connections that still owe their
// first bytes.
//
// Why never detached: under Wine, the toolchain's thread library loses a few
// of many detached threads at their start (they never run, or crash reading a
// thread state that is already gone), while threads that stay joinable until
// they are joined always run.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "result.h"
#include "system/sockets.h"

namespace sorvel {

// Worker threads for connections, one connection each at a time. A worker
// that finished its connection takes the next; a connection that finds none
// free gets a new one, so there is no limit on how many are served at once.
// A thread start costs milliseconds under Wine, which a server answering a
// poll every second would pay each time. A worker left idle for `idle_limit`
// ends, and is joined at the next start, so a burst leaves no threads behind.
class ConnectionThreads {
 public:
  explicit ConnectionThreads(std::chrono::milliseconds idle_limit = std::chrono::seconds(30))
      : idle_limit_(idle_limit) {}
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;
  ~ConnectionThreads() { stop(); }

  // Runs `work` on a worker. `stream` is what stop() closes to end the work
  // early. When the system gives no thread, the failure is its description
  // of why, and `work` is dropped without running.
  Done start(std::shared_ptr<TcpStream> stream, std::function<void()> work);
  // Closes every connection still open, lets the workers run what is left
  // and joins them.
  void stop();
  // Worker threads not joined yet, busy, idle or ended.
  std::size_t held();
  // Workers waiting for work.
  std::size_t idle();

 private:
  struct Job {
    std::weak_ptr<TcpStream> stream;
    std::function<void()> work;
  };
  struct Worker {
    std::thread thread;
    std::weak_ptr<TcpStream> serving;
    bool ended = false;
  };
  void work_loop(Worker& self);

  const std::chrono::milliseconds idle_limit_;
  std::mutex lock_;
  std::condition_variable more_;
  std::deque<Job> jobs_;
  std::size_t waiting_ = 0;  // workers blocked until a job comes
  bool stopping_ = false;
  std::list<Worker> workers_;
};

// The threads that a short-lived mode may leave running when its process
// ends: a read of standard input cannot be ended from another thread, so a
// relay's reader of it is never waited for. The holder is never destroyed;
// the end of the process ends those threads.
ConnectionThreads& threads_left_to_the_process();

// Connections that still owe their first bytes, oldest first. One more than
// the limit closes the one that waited longest, so clients that send nothing,
// or trickle bytes, can never keep the others out.
class WaitingConnections {
 public:
  // One connection's place in the room. Leaving it (or dropping the ticket)
  // frees the place.
  class Ticket {
   public:
    ~Ticket();
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    // False when the connection was closed to make room for a newer one.
    bool leave();

   private:
    friend class WaitingConnections;
    struct Room;
    Ticket(std::shared_ptr<Room> room, std::shared_ptr<TcpStream> stream)
        : room_(std::move(room)), stream_(std::move(stream)) {}
    std::shared_ptr<Room> room_;
    std::shared_ptr<TcpStream> stream_;
    bool left_ = false;
    bool dropped_ = false;
  };

  explicit WaitingConnections(std::size_t limit);
  // Takes `stream` in, closing the connection that waited longest when the
  // room is full.
  std::shared_ptr<Ticket> enter(std::shared_ptr<TcpStream> stream);
  std::size_t waiting();

 private:
  std::shared_ptr<Ticket::Room> room_;
};

// What to do with one accepted connection: the work for its thread, made on
// the accepting thread before that thread starts.
using TakeConnection = std::function<std::function<void()>(const std::shared_ptr<TcpStream>&)>;

// Accepts until `listener` is closed and runs each connection's work on a
// thread of `threads`; a connection that gets no thread is closed. Then every
// connection still open is closed and its thread joined.
void serve_connections(TcpListener& listener, ConnectionThreads& threads, const TakeConnection& take);

}  // namespace sorvel
