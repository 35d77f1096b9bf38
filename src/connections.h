#pragma once
// What Sorvel's local servers (the door, the page server) and its relays
// share about their connections: a thread for each connection that is always
// joined, never detached, and a bounded room of connections that still owe
// their first bytes.
//
// Why never detached: under Wine, the toolchain's thread library loses a few
// of many detached threads at their start (they never run, or crash reading a
// thread state that is already gone), while threads that stay joinable until
// they are joined always run.
#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "result.h"
#include "system/sockets.h"

namespace sorvel {

// Threads of connections. Those that finished are joined whenever another
// starts, so a server that runs for days holds only the threads of the
// connections still open.
class ConnectionThreads {
 public:
  ConnectionThreads() = default;
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;
  ~ConnectionThreads() { stop(); }

  // Runs `work` on a thread of its own. `stream` is what stop() closes to end
  // the work early. When the system gives no thread, the failure is its
  // description of why, and `work` is dropped without running.
  Done start(std::shared_ptr<TcpStream> stream, std::function<void()> work);
  // Closes every connection still open and joins every thread.
  void stop();
  // Threads started and not joined yet, finished or not.
  std::size_t held();

 private:
  struct Member {
    std::thread thread;
    std::weak_ptr<TcpStream> stream;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::list<Member> take_finished();

  std::mutex lock_;
  std::list<Member> members_;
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
