// Sorvel's page window and quick panel, each hosting a WebView2 view of the
// window page, and the tray icon with its menu. Everything here runs on the
// window thread; other threads reach it by posting an AppWindowCommand.
#include <windows.h>
// After windows.h, which they need.
#include <dwmapi.h>
#include <shellapi.h>
#include <wrl/client.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system/windows/app_window.h"
#include "system/windows/com_object.h"
#include "system/windows/dpi.h"
#include "system/windows/native_window.h"
#include "system/windows/single_instance.h"
#include "system/windows/webview2_com.h"
#include "system/windows/wide.h"
#include "system/windows/windows_platform.h"
#include "ui/app_window.h"

namespace sorvel {

namespace {

using Microsoft::WRL::ComPtr;

constexpr wchar_t main_class[] = L"SorvelWindow";
constexpr wchar_t quick_class[] = L"SorvelQuick";
constexpr UINT tray_icon_id = 1;
// Older SDK headers lack these two attributes and the corner value.
constexpr DWORD dark_mode_attribute = 20;
constexpr DWORD corner_attribute = 33;
constexpr DWORD round_corners = 2;
// How long one WebView2 completion may take; open_page_window gives up on
// the whole start after 30 s anyway.
constexpr DWORD completion_wait_ms = 30000;

struct AppWindowState {
  Sender<WindowEvent> window_requests;
  std::vector<std::pair<HWND, ComPtr<wv2::ICoreWebView2Controller>>> controllers;
  HWND main = nullptr;
  HWND quick = nullptr;
  HICON icon = nullptr;
  UINT taskbar_created = 0;
};

// The window thread's state; empty before create_app_window fills it and
// after quit_app_window takes it.
thread_local std::unique_ptr<AppWindowState> the_state;

// A COM handler of the runtime's kind whose Invoke runs the given body.
template <typename Interface, typename... Args>
class Handler final : public ComObject<Interface> {
 public:
  explicit Handler(std::function<HRESULT(Args...)> body) : body_(std::move(body)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return body_(args...); }

 protected:
  bool answers(REFIID id) const override { return id == Interface::iid; }

 private:
  std::function<HRESULT(Args...)> body_;
};

template <typename Interface, typename... Args>
ComPtr<Interface> make_handler(std::function<HRESULT(Args...)> body) {
  ComPtr<Interface> p;
  p.Attach(new Handler<Interface, Args...>(std::move(body)));
  return p;
}

template <typename Wanted>
ComPtr<Wanted> query(IUnknown* object) {
  ComPtr<Wanted> out;
  if (object) object->QueryInterface(Wanted::iid, reinterpret_cast<void**>(out.GetAddressOf()));
  return out;
}

// A text the runtime handed over, freed; empty when it could not be had.
std::string take_text(HRESULT hr, LPWSTR text) {
  std::string out = SUCCEEDED(hr) && text ? from_wide(text) : std::string();
  if (text) CoTaskMemFree(text);
  return out;
}

// Runs the thread's messages until `done`, so completions that arrive
// through the message queue can come. False when the wait ran out or the
// loop was asked to end (that request is put back for the loop).
bool pump_until(const std::function<bool()>& done) {
  const ULONGLONG deadline = GetTickCount64() + completion_wait_ms;
  while (!done()) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return false;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      if (done()) return true;
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
  }
  return true;
}

ComPtr<wv2::ICoreWebView2Controller> controller_of(HWND window) {
  if (!the_state) return nullptr;
  for (const auto& [w, c] : the_state->controllers) {
    if (w == window) return c;
  }
  return nullptr;
}

void resize_webview(HWND window) {
  auto controller = controller_of(window);
  if (!controller) return;
  RECT r{};
  GetClientRect(window, &r);
  controller->put_Bounds(r);
  controller->NotifyParentWindowPositionChanged();
}

void focus_webview(HWND window) {
  if (auto controller = controller_of(window)) controller->MoveFocus(wv2::move_focus_reason_programmatic);
}

void set_dark_title(HWND window, bool dark) {
  const BOOL value = dark ? TRUE : FALSE;
  DwmSetWindowAttribute(window, dark_mode_attribute, &value, sizeof value);
}

void open_main_window() {
  if (!the_state) return;
  const HWND main = the_state->main;
  ShowWindow(the_state->quick, SW_HIDE);
  ShowWindow(main, IsIconic(main) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(main);
  focus_webview(main);
}

void hide_quick_panel() {
  if (the_state) ShowWindow(the_state->quick, SW_HIDE);
}

void toggle_quick_panel() {
  if (!the_state) return;
  const HWND quick = the_state->quick;
  if (IsWindowVisible(quick)) {
    ShowWindow(quick, SW_HIDE);
    return;
  }
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const ScreenRect place =
      quick_panel_place(ScreenRect{work.left, work.top, work.right - work.left, work.bottom - work.top},
                        GetDpiForWindow(quick));
  SetWindowPos(quick, HWND_TOPMOST, place.x, place.y, place.width, place.height, SWP_SHOWWINDOW);
  SetForegroundWindow(quick);
  resize_webview(quick);
  focus_webview(quick);
}

NOTIFYICONDATAW tray_icon_data() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = the_state->main;
  data.uID = tray_icon_id;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = tray_message;
  data.hIcon = the_state->icon;
  wcscpy_s(data.szTip, L"Sorvel");
  return data;
}

void add_tray_icon() {
  if (!the_state) return;
  NOTIFYICONDATAW data = tray_icon_data();
  Shell_NotifyIconW(NIM_ADD, &data);
}

void send_request(WindowEvent event) {
  // A receiver that is gone has nothing left to stop or quit.
  if (the_state) (void)the_state->window_requests.send(event);
}

void run_action(PageWindowAction action) {
  switch (action) {
    case PageWindowAction::OpenMain:
      open_main_window();
      break;
    case PageWindowAction::ToggleQuick:
      toggle_quick_panel();
      break;
    case PageWindowAction::Stop:
      send_request(WindowEvent::Stop);
      break;
    case PageWindowAction::Quit:
      send_request(WindowEvent::Quit);
      break;
    case PageWindowAction::None:
      break;
  }
}

void show_tray_menu(HWND owner) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  for (const TrayMenuItem& item : tray_menu_items) {
    if (item.id == 0) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuW(menu, MF_STRING, item.id, to_wide(item.text).c_str());
    }
  }
  POINT at{};
  GetCursorPos(&at);
  // Without the front, the menu would not close when the person clicks
  // elsewhere.
  SetForegroundWindow(owner);
  const UINT chosen = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr));
  DestroyMenu(menu);
  run_action(tray_item_action(chosen));
}

LRESULT CALLBACK app_window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  const HWND main = the_state ? the_state->main : nullptr;
  const HWND quick = the_state ? the_state->quick : nullptr;
  const bool ours = window != nullptr && (window == main || window == quick);
  if (the_state && the_state->taskbar_created != 0 && message == the_state->taskbar_created) {
    // Explorer started again and forgot every tray icon.
    add_tray_icon();
    return DefWindowProcW(window, message, w, l);
  }
  switch (message) {
    case WM_MOVE:
      resize_webview(window);
      break;
    case WM_SIZE:
      resize_webview(window);
      return 0;
    case WM_ACTIVATE:
      if (window == quick && LOWORD(w) == WA_INACTIVE) ShowWindow(quick, SW_HIDE);
      break;
    case WM_SETFOCUS:
      focus_webview(window);
      break;
    case WM_CLOSE:
      // The close box only hides: the windows live as long as the thread.
      if (ours) {
        ShowWindow(window, SW_HIDE);
        return 0;
      }
      break;
    case WM_DPICHANGED:
      if (window == main) {
        const RECT* r = reinterpret_cast<const RECT*>(l);
        SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      break;
    case app_window_message:
      if (window == main) {
        const PageWindowAction action = command_action(static_cast<AppWindowCommand>(w));
        if (action == PageWindowAction::Quit) {
          quit_app_window();
        } else {
          run_action(action);
        }
        return 0;
      }
      break;
    case tray_message:
      if (window == main) {
        switch (LOWORD(l)) {
          case WM_LBUTTONUP:
            toggle_quick_panel();
            break;
          case WM_LBUTTONDBLCLK:
            open_main_window();
            break;
          case WM_RBUTTONUP:
          case WM_CONTEXTMENU:
            show_tray_menu(main);
            break;
          default:
            break;
        }
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, w, l);
}

void register_window_class(const wchar_t* name, HICON icon, HICON small_icon) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = app_window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hIcon = icon;
  wc.hIconSm = small_icon;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  // Registered once a process: a second start finds the class there.
  RegisterClassExW(&wc);
}

HICON load_program_icon(int width, int height, UINT flags) {
  auto icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, width,
                                            height, flags | LR_SHARED));
  // A program built without the icon still gets one.
  return icon ? icon : LoadIconW(nullptr, IDI_APPLICATION);
}

// The view's settings and handlers, each failure its sentence.
Done set_up_view(wv2::ICoreWebView2* view, const std::string& origin) {
  const Done refused = fail("WebView2 refused its settings.");
  ComPtr<wv2::ICoreWebView2Settings> settings;
  if (FAILED(view->get_Settings(&settings)) || !settings) return refused;
  const bool basic_ok = SUCCEEDED(settings->put_AreDevToolsEnabled(FALSE)) &&
                        SUCCEEDED(settings->put_AreDefaultContextMenusEnabled(FALSE)) &&
                        SUCCEEDED(settings->put_IsStatusBarEnabled(FALSE)) &&
                        SUCCEEDED(settings->put_IsZoomControlEnabled(FALSE)) &&
                        SUCCEEDED(settings->put_AreDefaultScriptDialogsEnabled(FALSE)) &&
                        SUCCEEDED(settings->put_IsBuiltInErrorPageEnabled(TRUE));
  if (!basic_ok) return refused;
  // An older runtime lacks the newer settings; the page opens without them.
  if (auto s3 = query<wv2::ICoreWebView2Settings3>(settings.Get())) {
    if (FAILED(s3->put_AreBrowserAcceleratorKeysEnabled(FALSE))) return refused;
  }
  if (auto s4 = query<wv2::ICoreWebView2Settings4>(settings.Get())) {
    if (FAILED(s4->put_IsPasswordAutosaveEnabled(FALSE)) || FAILED(s4->put_IsGeneralAutofillEnabled(FALSE))) {
      return refused;
    }
  }
  if (auto s6 = query<wv2::ICoreWebView2Settings6>(settings.Get())) {
    if (FAILED(s6->put_IsSwipeNavigationEnabled(FALSE))) return refused;
  }

  wv2::EventRegistrationToken token{};
  auto navigation = make_handler<wv2::ICoreWebView2NavigationStartingEventHandler>(
      std::function<HRESULT(wv2::ICoreWebView2*, wv2::ICoreWebView2NavigationStartingEventArgs*)>(
          [origin](wv2::ICoreWebView2*, wv2::ICoreWebView2NavigationStartingEventArgs* args) {
            LPWSTR uri = nullptr;
            const HRESULT hr = args->get_Uri(&uri);
            const bool readable = SUCCEEDED(hr) && uri;
            const std::string address = take_text(hr, uri);
            if (!readable || !is_from_page(address, origin)) args->put_Cancel(TRUE);
            return S_OK;
          }));
  if (FAILED(view->add_NavigationStarting(navigation.Get(), &token))) return refused;

  auto new_window = make_handler<wv2::ICoreWebView2NewWindowRequestedEventHandler>(
      std::function<HRESULT(wv2::ICoreWebView2*, wv2::ICoreWebView2NewWindowRequestedEventArgs*)>(
          [](wv2::ICoreWebView2*, wv2::ICoreWebView2NewWindowRequestedEventArgs* args) {
            args->put_Handled(TRUE);
            return S_OK;
          }));
  if (FAILED(view->add_NewWindowRequested(new_window.Get(), &token))) return refused;

  auto permission = make_handler<wv2::ICoreWebView2PermissionRequestedEventHandler>(
      std::function<HRESULT(wv2::ICoreWebView2*, wv2::ICoreWebView2PermissionRequestedEventArgs*)>(
          [](wv2::ICoreWebView2*, wv2::ICoreWebView2PermissionRequestedEventArgs* args) {
            args->put_State(wv2::permission_state_deny);
            return S_OK;
          }));
  if (FAILED(view->add_PermissionRequested(permission.Get(), &token))) return refused;

  if (auto view4 = query<wv2::ICoreWebView2_4>(view)) {
    auto download = make_handler<wv2::ICoreWebView2DownloadStartingEventHandler>(
        std::function<HRESULT(wv2::ICoreWebView2*, wv2::ICoreWebView2DownloadStartingEventArgs*)>(
            [](wv2::ICoreWebView2*, wv2::ICoreWebView2DownloadStartingEventArgs* args) {
              args->put_Cancel(TRUE);
              return S_OK;
            }));
    if (FAILED(view4->add_DownloadStarting(download.Get(), &token))) return refused;
  }

  auto message = make_handler<wv2::ICoreWebView2WebMessageReceivedEventHandler>(
      std::function<HRESULT(wv2::ICoreWebView2*, wv2::ICoreWebView2WebMessageReceivedEventArgs*)>(
          [origin](wv2::ICoreWebView2*, wv2::ICoreWebView2WebMessageReceivedEventArgs* args) {
            LPWSTR source = nullptr;
            HRESULT hr = args->get_Source(&source);
            const std::string from = take_text(hr, source);
            LPWSTR text = nullptr;
            hr = args->TryGetWebMessageAsString(&text);
            const std::string said = take_text(hr, text);
            if (!is_from_page(from, origin) || !the_state) return S_OK;
            switch (page_message(said)) {
              case PageMessage::Open:
                open_main_window();
                break;
              case PageMessage::ThemeLight:
                set_dark_title(the_state->main, false);
                break;
              case PageMessage::ThemeDark:
                set_dark_title(the_state->main, true);
                break;
              case PageMessage::HideQuick:
                hide_quick_panel();
                break;
              case PageMessage::None:
                break;
            }
            return S_OK;
          }));
  if (FAILED(view->add_WebMessageReceived(message.Get(), &token))) return refused;
  return done();
}

// One window's view: made, locked down, pointed at its address and sized.
Done make_view(wv2::ICoreWebView2Environment* environment, HWND window, const std::string& address,
               const std::string& origin, bool dark) {
  const Done no_controller = fail("WebView2 could not make the page.");
  bool finished = false;
  HRESULT made = E_FAIL;
  ComPtr<wv2::ICoreWebView2Controller> controller;
  auto completed = make_handler<wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      std::function<HRESULT(HRESULT, wv2::ICoreWebView2Controller*)>(
          [&](HRESULT result, wv2::ICoreWebView2Controller* c) {
            made = result;
            controller = c;
            finished = true;
            return S_OK;
          }));
  if (FAILED(environment->CreateCoreWebView2Controller(window, completed.Get()))) return no_controller;
  if (!pump_until([&] { return finished; }) || FAILED(made) || !controller) return no_controller;

  if (auto controller2 = query<wv2::ICoreWebView2Controller2>(controller.Get())) {
    const wv2::Color background =
        dark ? wv2::Color{255, 0x18, 0x18, 0x1A} : wv2::Color{255, 0xF6, 0xF5, 0xF2};
    controller2->put_DefaultBackgroundColor(background);
  }
  ComPtr<wv2::ICoreWebView2> view;
  if (FAILED(controller->get_CoreWebView2(&view)) || !view) return fail("WebView2 refused its settings.");
  if (Done set = set_up_view(view.Get(), origin); !set) return set;
  if (FAILED(controller->put_IsVisible(TRUE))) return fail("WebView2 refused its settings.");
  view.Reset();
  if (FAILED(controller->get_CoreWebView2(&view)) || !view) return fail("WebView2 has no page.");
  if (FAILED(view->Navigate(to_wide(address).c_str()))) return fail("WebView2 did not open the page.");
  // A Quit handled while the waits pumped messages has taken the windows
  // down already.
  if (!the_state) return fail("The window could not be made.");
  the_state->controllers.emplace_back(window, controller);
  resize_webview(window);
  return done();
}

}  // namespace

bool uses_dark_theme() {
  DWORD value = 1;
  DWORD size = sizeof value;
  const LSTATUS got =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  return got == ERROR_SUCCESS && value == 0;
}

Done create_app_window(AppWindowStart& start) {
  use_physical_pixels();
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return fail("COM did not start for the window.");

  // The loader is taken only from beside the program, by its full path:
  // that folder is as trusted as the program itself.
  HMODULE loader = LoadLibraryW(start.loader.c_str());
  if (!loader) return fail("WebView2Loader.dll did not load.");
  // The loader stays for the life of the process: the runtime's objects may
  // live in it.
  auto create_environment = reinterpret_cast<wv2::CreateEnvironmentFunction>(
      reinterpret_cast<void*>(GetProcAddress(loader, wv2::create_environment_export)));
  if (!create_environment) return fail("WebView2Loader.dll is not the one I know.");

  const std::string origin = page_origin(start.page_address);

  const HICON icon = load_program_icon(0, 0, LR_DEFAULTSIZE);
  const HICON small_icon = load_program_icon(16, 16, 0);
  register_window_class(main_class, icon, small_icon);
  register_window_class(quick_class, icon, small_icon);

  std::optional<ScreenRect> place;
  if (auto monitors = make_windows_platform()->monitors()) place = main_window_place(*monitors);
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  HWND main =
      place ? CreateWindowExW(0, main_class, L"Sorvel", WS_OVERLAPPEDWINDOW, place->x, place->y, place->width,
                              place->height, nullptr, nullptr, instance, nullptr)
            : CreateWindowExW(0, main_class, L"Sorvel", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                              default_main_width, default_main_height, nullptr, nullptr, instance, nullptr);
  if (!main) return fail("The window could not be made.");
  HWND quick = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, quick_class, L"Sorvel quick panel",
                               WS_POPUP | WS_BORDER, 0, 0, 400, 580, nullptr, nullptr, instance, nullptr);
  if (!quick) {
    DestroyWindow(main);
    return fail("The window could not be made.");
  }
  DwmSetWindowAttribute(quick, corner_attribute, &round_corners, sizeof round_corners);
  const bool dark = uses_dark_theme();
  set_dark_title(main, dark);

  auto state = std::make_unique<AppWindowState>();
  state->window_requests = std::move(start.events);
  state->main = main;
  state->quick = quick;
  state->icon = icon;
  state->taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  the_state = std::move(state);
  set_page_window(main);
  add_tray_icon();

  bool finished = false;
  HRESULT made = E_FAIL;
  ComPtr<wv2::ICoreWebView2Environment> environment;
  auto completed = make_handler<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      std::function<HRESULT(HRESULT, wv2::ICoreWebView2Environment*)>(
          [&](HRESULT result, wv2::ICoreWebView2Environment* e) {
            made = result;
            environment = e;
            finished = true;
            return S_OK;
          }));
  if (FAILED(create_environment(nullptr, start.user_data.c_str(), nullptr, completed.Get()))) {
    return fail("The WebView2 runtime is not installed or did not start.");
  }
  if (!pump_until([&] { return finished; }) || FAILED(made) || !environment) {
    return fail("The WebView2 runtime did not start.");
  }
  const std::pair<HWND, const std::string*> views[] = {{main, &start.page_address},
                                                       {quick, &start.quick_address}};
  for (const auto& [window, address] : views) {
    if (Done made_view = make_view(environment.Get(), window, *address, origin, dark); !made_view) {
      return made_view;
    }
  }
  if (!the_state) return fail("The window could not be made.");
  ShowWindow(main, SW_SHOW);
  SetForegroundWindow(main);
  return done();
}

void quit_app_window() {
  if (the_state) {
    NOTIFYICONDATAW data = tray_icon_data();
    Shell_NotifyIconW(NIM_DELETE, &data);
  }
  set_page_window(nullptr);
  std::unique_ptr<AppWindowState> state = std::move(the_state);
  if (state) {
    for (auto& [window, controller] : state->controllers) controller->Close();
    DestroyWindow(state->quick);
    DestroyWindow(state->main);
    state->controllers.clear();
    state->window_requests.reset();
  }
  PostQuitMessage(0);
}

}  // namespace sorvel
