// Our declarations of the UI Automation interfaces against a real client
// (Wine 10's) on Wine's notepad, and the point queries and the controls reader
// through the platform. What Wine lacks (ElementFromPoint, and whatever else
// it answers E_NOTIMPL) is checked through its failure path here and through
// the scripted backend in the host tests.
#include <gtest/gtest.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstring>

#include "system/windows/automation_com.h"
#include "system/windows/open_windows.h"
#include "system/windows/wide.h"
#include "system/windows/windows_platform.h"
#include "windows/input_window.h"

namespace sorvel {
namespace {

using Microsoft::WRL::ComPtr;
using testing::Notepad;

// The vtable slot of a virtual member function. g++ (mingw included) writes a
// pointer to a virtual member as 1 + the slot's byte offset in the table.
template <class F>
std::ptrdiff_t slot_of(F member) {
  static_assert(sizeof(F) == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t parts[2];
  std::memcpy(parts, &member, sizeof parts);
  return (parts[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

TEST(AutomationDeclarations, EveryMethodWeCallSitsAtItsDocumentedSlot) {
  using namespace uia;
  struct Row {
    const char* method;
    std::ptrdiff_t slot, documented;
  } rows[] = {
      {"IUIAutomation::GetRootElement", slot_of(&IUIAutomation::GetRootElement), 5},
      {"IUIAutomation::ElementFromHandle", slot_of(&IUIAutomation::ElementFromHandle), 6},
      {"IUIAutomation::ElementFromPoint", slot_of(&IUIAutomation::ElementFromPoint), 7},
      {"IUIAutomation::get_ControlViewWalker", slot_of(&IUIAutomation::get_ControlViewWalker), 14},
      {"IUIAutomation::get_ControlViewCondition", slot_of(&IUIAutomation::get_ControlViewCondition), 18},
      {"IUIAutomation::CreateCacheRequest", slot_of(&IUIAutomation::CreateCacheRequest), 20},
      {"IUIAutomation::ElementFromIAccessibleBuildCache",
       slot_of(&IUIAutomation::ElementFromIAccessibleBuildCache_unused), 57},
      {"IUIAutomationElement::FindAllBuildCache", slot_of(&IUIAutomationElement::FindAllBuildCache), 8},
      {"IUIAutomationElement::GetCurrentPropertyValueEx",
       slot_of(&IUIAutomationElement::GetCurrentPropertyValueEx), 11},
      {"IUIAutomationElement::GetCachedPatternAs", slot_of(&IUIAutomationElement::GetCachedPatternAs), 15},
      {"IUIAutomationElement::get_CurrentControlType", slot_of(&IUIAutomationElement::get_CurrentControlType),
       21},
      {"IUIAutomationElement::get_CurrentName", slot_of(&IUIAutomationElement::get_CurrentName), 23},
      {"IUIAutomationElement::get_CurrentBoundingRectangle",
       slot_of(&IUIAutomationElement::get_CurrentBoundingRectangle), 43},
      {"IUIAutomationElement::get_CachedControlType", slot_of(&IUIAutomationElement::get_CachedControlType),
       53},
      {"IUIAutomationElement::get_CachedName", slot_of(&IUIAutomationElement::get_CachedName), 55},
      {"IUIAutomationElement::get_CachedAcceleratorKey",
       slot_of(&IUIAutomationElement::get_CachedAcceleratorKey), 56},
      {"IUIAutomationElement::get_CachedIsOffscreen", slot_of(&IUIAutomationElement::get_CachedIsOffscreen),
       70},
      {"IUIAutomationElement::get_CachedBoundingRectangle",
       slot_of(&IUIAutomationElement::get_CachedBoundingRectangle), 75},
      {"IUIAutomationElement::GetClickablePoint", slot_of(&IUIAutomationElement::GetClickablePoint_unused),
       84},
      {"IUIAutomationTreeWalker::GetParentElement", slot_of(&IUIAutomationTreeWalker::GetParentElement), 3},
      {"IUIAutomationTreeWalker::get_Condition", slot_of(&IUIAutomationTreeWalker::get_Condition_unused), 15},
      {"IUIAutomationCacheRequest::AddProperty", slot_of(&IUIAutomationCacheRequest::AddProperty), 3},
      {"IUIAutomationCacheRequest::AddPattern", slot_of(&IUIAutomationCacheRequest::AddPattern), 4},
      {"IUIAutomationCacheRequest::put_AutomationElementMode",
       slot_of(&IUIAutomationCacheRequest::put_AutomationElementMode), 11},
      {"IUIAutomationElementArray::get_Length", slot_of(&IUIAutomationElementArray::get_Length), 3},
      {"IUIAutomationElementArray::GetElement", slot_of(&IUIAutomationElementArray::GetElement), 4},
      {"IUIAutomationValuePattern::get_CachedValue", slot_of(&IUIAutomationValuePattern::get_CachedValue), 6},
      {"IUIAutomationValuePattern::get_CachedIsReadOnly",
       slot_of(&IUIAutomationValuePattern::get_CachedIsReadOnly_unused), 7},
  };
  for (const Row& r : rows) EXPECT_EQ(r.slot, r.documented) << r.method;
}

// The apartment and automation object of one test thread.
class AutomationOnNotepad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_TRUE(
        SUCCEEDED(CoCreateInstance(uia::kCUIAutomation, nullptr, CLSCTX_INPROC_SERVER, uia::kIUIAutomation,
                                   reinterpret_cast<void**>(automation.GetAddressOf()))));
    ASSERT_NE(notepad.window(), nullptr);
    ASSERT_TRUE(SUCCEEDED(automation->ElementFromHandle(notepad.window(), window.GetAddressOf())));
    ASSERT_NE(window.Get(), nullptr);
  }
  void TearDown() override {
    window.Reset();
    automation.Reset();
    CoUninitialize();
  }

  // A property read the second way, through GetCurrentPropertyValueEx.
  VARIANT property(uia::IUIAutomationElement* e, uia::PropertyId id) {
    VARIANT v;
    VariantInit(&v);
    EXPECT_TRUE(SUCCEEDED(e->GetCurrentPropertyValueEx(id, TRUE, &v))) << id;
    return v;
  }
  std::string name_of(uia::IUIAutomationElement* e) {
    BSTR b = nullptr;
    EXPECT_TRUE(SUCCEEDED(e->get_CurrentName(&b)));
    std::string s = b ? from_wide(std::wstring_view(b, SysStringLen(b))) : std::string();
    SysFreeString(b);
    return s;
  }

  Notepad notepad;
  ComPtr<uia::IUIAutomation> automation;
  ComPtr<uia::IUIAutomationElement> window;
};

TEST_F(AutomationOnNotepad, NameAndControlTypeAgreeWithThePropertyReads) {
  const std::string name = name_of(window.Get());
  EXPECT_EQ(name, window_title(notepad.window()));
  VARIANT by_property = property(window.Get(), uia::kNameProperty);
  ASSERT_EQ(by_property.vt, VT_BSTR);
  EXPECT_EQ(from_wide(by_property.bstrVal), name);
  VariantClear(&by_property);

  uia::ControlTypeId type = 0;
  ASSERT_TRUE(SUCCEEDED(window->get_CurrentControlType(&type)));
  EXPECT_EQ(type, 50032);  // a window
  VARIANT type_property = property(window.Get(), uia::kControlTypeProperty);
  ASSERT_EQ(type_property.vt, VT_I4);
  EXPECT_EQ(type_property.lVal, type);
}

TEST_F(AutomationOnNotepad, BoundingRectangleIsTheWindowRectangle) {
  RECT want{};
  GetWindowRect(notepad.window(), &want);
  RECT got{};
  const HRESULT hr = window->get_CurrentBoundingRectangle(&got);
  ASSERT_EQ(hr, S_OK) << std::hex << hr;
  EXPECT_EQ(got.left, want.left);
  EXPECT_EQ(got.top, want.top);
  EXPECT_EQ(got.right, want.right);
  EXPECT_EQ(got.bottom, want.bottom);
}

TEST_F(AutomationOnNotepad, TheControlViewParentOfTheWindowIsTheDesktop) {
  ComPtr<uia::IUIAutomationTreeWalker> walker;
  const HRESULT got_walker = automation->get_ControlViewWalker(walker.GetAddressOf());
  if (got_walker == E_NOTIMPL) {
    // Wine 10 has no walker: the point query then reads no parent's name.
    EXPECT_EQ(walker.Get(), nullptr);
    return;
  }
  ASSERT_EQ(got_walker, S_OK);
  ComPtr<uia::IUIAutomationElement> parent;
  ASSERT_TRUE(SUCCEEDED(walker->GetParentElement(window.Get(), parent.GetAddressOf())));
  ASSERT_NE(parent.Get(), nullptr);
  ComPtr<uia::IUIAutomationElement> root;
  ASSERT_TRUE(SUCCEEDED(automation->GetRootElement(root.GetAddressOf())));
  uia::ControlTypeId parent_type = 0, root_type = 0;
  ASSERT_TRUE(SUCCEEDED(parent->get_CurrentControlType(&parent_type)));
  ASSERT_TRUE(SUCCEEDED(root->get_CurrentControlType(&root_type)));
  EXPECT_EQ(parent_type, root_type);
  EXPECT_EQ(name_of(parent.Get()), name_of(root.Get()));
}

TEST_F(AutomationOnNotepad, ElementFromPointFindsTheEditControlOrIsMissing) {
  RECT r{};
  GetWindowRect(notepad.edit(), &r);
  ComPtr<uia::IUIAutomationElement> e;
  const HRESULT hr =
      automation->ElementFromPoint(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, e.GetAddressOf());
  ASSERT_TRUE(hr == S_OK || hr == E_NOTIMPL) << std::hex << hr;  // Wine 10: E_NOTIMPL
  if (hr == E_NOTIMPL) {
    EXPECT_EQ(e.Get(), nullptr);
    return;
  }
  ASSERT_NE(e.Get(), nullptr);
  uia::ControlTypeId type = 0;
  ASSERT_EQ(e->get_CurrentControlType(&type), S_OK);
  EXPECT_EQ(type, 50004);
}

// Wine 10 makes cache requests and takes properties, but answers E_NOTIMPL for
// patterns and the element mode, and its search finds nothing in notepad (a
// success with no array): each call must answer so, not crash. Where a client
// finds the controls, the edit control is among them.
TEST_F(AutomationOnNotepad, CacheRequestAndSearchAnswerOrFailCleanly) {
  auto answered = [](HRESULT hr) { return hr == S_OK || hr == E_NOTIMPL; };
  ComPtr<uia::IUIAutomationCacheRequest> request;
  const HRESULT made = automation->CreateCacheRequest(request.GetAddressOf());
  ASSERT_TRUE(answered(made)) << std::hex << made;
  if (FAILED(made)) return;
  ASSERT_NE(request.Get(), nullptr);
  for (uia::PropertyId id :
       {uia::kNameProperty, uia::kControlTypeProperty, uia::kBoundingRectangleProperty,
        uia::kIsOffscreenProperty, uia::kValueValueProperty, uia::kAcceleratorKeyProperty})
    EXPECT_EQ(request->AddProperty(id), S_OK) << id;
  const HRESULT pattern = request->AddPattern(uia::kValuePattern);
  EXPECT_TRUE(answered(pattern)) << std::hex << pattern;
  const HRESULT mode = request->put_AutomationElementMode(uia::kElementModeNone);
  EXPECT_TRUE(answered(mode)) << std::hex << mode;
  ComPtr<uia::IUIAutomationCondition> condition;
  ASSERT_EQ(automation->get_ControlViewCondition(condition.GetAddressOf()), S_OK);
  ASSERT_NE(condition.Get(), nullptr);
  ComPtr<uia::IUIAutomationElementArray> found;
  const HRESULT searched = window->FindAllBuildCache(uia::kTreeScopeDescendants, condition.Get(),
                                                     request.Get(), found.GetAddressOf());
  ASSERT_TRUE(answered(searched)) << std::hex << searched;
  // Wine 10's search succeeds without an array; the reader takes that as
  // an empty list.
  if (FAILED(searched) || !found) return;
  int length = -1;
  ASSERT_EQ(found->get_Length(&length), S_OK);
  EXPECT_GE(length, 1);  // at least the edit control
  bool saw_field = false;
  for (int i = 0; i < length; ++i) {
    ComPtr<uia::IUIAutomationElement> e;
    ASSERT_EQ(found->GetElement(i, e.GetAddressOf()), S_OK);
    uia::ControlTypeId type = 0;
    if (SUCCEEDED(e->get_CachedControlType(&type)) && type == 50004) saw_field = true;
  }
  EXPECT_TRUE(saw_field);
}

TEST_F(AutomationOnNotepad, ThePlatformAnswersWithinItsLimits) {
  PlatformPtr p = make_windows_platform();
  const std::string id = window_id_of(notepad.window());
  // The reader answers (an empty list when this UI Automation cannot search
  // with a cache), and answers again for a second window.
  auto controls = p->front_window_controls(id);
  ASSERT_TRUE(controls);
  for (const UiElement& e : *controls) {
    EXPECT_FALSE(e.kind.empty());
    if (e.kind == "field") {
      EXPECT_GT(e.rect.width, 0);
    }
  }
  EXPECT_TRUE(p->front_window_controls("+" + id));
  EXPECT_EQ(p->front_window_controls("0"), std::nullopt);
  EXPECT_EQ(p->front_window_controls("x"), std::nullopt);

  // Without ElementFromPoint both point queries give nothing; with it, the
  // rectangle holds the point.
  RECT r{};
  GetWindowRect(notepad.edit(), &r);
  const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  ComPtr<uia::IUIAutomationElement> e;
  const bool has_point_queries = automation->ElementFromPoint(POINT{x, y}, e.GetAddressOf()) == S_OK;
  auto rect = p->element_rect_at(x, y);
  if (!has_point_queries) {
    EXPECT_EQ(rect, std::nullopt);
    EXPECT_EQ(p->element_at(x, y), std::nullopt);
  } else if (rect) {
    EXPECT_GE(x, rect->x);
    EXPECT_LT(x, rect->x + rect->width);
  }
}

}  // namespace
}  // namespace sorvel
