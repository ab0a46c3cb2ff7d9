// IAccessible over CAccessibleSource: the COM plumbing (reference counts, VARIANT child
// ids, BSTRs) so that each painted control only says what it shows.
#include "ui/win32/Accessible.h"

#include <new>

namespace tovik {

// IAccessible's id through __uuidof: mingw's import library resolves IID_IAccessible to a
// thunk of oleacc.dll, not to the id.
class CAccessible final : public IAccessible {
 public:
  // Starts with one reference, the one CAccessibleHost keeps in m_object; clients get theirs
  // through QueryInterface or LresultFromObject.
  CAccessible(HWND window, CAccessibleSource* source) : m_window(window), m_source(source) {}
  // The object stays alive for clients that still hold it, but the calls that read the source then
  // answer CO_E_OBJNOTCONNECTED instead of touching the gone control.
  void Disconnect() { m_source = nullptr; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    // IUnknown and IDispatch get the same pointer because IAccessible derives from IDispatch; the
    // AddRef belongs to the caller.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == __uuidof(IAccessible)) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }
  // The last Release, whether from the host or from a client, deletes the object; the host cannot
  // know which comes last.
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&m_refs);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IDispatch: screen readers use the vtable; no type information is offered.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    if (!parent) return E_POINTER;
    *parent = nullptr;
    if (!m_source) return CO_E_OBJNOTCONNECTED;
    return AccessibleObjectFromWindow(m_window, static_cast<DWORD>(OBJID_WINDOW), IID_IDispatch,
                                      reinterpret_cast<void**>(parent));
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
    if (!count) return E_POINTER;
    if (!m_source) return CO_E_OBJNOTCONNECTED;
    *count = m_source->AccChildCount();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!m_source) return CO_E_OBJNOTCONNECTED;
    // Items are simple elements, reached through this object with their id.
    return Valid(child) ? S_FALSE : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* out) override {
    return Text(child, out, [this](long c) { return m_source->AccName(c); });
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* out) override {
    return Text(child, out, [this](long c) { return m_source->AccValue(c); });
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* out) override {
    return Text(child, out, [](long) { return std::wstring(); });
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* out) override {
    return Number(child, out, [this](long c) { return m_source->AccRole(c); });
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* out) override {
    return Number(child, out, [this](long c) { return m_source->AccState(c); });
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* out) override {
    return Text(child, out, [](long) { return std::wstring(); });
  }
  // No help file exists; both outputs are cleared so the caller reads nothing stale, and S_FALSE
  // says there is nothing.
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, long* topic) override {
    if (file) *file = nullptr;
    if (topic) *topic = 0;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* out) override {
    return Text(child, out, [](long) { return std::wstring(); });
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    if (!m_source) return CO_E_OBJNOTCONNECTED;
    // Focus is reported only while this window holds keyboard focus; otherwise the source is not
    // asked at all.
    if (GetFocus() != m_window) return S_FALSE;
    const long focus = m_source->AccFocus();
    if (focus < 0) return S_FALSE;
    out->vt = VT_I4;
    out->lVal = focus;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    if (!m_source) return CO_E_OBJNOTCONNECTED;
    const long selected = m_source->AccSelection();
    if (selected < 0) return S_FALSE;
    out->vt = VT_I4;
    out->lVal = selected;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* out) override {
    return Text(child, out, [this](long c) { return m_source->AccDefaultAction(c); });
  }
  HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
    if (!m_source) return CO_E_OBJNOTCONNECTED;
    if (!Valid(child)) return E_INVALIDARG;
    // Whether the selection changed is the source's decision: false maps to S_FALSE rather than an
    // error.
    return m_source->AccSelect(child.lVal, flags) ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override {
    // All four outputs are zeroed before any other check, so an error or S_FALSE still leaves them
    // zero.
    if (!left || !top || !width || !height) return E_POINTER;
    *left = *top = *width = *height = 0;
    if (!m_source) return CO_E_OBJNOTCONNECTED;
    if (!Valid(child)) return E_INVALIDARG;
    RECT r{};
    if (!m_source->AccLocation(child.lVal, r)) return S_FALSE;
    *left = r.left;
    *top = r.top;
    *width = r.right - r.left;
    *height = r.bottom - r.top;
    return S_OK;
  }
  // Moves only among items 1..count: from the control itself only FIRSTCHILD and LASTCHILD lead
  // anywhere; with count 3, NEXT from 2 gives 3, NEXT from 3 gives 0 and so S_FALSE, PREVIOUS from
  // 1 gives 0.
  HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    if (!m_source) return CO_E_OBJNOTCONNECTED;
    if (!Valid(start)) return E_INVALIDARG;
    const long count = m_source->AccChildCount();
    long to = 0;
    switch (direction) {
      case NAVDIR_FIRSTCHILD: to = start.lVal == CHILDID_SELF && count > 0 ? 1 : 0; break;
      case NAVDIR_LASTCHILD: to = start.lVal == CHILDID_SELF && count > 0 ? count : 0; break;
      case NAVDIR_NEXT:
      case NAVDIR_DOWN: to = start.lVal != CHILDID_SELF && start.lVal < count ? start.lVal + 1 : 0; break;
      case NAVDIR_PREVIOUS:
      case NAVDIR_UP: to = start.lVal > 1 ? start.lVal - 1 : 0; break;
      default: return E_NOTIMPL;
    }
    if (!to) return S_FALSE;
    out->vt = VT_I4;
    out->lVal = to;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    if (!m_source) return CO_E_OBJNOTCONNECTED;
    RECT self{};
    GetWindowRect(m_window, &self);
    const POINT p{x, y};
    // A point outside the window's screen rectangle answers S_FALSE with an empty VARIANT; inside,
    // the source picks the item, CHILDID_SELF by default.
    if (!PtInRect(&self, p)) return S_FALSE;
    out->vt = VT_I4;
    out->lVal = m_source->AccHitTest(p);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    if (!m_source) return CO_E_OBJNOTCONNECTED;
    if (!Valid(child)) return E_INVALIDARG;
    // The source's false is reported as DISP_E_MEMBERNOTFOUND, the answer for an object with no
    // default action.
    return m_source->AccDoDefaultAction(child.lVal) ? S_OK : DISP_E_MEMBERNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  // Private, so the object can only go through Release and never by a delete from outside.
  ~CAccessible() = default;

  // Child ids run from 0 (the control) to AccChildCount inclusive; this reads m_source, so every
  // caller checks it for null first.
  bool Valid(const VARIANT& child) const {
    return child.vt == VT_I4 && child.lVal >= 0 && child.lVal <= m_source->AccChildCount();
  }
  // Shared body of the string getters: an empty string from the source becomes S_FALSE with a null
  // BSTR; otherwise the BSTR allocated here belongs to the caller.
  template <typename Fn>
  HRESULT Text(const VARIANT& child, BSTR* out, Fn read) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!m_source) return CO_E_OBJNOTCONNECTED;
    if (!Valid(child)) return E_INVALIDARG;
    const std::wstring text = read(child.lVal);
    if (text.empty()) return S_FALSE;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  template <typename Fn>
  HRESULT Number(const VARIANT& child, VARIANT* out, Fn read) {
    if (!out) return E_POINTER;
    VariantInit(out);
    if (!m_source) return CO_E_OBJNOTCONNECTED;
    if (!Valid(child)) return E_INVALIDARG;
    out->vt = VT_I4;
    out->lVal = read(child.lVal);
    return S_OK;
  }

  LONG m_refs = 1;
  HWND m_window;
  CAccessibleSource* m_source;
};

// Creates the object on the first request and reuses it afterwards, so every client of one window
// talks to the same object.
LRESULT CAccessibleHost::OnGetObject(HWND window, CAccessibleSource* source, WPARAM wParam, LPARAM lParam) {
  // Only the client-area request is served; lParam is compared as a 32-bit LONG because
  // OBJID_CLIENT is negative and lParam is wider on 64-bit Windows.
  if (static_cast<LONG>(lParam) != static_cast<LONG>(OBJID_CLIENT)) return 0;
  if (!m_object) m_object = new (std::nothrow) CAccessible(window, source);
  if (!m_object) return 0;
  // LresultFromObject takes its own reference for the client, so the host still holds the one from
  // construction.
  return LresultFromObject(__uuidof(IAccessible), wParam, static_cast<IAccessible*>(m_object));
}

// Cuts the object off from the source before dropping the host's reference, so clients still
// holding it never call into a destroyed control; the next WM_GETOBJECT then makes a new object.
void CAccessibleHost::Disconnect() {
  if (!m_object) return;
  m_object->Disconnect();
  m_object->Release();
  m_object = nullptr;
}

}  // namespace tovik
