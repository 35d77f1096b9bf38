#pragma once
// The UI Automation client interfaces, declared here because mingw-w64's
// headers lack them. COM finds a method by its slot in the interface's table,
// so every interface lists every method of the documented interface in its
// documented order (the slot number follows each line): the methods Sorvel
// calls with their real signatures, every other one as a placeholder that
// keeps its place and must never be called. A method out of place would call
// a different one with the wrong arguments, which crashes.
// clang-format off
#include <windows.h>
#include <oleauto.h>
#include <unknwn.h>
// clang-format on

namespace sorvel::uia {

using TreeScope = int;
using PropertyId = int;
using PatternId = int;
using ControlTypeId = int;
using AutomationElementMode = int;

inline constexpr TreeScope kTreeScopeDescendants = 4;
inline constexpr AutomationElementMode kElementModeNone = 0;

inline constexpr PropertyId kBoundingRectangleProperty = 30001;
inline constexpr PropertyId kControlTypeProperty = 30003;
inline constexpr PropertyId kNameProperty = 30005;
inline constexpr PropertyId kAcceleratorKeyProperty = 30006;
inline constexpr PropertyId kIsOffscreenProperty = 30022;
inline constexpr PropertyId kValueValueProperty = 30045;
inline constexpr PatternId kValuePattern = 10002;

inline constexpr GUID kCUIAutomation = {
    0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
inline constexpr GUID kIUIAutomation = {
    0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
inline constexpr GUID kIUIAutomationValuePattern = {
    0xa94cd8b1, 0x0844, 0x4cd6, {0x9d, 0x2d, 0x64, 0x05, 0x37, 0xab, 0x39, 0xe9}};

// A slot Sorvel never calls; its name says which method lives there.
#define SORVEL_UIA_UNUSED(method) virtual HRESULT STDMETHODCALLTYPE method##_unused() = 0

struct IUIAutomationElement;
struct IUIAutomationTreeWalker;
struct IUIAutomationCacheRequest;
struct IUIAutomationElementArray;

// {352ffba8-0973-437c-a61f-f64cafd81df9}: no methods of its own.
struct IUIAutomationCondition : IUnknown {};

// {30cbe57d-d9d0-452a-ab13-7ac5ac4825ee}
struct IUIAutomation : IUnknown {
  SORVEL_UIA_UNUSED(CompareElements);                                                                  // 3
  SORVEL_UIA_UNUSED(CompareRuntimeIds);                                                                // 4
  virtual HRESULT STDMETHODCALLTYPE GetRootElement(IUIAutomationElement** root) = 0;                   // 5
  virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND hwnd, IUIAutomationElement** element) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE ElementFromPoint(POINT pt, IUIAutomationElement** element) = 0;    // 7
  SORVEL_UIA_UNUSED(GetFocusedElement);                                                                // 8
  SORVEL_UIA_UNUSED(GetRootElementBuildCache);                                                         // 9
  SORVEL_UIA_UNUSED(ElementFromHandleBuildCache);                                                      // 10
  SORVEL_UIA_UNUSED(ElementFromPointBuildCache);                                                       // 11
  SORVEL_UIA_UNUSED(GetFocusedElementBuildCache);                                                      // 12
  SORVEL_UIA_UNUSED(CreateTreeWalker);                                                                 // 13
  virtual HRESULT STDMETHODCALLTYPE get_ControlViewWalker(IUIAutomationTreeWalker** walker) = 0;       // 14
  SORVEL_UIA_UNUSED(get_ContentViewWalker);                                                            // 15
  SORVEL_UIA_UNUSED(get_RawViewWalker);                                                                // 16
  SORVEL_UIA_UNUSED(get_RawViewCondition);                                                             // 17
  virtual HRESULT STDMETHODCALLTYPE get_ControlViewCondition(IUIAutomationCondition** condition) = 0;  // 18
  SORVEL_UIA_UNUSED(get_ContentViewCondition);                                                         // 19
  virtual HRESULT STDMETHODCALLTYPE CreateCacheRequest(IUIAutomationCacheRequest** request) = 0;       // 20
  SORVEL_UIA_UNUSED(CreateTrueCondition);                                                              // 21
  SORVEL_UIA_UNUSED(CreateFalseCondition);                                                             // 22
  SORVEL_UIA_UNUSED(CreatePropertyCondition);                                                          // 23
  SORVEL_UIA_UNUSED(CreatePropertyConditionEx);                                                        // 24
  SORVEL_UIA_UNUSED(CreateAndCondition);                                                               // 25
  SORVEL_UIA_UNUSED(CreateAndConditionFromArray);                                                      // 26
  SORVEL_UIA_UNUSED(CreateAndConditionFromNativeArray);                                                // 27
  SORVEL_UIA_UNUSED(CreateOrCondition);                                                                // 28
  SORVEL_UIA_UNUSED(CreateOrConditionFromArray);                                                       // 29
  SORVEL_UIA_UNUSED(CreateOrConditionFromNativeArray);                                                 // 30
  SORVEL_UIA_UNUSED(CreateNotCondition);                                                               // 31
  SORVEL_UIA_UNUSED(AddAutomationEventHandler);                                                        // 32
  SORVEL_UIA_UNUSED(RemoveAutomationEventHandler);                                                     // 33
  SORVEL_UIA_UNUSED(AddPropertyChangedEventHandlerNativeArray);                                        // 34
  SORVEL_UIA_UNUSED(AddPropertyChangedEventHandler);                                                   // 35
  SORVEL_UIA_UNUSED(RemovePropertyChangedEventHandler);                                                // 36
  SORVEL_UIA_UNUSED(AddStructureChangedEventHandler);                                                  // 37
  SORVEL_UIA_UNUSED(RemoveStructureChangedEventHandler);                                               // 38
  SORVEL_UIA_UNUSED(AddFocusChangedEventHandler);                                                      // 39
  SORVEL_UIA_UNUSED(RemoveFocusChangedEventHandler);                                                   // 40
  SORVEL_UIA_UNUSED(RemoveAllEventHandlers);                                                           // 41
  SORVEL_UIA_UNUSED(IntNativeArrayToSafeArray);                                                        // 42
  SORVEL_UIA_UNUSED(IntSafeArrayToNativeArray);                                                        // 43
  SORVEL_UIA_UNUSED(RectToVariant);                                                                    // 44
  SORVEL_UIA_UNUSED(VariantToRect);                                                                    // 45
  SORVEL_UIA_UNUSED(SafeArrayToRectNativeArray);                                                       // 46
  SORVEL_UIA_UNUSED(CreateProxyFactoryEntry);                                                          // 47
  SORVEL_UIA_UNUSED(get_ProxyFactoryMapping);                                                          // 48
  SORVEL_UIA_UNUSED(GetPropertyProgrammaticName);                                                      // 49
  SORVEL_UIA_UNUSED(GetPatternProgrammaticName);                                                       // 50
  SORVEL_UIA_UNUSED(PollForPotentialSupportedPatterns);                                                // 51
  SORVEL_UIA_UNUSED(PollForPotentialSupportedProperties);                                              // 52
  SORVEL_UIA_UNUSED(CheckNotSupported);                                                                // 53
  SORVEL_UIA_UNUSED(get_ReservedNotSupportedValue);                                                    // 54
  SORVEL_UIA_UNUSED(get_ReservedMixedAttributeValue);                                                  // 55
  SORVEL_UIA_UNUSED(ElementFromIAccessible);                                                           // 56
  SORVEL_UIA_UNUSED(ElementFromIAccessibleBuildCache);                                                 // 57
};

// {d22108aa-8ac5-49a5-837b-37bbb3d7591e}
struct IUIAutomationElement : IUnknown {
  SORVEL_UIA_UNUSED(SetFocus);             // 3
  SORVEL_UIA_UNUSED(GetRuntimeId);         // 4
  SORVEL_UIA_UNUSED(FindFirst);            // 5
  SORVEL_UIA_UNUSED(FindAll);              // 6
  SORVEL_UIA_UNUSED(FindFirstBuildCache);  // 7
  virtual HRESULT STDMETHODCALLTYPE FindAllBuildCache(TreeScope scope, IUIAutomationCondition* condition,
                                                      IUIAutomationCacheRequest* request,
                                                      IUIAutomationElementArray** found) = 0;  // 8
  SORVEL_UIA_UNUSED(BuildUpdatedCache);                                                        // 9
  SORVEL_UIA_UNUSED(GetCurrentPropertyValue);                                                  // 10
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValueEx(PropertyId property, BOOL ignore_default,
                                                              VARIANT* value) = 0;  // 11
  SORVEL_UIA_UNUSED(GetCachedPropertyValue);                                        // 12
  SORVEL_UIA_UNUSED(GetCachedPropertyValueEx);                                      // 13
  SORVEL_UIA_UNUSED(GetCurrentPatternAs);                                           // 14
  virtual HRESULT STDMETHODCALLTYPE GetCachedPatternAs(PatternId pattern, REFIID iid,
                                                       void** object) = 0;            // 15
  SORVEL_UIA_UNUSED(GetCurrentPattern);                                               // 16
  SORVEL_UIA_UNUSED(GetCachedPattern);                                                // 17
  SORVEL_UIA_UNUSED(GetCachedParent);                                                 // 18
  SORVEL_UIA_UNUSED(GetCachedChildren);                                               // 19
  SORVEL_UIA_UNUSED(get_CurrentProcessId);                                            // 20
  virtual HRESULT STDMETHODCALLTYPE get_CurrentControlType(ControlTypeId* type) = 0;  // 21
  SORVEL_UIA_UNUSED(get_CurrentLocalizedControlType);                                 // 22
  virtual HRESULT STDMETHODCALLTYPE get_CurrentName(BSTR* name) = 0;                  // 23
  SORVEL_UIA_UNUSED(get_CurrentAcceleratorKey);                                       // 24
  SORVEL_UIA_UNUSED(get_CurrentAccessKey);                                            // 25
  SORVEL_UIA_UNUSED(get_CurrentHasKeyboardFocus);                                     // 26
  SORVEL_UIA_UNUSED(get_CurrentIsKeyboardFocusable);                                  // 27
  SORVEL_UIA_UNUSED(get_CurrentIsEnabled);                                            // 28
  SORVEL_UIA_UNUSED(get_CurrentAutomationId);                                         // 29
  SORVEL_UIA_UNUSED(get_CurrentClassName);                                            // 30
  SORVEL_UIA_UNUSED(get_CurrentHelpText);                                             // 31
  SORVEL_UIA_UNUSED(get_CurrentCulture);                                              // 32
  SORVEL_UIA_UNUSED(get_CurrentIsControlElement);                                     // 33
  SORVEL_UIA_UNUSED(get_CurrentIsContentElement);                                     // 34
  SORVEL_UIA_UNUSED(get_CurrentIsPassword);                                           // 35
  SORVEL_UIA_UNUSED(get_CurrentNativeWindowHandle);                                   // 36
  SORVEL_UIA_UNUSED(get_CurrentItemType);                                             // 37
  SORVEL_UIA_UNUSED(get_CurrentIsOffscreen);                                          // 38
  SORVEL_UIA_UNUSED(get_CurrentOrientation);                                          // 39
  SORVEL_UIA_UNUSED(get_CurrentFrameworkId);                                          // 40
  SORVEL_UIA_UNUSED(get_CurrentIsRequiredForForm);                                    // 41
  SORVEL_UIA_UNUSED(get_CurrentItemStatus);                                           // 42
  virtual HRESULT STDMETHODCALLTYPE get_CurrentBoundingRectangle(RECT* rect) = 0;     // 43
  SORVEL_UIA_UNUSED(get_CurrentLabeledBy);                                            // 44
  SORVEL_UIA_UNUSED(get_CurrentAriaRole);                                             // 45
  SORVEL_UIA_UNUSED(get_CurrentAriaProperties);                                       // 46
  SORVEL_UIA_UNUSED(get_CurrentIsDataValidForForm);                                   // 47
  SORVEL_UIA_UNUSED(get_CurrentControllerFor);                                        // 48
  SORVEL_UIA_UNUSED(get_CurrentDescribedBy);                                          // 49
  SORVEL_UIA_UNUSED(get_CurrentFlowsTo);                                              // 50
  SORVEL_UIA_UNUSED(get_CurrentProviderDescription);                                  // 51
  SORVEL_UIA_UNUSED(get_CachedProcessId);                                             // 52
  virtual HRESULT STDMETHODCALLTYPE get_CachedControlType(ControlTypeId* type) = 0;   // 53
  SORVEL_UIA_UNUSED(get_CachedLocalizedControlType);                                  // 54
  virtual HRESULT STDMETHODCALLTYPE get_CachedName(BSTR* name) = 0;                   // 55
  virtual HRESULT STDMETHODCALLTYPE get_CachedAcceleratorKey(BSTR* key) = 0;          // 56
  SORVEL_UIA_UNUSED(get_CachedAccessKey);                                             // 57
  SORVEL_UIA_UNUSED(get_CachedHasKeyboardFocus);                                      // 58
  SORVEL_UIA_UNUSED(get_CachedIsKeyboardFocusable);                                   // 59
  SORVEL_UIA_UNUSED(get_CachedIsEnabled);                                             // 60
  SORVEL_UIA_UNUSED(get_CachedAutomationId);                                          // 61
  SORVEL_UIA_UNUSED(get_CachedClassName);                                             // 62
  SORVEL_UIA_UNUSED(get_CachedHelpText);                                              // 63
  SORVEL_UIA_UNUSED(get_CachedCulture);                                               // 64
  SORVEL_UIA_UNUSED(get_CachedIsControlElement);                                      // 65
  SORVEL_UIA_UNUSED(get_CachedIsContentElement);                                      // 66
  SORVEL_UIA_UNUSED(get_CachedIsPassword);                                            // 67
  SORVEL_UIA_UNUSED(get_CachedNativeWindowHandle);                                    // 68
  SORVEL_UIA_UNUSED(get_CachedItemType);                                              // 69
  virtual HRESULT STDMETHODCALLTYPE get_CachedIsOffscreen(BOOL* offscreen) = 0;       // 70
  SORVEL_UIA_UNUSED(get_CachedOrientation);                                           // 71
  SORVEL_UIA_UNUSED(get_CachedFrameworkId);                                           // 72
  SORVEL_UIA_UNUSED(get_CachedIsRequiredForForm);                                     // 73
  SORVEL_UIA_UNUSED(get_CachedItemStatus);                                            // 74
  virtual HRESULT STDMETHODCALLTYPE get_CachedBoundingRectangle(RECT* rect) = 0;      // 75
  SORVEL_UIA_UNUSED(get_CachedLabeledBy);                                             // 76
  SORVEL_UIA_UNUSED(get_CachedAriaRole);                                              // 77
  SORVEL_UIA_UNUSED(get_CachedAriaProperties);                                        // 78
  SORVEL_UIA_UNUSED(get_CachedIsDataValidForForm);                                    // 79
  SORVEL_UIA_UNUSED(get_CachedControllerFor);                                         // 80
  SORVEL_UIA_UNUSED(get_CachedDescribedBy);                                           // 81
  SORVEL_UIA_UNUSED(get_CachedFlowsTo);                                               // 82
  SORVEL_UIA_UNUSED(get_CachedProviderDescription);                                   // 83
  SORVEL_UIA_UNUSED(GetClickablePoint);                                               // 84
};

// {4042c624-389c-4afc-a630-9df854a541fc}
struct IUIAutomationTreeWalker : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetParentElement(IUIAutomationElement* element,
                                                     IUIAutomationElement** parent) = 0;  // 3
  SORVEL_UIA_UNUSED(GetFirstChildElement);                                                // 4
  SORVEL_UIA_UNUSED(GetLastChildElement);                                                 // 5
  SORVEL_UIA_UNUSED(GetNextSiblingElement);                                               // 6
  SORVEL_UIA_UNUSED(GetPreviousSiblingElement);                                           // 7
  SORVEL_UIA_UNUSED(NormalizeElement);                                                    // 8
  SORVEL_UIA_UNUSED(GetParentElementBuildCache);                                          // 9
  SORVEL_UIA_UNUSED(GetFirstChildElementBuildCache);                                      // 10
  SORVEL_UIA_UNUSED(GetLastChildElementBuildCache);                                       // 11
  SORVEL_UIA_UNUSED(GetNextSiblingElementBuildCache);                                     // 12
  SORVEL_UIA_UNUSED(GetPreviousSiblingElementBuildCache);                                 // 13
  SORVEL_UIA_UNUSED(NormalizeElementBuildCache);                                          // 14
  SORVEL_UIA_UNUSED(get_Condition);                                                       // 15
};

// {b32a92b5-bc25-4078-9c08-d7ee95c48e03}
struct IUIAutomationCacheRequest : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddProperty(PropertyId property) = 0;                       // 3
  virtual HRESULT STDMETHODCALLTYPE AddPattern(PatternId pattern) = 0;                          // 4
  SORVEL_UIA_UNUSED(Clone);                                                                     // 5
  SORVEL_UIA_UNUSED(get_TreeScope);                                                             // 6
  SORVEL_UIA_UNUSED(put_TreeScope);                                                             // 7
  SORVEL_UIA_UNUSED(get_TreeFilter);                                                            // 8
  SORVEL_UIA_UNUSED(put_TreeFilter);                                                            // 9
  SORVEL_UIA_UNUSED(get_AutomationElementMode);                                                 // 10
  virtual HRESULT STDMETHODCALLTYPE put_AutomationElementMode(AutomationElementMode mode) = 0;  // 11
};

// {14314595-b4bc-4055-95f2-58f2e42c9855}
struct IUIAutomationElementArray : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Length(int* length) = 0;                                // 3
  virtual HRESULT STDMETHODCALLTYPE GetElement(int index, IUIAutomationElement** element) = 0;  // 4
};

// {a94cd8b1-0844-4cd6-9d2d-640537ab39e9}
struct IUIAutomationValuePattern : IUnknown {
  SORVEL_UIA_UNUSED(SetValue);                                         // 3
  SORVEL_UIA_UNUSED(get_CurrentValue);                                 // 4
  SORVEL_UIA_UNUSED(get_CurrentIsReadOnly);                            // 5
  virtual HRESULT STDMETHODCALLTYPE get_CachedValue(BSTR* value) = 0;  // 6
  SORVEL_UIA_UNUSED(get_CachedIsReadOnly);                             // 7
};

#undef SORVEL_UIA_UNUSED

}  // namespace sorvel::uia
