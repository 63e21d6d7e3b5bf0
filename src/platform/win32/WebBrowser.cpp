/*
 * Hosts the system's web browser control in a child window and translates between its COM
 * interfaces and the handlers of the program. The constructor creates the control, gives it a
 * site, activates it in place and then subscribes the event sink; Teardown takes this apart again.
 * Load and BrowserEvent share the record of the current load: its address, whether it was
 * committed, whether it failed, and whether Navigate is still running. Handlers may destroy the
 * browser, so code that continues after one checks a weak pointer to alive_ first. Page contents
 * are read at once but answered through the application's queue.
 */
#include "platform/win32/WebBrowser.h"

// clang-format off
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <exdisp.h>
#include <exdispid.h>
#include <mshtml.h>
#include <mshtmdid.h>
// clang-format on

#include <cstdio>
#include <cwchar>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/win32/WinText.h"
#include "platform/win32/WinWindow.h"

namespace hxz::platform::win32 {
namespace {

constexpr wchar_t kBrowserHostClass[] = L"HxzBrowserHost";

// Only failure codes throw; success codes other than S_OK, such as S_FALSE, pass. E_FAIL is shown
// as 0x80004005.
void ThrowIfFailed(HRESULT result, const char* step) {
    if (FAILED(result)) {
        char text[128];
        std::snprintf(text, sizeof text, "web browser: %s failed (HRESULT 0x%08lX)", step,
                      static_cast<unsigned long>(result));
        throw std::runtime_error(text);
    }
}

// Owns one BSTR and frees it exactly once, hence no copying. Null is a valid state, as
// SysFreeString accepts it.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const std::wstring& text)
        : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {
        // An empty text still gets an allocated string of length 0, so null can only mean that
        // memory ran out.
        if (text_ == nullptr) {
            throw std::bad_alloc();
        }
    }
    ~Bstr() { SysFreeString(text_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;

    BSTR Get() const { return text_; }
    // For calls that return a string through a pointer: the old string is freed first, since the
    // callee overwrites the slot without looking at it, and the new one is then owned here.
    BSTR* Put() {
        SysFreeString(std::exchange(text_, nullptr));
        return &text_;
    }
    // The length comes from the BSTR's own count rather than from a terminator, so embedded zero
    // characters do not cut the text.
    std::string Utf8() const {
        return text_ != nullptr ? Narrow({text_, SysStringLen(text_)}) : std::string();
    }

private:
    BSTR text_ = nullptr;
};

// Starts as VT_EMPTY, which also serves as an omitted optional argument, and on destruction
// releases whatever string or interface a call has put into it.
class Variant {
public:
    Variant() { VariantInit(&value_); }
    ~Variant() { VariantClear(&value_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;

    VARIANT* Get() { return &value_; }
    const VARIANT& operator*() const { return value_; }

private:
    VARIANT value_;
};

// Event arguments come last to first; a by-reference variant is looked through.
VARIANT* Argument(const DISPPARAMS* params, UINT position) {
    // The position is checked before the subtraction below, which is unsigned and would wrap round
    // for a position past the end.
    if (params == nullptr || params->rgvarg == nullptr || position >= params->cArgs) {
        return nullptr;
    }
    // With 7 arguments, position 0 reads rgvarg[6] and position 6 reads rgvarg[0].
    VARIANT* value = &params->rgvarg[params->cArgs - 1 - position];
    if (value->vt == (VT_BYREF | VT_VARIANT) && value->pvarVal != nullptr) {
        value = value->pvarVal;
    }
    return value;
}

// Copies the text out, so the result stays valid after the event's arguments are gone. A missing
// argument, a null string and a value that cannot be converted all give an empty text.
std::string TextArgument(const DISPPARAMS* params, UINT position) {
    VARIANT* value = Argument(params, position);
    if (value == nullptr) {
        return {};
    }
    if (value->vt == VT_BSTR) {
        return value->bstrVal != nullptr ? Narrow({value->bstrVal, SysStringLen(value->bstrVal)})
                                         : std::string();
    }
    if (value->vt == (VT_BYREF | VT_BSTR)) {
        BSTR text = value->pbstrVal != nullptr ? *value->pbstrVal : nullptr;
        return text != nullptr ? Narrow({text, SysStringLen(text)}) : std::string();
    }
    // Converted into a variant of our own, so that the control's argument stays as it was.
    Variant text;
    if (FAILED(VariantChangeType(text.Get(), value, 0, VT_BSTR)) || (*text).bstrVal == nullptr) {
        return {};
    }
    return Narrow({(*text).bstrVal, SysStringLen((*text).bstrVal)});
}

std::int32_t IntArgument(const DISPPARAMS* params, UINT position) {
    VARIANT* value = Argument(params, position);
    if (value == nullptr) {
        return 0;
    }
    switch (value->vt) {
        case VT_I4:
        case VT_INT:
            return value->lVal;
        // A code above 0x7FFFFFFF turns negative: 0x800C0005 becomes -2146697211. The conversion
        // further down would report an overflow for it, and the code would be lost as 0.
        case VT_UI4:
        case VT_UINT:
            return static_cast<std::int32_t>(value->ulVal);  // status codes keep their bits
        default:
            break;
    }
    Variant number;
    if (FAILED(VariantChangeType(number.Get(), value, 0, VT_I4))) {
        return 0;
    }
    return (*number).lVal;
}

// The pointer is borrowed from the event's arguments without a reference added: callers must not
// release it or keep it beyond the event.
IDispatch* DispatchArgument(const DISPPARAMS* params, UINT position) {
    VARIANT* value = Argument(params, position);
    if (value == nullptr) {
        return nullptr;
    }
    if (value->vt == VT_DISPATCH) {
        return value->pdispVal;
    }
    if (value->vt == (VT_BYREF | VT_DISPATCH) && value->ppdispVal != nullptr) {
        return *value->ppdispVal;
    }
    return nullptr;
}

// The writable cancel flag of an event; null when the control sent none.
VARIANT_BOOL* CancelArgument(const DISPPARAMS* params, UINT position) {
    VARIANT* value = Argument(params, position);
    if (value == nullptr || value->vt != (VT_BYREF | VT_BOOL)) {
        return nullptr;
    }
    return value->pboolVal;
}

// Runs one seam event with the control's cancel flag as the seam's, and writes it back.
template <typename Raise>
void WithCancel(VARIANT_BOOL* slot, Raise raise) {
    // Without a slot the flag starts as false and the handler's answer goes nowhere. Any value
    // other than VARIANT_FALSE counts as true.
    bool cancel = slot != nullptr && *slot != VARIANT_FALSE;
    raise(cancel);
    // The slot is part of the event's arguments, not of the browser object, so writing it does not
    // touch a browser the handler has destroyed.
    if (slot != nullptr) {
        *slot = cancel ? VARIANT_TRUE : VARIANT_FALSE;
    }
}

// Gives the outermost element of the page, or an empty pointer when the document has neither a
// document element nor a body.
ComPtr<IHTMLElement> RootElement(IDispatch* document) {
    ComPtr<IHTMLElement> root;
    ComPtr<IHTMLDocument3> document3;
    // The pointer is tested besides the result code, because the call can succeed and still
    // deliver no element.
    if (SUCCEEDED(document->QueryInterface(IID_IHTMLDocument3, document3.PutVoid())) &&
        SUCCEEDED(document3->get_documentElement(root.Put())) && root) {
        return root;
    }
    // Without a document element: climb from the body to the outermost element.
    ComPtr<IHTMLDocument2> document2;
    if (FAILED(document->QueryInterface(IID_IHTMLDocument2, document2.PutVoid())) ||
        FAILED(document2->get_body(root.Put())) || !root) {
        return {};
    }
    // The climb is bounded to 64 steps; a deeper tree yields the element reached by then.
    for (int guard = 0; guard < 64; ++guard) {
        ComPtr<IHTMLElement> parent;
        if (FAILED(root->get_parentElement(parent.Put())) || !parent) {
            break;
        }
        root = std::move(parent);
    }
    return root;
}

}  // namespace

// The host window exists before the control does, so messages can arrive while object_ is still
// empty; the message code tests for that. COLOR_WINDOW + 1 is the Win32 way of naming a system
// colour as a class brush.
Win32WebBrowser::Win32WebBrowser(Application& app, HWND parent, const Rect& bounds)
    : app_(app),
      window_(parent, kBrowserHostClass, &RoutedWindowProc<Win32WebBrowser>, bounds, this,
              reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)) {
    HWND host = window_.Get();
    // The control paints its own area; the host never paints over it.
    SetWindowLongPtrW(host, GWL_STYLE, GetWindowLongPtrW(host, GWL_STYLE) | WS_CLIPCHILDREN);
    // The destructor does not run for an object whose constructor throws, so the COM parts made so
    // far are taken down here before the error goes on.
    try {
        ThrowIfFailed(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IOleObject, object_.PutVoid()),
                      "CoCreateInstance(WebBrowser)");
        site_ = BrowserSite::Create(*this);
        sink_ = BrowserEventSink::Create(*this);
        IOleClientSite* clientSite = site_.Get();
        // The site has to be in place before the activation below, during which the control asks
        // it for its window and position.
        ThrowIfFailed(object_->SetClientSite(clientSite), "SetClientSite");
        ThrowIfFailed(object_->QueryInterface(IID_IWebBrowser2, browser_.PutVoid()),
                      "QueryInterface(IWebBrowser2)");
        // COM promises one fixed IUnknown pointer per object, which makes this the value
        // IsTopLevel can compare frames with.
        ThrowIfFailed(object_->QueryInterface(IID_IUnknown, identity_.PutVoid()),
                      "QueryInterface(IUnknown)");
        RECT client{};
        GetClientRect(host, &client);
        ThrowIfFailed(
            object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, clientSite, 0, host, &client),
            "DoVerb(in place)");

        ComPtr<IConnectionPointContainer> points;
        ThrowIfFailed(object_->QueryInterface(IID_IConnectionPointContainer, points.PutVoid()),
                      "QueryInterface(IConnectionPointContainer)");
        ThrowIfFailed(points->FindConnectionPoint(DIID_DWebBrowserEvents2, connection_.Put()),
                      "FindConnectionPoint(DWebBrowserEvents2)");
        // Events raised before this point do not reach the sink. The cookie is what Teardown needs
        // to end the subscription, and 0 there means there is none.
        ThrowIfFailed(connection_->Advise(sink_.Get(), &cookie_), "Advise");
    } catch (...) {
        Teardown();
        throw;
    }
}

Win32WebBrowser::~Win32WebBrowser() {
    Teardown();
}

// Serves the destructor and a constructor that failed half-way, so each part is tested before use.
// The order matters: events are cut off first, then the control is closed, and its site goes last.
void Win32WebBrowser::Teardown() noexcept {
    // Comes first, so that answers still queued and events still running find their weak pointers
    // expired.
    alive_.reset();
    if (connection_ && cookie_ != 0) {
        connection_->Unadvise(cookie_);
    }
    cookie_ = 0;
    connection_.Reset();
    if (sink_) {
        // The sink is reference counted, and dropping our reference need not end it; it is
        // therefore detached from this object first.
        sink_->Detach();
        sink_.Reset();
    }
    // Deactivating, closing and clearing the site can each make the control call its site, which
    // is why site_ is still attached here.
    if (object_) {
        ComPtr<IOleInPlaceObject> inPlace;
        if (SUCCEEDED(object_->QueryInterface(IID_IOleInPlaceObject, inPlace.PutVoid()))) {
            inPlace->InPlaceDeactivate();
        }
        object_->Close(OLECLOSE_NOSAVE);
        object_->SetClientSite(nullptr);
    }
    browser_.Reset();
    identity_.Reset();
    object_.Reset();
    if (site_) {
        site_->Detach();
        site_.Reset();
    }
}

// ----------------------------------------------------------------------------------------
// Seam calls

void Win32WebBrowser::Open(const std::string& address) {
    address_ = address;
    Load(address_);
}

void Win32WebBrowser::Load(const std::string& url) {
    // Both flags are cleared before Navigate, because the control can raise events from inside
    // that call.
    committed_ = false;
    failed_ = false;
    Bstr address(Widen(url));
    // One empty variant stands for the flags, the target frame, the post data and the headers, all
    // left at their defaults.
    Variant none;
    const std::weak_ptr<char> alive = alive_;
    // While this is set, BrowserEvent can tell that a cancelled navigation was the program's own
    // and not a link followed on the page.
    opening_ = true;
    const HRESULT result =
        browser_->Navigate(address.Get(), none.Get(), none.Get(), none.Get(), none.Get());
    // A handler run from inside Navigate may have destroyed the browser, and then no member may be
    // touched. The check below uses only the local result.
    if (!alive.expired()) {
        opening_ = false;
    }
    ThrowIfFailed(result, "Navigate");
}

// The control's own refresh reloads the document it shows: nothing, or an error page; the
// seam asks for the address again in those cases.
void Win32WebBrowser::Reload() {
    ThrowIfFailed(browser_->Refresh(), "Refresh");
}

void Win32WebBrowser::Stop() {
    browser_->Stop();
}

bool Win32WebBrowser::Busy() const {
    VARIANT_BOOL busy = VARIANT_FALSE;
    // A failed query counts as not busy.
    return SUCCEEDED(browser_->get_Busy(&busy)) && busy != VARIANT_FALSE;
}

int Win32WebBrowser::ReadyState() const {
    READYSTATE state = READYSTATE_UNINITIALIZED;
    // A failed query gives 0, the same as READYSTATE_UNINITIALIZED; a finished document gives 4.
    return SUCCEEDED(browser_->get_ReadyState(&state)) ? static_cast<int>(state) : 0;
}

void Win32WebBrowser::SetSilent(bool silent) {
    // Stored first, so that the new value is already in place when the control is told below to
    // ask again.
    silent_ = silent;
    ThrowIfFailed(browser_->put_Silent(silent ? VARIANT_TRUE : VARIANT_FALSE), "put_Silent");
    // The download settings follow silent mode; the control asks for them again.
    ComPtr<IOleControl> control;
    if (SUCCEEDED(object_->QueryInterface(IID_IOleControl, control.PutVoid()))) {
        control->OnAmbientPropertyChange(DISPID_AMBIENT_DLCONTROL);
    }
}

void Win32WebBrowser::Focus() {
    HWND host = window_.Get();
    RECT client{};
    GetClientRect(host, &client);
    IOleClientSite* clientSite = site_.Get();
    // If the control refuses activation, the host window takes the focus, so that it does not stay
    // elsewhere.
    if (FAILED(object_->DoVerb(OLEIVERB_UIACTIVATE, nullptr, clientSite, 0, host, &client))) {
        SetFocus(host);
        return;
    }
    // Activating the control focuses its window; the page takes the focus from there.
    ComPtr<IDispatch> document;
    ComPtr<IHTMLDocument4> document4;
    if (SUCCEEDED(browser_->get_Document(document.Put())) && document &&
        SUCCEEDED(document->QueryInterface(__uuidof(IHTMLDocument4), document4.PutVoid()))) {
        document4->focus();
    }
}

NativeWindow Win32WebBrowser::Handle() const {
    return ToNative(window_.Get());
}

std::string Win32WebBrowser::LocationUrl() const {
    Bstr url;
    if (FAILED(browser_->get_LocationURL(url.Put()))) {
        return {};
    }
    return url.Utf8();
}

// Returns the page as it stands now, written out from its element tree, so changes made by scripts
// are included and the text can differ from what the server sent. No document, no root element and
// a failed read all give an empty text.
std::string Win32WebBrowser::ReadPageSource() const {
    ComPtr<IDispatch> document;
    if (FAILED(browser_->get_Document(document.Put())) || !document) {
        return {};
    }
    ComPtr<IHTMLElement> root = RootElement(document.Get());
    Bstr html;
    if (!root || FAILED(root->get_outerHTML(html.Put()))) {
        return {};
    }
    return html.Utf8();
}

// Tells two cases apart: nullopt means there is no document or no element of that name, while an
// empty string means the element was found but gave no readable value.
std::optional<std::string> Win32WebBrowser::ReadElementValue(const std::string& name) const {
    ComPtr<IDispatch> document;
    ComPtr<IHTMLDocument3> document3;
    if (FAILED(browser_->get_Document(document.Put())) || !document ||
        FAILED(document->QueryInterface(IID_IHTMLDocument3, document3.PutVoid()))) {
        return std::nullopt;
    }
    ComPtr<IHTMLElementCollection> elements;
    Bstr wanted(Widen(name));
    if (FAILED(document3->getElementsByName(wanted.Get(), elements.Put())) || !elements) {
        return std::nullopt;
    }
    // The collection's item call takes a name or number and an index; with 0 for both, it picks
    // the first of several elements sharing the name.
    Variant first;
    first.Get()->vt = VT_I4;
    first.Get()->lVal = 0;
    Variant index;
    index.Get()->vt = VT_I4;
    index.Get()->lVal = 0;
    ComPtr<IDispatch> element;
    if (FAILED(elements->item(*first, *index, element.Put())) || !element) {
        return std::nullopt;
    }
    // Inputs, text areas and selects all answer "value"; ask by name rather than by kind.
    wchar_t member[] = L"value";
    // GetIDsOfNames takes pointers to writable text, hence the local array instead of the literal
    // itself.
    LPOLESTR names[] = {member};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(element->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) {
        return std::string();
    }
    DISPPARAMS none{};
    Variant value;
    if (FAILED(element->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                               value.Get(), nullptr, nullptr))) {
        return std::string();
    }
    // The property may come back as another type than text, so it is converted before it is read.
    Variant text;
    if (FAILED(VariantChangeType(text.Get(), value.Get(), 0, VT_BSTR)) ||
        (*text).bstrVal == nullptr) {
        return std::string();
    }
    return Narrow({(*text).bstrVal, SysStringLen((*text).bstrVal)});
}

// The document is read at once; the answer comes from the loop, as on every backend.
void Win32WebBrowser::PageSource(TextAnswer done) {
    Answer(ReadPageSource(), std::move(done));
}

void Win32WebBrowser::ElementValueByName(const std::string& name, ValueAnswer done) {
    // The value is read now, but the callback runs later from the queue, when the browser may be
    // gone; the weak pointer is checked there and the answer is then dropped. An empty callback is
    // skipped.
    const std::weak_ptr<char> alive = alive_;
    app_.Post([alive, value = ReadElementValue(name), done = std::move(done)] {
        if (!alive.expired() && done) {
            done(value);
        }
    });
}

void Win32WebBrowser::Answer(std::string text, TextAnswer done) {
    const std::weak_ptr<char> alive = alive_;
    app_.Post([alive, text = std::move(text), done = std::move(done)] {
        if (!alive.expired() && done) {
            done(text);
        }
    });
}

// ----------------------------------------------------------------------------------------
// Host window and container

void Win32WebBrowser::PlaceControl(const RECT& rect) {
    // A WM_SIZE can come before the control is created or after it has been released.
    if (!object_) {
        return;
    }
    ComPtr<IOleInPlaceObject> inPlace;
    if (SUCCEEDED(object_->QueryInterface(IID_IOleInPlaceObject, inPlace.PutVoid()))) {
        // The same rectangle serves as position and as clipping area, so the control is shown
        // whole.
        inPlace->SetObjectRects(&rect, &rect);
    }
}

LRESULT Win32WebBrowser::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SIZE) {
        // The new client size is packed into lParam: 0x02580320 means 800 wide and 600 high.
        const RECT client{0, 0, LOWORD(lParam), HIWORD(lParam)};
        PlaceControl(client);
        return 0;
    }
    if (message == WM_ERASEBKGND && DoubleBuffered() && object_) {
        // The control covers the whole host and paints its own area: clearing it first would
        // only flash the host's colour between the two.
        return 1;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// True means that IsDialogMessageW has already processed the message, so the caller must not
// dispatch it a second time. The accelerator step does not change that answer.
bool Win32WebBrowser::RouteKeyboardMessage(MSG& msg, bool translateAccelerator) {
    if (window_.Get() == nullptr || IsDialogMessageW(window_.Get(), &msg) == FALSE) {
        return false;
    }
    if (!translateAccelerator || !object_) {
        return true;
    }
    ComPtr<IOleInPlaceActiveObject> active;
    // The active object known to the site comes first; the control itself is asked only when there
    // is none.
    active.CopyFrom(site_ ? site_->ActiveObject() : nullptr);
    if (active ||
        SUCCEEDED(object_->QueryInterface(IID_IOleInPlaceActiveObject, active.PutVoid()))) {
        active->TranslateAccelerator(&msg);
    }
    return true;
}

// Events also arrive for frames inside the page. Interface pointers of one object may differ from
// each other, so both sides are compared by their IUnknown.
bool Win32WebBrowser::IsTopLevel(IDispatch* frame) const {
    if (frame == nullptr || !identity_) {
        return false;
    }
    ComPtr<IUnknown> unknown;
    return SUCCEEDED(frame->QueryInterface(IID_IUnknown, unknown.PutVoid())) &&
           unknown.Get() == identity_.Get();
}

// ----------------------------------------------------------------------------------------
// Events: each one copies its handler, which may replace the handler or destroy the browser.

void Win32WebBrowser::BrowserEvent(DISPID id, DISPPARAMS* params) {
    // Taken before any handler runs; a case that goes on to use members after its handler has to
    // check it first.
    const std::weak_ptr<char> alive = alive_;
    switch (id) {
        case DISPID_BEFORENAVIGATE2: {
            // (frame, url, flags, target frame name, post data, headers, cancel)
            const bool topLevel = IsTopLevel(DispatchArgument(params, 0));
            const std::string url = TextArgument(params, 1);
            // Carries the handler's decision out of WithCancel, whose own flag ends with that
            // call.
            bool cancelled = false;
            WithCancel(CancelArgument(params, 6), [&](bool& cancel) {
                if (auto handler = onBeforeNavigate) {
                    app_.Dispatch([&] { handler(url, topLevel, cancel); });
                }
                cancelled = cancel;
            });
            if (!alive.expired() && topLevel && cancelled && opening_) {
                // The launcher's own load went no further: the one under way goes on.
                KeepLoadUnderWay();
            }
            // The control's own error pages (res: addresses) stand for the failed address.
            if (!alive.expired() && topLevel && !cancelled && url.rfind("res:", 0) != 0) {
                // A navigation allowed to proceed starts a new record, so a followed link becomes
                // the current address. For a url beginning with "res:" the earlier address and
                // flags are kept.
                address_ = url;
                committed_ = false;
                failed_ = false;
            }
            break;
        }
        case DISPID_NAVIGATECOMPLETE2:
            // (frame, url)
            if (IsTopLevel(DispatchArgument(params, 0))) {
                // Frames within the page do not count: only the page itself commits the load.
                committed_ = true;
            }
            break;
        case DISPID_DOCUMENTCOMPLETE: {
            // (frame, url)
            const bool topLevel = IsTopLevel(DispatchArgument(params, 0));
            const std::string url = TextArgument(params, 1);
            if (topLevel) {
                // Set before the handler is called, since the browser may not exist afterwards.
                committed_ = true;
            }
            if (auto handler = onDocumentComplete) {
                app_.Dispatch([&] { handler(url, topLevel); });
            }
            break;
        }
        case DISPID_NAVIGATEERROR: {
            // (frame, url, target frame name, status code, cancel)
            const bool topLevel = IsTopLevel(DispatchArgument(params, 0));
            const std::string url = TextArgument(params, 1);
            // Either an HTTP status such as 404 or a negative COM error code; the category is
            // derived from the same number.
            const std::int32_t status = IntArgument(params, 3);
            const NavigationError error{status, CategoryOfNavigationStatus(status)};
            if (topLevel) {
                // Only a failure of the page itself marks the load as failed, although the handler
                // hears of frame errors too, with topLevel false.
                failed_ = true;
            }
            WithCancel(CancelArgument(params, 4), [&](bool& cancel) {
                if (auto handler = onNavigateError) {
                    app_.Dispatch([&] { handler(url, topLevel, error, cancel); });
                }
            });
            break;
        }
        case DISPID_NEWWINDOW3: {
            // (new browser, cancel, flags, opener's url, url)
            const std::string url = TextArgument(params, 4);
            // The cancel flag is the second argument here, not the last as in the navigation
            // events.
            WithCancel(CancelArgument(params, 1), [&](bool& cancel) {
                if (auto handler = onNewWindow) {
                    app_.Dispatch([&] { handler(url, cancel); });
                }
            });
            break;
        }
        case DISPID_DOWNLOADBEGIN:
            // Noted even when no handler is set, and before one runs, because the handler may
            // destroy the browser.
            NoteDownloadBegun();
            if (auto handler = onDownloadBegin) {
                app_.Dispatch(handler);
            }
            break;
        case DISPID_DOWNLOADCOMPLETE:
            // The control completes a halted download before the next one begins (Wine's never
            // completes it); a replaced load's ends quietly.
            if (!NoteDownloadComplete()) {
                break;
            }
            if (auto handler = onDownloadComplete) {
                app_.Dispatch(handler);
            }
            break;
        case DISPID_STATUSTEXTCHANGE: {
            // (text)
            const std::string text = TextArgument(params, 0);
            if (auto handler = onStatusTextChange) {
                app_.Dispatch([&] { handler(text); });
            }
            break;
        }
        default:
            // NewWindow2 among them: it carries no address and is followed by NewWindow3,
            // which every control a 64-bit program can host raises.
            break;
    }
}

}  // namespace hxz::platform::win32
