#pragma once
// A many-senders, one-receiver channel between threads. The receiver sees the
// channel closed once every Sender is gone; senders see it closed once the
// Receiver is gone. A capacity of 0 means unbounded; a bounded channel refuses
// (try_send) or drops nothing silently: send() waits for room.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace sorvel {

namespace detail {
template <class T>
struct ChannelCore {
  std::mutex lock;
  std::condition_variable readable;
  std::condition_variable writable;
  std::deque<T> items;
  std::size_t capacity = 0;
  std::size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

enum class TryRecv { Item, Empty, Closed };

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {
    if (core_) {
      std::lock_guard g(core_->lock);
      ++core_->senders;
    }
  }
  Sender(const Sender& other) : Sender(other.core_) {}
  Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~Sender() { reset(); }

  // Gives up this end; the receiver sees the channel closed after the last one.
  void reset() {
    if (!core_) return;
    {
      std::lock_guard g(core_->lock);
      --core_->senders;
    }
    core_->readable.notify_all();
    core_.reset();
  }

  explicit operator bool() const { return core_ != nullptr; }

  // Blocks while a bounded channel is full. False when the receiver is gone.
  bool send(T item) {
    if (!core_) return false;
    std::unique_lock g(core_->lock);
    core_->writable.wait(g, [&] {
      return !core_->receiver_alive || core_->capacity == 0 || core_->items.size() < core_->capacity;
    });
    if (!core_->receiver_alive) return false;
    core_->items.push_back(std::move(item));
    g.unlock();
    core_->readable.notify_one();
    return true;
  }

  // Hands over all of `items` in their order, with one wake-up for the lot
  // when the channel is unbounded; `items` is left empty. Blocks while a
  // bounded channel is full. False when the receiver is gone.
  bool send_all(std::vector<T>& items) {
    if (!core_) return false;
    bool delivered = true;
    if (core_->capacity != 0) {
      for (T& item : items) {
        if (!send(std::move(item))) {
          delivered = false;
          break;
        }
      }
    } else if (!items.empty()) {
      std::unique_lock g(core_->lock);
      if (core_->receiver_alive) {
        for (T& item : items) core_->items.push_back(std::move(item));
      } else {
        delivered = false;
      }
      g.unlock();
      if (delivered) core_->readable.notify_one();
    }
    items.clear();
    return delivered;
  }

  // Never blocks. False when the channel is full or the receiver is gone.
  bool try_send(T item) {
    if (!core_) return false;
    std::unique_lock g(core_->lock);
    if (!core_->receiver_alive) return false;
    if (core_->capacity != 0 && core_->items.size() >= core_->capacity) return false;
    core_->items.push_back(std::move(item));
    g.unlock();
    core_->readable.notify_one();
    return true;
  }

  bool receiver_alive() const {
    if (!core_) return false;
    std::lock_guard g(core_->lock);
    return core_->receiver_alive;
  }

 private:
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  explicit operator bool() const { return core_ != nullptr; }

  // Waits for an item; none once the channel is empty and every sender is gone.
  std::optional<T> recv() {
    if (!core_) return std::nullopt;
    std::unique_lock g(core_->lock);
    core_->readable.wait(g, [&] { return !core_->items.empty() || core_->senders == 0; });
    return take(g);
  }

  // Waits at most `limit`; none on time-out or on a closed, empty channel.
  template <class Rep, class Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> limit) {
    if (!core_) return std::nullopt;
    std::unique_lock g(core_->lock);
    core_->readable.wait_for(g, limit, [&] { return !core_->items.empty() || core_->senders == 0; });
    return take(g);
  }

  TryRecv try_recv(T& out) {
    if (!core_) return TryRecv::Closed;
    std::unique_lock g(core_->lock);
    if (core_->items.empty()) return core_->senders == 0 ? TryRecv::Closed : TryRecv::Empty;
    out = std::move(core_->items.front());
    core_->items.pop_front();
    g.unlock();
    core_->writable.notify_one();
    return TryRecv::Item;
  }

  bool closed() const {
    if (!core_) return true;
    std::lock_guard g(core_->lock);
    return core_->items.empty() && core_->senders == 0;
  }

  void close() {
    if (!core_) return;
    {
      std::lock_guard g(core_->lock);
      core_->receiver_alive = false;
      core_->items.clear();
    }
    core_->writable.notify_all();
    core_.reset();
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>& g) {
    if (core_->items.empty()) return std::nullopt;
    T item = std::move(core_->items.front());
    core_->items.pop_front();
    g.unlock();
    core_->writable.notify_one();
    return item;
  }

  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity = 0) {
  auto core = std::make_shared<detail::ChannelCore<T>>();
  core->capacity = capacity;
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace sorvel
