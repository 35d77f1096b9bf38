// UI Automation on Windows: the COM calls behind the point queries and the
// front-window controls reader, each run by its own long-lived worker thread
// in the multithreaded apartment. The rules of what is asked and what is kept
// live in system/automation.
#include "system/automation.h"

#include <windows.h>
#include <wrl/client.h>

#include <memory>

#include "screen.h"
#include "system/windows/automation_com.h"
#include "system/windows/automation_workers.h"
#include "system/windows/dpi.h"
#include "system/windows/wide.h"
#include "system/windows/windows_platform.h"

namespace sorvel {

namespace {

using Microsoft::WRL::ComPtr;

// A BSTR read into text; a null BSTR is the empty text.
std::string take_bstr(BSTR b) {
  std::string text = b ? from_wide(std::wstring_view(b, SysStringLen(b))) : std::string();
  SysFreeString(b);
  return text;
}

// The apartment and the automation object of one worker thread.
struct AutomationHold {
  AutomationHold() {
    use_physical_pixels();
    const HRESULT joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    apartment = SUCCEEDED(joined);
    CoCreateInstance(uia::kCUIAutomation, nullptr, CLSCTX_INPROC_SERVER, uia::kIUIAutomation,
                     reinterpret_cast<void**>(automation.GetAddressOf()));
  }
  ~AutomationHold() {
    automation.Reset();
    if (apartment) CoUninitialize();
  }
  AutomationHold(const AutomationHold&) = delete;
  AutomationHold& operator=(const AutomationHold&) = delete;

  bool apartment = false;
  ComPtr<uia::IUIAutomation> automation;
};

// What a worker thread starts with: its apartment and automation object, and
// the function that answers each query through the COM backend, or with no
// automation when the object could not be made.
template <class ComBackend, class Query, class Read>
auto serve_through(Read read) {
  auto hold = std::make_shared<AutomationHold>();
  return [hold, read](const Query& query) {
    if (!hold->automation) return read(nullptr, query);
    ComBackend backend(hold->automation.Get());
    return read(&backend, query);
  };
}

// --- point queries ------------------------------------------------------------

class ComPointElement final : public PointElement {
 public:
  explicit ComPointElement(ComPtr<uia::IUIAutomationElement> e) : e_(std::move(e)) {}
  std::optional<std::string> name() override {
    BSTR b = nullptr;
    if (FAILED(e_->get_CurrentName(&b))) return std::nullopt;
    return take_bstr(b);
  }
  std::optional<std::int32_t> control_type() override {
    uia::ControlTypeId t = 0;
    if (FAILED(e_->get_CurrentControlType(&t))) return std::nullopt;
    return t;
  }
  std::optional<ScreenRect> bounds() override {
    RECT r{};
    if (FAILED(e_->get_CurrentBoundingRectangle(&r))) return std::nullopt;
    return rect_from_edges(r.left, r.top, r.right, r.bottom);
  }
  uia::IUIAutomationElement* get() const { return e_.Get(); }

 private:
  ComPtr<uia::IUIAutomationElement> e_;
};

class ComPointAutomation final : public PointAutomation {
 public:
  explicit ComPointAutomation(uia::IUIAutomation* a) : a_(a) {}
  std::unique_ptr<PointElement> element_at(std::int32_t x, std::int32_t y) override {
    ComPtr<uia::IUIAutomationElement> e;
    if (FAILED(a_->ElementFromPoint(POINT{x, y}, e.GetAddressOf())) || !e) return nullptr;
    return std::make_unique<ComPointElement>(std::move(e));
  }
  std::unique_ptr<PointElement> parent_of(PointElement& element) override {
    ComPtr<uia::IUIAutomationTreeWalker> walker;
    if (FAILED(a_->get_ControlViewWalker(walker.GetAddressOf())) || !walker) return nullptr;
    ComPtr<uia::IUIAutomationElement> parent;
    auto* child = static_cast<ComPointElement&>(element).get();
    if (FAILED(walker->GetParentElement(child, parent.GetAddressOf())) || !parent) return nullptr;
    return std::make_unique<ComPointElement>(std::move(parent));
  }

 private:
  uia::IUIAutomation* a_;
};

AutomationWorker& automation_worker() {
  // Lives as long as the process: its thread may sit in a call to an app
  // that does not answer, so it is never joined.
  static AutomationWorker* worker = new AutomationWorker([] {
    return AutomationWorker::Serve(serve_through<ComPointAutomation, PointQuery>(
        [](PointAutomation* a, const PointQuery& q) { return answer_point_query(a, q); }));
  });
  return *worker;
}

// --- the front window's controls ------------------------------------------------

class ComCachedControl final : public CachedControl {
 public:
  explicit ComCachedControl(ComPtr<uia::IUIAutomationElement> e) : e_(std::move(e)) {}
  std::optional<bool> offscreen() override {
    BOOL off = FALSE;
    if (FAILED(e_->get_CachedIsOffscreen(&off))) return std::nullopt;
    return off != FALSE;
  }
  std::optional<std::int32_t> control_type() override {
    uia::ControlTypeId t = 0;
    if (FAILED(e_->get_CachedControlType(&t))) return std::nullopt;
    return t;
  }
  std::optional<std::string> name() override {
    BSTR b = nullptr;
    if (FAILED(e_->get_CachedName(&b))) return std::nullopt;
    return take_bstr(b);
  }
  std::optional<ScreenRect> bounds() override {
    RECT r{};
    if (FAILED(e_->get_CachedBoundingRectangle(&r))) return std::nullopt;
    return rect_from_edges(r.left, r.top, r.right, r.bottom);
  }
  std::optional<std::string> value() override {
    ComPtr<uia::IUIAutomationValuePattern> pattern;
    if (FAILED(e_->GetCachedPatternAs(uia::kValuePattern, uia::kIUIAutomationValuePattern,
                                      reinterpret_cast<void**>(pattern.GetAddressOf()))) ||
        !pattern)
      return std::nullopt;
    BSTR b = nullptr;
    if (FAILED(pattern->get_CachedValue(&b))) return std::nullopt;
    return take_bstr(b);
  }
  std::optional<std::string> accelerator() override {
    BSTR b = nullptr;
    if (FAILED(e_->get_CachedAcceleratorKey(&b))) return std::nullopt;
    return take_bstr(b);
  }

 private:
  ComPtr<uia::IUIAutomationElement> e_;
};

class ComCachedControls final : public CachedControls {
 public:
  explicit ComCachedControls(ComPtr<uia::IUIAutomationElementArray> a) : a_(std::move(a)) {}
  std::size_t count() override {
    int n = 0;
    if (FAILED(a_->get_Length(&n)) || n < 0) return 0;
    return static_cast<std::size_t>(n);
  }
  std::unique_ptr<CachedControl> at(std::size_t index) override {
    ComPtr<uia::IUIAutomationElement> e;
    if (FAILED(a_->GetElement(static_cast<int>(index), e.GetAddressOf())) || !e) return nullptr;
    return std::make_unique<ComCachedControl>(std::move(e));
  }

 private:
  ComPtr<uia::IUIAutomationElementArray> a_;
};

class ComControlsAutomation final : public ControlsAutomation {
 public:
  explicit ComControlsAutomation(uia::IUIAutomation* a) : a_(a) {}
  std::unique_ptr<CachedControls> find_controls(std::uint64_t window) override {
    HWND hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
    ComPtr<uia::IUIAutomationElement> root;
    if (FAILED(a_->ElementFromHandle(hwnd, root.GetAddressOf())) || !root) return nullptr;
    ComPtr<uia::IUIAutomationCacheRequest> request;
    if (FAILED(a_->CreateCacheRequest(request.GetAddressOf())) || !request) return nullptr;
    for (uia::PropertyId p :
         {uia::kNameProperty, uia::kControlTypeProperty, uia::kBoundingRectangleProperty,
          uia::kIsOffscreenProperty, uia::kValueValueProperty, uia::kAcceleratorKeyProperty}) {
      if (FAILED(request->AddProperty(p))) return nullptr;
    }
    if (FAILED(request->AddPattern(uia::kValuePattern))) return nullptr;
    // The found elements then carry only the cached values, with no live link
    // back into the app.
    if (FAILED(request->put_AutomationElementMode(uia::kElementModeNone))) return nullptr;
    ComPtr<uia::IUIAutomationCondition> condition;
    if (FAILED(a_->get_ControlViewCondition(condition.GetAddressOf())) || !condition) return nullptr;
    ComPtr<uia::IUIAutomationElementArray> found;
    if (FAILED(root->FindAllBuildCache(uia::kTreeScopeDescendants, condition.Get(), request.Get(),
                                       found.GetAddressOf())) ||
        !found)
      return nullptr;
    return std::make_unique<ComCachedControls>(std::move(found));
  }

 private:
  uia::IUIAutomation* a_;
};

ControlsReader& controls_reader() {
  static ControlsReader* reader = new ControlsReader([] {
    return ControlsReader::Serve(serve_through<ComControlsAutomation, std::uint64_t>(
        [](ControlsAutomation* a, std::uint64_t window) { return read_window_controls(a, window); }));
  });
  return *reader;
}

}  // namespace

void start_automation_workers() {
  (void)automation_worker();
  (void)controls_reader();
}

std::optional<std::string> WindowsPlatform::element_at(std::int32_t x, std::int32_t y) const {
  use_physical_pixels();
  auto answer = ask_automation_worker(automation_worker(), x, y);
  if (!answer) return std::nullopt;
  return answer->text;
}

std::optional<ScreenRect> WindowsPlatform::element_rect_at(std::int32_t x, std::int32_t y) const {
  use_physical_pixels();
  auto answer = ask_automation_worker(automation_worker(), x, y);
  if (!answer) return std::nullopt;
  return answer->rect;
}

std::optional<std::vector<UiElement>> WindowsPlatform::front_window_controls(const std::string& id) const {
  use_physical_pixels();
  return ask_controls_reader(controls_reader, id);
}

}  // namespace sorvel
