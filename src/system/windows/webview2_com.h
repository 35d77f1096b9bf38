#pragma once
// The WebView2 interfaces Sorvel uses, declared here because mingw-w64 has no
// headers for them. COM finds a method by its slot in the interface's table,
// so each interface lists the methods of its documented definition in their
// documented order, up to the last one Sorvel calls: the called ones with
// their real signatures, the others as placeholders that keep their place.
// Each method records the slot it lands in, and the table at the end checks
// the called ones against the slot numbers of the published definition, so a
// method added, lost or moved fails the build instead of calling another one.
// clang-format off
#include <windows.h>
#include <unknwn.h>
// clang-format on

#include <cstdint>

namespace sorvel::wv2 {

// The slot counting: every slot macro takes one number from __COUNTER__, so
// a slot's number is its distance from the first slot of its interface.
#define SORVEL_WV2_BEGIN(base_slots) static constexpr int first_slot_ = __COUNTER__ + 1 - (base_slots)
#define SORVEL_WV2_SLOT(name) static constexpr int name##_slot = __COUNTER__ - first_slot_
#define SORVEL_WV2_END() static constexpr int slot_count = __COUNTER__ - first_slot_
// A slot Sorvel never calls on an object the runtime made. Our stand-in
// runtime inherits the body; the real one has its own.
#define SORVEL_WV2_UNUSED(name)              \
  virtual HRESULT STDMETHODCALLTYPE name() { \
    return E_NOTIMPL;                        \
  }                                          \
  SORVEL_WV2_SLOT(name)
#define SORVEL_WV2_METHOD(name, ...)                       \
  virtual HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) = 0; \
  SORVEL_WV2_SLOT(name)

inline constexpr int iunknown_slots = 3;

struct EventRegistrationToken {
  std::int64_t value;
};

struct Color {
  BYTE A, R, G, B;
};

inline constexpr int move_focus_reason_programmatic = 0;
inline constexpr int permission_state_deny = 2;

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2PermissionRequestedEventArgs;
struct ICoreWebView2DownloadStartingEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;

// The handlers Sorvel gives the runtime: one Invoke after IUnknown.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  static constexpr GUID iid = {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
  SORVEL_WV2_BEGIN(iunknown_slots);
  SORVEL_WV2_METHOD(Invoke, HRESULT result, ICoreWebView2Environment* environment);
  SORVEL_WV2_END();
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  static constexpr GUID iid = {0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
  SORVEL_WV2_BEGIN(iunknown_slots);
  SORVEL_WV2_METHOD(Invoke, HRESULT result, ICoreWebView2Controller* controller);
  SORVEL_WV2_END();
};

struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  static constexpr GUID iid = {0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
  SORVEL_WV2_BEGIN(iunknown_slots);
  SORVEL_WV2_METHOD(Invoke, ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args);
  SORVEL_WV2_END();
};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  static constexpr GUID iid = {0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
  SORVEL_WV2_BEGIN(iunknown_slots);
  SORVEL_WV2_METHOD(Invoke, ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args);
  SORVEL_WV2_END();
};

struct ICoreWebView2PermissionRequestedEventHandler : IUnknown {
  static constexpr GUID iid = {0x15e1c6a3, 0xc72a, 0x4df3, {0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd}};
  SORVEL_WV2_BEGIN(iunknown_slots);
  SORVEL_WV2_METHOD(Invoke, ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args);
  SORVEL_WV2_END();
};

struct ICoreWebView2DownloadStartingEventHandler : IUnknown {
  static constexpr GUID iid = {0xefedc989, 0xc396, 0x41ca, {0x83, 0xf7, 0x07, 0xf8, 0x45, 0xa5, 0x57, 0x24}};
  SORVEL_WV2_BEGIN(iunknown_slots);
  SORVEL_WV2_METHOD(Invoke, ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args);
  SORVEL_WV2_END();
};

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  static constexpr GUID iid = {0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
  SORVEL_WV2_BEGIN(iunknown_slots);
  SORVEL_WV2_METHOD(Invoke, ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args);
  SORVEL_WV2_END();
};

// The event arguments the runtime hands to the handlers.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  SORVEL_WV2_BEGIN(iunknown_slots);
  SORVEL_WV2_METHOD(get_Uri, LPWSTR* uri);
  SORVEL_WV2_UNUSED(get_IsUserInitiated);
  SORVEL_WV2_UNUSED(get_IsRedirected);
  SORVEL_WV2_UNUSED(get_RequestHeaders);
  SORVEL_WV2_UNUSED(get_Cancel);
  SORVEL_WV2_METHOD(put_Cancel, BOOL cancel);
  SORVEL_WV2_END();
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  SORVEL_WV2_BEGIN(iunknown_slots);
  SORVEL_WV2_UNUSED(get_Uri);
  SORVEL_WV2_UNUSED(put_NewWindow);
  SORVEL_WV2_UNUSED(get_NewWindow);
  SORVEL_WV2_METHOD(put_Handled, BOOL handled);
  SORVEL_WV2_END();
};

struct ICoreWebView2PermissionRequestedEventArgs : IUnknown {
  SORVEL_WV2_BEGIN(iunknown_slots);
  SORVEL_WV2_UNUSED(get_Uri);
  SORVEL_WV2_UNUSED(get_PermissionKind);
  SORVEL_WV2_UNUSED(get_IsUserInitiated);
  SORVEL_WV2_UNUSED(get_State);
  SORVEL_WV2_METHOD(put_State, int state);
  SORVEL_WV2_END();
};

struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
  SORVEL_WV2_BEGIN(iunknown_slots);
  SORVEL_WV2_UNUSED(get_DownloadOperation);
  SORVEL_WV2_UNUSED(get_Cancel);
  SORVEL_WV2_METHOD(put_Cancel, BOOL cancel);
  SORVEL_WV2_END();
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  SORVEL_WV2_BEGIN(iunknown_slots);
  SORVEL_WV2_METHOD(get_Source, LPWSTR* source);
  SORVEL_WV2_UNUSED(get_WebMessageAsJson);
  SORVEL_WV2_METHOD(TryGetWebMessageAsString, LPWSTR* message);
  SORVEL_WV2_END();
};

// {e562e4f0-d7fa-43ac-8d71-c05150499f00}
struct ICoreWebView2Settings : IUnknown {
  SORVEL_WV2_BEGIN(iunknown_slots);
  SORVEL_WV2_UNUSED(get_IsScriptEnabled);
  SORVEL_WV2_UNUSED(put_IsScriptEnabled);
  SORVEL_WV2_UNUSED(get_IsWebMessageEnabled);
  SORVEL_WV2_UNUSED(put_IsWebMessageEnabled);
  SORVEL_WV2_UNUSED(get_AreDefaultScriptDialogsEnabled);
  SORVEL_WV2_METHOD(put_AreDefaultScriptDialogsEnabled, BOOL enabled);
  SORVEL_WV2_UNUSED(get_IsStatusBarEnabled);
  SORVEL_WV2_METHOD(put_IsStatusBarEnabled, BOOL enabled);
  SORVEL_WV2_UNUSED(get_AreDevToolsEnabled);
  SORVEL_WV2_METHOD(put_AreDevToolsEnabled, BOOL enabled);
  SORVEL_WV2_UNUSED(get_AreDefaultContextMenusEnabled);
  SORVEL_WV2_METHOD(put_AreDefaultContextMenusEnabled, BOOL enabled);
  SORVEL_WV2_UNUSED(get_AreHostObjectsAllowed);
  SORVEL_WV2_UNUSED(put_AreHostObjectsAllowed);
  SORVEL_WV2_UNUSED(get_IsZoomControlEnabled);
  SORVEL_WV2_METHOD(put_IsZoomControlEnabled, BOOL enabled);
  SORVEL_WV2_UNUSED(get_IsBuiltInErrorPageEnabled);
  SORVEL_WV2_METHOD(put_IsBuiltInErrorPageEnabled, BOOL enabled);
  SORVEL_WV2_END();
};

struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  SORVEL_WV2_BEGIN(ICoreWebView2Settings::slot_count);
  SORVEL_WV2_UNUSED(get_UserAgent);
  SORVEL_WV2_UNUSED(put_UserAgent);
  SORVEL_WV2_END();
};

struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
  static constexpr GUID iid = {0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
  SORVEL_WV2_BEGIN(ICoreWebView2Settings2::slot_count);
  SORVEL_WV2_UNUSED(get_AreBrowserAcceleratorKeysEnabled);
  SORVEL_WV2_METHOD(put_AreBrowserAcceleratorKeysEnabled, BOOL enabled);
  SORVEL_WV2_END();
};

struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {
  static constexpr GUID iid = {0xcb56846c, 0x4168, 0x4d53, {0xb0, 0x4f, 0x03, 0xb6, 0xd6, 0x79, 0x6f, 0xf2}};
  SORVEL_WV2_BEGIN(ICoreWebView2Settings3::slot_count);
  SORVEL_WV2_UNUSED(get_IsPasswordAutosaveEnabled);
  SORVEL_WV2_METHOD(put_IsPasswordAutosaveEnabled, BOOL enabled);
  SORVEL_WV2_UNUSED(get_IsGeneralAutofillEnabled);
  SORVEL_WV2_METHOD(put_IsGeneralAutofillEnabled, BOOL enabled);
  SORVEL_WV2_END();
};

struct ICoreWebView2Settings5 : ICoreWebView2Settings4 {
  SORVEL_WV2_BEGIN(ICoreWebView2Settings4::slot_count);
  SORVEL_WV2_UNUSED(get_IsPinchZoomEnabled);
  SORVEL_WV2_UNUSED(put_IsPinchZoomEnabled);
  SORVEL_WV2_END();
};

struct ICoreWebView2Settings6 : ICoreWebView2Settings5 {
  static constexpr GUID iid = {0x11cb3acd, 0x9bc8, 0x43b8, {0x83, 0xbf, 0xf4, 0x07, 0x53, 0x71, 0x4f, 0x87}};
  SORVEL_WV2_BEGIN(ICoreWebView2Settings5::slot_count);
  SORVEL_WV2_UNUSED(get_IsSwipeNavigationEnabled);
  SORVEL_WV2_METHOD(put_IsSwipeNavigationEnabled, BOOL enabled);
  SORVEL_WV2_END();
};

// {76eceacb-0462-4d94-ac83-423a6793775e}
struct ICoreWebView2 : IUnknown {
  SORVEL_WV2_BEGIN(iunknown_slots);
  SORVEL_WV2_METHOD(get_Settings, ICoreWebView2Settings** settings);
  SORVEL_WV2_UNUSED(get_Source);
  SORVEL_WV2_METHOD(Navigate, LPCWSTR uri);
  SORVEL_WV2_UNUSED(NavigateToString);
  SORVEL_WV2_METHOD(add_NavigationStarting, ICoreWebView2NavigationStartingEventHandler* handler,
                    EventRegistrationToken* token);
  SORVEL_WV2_UNUSED(remove_NavigationStarting);
  SORVEL_WV2_UNUSED(add_ContentLoading);
  SORVEL_WV2_UNUSED(remove_ContentLoading);
  SORVEL_WV2_UNUSED(add_SourceChanged);
  SORVEL_WV2_UNUSED(remove_SourceChanged);
  SORVEL_WV2_UNUSED(add_HistoryChanged);
  SORVEL_WV2_UNUSED(remove_HistoryChanged);
  SORVEL_WV2_UNUSED(add_NavigationCompleted);
  SORVEL_WV2_UNUSED(remove_NavigationCompleted);
  SORVEL_WV2_UNUSED(add_FrameNavigationStarting);
  SORVEL_WV2_UNUSED(remove_FrameNavigationStarting);
  SORVEL_WV2_UNUSED(add_FrameNavigationCompleted);
  SORVEL_WV2_UNUSED(remove_FrameNavigationCompleted);
  SORVEL_WV2_UNUSED(add_ScriptDialogOpening);
  SORVEL_WV2_UNUSED(remove_ScriptDialogOpening);
  SORVEL_WV2_METHOD(add_PermissionRequested, ICoreWebView2PermissionRequestedEventHandler* handler,
                    EventRegistrationToken* token);
  SORVEL_WV2_UNUSED(remove_PermissionRequested);
  SORVEL_WV2_UNUSED(add_ProcessFailed);
  SORVEL_WV2_UNUSED(remove_ProcessFailed);
  SORVEL_WV2_UNUSED(AddScriptToExecuteOnDocumentCreated);
  SORVEL_WV2_UNUSED(RemoveScriptToExecuteOnDocumentCreated);
  SORVEL_WV2_UNUSED(ExecuteScript);
  SORVEL_WV2_UNUSED(CapturePreview);
  SORVEL_WV2_UNUSED(Reload);
  SORVEL_WV2_UNUSED(PostWebMessageAsJson);
  SORVEL_WV2_UNUSED(PostWebMessageAsString);
  SORVEL_WV2_METHOD(add_WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler* handler,
                    EventRegistrationToken* token);
  SORVEL_WV2_UNUSED(remove_WebMessageReceived);
  SORVEL_WV2_UNUSED(CallDevToolsProtocolMethod);
  SORVEL_WV2_UNUSED(get_BrowserProcessId);
  SORVEL_WV2_UNUSED(get_CanGoBack);
  SORVEL_WV2_UNUSED(get_CanGoForward);
  SORVEL_WV2_UNUSED(GoBack);
  SORVEL_WV2_UNUSED(GoForward);
  SORVEL_WV2_UNUSED(GetDevToolsProtocolEventReceiver);
  SORVEL_WV2_UNUSED(Stop);
  SORVEL_WV2_METHOD(add_NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler* handler,
                    EventRegistrationToken* token);
  SORVEL_WV2_UNUSED(remove_NewWindowRequested);
  SORVEL_WV2_UNUSED(add_DocumentTitleChanged);
  SORVEL_WV2_UNUSED(remove_DocumentTitleChanged);
  SORVEL_WV2_UNUSED(get_DocumentTitle);
  SORVEL_WV2_UNUSED(AddHostObjectToScript);
  SORVEL_WV2_UNUSED(RemoveHostObjectFromScript);
  SORVEL_WV2_UNUSED(OpenDevToolsWindow);
  SORVEL_WV2_UNUSED(add_ContainsFullScreenElementChanged);
  SORVEL_WV2_UNUSED(remove_ContainsFullScreenElementChanged);
  SORVEL_WV2_UNUSED(get_ContainsFullScreenElement);
  SORVEL_WV2_UNUSED(add_WebResourceRequested);
  SORVEL_WV2_UNUSED(remove_WebResourceRequested);
  SORVEL_WV2_UNUSED(AddWebResourceRequestedFilter);
  SORVEL_WV2_UNUSED(RemoveWebResourceRequestedFilter);
  SORVEL_WV2_UNUSED(add_WindowCloseRequested);
  SORVEL_WV2_UNUSED(remove_WindowCloseRequested);
  SORVEL_WV2_END();
};

struct ICoreWebView2_2 : ICoreWebView2 {
  SORVEL_WV2_BEGIN(ICoreWebView2::slot_count);
  SORVEL_WV2_UNUSED(add_WebResourceResponseReceived);
  SORVEL_WV2_UNUSED(remove_WebResourceResponseReceived);
  SORVEL_WV2_UNUSED(NavigateWithWebResourceRequest);
  SORVEL_WV2_UNUSED(add_DOMContentLoaded);
  SORVEL_WV2_UNUSED(remove_DOMContentLoaded);
  SORVEL_WV2_UNUSED(get_CookieManager);
  SORVEL_WV2_UNUSED(get_Environment);
  SORVEL_WV2_END();
};

struct ICoreWebView2_3 : ICoreWebView2_2 {
  SORVEL_WV2_BEGIN(ICoreWebView2_2::slot_count);
  SORVEL_WV2_UNUSED(TrySuspend);
  SORVEL_WV2_UNUSED(Resume);
  SORVEL_WV2_UNUSED(get_IsSuspended);
  SORVEL_WV2_UNUSED(SetVirtualHostNameToFolderMapping);
  SORVEL_WV2_UNUSED(ClearVirtualHostNameToFolderMapping);
  SORVEL_WV2_END();
};

struct ICoreWebView2_4 : ICoreWebView2_3 {
  static constexpr GUID iid = {0x20d02d59, 0x6df2, 0x42dc, {0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02}};
  SORVEL_WV2_BEGIN(ICoreWebView2_3::slot_count);
  SORVEL_WV2_UNUSED(add_FrameCreated);
  SORVEL_WV2_UNUSED(remove_FrameCreated);
  SORVEL_WV2_METHOD(add_DownloadStarting, ICoreWebView2DownloadStartingEventHandler* handler,
                    EventRegistrationToken* token);
  SORVEL_WV2_END();
};

// {4d00c0d1-9434-4eb6-8078-8697a560334f}
struct ICoreWebView2Controller : IUnknown {
  SORVEL_WV2_BEGIN(iunknown_slots);
  SORVEL_WV2_UNUSED(get_IsVisible);
  SORVEL_WV2_METHOD(put_IsVisible, BOOL visible);
  SORVEL_WV2_UNUSED(get_Bounds);
  SORVEL_WV2_METHOD(put_Bounds, RECT bounds);
  SORVEL_WV2_UNUSED(get_ZoomFactor);
  SORVEL_WV2_UNUSED(put_ZoomFactor);
  SORVEL_WV2_UNUSED(add_ZoomFactorChanged);
  SORVEL_WV2_UNUSED(remove_ZoomFactorChanged);
  SORVEL_WV2_UNUSED(SetBoundsAndZoomFactor);
  SORVEL_WV2_METHOD(MoveFocus, int reason);
  SORVEL_WV2_UNUSED(add_MoveFocusRequested);
  SORVEL_WV2_UNUSED(remove_MoveFocusRequested);
  SORVEL_WV2_UNUSED(add_GotFocus);
  SORVEL_WV2_UNUSED(remove_GotFocus);
  SORVEL_WV2_UNUSED(add_LostFocus);
  SORVEL_WV2_UNUSED(remove_LostFocus);
  SORVEL_WV2_UNUSED(add_AcceleratorKeyPressed);
  SORVEL_WV2_UNUSED(remove_AcceleratorKeyPressed);
  SORVEL_WV2_UNUSED(get_ParentWindow);
  SORVEL_WV2_UNUSED(put_ParentWindow);
  SORVEL_WV2_METHOD(NotifyParentWindowPositionChanged);
  SORVEL_WV2_METHOD(Close);
  SORVEL_WV2_METHOD(get_CoreWebView2, ICoreWebView2** view);
  SORVEL_WV2_END();
};

struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  static constexpr GUID iid = {0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
  SORVEL_WV2_BEGIN(ICoreWebView2Controller::slot_count);
  SORVEL_WV2_UNUSED(get_DefaultBackgroundColor);
  SORVEL_WV2_METHOD(put_DefaultBackgroundColor, Color color);
  SORVEL_WV2_END();
};

// {b96d755e-0319-4e92-a296-23436f46a1fc}
struct ICoreWebView2Environment : IUnknown {
  SORVEL_WV2_BEGIN(iunknown_slots);
  SORVEL_WV2_METHOD(CreateCoreWebView2Controller, HWND parent,
                    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);
  SORVEL_WV2_END();
};

// The loader's one function: browser folder, user-data folder, environment
// options (an ICoreWebView2EnvironmentOptions, which Sorvel never passes) and
// the completion handler.
using CreateEnvironmentFunction =
    HRESULT(STDAPICALLTYPE*)(LPCWSTR browser_folder, LPCWSTR user_data_folder, IUnknown* options,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
inline constexpr char create_environment_export[] = "CreateCoreWebView2EnvironmentWithOptions";

// Every called method's slot in the published definition.
static_assert(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::Invoke_slot == 3);
static_assert(ICoreWebView2WebMessageReceivedEventHandler::Invoke_slot == 3);
static_assert(ICoreWebView2NavigationStartingEventArgs::get_Uri_slot == 3);
static_assert(ICoreWebView2NavigationStartingEventArgs::put_Cancel_slot == 8);
static_assert(ICoreWebView2NewWindowRequestedEventArgs::put_Handled_slot == 6);
static_assert(ICoreWebView2PermissionRequestedEventArgs::put_State_slot == 7);
static_assert(ICoreWebView2DownloadStartingEventArgs::put_Cancel_slot == 5);
static_assert(ICoreWebView2WebMessageReceivedEventArgs::get_Source_slot == 3);
static_assert(ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString_slot == 5);
static_assert(ICoreWebView2Settings::put_AreDefaultScriptDialogsEnabled_slot == 8);
static_assert(ICoreWebView2Settings::put_IsStatusBarEnabled_slot == 10);
static_assert(ICoreWebView2Settings::put_AreDevToolsEnabled_slot == 12);
static_assert(ICoreWebView2Settings::put_AreDefaultContextMenusEnabled_slot == 14);
static_assert(ICoreWebView2Settings::put_IsZoomControlEnabled_slot == 18);
static_assert(ICoreWebView2Settings::put_IsBuiltInErrorPageEnabled_slot == 20);
static_assert(ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled_slot == 24);
static_assert(ICoreWebView2Settings4::put_IsPasswordAutosaveEnabled_slot == 26);
static_assert(ICoreWebView2Settings4::put_IsGeneralAutofillEnabled_slot == 28);
static_assert(ICoreWebView2Settings6::put_IsSwipeNavigationEnabled_slot == 32);
static_assert(ICoreWebView2::get_Settings_slot == 3);
static_assert(ICoreWebView2::Navigate_slot == 5);
static_assert(ICoreWebView2::add_NavigationStarting_slot == 7);
static_assert(ICoreWebView2::add_PermissionRequested_slot == 23);
static_assert(ICoreWebView2::add_WebMessageReceived_slot == 34);
static_assert(ICoreWebView2::add_NewWindowRequested_slot == 44);
static_assert(ICoreWebView2::slot_count == 61);
static_assert(ICoreWebView2_4::add_DownloadStarting_slot == 75);
static_assert(ICoreWebView2Controller::put_IsVisible_slot == 4);
static_assert(ICoreWebView2Controller::put_Bounds_slot == 6);
static_assert(ICoreWebView2Controller::MoveFocus_slot == 12);
static_assert(ICoreWebView2Controller::NotifyParentWindowPositionChanged_slot == 23);
static_assert(ICoreWebView2Controller::Close_slot == 24);
static_assert(ICoreWebView2Controller::get_CoreWebView2_slot == 25);
static_assert(ICoreWebView2Controller2::put_DefaultBackgroundColor_slot == 27);
static_assert(ICoreWebView2Environment::CreateCoreWebView2Controller_slot == 3);

#undef SORVEL_WV2_BEGIN
#undef SORVEL_WV2_SLOT
#undef SORVEL_WV2_END
#undef SORVEL_WV2_UNUSED
#undef SORVEL_WV2_METHOD

}  // namespace sorvel::wv2
