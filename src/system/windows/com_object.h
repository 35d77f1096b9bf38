#pragma once
// Reference counting and QueryInterface for a COM object of ours that
// implements one interface (with its bases): it answers IUnknown and the ids
// `answers` accepts, and deletes itself at its last Release.
#include <unknwn.h>
#include <windows.h>

#include <atomic>

namespace sorvel {

template <typename Interface>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (!out) return E_POINTER;
    if (id == IID_IUnknown || answers(id)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  virtual ~ComObject() = default;

 protected:
  virtual bool answers(REFIID) const { return false; }

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace sorvel
