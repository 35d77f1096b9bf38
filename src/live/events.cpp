#include "live/events.h"

#include <fmt/format.h>

namespace sorvel {

namespace {

std::string instant_text(Instant at) {
  const auto ns = at.count();
  const auto whole = ns / 1'000'000'000;
  const auto part = ns % 1'000'000'000;
  if (ns < 0) return fmt::format("-{}.{:09}s", -whole, -part);
  return fmt::format("{}.{:09}s", whole, part);
}

const char* browser_event_text(BrowserEvent e) {
  switch (e) {
    case BrowserEvent::Front:
      return "Front";
    case BrowserEvent::Closed:
      return "Closed";
    case BrowserEvent::Cancelled:
      return "Cancelled";
    case BrowserEvent::Lost:
      return "Lost";
  }
  return "?";
}

const char* resume_source_text(ResumeSource s) {
  switch (s) {
    case ResumeSource::User:
      return "User";
    case ResumeSource::Model:
      return "Model";
    case ResumeSource::Tool:
      return "Tool";
  }
  return "?";
}

std::string click_press_text(const ClickPress& p) {
  switch (p.kind) {
    case ClickPress::Kind::Confirm:
      return fmt::format("Confirm({})", p.question);
    case ClickPress::Kind::Cancel:
      return fmt::format("Cancel({})", p.question);
    case ClickPress::Kind::Stop:
      return "Stop";
  }
  return "?";
}

}  // namespace

std::string hand_source_text(HandSource source) {
  switch (source) {
    case HandSource::User:
      return "User";
    case HandSource::Sorvel:
      return "Sorvel";
    case HandSource::Program:
      return "Program";
  }
  return "?";
}

std::string input_event_text(const InputEvent& event) {
  using K = InputEvent::Kind;
  switch (event.kind) {
    case K::EscDown:
      return "EscDown";
    case K::EscUp:
      return "EscUp";
    case K::Key:
      return "Key";
    case K::Tab:
      return "Tab";
    case K::Press:
      return fmt::format("Press {{ on_sorvel: {} }}", event.on_sorvel);
    case K::Scroll:
      return "Scroll";
    case K::Move:
      return fmt::format("Move {{ dx: {}, dy: {} }}", event.dx, event.dy);
  }
  return "?";
}

std::string control_event_text(const ControlEvent& event) {
  struct Text {
    std::string operator()(const ControlEvent::Browser& b) const {
      return fmt::format("Browser {{ turn: {}, event: {} }}", b.turn, browser_event_text(b.event));
    }
    std::string operator()(const ControlEvent::Hand& h) const {
      return fmt::format("Hand {{ from: {}, what: {}, at: {} }}", hand_source_text(h.from),
                         input_event_text(h.what), instant_text(h.at));
    }
    std::string operator()(const ControlEvent::Click& c) const {
      return fmt::format("Click {{ from: {}, press: {}, at: {} }}", hand_source_text(c.from),
                         click_press_text(c.press), instant_text(c.at));
    }
    std::string operator()(const ControlEvent::Lost&) const { return "Lost"; }
    std::string operator()(const ControlEvent::Resume& r) const {
      return fmt::format("Resume({})", resume_source_text(r.from));
    }
  };
  return std::visit(Text{}, event.value);
}

}  // namespace sorvel
