#include "platform/gtk/WebBrowser.h"

#include <utility>

namespace hxz::platform::gtk {

namespace {

// The IE control's failure codes, as the signed values its events carry.
constexpr std::int32_t kResourceNotFound = navstatus::HostNotFound;
constexpr std::int32_t kDownloadFailure = navstatus::DownloadFailure;
constexpr std::int32_t kConnectionTimeout = navstatus::TimedOut;
constexpr std::int32_t kUnknownProtocol = navstatus::UnknownProtocol;
constexpr std::int32_t kSecurityProblem = navstatus::SecurityProblem;
constexpr std::int32_t kInvalidCertificate = navstatus::InvalidCertificate;

// Status texts of a load, followed by the address they speak of.
constexpr char kStatusWaiting[] = "Waiting for ";
constexpr char kStatusOpening[] = "Opening page ";
constexpr char kStatusDownloading[] = "Downloading ";

// Hides the bars only: the page still scrolls with the wheel and the keyboard.
constexpr char kHideScrollBarsCss[] = "::-webkit-scrollbar{display:none !important}";

std::int32_t StatusOfFailure(const GError* error) {
    if (error == nullptr) {
        return kDownloadFailure;
    }
    if (error->domain == WEBKIT_POLICY_ERROR) {
        switch (error->code) {
            case WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT:
                return kSecurityProblem;
            case WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI:
                return kUnknownProtocol;
            default:
                return kDownloadFailure;
        }
    }
    if (error->domain == WEBKIT_NETWORK_ERROR &&
        error->code == WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL) {
        return kUnknownProtocol;
    }
    if (error->domain == G_RESOLVER_ERROR ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND)) {
        return kResourceNotFound;
    }
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
        return kConnectionTimeout;
    }
    if (error->domain == G_TLS_ERROR) {
        return kInvalidCertificate;
    }
    return kDownloadFailure;
}

// A load the launcher ended itself (a cancelled navigation or response, Stop, a new load).
bool CancelledByUs(const GError* error) {
    return error != nullptr &&
           (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
            g_error_matches(error, WEBKIT_POLICY_ERROR,
                            WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE));
}

std::string Text(const char* text) {
    return text != nullptr ? text : "";
}

// Only WebKit runs inside (no handler of ours is connected to a view yet): the leak checks'
// suppression list names this function for what WebKit keeps from a view's construction.
[[gnu::noinline]] GtkWidget* LibraryOnlyNewWebView(WebKitWebView* related) {
    return related != nullptr ? webkit_web_view_new_with_related_view(related)
                              : webkit_web_view_new();
}

GtkWidget* NewView(WebKitWebView* related) {
    GtkWidget* view = LibraryOnlyNewWebView(related);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Otherwise script-opened windows vanish before the launcher hears of them.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    // The platform's pages are flat 2-D pages: software painting shows them the same on every
    // machine, whatever its GPU and drivers (under Xvfb, where no GPU exists, both policies
    // measured the same load time and memory).
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return view;
}

// --- Windows the page opens ---------------------------------------------------------------
//
// A new window that the launcher leaves to the browser is a plain top-level window around a
// view related to the opener (same web process, settings and cookies), as the IE control opens
// a browser window of its own. The window owns itself: it shows when its page is ready, and
// goes when the page closes it or the user does. Its own new windows open the same way.

GtkWidget* NewPopupView(WebKitWebView* opener);

void OnPopupReady(WebKitWebView* view, gpointer window) {
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
    if (geometry.width > 0 && geometry.height > 0) {
        gtk_window_resize(GTK_WINDOW(window), geometry.width, geometry.height);
    }
    if (geometry.x != 0 || geometry.y != 0) {
        gtk_window_move(GTK_WINDOW(window), geometry.x, geometry.y);
    }
    gtk_widget_show_all(GTK_WIDGET(window));
}

void OnPopupClose(WebKitWebView* /*view*/, gpointer window) {
    gtk_widget_destroy(GTK_WIDGET(window));
}

void OnPopupTitle(GObject* view, GParamSpec* /*property*/, gpointer window) {
    const gchar* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(view));
    gtk_window_set_title(GTK_WINDOW(window), title != nullptr ? title : "");
}

GtkWidget* OnPopupCreate(WebKitWebView* view, WebKitNavigationAction* /*action*/,
                         gpointer /*unused*/) {
    return NewPopupView(view);
}

GtkWidget* NewPopupView(WebKitWebView* opener) {
    GtkWidget* view = LibraryOnlyNewWebView(opener);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "ready-to-show", G_CALLBACK(&OnPopupReady), window);
    g_signal_connect(view, "close", G_CALLBACK(&OnPopupClose), window);
    g_signal_connect(view, "notify::title", G_CALLBACK(&OnPopupTitle), window);
    g_signal_connect(view, "create", G_CALLBACK(&OnPopupCreate), nullptr);
    return view;
}

}  // namespace

// State that callbacks arriving after the browser is gone may still look at.
struct GtkWebBrowser::Shared {
    GtkWebBrowser* owner = nullptr;
};

namespace {

// A script's answer on its way back; dropped once the browser is gone.
struct ScriptAnswer {
    std::function<void(const std::string&)> deliver;
};

// The engine's script context in this process, held from its first answer on. Left alone the
// engine drops it after a few idle seconds and builds it again on the next question; its
// teardown also runs C++ runtime code of the engine's library through this program's copy,
// which a sanitised build reports as a type error.
JSCContext* gKeptScriptContext = nullptr;

}  // namespace

GtkWebBrowser::GtkWebBrowser(GtkFixed* fixed, const Rect& bounds, Dispatcher dispatch,
                             const GtkWebBrowser* related)
    : placed_(fixed, NewView(related != nullptr ? related->view_ : nullptr), bounds),
      view_(WEBKIT_WEB_VIEW(placed_.Widget())),
      dispatch_(std::move(dispatch)),
      shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
    gtk_widget_set_can_focus(GTK_WIDGET(view_), TRUE);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWebBrowser::OnDecidePolicy), this);
    g_signal_connect(view_, "create", G_CALLBACK(&GtkWebBrowser::OnCreate), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWebBrowser::OnLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(&GtkWebBrowser::OnLoadFailed), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(&GtkWebBrowser::OnScriptDialog), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(&GtkWebBrowser::OnContextMenu), this);
    g_signal_connect(view_, "mouse-target-changed",
                     G_CALLBACK(&GtkWebBrowser::OnMouseTargetChanged), this);
    g_signal_connect(view_, "resource-load-started",
                     G_CALLBACK(&GtkWebBrowser::OnResourceLoadStarted), this);
}

GtkWebBrowser::~GtkWebBrowser() {
    shared_->owner = nullptr;
    g_signal_handlers_disconnect_by_data(view_, this);
    webkit_web_view_stop_loading(view_);
    if (hideScrollBars_ != nullptr) {
        webkit_user_style_sheet_unref(hideScrollBars_);
    }
}

void GtkWebBrowser::Open(const std::string& address) {
    requested_ = address;
    committedSince_ = false;
    webkit_web_view_load_uri(view_, requested_.c_str());
}

void GtkWebBrowser::Reload() {
    webkit_web_view_reload(view_);
}

void GtkWebBrowser::Stop() {
    webkit_web_view_stop_loading(view_);
}

bool GtkWebBrowser::Busy() const {
    return webkit_web_view_is_loading(view_) != FALSE;
}

void GtkWebBrowser::SetHostUi(const BrowserHostUi& ui) {
    contextMenu_ = ui.contextMenu;
    // There are no flat bars to choose, and the view draws no border of its own.
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    if (!ui.scrollBars && hideScrollBars_ == nullptr) {
        hideScrollBars_ =
            webkit_user_style_sheet_new(kHideScrollBarsCss, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(content, hideScrollBars_);
    } else if (ui.scrollBars && hideScrollBars_ != nullptr) {
        webkit_user_content_manager_remove_style_sheet(content, hideScrollBars_);
        webkit_user_style_sheet_unref(hideScrollBars_);
        hideScrollBars_ = nullptr;
    }
}

void GtkWebBrowser::Focus() {
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

NativeWindow GtkWebBrowser::Handle() const {
    return reinterpret_cast<NativeWindow>(view_);
}

std::string GtkWebBrowser::LocationUrl() const {
    return Text(webkit_web_view_get_uri(view_));
}

void GtkWebBrowser::PageSource(TextAnswer done) {
    RunScript("return document.documentElement ? document.documentElement.outerHTML : '';", nullptr,
              std::move(done));
}

bool GtkWebBrowser::RouteKeyboardMessage(const QueuedMessage& message, bool translateAccelerator) {
    const bool taken = (message.kind == QueuedMessage::Kind::KeyDown ||
                        message.kind == QueuedMessage::Kind::KeyUp) &&
                       message.key == vk::F5;
    if (taken && translateAccelerator && message.kind == QueuedMessage::Kind::KeyDown &&
        PageCommitted()) {
        acceleratorReload_ = true;
        Reload();
    }
    return taken;
}

void GtkWebBrowser::ElementValueByName(const std::string& name, ValueAnswer done) {
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(name.c_str()));
    // A found element answers "=" and its value; an empty answer (no element, no document, a
    // failed script) is none.
    RunScript(
        "var e = document.getElementsByName(name)[0];"
        "return e ? '=' + (e.value != null ? String(e.value) : '') : '';",
        g_variant_builder_end(&arguments), [done = std::move(done)](const std::string& text) {
            done(text.empty() ? std::nullopt : std::optional<std::string>(text.substr(1)));
        });
}

void GtkWebBrowser::RunScript(const char* body, GVariant* arguments, TextAnswer done) {
    // The answer runs through the launcher's dispatcher while the browser lives.
    std::weak_ptr<Shared> weak = shared_;
    auto answer = std::make_unique<ScriptAnswer>();
    answer->deliver = [weak, done = std::move(done)](const std::string& text) {
        const auto shared = weak.lock();
        if (!shared || shared->owner == nullptr || !done) {
            return;
        }
        shared->owner->dispatch_([&] { done(text); });
    };
    // The view reads the arguments but never takes their floating reference: held here.
    GVariant* held = arguments != nullptr ? g_variant_ref_sink(arguments) : nullptr;
    if (!everCommitted_) {
        if (held != nullptr) {
            g_variant_unref(held);
        }
        // No document yet: an empty answer, still from the loop.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                static_cast<ScriptAnswer*>(data)->deliver("");
                return G_SOURCE_REMOVE;
            },
            answer.release(),
            [](gpointer data) { std::unique_ptr<ScriptAnswer>(static_cast<ScriptAnswer*>(data)); });
        return;
    }
    webkit_web_view_call_async_javascript_function(
        view_, body, -1, held, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<ScriptAnswer> holder(static_cast<ScriptAnswer*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            std::string text;
            if (value != nullptr) {
                if (gKeptScriptContext == nullptr) {
                    gKeptScriptContext = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
                }
                if (jsc_value_is_string(value)) {
                    gchar* chars = jsc_value_to_string(value);
                    text = Text(chars);
                    g_free(chars);
                }
                g_object_unref(value);
            }
            if (error != nullptr) {
                g_error_free(error);
            }
            holder->deliver(text);
        },
        answer.release());
    if (held != nullptr) {
        g_variant_unref(held);
    }
}

// --- Events --------------------------------------------------------------------------------

bool GtkWebBrowser::ReportNewWindow(const char* uri) {
    if (!onNewWindow) {
        return false;
    }
    const std::string url = Text(uri);
    bool cancel = false;
    const auto handler = onNewWindow;
    dispatch_([&] { handler(url, cancel); });
    return cancel;
}

void GtkWebBrowser::ReportNavigateError(const std::string& url, std::int32_t status, bool& cancel) {
    if (!onNavigateError) {
        return;
    }
    const auto handler = onNavigateError;
    const NavigationError error{status, CategoryOfNavigationStatus(status)};
    dispatch_([&] { handler(url, true, error, cancel); });
}

void GtkWebBrowser::ReportStatusText(const std::string& text) {
    statusText_ = text;
    if (onStatusTextChange) {
        const auto handler = onStatusTextChange;
        dispatch_([&] { handler(text); });
    }
}

void GtkWebBrowser::ReportDownloadComplete() {
    if (onDownloadComplete) {
        dispatch_(onDownloadComplete);
    }
}

gboolean GtkWebBrowser::OnDecidePolicy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer self) {
    auto* browser = static_cast<GtkWebBrowser*>(self);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const std::string url =
                Text(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
            // The reload of the control's own F5 is the browser's business alone, as the IE
            // control's refresh raises no BeforeNavigate2.
            if (std::exchange(browser->acceleratorReload_, false) &&
                webkit_navigation_action_get_navigation_type(action) ==
                    WEBKIT_NAVIGATION_TYPE_RELOAD) {
                webkit_policy_decision_use(decision);
                return TRUE;
            }
            bool cancel = false;
            if (browser->onBeforeNavigate) {
                const auto handler = browser->onBeforeNavigate;
                browser->dispatch_([&] { handler(url, true, cancel); });
            }
            if (cancel) {
                webkit_policy_decision_ignore(decision);
            } else {
                webkit_policy_decision_use(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            // Used, it comes back through "create", which reports it once for every kind of
            // new window.
            webkit_policy_decision_use(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) {
                return FALSE;
            }
            if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
                // The launcher shows pages; it never saves downloads.
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            WebKitURIResponse* answer = webkit_response_policy_decision_get_response(response);
            const guint status = webkit_uri_response_get_status_code(answer);
            if (status < 400) {
                return FALSE;
            }
            bool cancel = false;
            browser->httpErrorReported_ = true;
            browser->ReportNavigateError(Text(webkit_uri_response_get_uri(answer)),
                                         static_cast<std::int32_t>(status), cancel);
            if (cancel) {
                webkit_policy_decision_ignore(decision);
            } else {
                webkit_policy_decision_use(decision);  // the server's own error page
            }
            return TRUE;
        }
    }
    return FALSE;
}

GtkWidget* GtkWebBrowser::OnCreate(WebKitWebView* /*view*/, WebKitNavigationAction* action,
                                   gpointer self) {
    auto* browser = static_cast<GtkWebBrowser*>(self);
    const bool cancelled = browser->ReportNewWindow(
        webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    return cancelled ? nullptr : NewPopupView(browser->view_);
}

void GtkWebBrowser::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* browser = static_cast<GtkWebBrowser*>(self);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            browser->readyState_ = 1;
            browser->loadFailed_ = false;
            browser->httpErrorReported_ = false;
            browser->NoteDownloadBegun();
            if (browser->onDownloadBegin) {
                browser->dispatch_(browser->onDownloadBegin);
            }
            break;
        case WEBKIT_LOAD_REDIRECTED:
            browser->ReportStatusText(kStatusWaiting + Text(webkit_web_view_get_uri(view)));
            break;
        case WEBKIT_LOAD_COMMITTED:
            browser->readyState_ = 3;
            browser->committedSince_ = true;
            browser->everCommitted_ = true;
            browser->ReportStatusText(kStatusOpening + Text(webkit_web_view_get_uri(view)));
            break;
        case WEBKIT_LOAD_FINISHED: {
            browser->readyState_ = 4;
            const bool failed = browser->loadFailed_;
            const std::string url = Text(webkit_web_view_get_uri(view));
            if (browser->NoteDownloadComplete()) {
                if (!browser->statusText_.empty()) {
                    browser->ReportStatusText("");
                }
                browser->ReportDownloadComplete();
            }
            if (!failed && browser->onDocumentComplete) {
                const auto handler = browser->onDocumentComplete;
                browser->dispatch_([&] { handler(url, true); });
            }
            break;
        }
    }
}

gboolean GtkWebBrowser::OnLoadFailed(WebKitWebView* /*view*/, WebKitLoadEvent /*event*/, gchar* uri,
                                     GError* error, gpointer self) {
    auto* browser = static_cast<GtkWebBrowser*>(self);
    browser->loadFailed_ = true;
    if (CancelledByUs(error)) {
        // Replaced or stopped: no error. A stopped load is halted, which the IE control
        // reports as a completed download; a replaced one's completion is the seam's to drop.
        return TRUE;
    }
    bool cancel = false;
    browser->ReportNavigateError(Text(uri), StatusOfFailure(error), cancel);
    // No engine error page: the view keeps what it showed, and the launcher's watchdog decides
    // what comes next.
    return TRUE;
}

gboolean GtkWebBrowser::OnScriptDialog(WebKitWebView* /*view*/, WebKitScriptDialog* dialog,
                                       gpointer self) {
    auto* browser = static_cast<GtkWebBrowser*>(self);
    if (!browser->silent_) {
        return FALSE;  // the engine shows it
    }
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
            break;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            // Nobody could answer: leaving must not hang on it.
            webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
            break;
        case WEBKIT_SCRIPT_DIALOG_ALERT:
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            break;  // dismissed; a prompt left unanswered gives null
    }
    return TRUE;
}

gboolean GtkWebBrowser::OnContextMenu(WebKitWebView* /*view*/, WebKitContextMenu* /*menu*/,
                                      GdkEvent* /*event*/, WebKitHitTestResult* /*hit*/,
                                      gpointer self) {
    return static_cast<GtkWebBrowser*>(self)->contextMenu_ ? FALSE : TRUE;
}

void GtkWebBrowser::OnResourceLoadStarted(WebKitWebView* view, WebKitWebResource* resource,
                                          WebKitURIRequest* /*request*/, gpointer self) {
    auto* browser = static_cast<GtkWebBrowser*>(self);
    // What the committed page loads while it is loading; the page itself is reported by
    // load-changed, and requests of a loaded page (scripts asking their server) are no part
    // of its load.
    if (browser->readyState_ != 3 || !webkit_web_view_is_loading(view) ||
        resource == webkit_web_view_get_main_resource(view)) {
        return;
    }
    browser->ReportStatusText(kStatusDownloading + Text(webkit_web_resource_get_uri(resource)));
}

void GtkWebBrowser::OnMouseTargetChanged(WebKitWebView* /*view*/, WebKitHitTestResult* hit,
                                         guint /*modifiers*/, gpointer self) {
    auto* browser = static_cast<GtkWebBrowser*>(self);
    const std::string text = webkit_hit_test_result_context_is_link(hit)
                                 ? Text(webkit_hit_test_result_get_link_uri(hit))
                                 : std::string();
    if (text == browser->statusText_) {
        return;
    }
    browser->ReportStatusText(text);
}

}  // namespace hxz::platform::gtk
