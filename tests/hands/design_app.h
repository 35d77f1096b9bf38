#pragma once
// A design app played over the fake platform, for the design tool's tests:
// the input Sorvel sends changes its canvas, its Design panel (the front
// window's controls) and the pixels every capture gives. It keeps only what
// the design tool relies on: a paste makes one selected layer, r, o and t
// with a drag or click draw one, shift+2 zooms to the selection, Escape
// leaves editing, ctrl+b makes a text bold, and the panel's fields take a
// click, ctrl+a, typing, Tab and Enter.
#include <charconv>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/fake_platform.h"
#include "unicode.h"

namespace sorvel::testing {

struct DesignLayer {
  std::string kind;  // page, svg, box, oval, text
  float x = 0, y = 0, width = 0, height = 0;
  std::string colour;
  float radius = 0;
  float font_size = 12;
  bool bold = false;
  std::string words;
  bool operator==(const DesignLayer&) const = default;
};

class DesignApp {
 public:
  // How the X and Y fields count for a layer on the page: inside the page
  // frame, or on the whole canvas.
  bool relative = true;
  bool x_field_named = true;
  bool color_field = true;
  // Screen pixels per page pixel once zoomed to the page.
  float zoom = 0.5f;
  // A band of another colour over the lower part of the window, as a panel
  // of the person's might cover the page: the screen rows from here down.
  std::optional<std::int32_t> covered_from;
  std::vector<DesignLayer> layers;
  std::optional<std::size_t> selected;
  std::vector<std::pair<PixelPoint, PixelPoint>> drags;

  static constexpr ScreenRect window{0, 0, 1000, 800};

  explicit DesignApp(std::shared_ptr<FakePlatform> fake) : fake_(std::move(fake)) {
    fake_->monitor_list = std::vector<MonitorInfo>{{"\\\\.\\DISPLAY1", window, 96}};
    fake_->front = WindowInfo{"300", "Figma", "Landing - Figma", window, false};
    fake_->input_rule = [this](const InputAction& a) {
      take(a);
      return done();
    };
    draw();
  }
  ~DesignApp() { fake_->input_rule = nullptr; }
  DesignApp(const DesignApp&) = delete;
  DesignApp& operator=(const DesignApp&) = delete;

  // Draws the screen and the panel again after a change made by the test.
  void draw() {
    ScreenCapture c;
    c.width = window.width;
    c.height = window.height;
    c.pixels.assign(static_cast<std::size_t>(c.width) * c.height * 4, 0);
    fill(c, ScreenRect{0, 0, c.width, c.height}, 0xE5E5E5);
    for (const DesignLayer& layer : layers) fill(c, on_screen(layer), colour_of(layer.colour));
    if (covered_from) fill(c, ScreenRect{0, *covered_from, c.width, c.height - *covered_from}, 0x202020);
    fake_->capture = std::move(c);
    fake_->window_controls = panel();
  }

  const DesignLayer* page() const {
    for (const DesignLayer& l : layers)
      if (l.kind == "page") return &l;
    return nullptr;
  }

 private:
  struct Field {
    std::string name;
    ScreenRect rect;
  };

  std::shared_ptr<FakePlatform> fake_;
  std::set<Key::Kind> held_;
  std::optional<char32_t> tool_;
  bool editing_text_ = false;
  PixelPoint cursor_{0, 0};
  PixelPoint down_{0, 0};
  std::optional<std::string> focused_;
  std::string typed_;
  float view_scale_ = 1;
  float view_x_ = 0, view_y_ = 0;  // the canvas point at the screen's top left
  std::vector<DesignLayer> drawn_layers_;
  std::optional<std::size_t> drawn_selected_;
  float drawn_scale_ = 1, drawn_x_ = 0, drawn_y_ = 0;

  static std::uint32_t colour_of(const std::string& hex) {
    return hex.empty() ? 0xD9D9D9u : static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
  }
  static void fill(ScreenCapture& c, const ScreenRect& r, std::uint32_t colour) {
    const std::int32_t left = std::max(r.x, 0), right = std::min(r.x + r.width, c.width);
    if (left >= right) return;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(right - left) * 4, 0);
    for (std::size_t i = 0; i < row.size(); i += 4) {
      row[i] = colour & 0xff;
      row[i + 1] = colour >> 8 & 0xff;
      row[i + 2] = colour >> 16 & 0xff;
    }
    for (std::int32_t y = std::max(r.y, 0); y < std::min(r.y + r.height, c.height); ++y)
      std::copy(row.begin(), row.end(),
                c.pixels.begin() + (static_cast<std::ptrdiff_t>(y) * c.width + left) * 4);
  }
  ScreenRect on_screen(const DesignLayer& l) const {
    const auto sx = [&](float v) {
      return static_cast<std::int32_t>(std::lround((v - view_x_) * view_scale_));
    };
    const auto sy = [&](float v) {
      return static_cast<std::int32_t>(std::lround((v - view_y_) * view_scale_));
    };
    return ScreenRect{sx(l.x), sy(l.y), sx(l.x + l.width) - sx(l.x), sy(l.y + l.height) - sy(l.y)};
  }
  float canvas_x(std::int32_t x) const { return view_x_ + static_cast<float>(x) / view_scale_; }
  float canvas_y(std::int32_t y) const { return view_y_ + static_cast<float>(y) / view_scale_; }

  std::vector<Field> fields() const {
    std::vector<Field> f;
    if (!selected) return f;
    f.push_back({"X-position", {820, 120, 60, 20}});
    f.push_back({"Y", {900, 120, 60, 20}});
    f.push_back({"Width", {820, 220, 60, 20}});
    f.push_back({"Height", {900, 220, 60, 20}});
    f.push_back({"Corner radius", {820, 260, 60, 20}});
    if (color_field) f.push_back({"Color", {820, 300, 60, 20}});
    const DesignLayer& l = layers[*selected];
    if (l.kind == "text")
      f.push_back({"Font size " + std::to_string(static_cast<int>(l.font_size)), {820, 340, 60, 20}});
    return f;
  }
  std::vector<UiElement> panel() const {
    std::vector<UiElement> out;
    if (!selected) return out;
    out.push_back({"text", "Position", {820, 90, 60, 20}, {}, {}});
    out.push_back({"text", "Rotation", {820, 150, 60, 20}, {}, {}});
    out.push_back({"button", "Rotate 90\u00b0", {900, 180, 60, 20}, {}, {}});
    for (const Field& f : fields()) {
      const bool choice = f.name.starts_with("Font size");
      std::string name = f.name == "X-position" && !x_field_named ? "" : f.name;
      out.push_back({choice ? "choice" : "field", name, f.rect, {}, {}});
    }
    return out;
  }
  static bool inside(const ScreenRect& r, PixelPoint p) {
    return p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height;
  }

  void take(const InputAction& a) {
    using K = InputAction::Kind;
    switch (a.kind) {
      case K::MoveTo:
        cursor_ = PixelPoint{a.x, a.y};
        return;
      case K::ButtonDown:
        down_ = cursor_;
        return;
      case K::ButtonUp:
        mouse_up();
        break;
      case K::PressKey:
        key(a.key);
        break;
      case K::ReleaseKey:
        held_.erase(a.key.kind);
        return;
      case K::TypeChar:
        type(a.character);
        break;
      case K::Wheel:
        return;
    }
    draw();
  }

  void mouse_up() {
    for (const Field& f : fields())
      if (inside(f.rect, down_)) {
        focused_ = f.name;
        typed_.clear();
        return;
      }
    focused_.reset();
    if (tool_ == U'r' || tool_ == U'o') {
      drags.emplace_back(down_, cursor_);
      DesignLayer l;
      l.kind = *tool_ == U'r' ? "box" : "oval";
      l.x = canvas_x(down_.x);
      l.y = canvas_y(down_.y);
      l.width = static_cast<float>(cursor_.x - down_.x) / view_scale_;
      l.height = static_cast<float>(cursor_.y - down_.y) / view_scale_;
      add(std::move(l));
    } else if (tool_ == U't') {
      DesignLayer l;
      l.kind = "text";
      l.x = canvas_x(down_.x);
      l.y = canvas_y(down_.y) - 7;
      l.height = 14;
      l.colour = "000000";
      add(std::move(l));
      editing_text_ = true;
    }
    tool_.reset();
  }

  void add(DesignLayer l) {
    layers.push_back(std::move(l));
    selected = layers.size() - 1;
  }

  void key(const Key& k) {
    if (k.kind == Key::Kind::Ctrl || k.kind == Key::Kind::Shift || k.kind == Key::Kind::Alt) {
      held_.insert(k.kind);
      return;
    }
    const bool ctrl = held_.contains(Key::Kind::Ctrl), shift = held_.contains(Key::Kind::Shift);
    if (k.kind == Key::Kind::Esc) {
      if (focused_)
        focused_.reset();
      else if (editing_text_)
        editing_text_ = false;
      else if (tool_)
        tool_.reset();
      else
        selected.reset();
    } else if (k.kind == Key::Kind::Tab || k.kind == Key::Kind::Enter) {
      if (!focused_) return;
      commit();
      if (k.kind == Key::Kind::Enter)
        focused_.reset();
      else
        focused_ = *focused_ == "X-position" ? "Y" : *focused_ == "Width" ? "Height" : "";
      typed_.clear();
    } else if (k.kind == Key::Kind::Char && ctrl) {
      if (k.character == U'v' && !fake_->clipboard_texts.empty()) paste(fake_->clipboard_texts.back());
      if (k.character == U'a') typed_.clear();
      if (k.character == U'b' && selected && layers[*selected].kind == "text") layers[*selected].bold = true;
    } else if (k.kind == Key::Kind::Char && shift && k.character == U'2') {
      if (!selected) return;
      const DesignLayer& l = layers[*selected];
      view_scale_ = zoom;
      view_x_ = l.x + l.width / 2 - window.width / 2 / zoom;
      view_y_ = l.y + l.height / 2 - window.height / 2 / zoom;
    } else if (k.kind == Key::Kind::Char && !focused_ && !editing_text_) {
      tool_ = k.character;
    }
  }

  void type(char32_t c) {
    std::string bytes;
    append_utf8(bytes, c);
    if (focused_)
      typed_ += bytes;
    else if (editing_text_ && selected) {
      DesignLayer& l = layers[*selected];
      l.words += bytes;
      l.width = 0.5f * l.font_size * static_cast<float>(l.words.size());
    }
  }

  static std::string attribute(const std::string& svg, const std::string& name) {
    const std::size_t at = svg.find(" " + name + "=\"");
    if (at == std::string::npos) return "";
    const std::size_t start = at + name.size() + 3;
    return svg.substr(start, svg.find('"', start) - start);
  }

  void paste(const std::string& svg) {
    DesignLayer l;
    l.kind = svg.find("id=\"Page\"") != std::string::npos ? "page" : "svg";
    l.width = std::stof(attribute(svg, "width"));
    l.height = std::stof(attribute(svg, "height"));
    const std::string fill = attribute(svg, "fill");
    l.colour = fill.starts_with('#') ? fill.substr(1) : fill;
    // A paste lands in the middle of what the window shows.
    l.x = canvas_x(window.width / 2) - l.width / 2;
    l.y = canvas_y(window.height / 2) - l.height / 2;
    add(std::move(l));
  }

  void commit() {
    if (!selected || !focused_) return;
    DesignLayer& l = layers[*selected];
    const std::string& name = *focused_;
    if (name == "Color") {
      l.colour = typed_;
      return;
    }
    float v = 0;
    if (std::from_chars(typed_.data(), typed_.data() + typed_.size(), v).ec != std::errc{}) return;
    const DesignLayer* p = page();
    const bool framed = relative && l.kind != "page" && p != nullptr;
    if (name == "X-position") l.x = framed ? p->x + v : v;
    if (name == "Y") l.y = framed ? p->y + v : v;
    if (name == "Width") l.width = v;
    if (name == "Height") l.height = v;
    if (name == "Corner radius") l.radius = v;
    if (name.starts_with("Font size")) {
      l.font_size = v;
      l.height = 1.2f * v;
      l.width = 0.5f * v * static_cast<float>(l.words.size());
    }
  }
};

}  // namespace sorvel::testing
