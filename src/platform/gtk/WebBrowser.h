// The web browser control on WebKitGTK: a WebKitWebView placed on its form like any control,
// reporting the events the launcher knows from the embedded IE control.
//
// How the events map:
// - onBeforeNavigate: every navigation-action policy decision, including the one that
//   Navigate and Refresh raise themselves; cancel ignores the decision, and nothing else is
//   reported for it. WebKit tells no main-frame flag here, so topLevel is always true: a
//   sub-frame navigation is reported as top-level too.
// - onNewWindow: window.open and links aimed at another window (the view's "create" signal,
//   where new-window decisions arrive once used). Cancelled, nothing opens; left to the
//   browser, a plain top-level window opens around a view related to this one and shows the
//   address, as the IE control opens a browser window of its own.
// - onDownloadBegin / onDownloadComplete: one pair per load of the page (STARTED up to
//   FINISHED), whether it finished, failed or was stopped (halted). A load that the launcher's
//   own Navigate or Refresh replaces ends without a DownloadComplete, as the seam's rule says.
// - onDocumentComplete: at FINISHED of the page's load (ReadyState is 4 by then), topLevel
//   true; not after a load that failed.
// - onNavigateError: the page's own response with an HTTP status of 400 or more (status is
//   that code; cancel drops the server's error page, otherwise it is shown), or a load that
//   failed, with the IE control's codes as signed 32-bit values:
//     0x800C0005 host not found, 0x800C000B timed out, 0x800C000D unknown protocol,
//     0x800C000E a port the engine refuses, 0x800C0019 certificate error,
//     0x800C0008 anything else (refused or dropped connections included).
//   A load cancelled by the launcher (a cancelled navigation, Stop, a later Navigate) is no
//   error. A failed load shows no engine error page: the view keeps what it showed.
// - onStatusTextChange: the address of the link under the pointer, an empty text when the
//   pointer leaves it; and the steps of a load: "Waiting for " and the new address when the
//   server redirects, "Opening page " and the address when the page commits, "Downloading "
//   and the address of each resource the committed page loads while it is loading, and an
//   empty text when the load ends.
//
// What WebKit cannot give, against the IE control:
// - Downloads of sub-frames: load-changed reports the main frame only, so a page's frames
//   raise no DownloadBegin/DownloadComplete of their own (nor a navigation error).
// - The DownloadComplete of a load replaced by another: WebKit ends it as cancelled. The seam
//   makes that the rule for both backends instead.
// - Status texts of the connection (looking up the host, connecting, waiting for the first
//   answer): the network process reports nothing before the page commits or redirects, so
//   a page that never answers shows no status text at all, only its DownloadBegin.
// - Status texts of requests a loaded page makes later, and of the progress of one download.
// - ReadyState: 0 before any load, 1 after STARTED, 3 after COMMITTED, 4 after FINISHED.
// - A page counts as committed once its load committed since it was asked for (reloading
//   one that never did would do nothing).
// - Host UI: hidden scroll bars are a user style sheet (the page still scrolls with wheel and
//   keys); the context menu is refused; flat bars and the 3-D border have nothing to map to
//   (the view draws no border).
// - Silent: script dialogs are answered without showing anything: alert dismissed, confirm
//   and prompt cancelled, leaving a page allowed.
// - PageSource and ElementValueByName run a script in the page and answer when it has; with
//   an empty text when the script fails, and from an idle call before any page committed.
// - Handle is the WebKitWebView widget: mouse presses over the page name it as their target.
// - Double buffering needs nothing: the view shows finished frames of its web process.
//
// All views of the process share the default web context (cache, cookies, network process).
// A view made beside another (related) also runs in that view's web process and shares its
// settings and user content.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "platform/gtk/Controls.h"

namespace hxz::platform::gtk {

class GtkWebBrowser : public WebBrowser {
public:
    // With related, the new view runs in related's web process.
    GtkWebBrowser(GtkFixed* fixed, const Rect& bounds, Dispatcher dispatch,
                  const GtkWebBrowser* related = nullptr);
    ~GtkWebBrowser() override;
    GtkWebBrowser(const GtkWebBrowser&) = delete;
    GtkWebBrowser& operator=(const GtkWebBrowser&) = delete;

    void SetBounds(const Rect& bounds) override { placed_.SetBounds(bounds); }
    Rect Bounds() const override { return placed_.Bounds(); }
    void SetVisible(bool visible) override { placed_.SetVisible(visible); }
    bool Visible() const override { return placed_.Visible(); }

    void Stop() override;
    bool Busy() const override;
    int ReadyState() const override { return readyState_; }
    void SetSilent(bool silent) override { silent_ = silent; }
    void SetHostUi(const BrowserHostUi& ui) override;
    void Focus() override;
    NativeWindow Handle() const override;
    std::string LocationUrl() const override;
    void PageSource(TextAnswer done) override;
    void ElementValueByName(const std::string& name, ValueAnswer done) override;
    // Keyboard routing that the application's filter asks for. There is no dialog handling
    // here: the keys the browser control's own accelerators answer on Windows (F5, its reload)
    // are taken, and every other key reaches the view directly. With translateAccelerator a
    // taken F5 press reloads the page, as that control does. True when taken.
    bool RouteKeyboardMessage(const QueuedMessage& message, bool translateAccelerator);

protected:
    void Open(const std::string& address) override;
    void Reload() override;
    std::string PageAddress() const override { return requested_; }
    bool PageCommitted() const override { return committedSince_ && everCommitted_; }

private:
    struct Shared;

    static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
    static GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                                 GError* error, gpointer self);
    static gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
    static gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, gpointer self);
    static void OnMouseTargetChanged(WebKitWebView* view, WebKitHitTestResult* hit, guint modifiers,
                                     gpointer self);
    static void OnResourceLoadStarted(WebKitWebView* view, WebKitWebResource* resource,
                                      WebKitURIRequest* request, gpointer self);

    // True when the launcher cancelled the new window.
    bool ReportNewWindow(const char* uri);
    void ReportNavigateError(const std::string& url, std::int32_t status, bool& cancel);
    void ReportDownloadComplete();
    void ReportStatusText(const std::string& text);
    // Runs the body of an async function in the page with the given arguments (a{sv}, may be
    // null) and answers with its result as text; empty without an answer.
    void RunScript(const char* body, GVariant* arguments, TextAnswer done);

    PlacedWidget placed_;
    WebKitWebView* view_;
    Dispatcher dispatch_;
    std::shared_ptr<Shared> shared_;
    WebKitUserStyleSheet* hideScrollBars_ = nullptr;
    std::string requested_;        // the address the last Navigate asked for
    bool committedSince_ = false;  // the page's load committed since that Navigate
    bool everCommitted_ = false;
    bool silent_ = false;
    bool contextMenu_ = true;
    bool loadFailed_ = false;
    bool acceleratorReload_ = false;  // the next reload decision is F5's, not reported
    bool httpErrorReported_ = false;
    int readyState_ = 0;
    std::string statusText_;
};

}  // namespace hxz::platform::gtk
