// A stand-in for the WebView2 loader and runtime, built from the interfaces
// Sorvel declares (src/system/windows/webview2_com.h). It shows no page: it
// answers the calls the page window makes, writes each one to a log, and
// raises the events a page could raise. Completions arrive through the
// calling thread's message queue, as the real runtime's do, so a host that
// does not pump its messages while it waits never sees them.
//
// Steered by environment variables that only it reads:
// - WEBVIEW2_STANDIN_LOG: the file each call is appended to, one line each,
//   beginning with the class of the window the view belongs to;
// - WEBVIEW2_STANDIN_FAIL: the one step that fails: "environment" (the call
//   is refused), "no-environment" (the completion brings none),
//   "controller", "settings" (get_Settings), "setting" (the first setting),
//   "handler" (the first handler), "visible", "view-later" (every view asked
//   for after the first) or "navigate";
// - WEBVIEW2_STANDIN_OLD=1: a runtime without the newer interfaces
//   (Controller2, Settings3 to 6, ICoreWebView2_4);
// - WEBVIEW2_STANDIN_EVENTS: events raised after a view's Navigate, split by
//   "|", each "<window class> <kind> <argument>": navigate <address>,
//   newwindow <address>, permission <kind>, download <address>, or
//   message <source> <text> (the text is everything after the source), as
//   the variable stood when Navigate was called.
//   They are raised again, as the variable then stands, each time the
//   stand-in's queue window (class "WebView2StandInQueue", a message-only
//   window) gets WM_APP+78, so a test can play the page at any moment.
// Built twice: WEBVIEW2_STANDIN_LACKS_READY leaves out the loader's
// function, as an unrelated DLL of that name would.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../../../src/system/windows/com_object.h"
#include "../../../src/system/windows/webview2_com.h"

namespace {

using namespace sorvel::wv2;

std::wstring env(const wchar_t* name) {
  wchar_t buffer[32768];
  const DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
  return n > 0 && n < 32768 ? std::wstring(buffer, n) : std::wstring();
}

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring wide(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

void log_line(const std::string& line) {
  const std::wstring path = env(L"WEBVIEW2_STANDIN_LOG");
  if (path.empty()) return;
  FILE* f = _wfopen(path.c_str(), L"ab");
  if (!f) return;
  std::fputs((line + "\n").c_str(), f);
  std::fclose(f);
}

bool failing(const wchar_t* step) {
  return env(L"WEBVIEW2_STANDIN_FAIL") == step;
}
bool old_runtime() {
  return env(L"WEBVIEW2_STANDIN_OLD") == L"1";
}

LPWSTR co_text(const std::string& s) {
  const std::wstring w = wide(s);
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
  if (out) wcscpy(out, w.c_str());
  return out;
}

// Later work for the calling thread, carried by its message queue.
constexpr UINT job_message = WM_APP + 77;
constexpr UINT raise_message = WM_APP + 78;

void raise_on_every_view();

LRESULT CALLBACK queue_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == job_message) {
    auto* job = reinterpret_cast<std::function<void()>*>(l);
    (*job)();
    delete job;
    return 0;
  }
  if (message == raise_message) {
    raise_on_every_view();
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace

// This library's own module: several copies of the stand-in may be loaded
// from different folders, each with its own queue class.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

void later(std::function<void()> job) {
  thread_local HWND queue = nullptr;
  if (!queue) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = queue_proc;
    wc.hInstance = reinterpret_cast<HINSTANCE>(&__ImageBase);
    wc.lpszClassName = L"WebView2StandInQueue";
    RegisterClassW(&wc);
    queue = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                            nullptr);
  }
  PostMessageW(queue, job_message, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(job))));
}

template <typename Most>
using Object = sorvel::ComObject<Most>;

std::string flag(BOOL b) {
  return b ? "1" : "0";
}

class Settings final : public Object<ICoreWebView2Settings6> {
 public:
  explicit Settings(std::string who) : who_(std::move(who)) {}
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL v) override {
    return put("AreDefaultScriptDialogsEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override { return put("IsStatusBarEnabled", v); }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return put("AreDevToolsEnabled", v); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override {
    return put("AreDefaultContextMenusEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override {
    return put("IsZoomControlEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL v) override {
    return put("IsBuiltInErrorPageEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL v) override {
    return put("AreBrowserAcceleratorKeysEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL v) override {
    return put("IsPasswordAutosaveEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL v) override {
    return put("IsGeneralAutofillEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL v) override {
    return put("IsSwipeNavigationEnabled", v);
  }

 protected:
  bool answers(REFIID id) const override {
    return !old_runtime() && (id == ICoreWebView2Settings3::iid || id == ICoreWebView2Settings4::iid ||
                              id == ICoreWebView2Settings6::iid);
  }

 private:
  HRESULT put(const char* name, BOOL v) {
    if (failing(L"setting")) return E_FAIL;
    log_line(who_ + " setting " + name + " " + flag(v));
    return S_OK;
  }
  std::string who_;
};

class NavigationArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit NavigationArgs(std::string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_text(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL c) override {
    cancel = c;
    return S_OK;
  }
  BOOL cancel = FALSE;

 private:
  std::string uri_;
};

class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL h) override {
    handled = h;
    return S_OK;
  }
  BOOL handled = FALSE;
};

class PermissionArgs final : public Object<ICoreWebView2PermissionRequestedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE put_State(int s) override {
    state = s;
    return S_OK;
  }
  int state = 0;
};

class DownloadArgs final : public Object<ICoreWebView2DownloadStartingEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL c) override {
    cancel = c;
    return S_OK;
  }
  BOOL cancel = FALSE;
};

class MessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::string source, std::string text) : source_(std::move(source)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = co_text(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    *text = co_text(text_);
    return S_OK;
  }

 private:
  std::string source_, text_;
};

template <typename Handler>
struct Registered {
  Handler* handler = nullptr;
  void set(Handler* h) {
    if (h) h->AddRef();
    if (handler) handler->Release();
    handler = h;
  }
  ~Registered() { set(nullptr); }
};

class View;
thread_local std::vector<View*> live_views;

class View final : public Object<ICoreWebView2_4> {
 public:
  explicit View(std::string who) : who_(std::move(who)) { live_views.push_back(this); }
  ~View() override { std::erase(live_views, this); }
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (failing(L"settings")) return E_FAIL;
    *settings = new Settings(who_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (failing(L"navigate")) return E_FAIL;
    log_line(who_ + " navigate " + utf8(uri));
    navigated_ = true;
    // The events as the variable stands now, not when the job runs.
    AddRef();
    later([this, script = utf8(env(L"WEBVIEW2_STANDIN_EVENTS"))] {
      raise_events(script);
      Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return add("navigation", navigation_, h, t);
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* h,
                                                    EventRegistrationToken* t) override {
    return add("permission", permission_, h, t);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return add("message", message_, h, t);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return add("newwindow", new_window_, h, t);
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                 EventRegistrationToken* t) override {
    return add("download", download_, h, t);
  }

 protected:
  bool answers(REFIID id) const override { return !old_runtime() && id == ICoreWebView2_4::iid; }

 private:
  template <typename Handler>
  HRESULT add(const char* what, Registered<Handler>& slot, Handler* h, EventRegistrationToken* t) {
    if (failing(L"handler") || !h || !t) return E_FAIL;
    slot.set(h);
    t->value = ++tokens_;
    log_line(who_ + " handler " + what);
    return S_OK;
  }

 public:
  void raise_events(const std::string& script) {
    if (!navigated_) return;
    std::size_t start = 0;
    while (start <= script.size()) {
      const std::size_t end = std::min(script.find('|', start), script.size());
      raise(script.substr(start, end - start));
      start = end + 1;
    }
  }

 private:
  void raise(const std::string& event) {
    const std::size_t a = event.find(' ');
    if (a == std::string::npos || event.substr(0, a) != who_) return;
    const std::size_t b = event.find(' ', a + 1);
    const std::string kind = event.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    const std::string arg = b == std::string::npos ? std::string() : event.substr(b + 1);
    if (kind == "navigate" && navigation_.handler) {
      auto* args = new NavigationArgs(arg);
      navigation_.handler->Invoke(this, args);
      log_line(who_ + " navigation " + arg + " cancel=" + flag(args->cancel));
      args->Release();
    } else if (kind == "newwindow" && new_window_.handler) {
      auto* args = new NewWindowArgs;
      new_window_.handler->Invoke(this, args);
      log_line(who_ + " newwindow " + arg + " handled=" + flag(args->handled));
      args->Release();
    } else if (kind == "permission" && permission_.handler) {
      auto* args = new PermissionArgs;
      permission_.handler->Invoke(this, args);
      log_line(who_ + " permission " + arg + " state=" + std::to_string(args->state));
      args->Release();
    } else if (kind == "download") {
      if (!download_.handler) {
        log_line(who_ + " download " + arg + " unseen");
        return;
      }
      auto* args = new DownloadArgs;
      download_.handler->Invoke(this, args);
      log_line(who_ + " download " + arg + " cancel=" + flag(args->cancel));
      args->Release();
    } else if (kind == "message" && message_.handler) {
      const std::size_t c = arg.find(' ');
      auto* args =
          new MessageArgs(arg.substr(0, c), c == std::string::npos ? std::string() : arg.substr(c + 1));
      message_.handler->Invoke(this, args);
      log_line(who_ + " message [" + arg + "] delivered");
      args->Release();
    }
  }

  std::string who_;
  bool navigated_ = false;
  std::int64_t tokens_ = 0;
  Registered<ICoreWebView2NavigationStartingEventHandler> navigation_;
  Registered<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
  Registered<ICoreWebView2PermissionRequestedEventHandler> permission_;
  Registered<ICoreWebView2DownloadStartingEventHandler> download_;
  Registered<ICoreWebView2WebMessageReceivedEventHandler> message_;
};

void raise_on_every_view() {
  const std::vector<View*> views = live_views;
  const std::string script = utf8(env(L"WEBVIEW2_STANDIN_EVENTS"));
  for (View* v : views) v->raise_events(script);
}

class Controller final : public Object<ICoreWebView2Controller2> {
 public:
  explicit Controller(std::string who) : who_(std::move(who)), view_(new View(who_)) {}
  ~Controller() override { view_->Release(); }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
    if (failing(L"visible")) return E_FAIL;
    log_line(who_ + " visible " + flag(v));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    log_line(who_ + " bounds " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
             std::to_string(r.right) + " " + std::to_string(r.bottom));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(int reason) override {
    log_line(who_ + " focus " + std::to_string(reason));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    log_line(who_ + " moved");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    log_line(who_ + " close");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    if (views_given_++ > 0 && failing(L"view-later")) return E_FAIL;
    view_->AddRef();
    *view = view_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color c) override {
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", c.A, c.R, c.G, c.B);
    log_line(who_ + " background " + text);
    return S_OK;
  }

 protected:
  bool answers(REFIID id) const override { return !old_runtime() && id == ICoreWebView2Controller2::iid; }

 private:
  std::string who_;
  View* view_;
  int views_given_ = 0;
};

std::string class_of(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return utf8(name);
}

class Environment final : public Object<ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (!handler) return E_POINTER;
    const std::string who = class_of(parent);
    log_line(who + " controller");
    handler->AddRef();
    later([handler, who] {
      if (failing(L"controller")) {
        handler->Invoke(E_FAIL, nullptr);
      } else {
        auto* controller = new Controller(who);
        handler->Invoke(S_OK, controller);
        controller->Release();
      }
      handler->Release();
    });
    return S_OK;
  }
};

}  // namespace

#ifndef WEBVIEW2_STANDIN_LACKS_READY
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    LPCWSTR browser_folder, LPCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  log_line(std::string("environment browser=") + (browser_folder ? utf8(browser_folder) : "none") + " data=" +
           (user_data_folder ? utf8(user_data_folder) : "none") + " options=" + (options ? "given" : "none"));
  if (failing(L"environment") || !handler) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  handler->AddRef();
  later([handler] {
    if (failing(L"no-environment")) {
      handler->Invoke(E_FAIL, nullptr);
    } else {
      auto* environment = new Environment;
      handler->Invoke(S_OK, environment);
      environment->Release();
    }
    handler->Release();
  });
  return S_OK;
}
#else
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(LPCWSTR, LPWSTR*) {
  return E_NOTIMPL;
}
#endif
