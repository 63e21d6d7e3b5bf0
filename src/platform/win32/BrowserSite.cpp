/*
 * Hosts the system's browser control through two COM objects: the site answers the control's
 * questions as client site, in-place site, frame, UI handler and source of ambient properties, and
 * the sink receives its events. Both lean on a BrowserSiteOwner, which supplies the host window,
 * the look and the silent switch, and takes position requests and events. Calls that do not
 * concern the owner get fixed answers. owner_ can be null, and each use tests it first, because
 * COM references may keep these objects alive independently of the owner.
 */
#include "platform/win32/BrowserSite.h"

// clang-format off
#include <windows.h>
#include <ole2.h>
#include <exdisp.h>
#include <mshtmdid.h>
// clang-format on

namespace hxz::platform::win32 {
namespace {

// The download settings the control uses when its host says nothing, which silent mode extends.
constexpr LONG kDefaultDownloadControl = DLCTL_DLIMAGES | DLCTL_VIDEOS | DLCTL_BGSOUNDS;

}  // namespace

// Scroll bars and border are inverted, as the control's flags name what to leave out. With no
// scroll bars, no flat style and no border the result is 0x8 | 0x4 = 0xC; with scroll bars and
// border and no flat style it is 0.
DWORD HostUiFlags(const BrowserHostUi& ui) {
    DWORD flags = 0;
    if (!ui.scrollBars) {
        flags |= DOCHOSTUIFLAG_SCROLL_NO;
    }
    if (ui.flatScrollBars) {
        flags |= DOCHOSTUIFLAG_FLAT_SCROLLBAR;
    }
    if (!ui.border3d) {
        flags |= DOCHOSTUIFLAG_NO3DBORDER;
    }
    return flags;
}

// ----------------------------------------------------------------------------------------
// Site

ComPtr<BrowserSite> BrowserSite::Create(BrowserSiteOwner& owner) {
    ComPtr<BrowserSite> site;
    // Release ends in delete this, so the object has to come from new and be held through counted
    // references only.
    site.Attach(new BrowserSite(owner));
    return site;
}

HRESULT STDMETHODCALLTYPE BrowserSite::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    // Each interface is a separate base with its own address, so the cast decides which method
    // table the caller gets. IUnknown has to yield the same pointer on every query, since COM
    // compares it to tell objects apart. IOleWindow is a base of both the in-place site and the
    // frame, so one of them has to be chosen; the site is.
    if (iid == IID_IUnknown || iid == IID_IOleClientSite) {
        *object = static_cast<IOleClientSite*>(this);
    } else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite) {
        *object = static_cast<IOleInPlaceSite*>(this);
    } else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame) {
        *object = static_cast<IOleInPlaceFrame*>(this);
    } else if (iid == IID_IDocHostUIHandler) {
        *object = static_cast<IDocHostUIHandler*>(this);
    } else if (iid == IID_IDispatch) {
        *object = static_cast<IDispatch*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The pointer handed out carries a reference of its own, which the caller releases; the
    // failing branch has returned before this.
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE BrowserSite::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&references_));
}

ULONG STDMETHODCALLTYPE BrowserSite::Release() {
    // The new count is kept in a local because references_ no longer exists once the object has
    // deleted itself.
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) {
        delete this;  // COM: the object goes with its last reference
    }
    return static_cast<ULONG>(left);
}

HRESULT STDMETHODCALLTYPE BrowserSite::SaveObject() {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserSite::GetMoniker(DWORD /*assign*/, DWORD /*which*/,
                                                  IMoniker** moniker) {
    // Out pointers are cleared even when the call fails, so a caller that ignores the result does
    // not follow a stray address. The other refusing methods do the same.
    if (moniker != nullptr) {
        *moniker = nullptr;
    }
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE BrowserSite::GetContainer(IOleContainer** container) {
    if (container != nullptr) {
        *container = nullptr;
    }
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE BrowserSite::ShowObject() {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserSite::OnShowWindow(WINBOOL /*show*/) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserSite::RequestNewObjectLayout() {
    return E_NOTIMPL;
}

// One body serves both the in-place site and the frame, which each inherit it from IOleWindow, so
// the control sees the host window in either role.
HRESULT STDMETHODCALLTYPE BrowserSite::GetWindow(HWND* window) {
    if (window == nullptr) {
        return E_POINTER;
    }
    *window = owner_ != nullptr ? owner_->HostWindow() : nullptr;
    return *window != nullptr ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE BrowserSite::ContextSensitiveHelp(WINBOOL /*enter*/) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE BrowserSite::CanInPlaceActivate() {
    // S_FALSE refuses activation: without an owner there is no window to activate in.
    return owner_ != nullptr ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE BrowserSite::OnInPlaceActivate() {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserSite::OnUIActivate() {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserSite::GetWindowContext(IOleInPlaceFrame** frame,
                                                        IOleInPlaceUIWindow** doc, LPRECT position,
                                                        LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
    // All five pointers are checked before any is written, so a failed call leaves no half-filled
    // answer and no extra reference.
    if (frame == nullptr || doc == nullptr || position == nullptr || clip == nullptr ||
        info == nullptr) {
        return E_POINTER;
    }
    // This object is the frame too; there is no document window between the two.
    *frame = static_cast<IOleInPlaceFrame*>(this);
    // The frame pointer is an out parameter like that of QueryInterface: the control releases it
    // when done, and without this the count would fall one too low.
    AddRef();
    *doc = nullptr;
    HWND host = owner_ != nullptr ? owner_->HostWindow() : nullptr;
    // Stays all zero without a host window. Otherwise the control gets the whole client area as
    // both position and clip: a client of 800 by 600 gives {0, 0, 800, 600} twice.
    RECT client{};
    if (host != nullptr) {
        GetClientRect(host, &client);
    }
    *position = client;
    *clip = client;
    info->fMDIApp = FALSE;
    // The frame window is the top-level window around the host, not the host itself that GetWindow
    // returns.
    info->hwndFrame = host != nullptr ? GetAncestor(host, GA_ROOT) : nullptr;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserSite::Scroll(SIZE /*extent*/) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE BrowserSite::OnUIDeactivate(WINBOOL /*undoable*/) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserSite::OnInPlaceDeactivate() {
    // Gives up the pointer kept by SetActiveObject, which belongs to the activation that has just
    // ended.
    activeObject_.Reset();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserSite::DiscardUndoState() {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserSite::DeactivateAndUndo() {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserSite::OnPosRectChange(LPCRECT position) {
    // The control only asks here; moving it is the host's task, so the rectangle goes to the
    // owner. A missing rectangle or owner still counts as success.
    if (position != nullptr && owner_ != nullptr) {
        owner_->PlaceControl(*position);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserSite::GetBorder(LPRECT /*border*/) {
    // Tells the control that the frame has no room for its tool bars; RequestBorderSpace answers
    // alike.
    return INPLACE_E_NOTOOLSPACE;
}

HRESULT STDMETHODCALLTYPE BrowserSite::RequestBorderSpace(LPCBORDERWIDTHS /*widths*/) {
    return INPLACE_E_NOTOOLSPACE;
}

HRESULT STDMETHODCALLTYPE BrowserSite::SetBorderSpace(LPCBORDERWIDTHS /*widths*/) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserSite::SetActiveObject(IOleInPlaceActiveObject* object,
                                                       LPCOLESTR /*name*/) {
    // This is the interface through which a host can offer key messages to the active control; it
    // is held until OnInPlaceDeactivate.
    activeObject_.CopyFrom(object);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserSite::InsertMenus(HMENU /*shared*/,
                                                   LPOLEMENUGROUPWIDTHS /*widths*/) {
    // There is no shared menu to add to. SetMenu nevertheless reports success, as there is nothing
    // to install.
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE BrowserSite::SetMenu(HMENU /*shared*/, HOLEMENU /*descriptor*/,
                                               HWND /*object*/) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserSite::RemoveMenus(HMENU /*shared*/) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE BrowserSite::SetStatusText(LPCOLESTR /*text*/) {
    return S_OK;  // the status text reaches the launcher as an event
}

HRESULT STDMETHODCALLTYPE BrowserSite::EnableModeless(WINBOOL /*enable*/) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserSite::TranslateAccelerator(LPMSG /*message*/, WORD /*id*/) {
    // S_FALSE: the frame has no use for the key. This overload, with a WORD id, is the frame's;
    // the one with a command group belongs to the UI handler.
    return S_FALSE;
}

HRESULT STDMETHODCALLTYPE BrowserSite::ShowContextMenu(DWORD /*id*/, POINT* /*at*/,
                                                       IUnknown* /*target*/,
                                                       IDispatch* /*object*/) {
    // S_OK: the host showed its own menu, which here is none at all.
    const bool menu = owner_ == nullptr || owner_->HostUi().contextMenu;
    // S_FALSE leaves the menu to the control, so its standard menu appears when contextMenu is
    // true or no owner is left.
    return menu ? S_FALSE : S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserSite::GetHostInfo(DOCHOSTUIINFO* info) {
    if (info == nullptr) {
        return E_POINTER;
    }
    // 4 + 2 * 4 = 12 bytes reach to the end of dwDoubleClick, the last field written here. A
    // caller's shorter structure without the later text pointers is thus accepted, and those
    // pointers are left alone in a longer one.
    if (info->cbSize < sizeof(ULONG) + 2 * sizeof(DWORD)) {
        return E_INVALIDARG;
    }
    // Zero asks for no deviation from the control's default look.
    info->dwFlags = owner_ != nullptr ? HostUiFlags(owner_->HostUi()) : 0;
    info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserSite::ShowUI(DWORD /*id*/, IOleInPlaceActiveObject* /*object*/,
                                              IOleCommandTarget* /*target*/,
                                              IOleInPlaceFrame* /*frame*/,
                                              IOleInPlaceUIWindow* /*doc*/) {
    return S_OK;  // the host has no menus or tool bars to merge
}

HRESULT STDMETHODCALLTYPE BrowserSite::HideUI() {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserSite::UpdateUI() {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserSite::OnDocWindowActivate(WINBOOL /*activate*/) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserSite::OnFrameWindowActivate(WINBOOL /*activate*/) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserSite::ResizeBorder(LPCRECT /*border*/,
                                                    IOleInPlaceUIWindow* /*window*/,
                                                    WINBOOL /*frameWindow*/) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserSite::TranslateAccelerator(LPMSG /*message*/,
                                                            const GUID* /*group*/,
                                                            DWORD /*command*/) {
    return S_FALSE;  // the control handles its own keys
}

HRESULT STDMETHODCALLTYPE BrowserSite::GetOptionKeyPath(LPOLESTR* key, DWORD /*reserved*/) {
    if (key != nullptr) {
        *key = nullptr;
    }
    // With no key path from the host, the control reads its options from its usual registry place.
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE BrowserSite::GetDropTarget(IDropTarget* /*target*/,
                                                     IDropTarget** replacement) {
    if (replacement != nullptr) {
        *replacement = nullptr;
    }
    // No replacement is offered, so the control keeps its own drop target.
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE BrowserSite::GetExternal(IDispatch** external) {
    if (external != nullptr) {
        *external = nullptr;
    }
    // Page script finds no host object behind window.external.
    return S_FALSE;
}

HRESULT STDMETHODCALLTYPE BrowserSite::TranslateUrl(DWORD /*translate*/, LPWSTR /*url*/,
                                                    LPWSTR* replaced) {
    if (replaced != nullptr) {
        *replaced = nullptr;
    }
    // S_FALSE: the address is used as it stands.
    return S_FALSE;
}

HRESULT STDMETHODCALLTYPE BrowserSite::FilterDataObject(IDataObject* /*data*/,
                                                        IDataObject** replaced) {
    if (replaced != nullptr) {
        *replaced = nullptr;
    }
    // S_FALSE: clipboard and drag data pass unchanged.
    return S_FALSE;
}

HRESULT STDMETHODCALLTYPE BrowserSite::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = 0;
    // Zero says that no type information exists, in line with the refusals of GetTypeInfo and
    // GetIDsOfNames; callers have to know the ids they pass to Invoke.
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserSite::GetTypeInfo(UINT /*index*/, LCID /*locale*/,
                                                   ITypeInfo** info) {
    if (info != nullptr) {
        *info = nullptr;
    }
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE BrowserSite::GetIDsOfNames(REFIID /*iid*/, LPOLESTR* /*names*/,
                                                     UINT /*count*/, LCID /*locale*/,
                                                     DISPID* /*ids*/) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE BrowserSite::Invoke(DISPID id, REFIID /*iid*/, LCID /*locale*/,
                                              WORD flags, DISPPARAMS* /*params*/, VARIANT* result,
                                              EXCEPINFO* /*error*/, UINT* /*argumentError*/) {
    // The control reads ambient properties of its host through this call. Only a read of the
    // download control is answered, and only when there is somewhere to put the value.
    if (id != DISPID_AMBIENT_DLCONTROL || (flags & DISPATCH_PROPERTYGET) == 0 ||
        result == nullptr) {
        return DISP_E_MEMBERNOTFOUND;  // every other ambient property keeps its default
    }
    // Initialises without freeing, since the caller's variant may hold nothing valid yet.
    VariantInit(result);
    result->vt = VT_I4;
    result->lVal = kDefaultDownloadControl;
    // Worked out afresh on each query: 0x70 for images, videos and sounds, and 0x40000070 with the
    // silent bit. A later change of Silent() takes effect only once the control asks again.
    if (owner_ != nullptr && owner_->Silent()) {
        result->lVal |= DLCTL_SILENT;
    }
    return S_OK;
}

// ----------------------------------------------------------------------------------------
// Event sink

ComPtr<BrowserEventSink> BrowserEventSink::Create(BrowserSiteOwner& owner) {
    ComPtr<BrowserEventSink> sink;
    // The sink has its own count, apart from the site's, so either may outlive the other.
    sink.Attach(new BrowserEventSink(owner));
    return sink;
}

HRESULT STDMETHODCALLTYPE BrowserEventSink::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    // The browser's event interface is a pure dispatch interface with no methods beyond those of
    // IDispatch, so the same pointer serves for it. The control asks for this id when the sink is
    // connected, and refusing it would mean no events.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID_DWebBrowserEvents2) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE BrowserEventSink::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&references_));
}

ULONG STDMETHODCALLTYPE BrowserEventSink::Release() {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) {
        delete this;  // COM: the object goes with its last reference
    }
    return static_cast<ULONG>(left);
}

HRESULT STDMETHODCALLTYPE BrowserEventSink::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BrowserEventSink::GetTypeInfo(UINT /*index*/, LCID /*locale*/,
                                                        ITypeInfo** info) {
    if (info != nullptr) {
        *info = nullptr;
    }
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE BrowserEventSink::GetIDsOfNames(REFIID /*iid*/, LPOLESTR* /*names*/,
                                                          UINT /*count*/, LCID /*locale*/,
                                                          DISPID* /*ids*/) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE BrowserEventSink::Invoke(DISPID id, REFIID /*iid*/, LCID /*locale*/,
                                                   WORD /*flags*/, DISPPARAMS* params,
                                                   VARIANT* /*result*/, EXCEPINFO* /*error*/,
                                                   UINT* /*argumentError*/) {
    // The handler may unadvise this sink (by destroying the control); it lives to return.
    AddRef();
    if (owner_ != nullptr) {
        // The arguments go on undecoded; DISPPARAMS lists them last to first, which the owner has
        // to allow for.
        owner_->BrowserEvent(id, params);
    }
    // If the handler dropped the last outside reference, the count went from 2 to 1 and reaches 0
    // here, which deletes the sink. No member may be touched after this line.
    Release();
    return S_OK;
}

}  // namespace hxz::platform::win32
