#include "support/scripted_addon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace sorvel::testing {

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

bool wait_real(const std::function<bool()>& done) {
  for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
    if (done()) return true;
    std::this_thread::sleep_for(200us);
  }
  return done();
}

}  // namespace

ScriptedAddon::ScriptedAddon(AddonLink& link) : link_(link) {
  auto made = listen_loopback();
  EXPECT_TRUE(made.has_value());
  if (made) listener_ = std::move(*made);
}

ScriptedAddon::~ScriptedAddon() {
  drop();
  for (auto& t : threads_) t.join();
}

void ScriptedAddon::connect() {
  drop();
  ASSERT_TRUE(wait_real([&] { return !link_.addon_connected(); }));
  auto client = connect_loopback(listener_->port(), 5s);
  ASSERT_TRUE(client.has_value());
  std::shared_ptr<TcpStream> app = listener_->accept();
  ASSERT_TRUE(app);
  std::shared_ptr<TcpStream> addon = std::move(*client);
  {
    std::lock_guard g(lock_);
    stream_ = addon;
  }
  threads_.emplace_back([this, app] {
    addon_line(link_, app);
    app->close();
  });
  threads_.emplace_back([this, addon] { serve(addon); });
  ASSERT_TRUE(wait_real([&] { return link_.addon_connected(); }));
}

void ScriptedAddon::drop() {
  std::shared_ptr<TcpStream> stream;
  {
    std::lock_guard g(lock_);
    stream.swap(stream_);
  }
  if (stream) stream->close();
}

void ScriptedAddon::answer(const std::string& word, Answer answer) {
  std::lock_guard g(lock_);
  table_[word] = {std::move(answer)};
}

void ScriptedAddon::answers(const std::string& word, std::vector<Answer> in_turn) {
  std::lock_guard g(lock_);
  table_[word] = std::move(in_turn);
}

void ScriptedAddon::news(const std::string& word, std::uint64_t work) {
  std::shared_ptr<TcpStream> stream;
  {
    std::lock_guard g(lock_);
    stream = stream_;
  }
  ASSERT_TRUE(stream);
  ASSERT_TRUE(stream->write_all(json{{"news", word}, {"work", work}}.dump() + "\n"));
}

std::vector<std::string> ScriptedAddon::lines() const {
  std::lock_guard g(lock_);
  return lines_;
}

std::vector<std::string> ScriptedAddon::words() const {
  std::vector<std::string> out;
  for (const std::string& line : lines()) out.push_back(json::parse(line).value("do", ""));
  return out;
}

void ScriptedAddon::clear() {
  std::lock_guard g(lock_);
  lines_.clear();
}

bool ScriptedAddon::wait_for_lines(std::size_t count) const {
  return wait_real([&] { return lines().size() >= count; });
}

void ScriptedAddon::settle() const {
  const std::optional<std::uint64_t> awaited = link_.awaited();
  if (!awaited) return;
  {
    std::unique_lock g(lock_);
    // A dropped line never deals with it; the app's side sees the loss.
    changed_.wait_for(g, 10s, [&] { return handled_ >= *awaited || !stream_; });
    if (answered_ < *awaited) return;
  }
  // An answer still has to cross the line to the app's reader.
  wait_real([&] { return link_.awaited() != awaited; });
}

void ScriptedAddon::serve(std::shared_ptr<TcpStream> stream) {
  while (std::optional<std::string> line = stream->read_line(64u << 20)) {
    json request = json::parse(*line, nullptr, false);
    Answer reply;
    {
      std::lock_guard g(lock_);
      lines_.push_back(*line);
      if (request.is_object() && request.contains("number")) {
        auto it = table_.find(request.value("do", ""));
        if (it != table_.end() && !it->second.empty()) {
          reply = it->second.front();
          if (it->second.size() > 1) it->second.erase(it->second.begin());
        }
      }
    }
    // A scripted answer may carry a wrong number of its own on purpose.
    if (reply && !reply->contains("number")) (*reply)["number"] = request["number"];
    if (reply && !stream->write_all(reply->dump() + "\n")) break;
    {
      std::lock_guard g(lock_);
      if (request.is_object() && request.contains("number") && request["number"].is_number_unsigned()) {
        const auto number = request["number"].get<std::uint64_t>();
        handled_ = std::max(handled_, number);
        if (reply && (*reply)["number"] == number) answered_ = std::max(answered_, number);
      }
    }
    changed_.notify_all();
  }
  std::lock_guard g(lock_);
  if (stream_ == stream) stream_.reset();
  changed_.notify_all();
}

}  // namespace sorvel::testing
