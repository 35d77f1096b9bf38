#pragma once
// Stands in for the Chrome add-on's files and its line until they are built:
// installing the add-on says it is not built yet, the link never reports the
// add-on connected, and an add-on that reaches the door is let go at once.
// The issues that build the add-on's files and its line replace this file.
#include <memory>
#include <mutex>

#include "result.h"
#include "system/platform.h"
#include "system/sockets.h"

namespace sorvel {

class ControlState;

class AddonLink {
 public:
  explicit AddonLink(std::shared_ptr<ControlState> control) : control_(std::move(control)) {}
  bool addon_connected() const {
    std::lock_guard g(lock_);
    return connected_;
  }

 private:
  std::shared_ptr<ControlState> control_;
  mutable std::mutex lock_;
  bool connected_ = false;
};

// The add-on's files are not written yet; the sentence says so.
Done install_chrome_add_on(const Platform& platform);

// The add-on's line over a door connection; returns at once, as no add-on
// requests are served yet.
void addon_line(AddonLink& link, TcpStream& stream);

}  // namespace sorvel
