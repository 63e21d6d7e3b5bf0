// The browser control hosted by the Win32 backend, against a small HTTP responder on 127.0.0.1.
// Under Wine the control has no HTML engine: it navigates, reports downloads, status texts and
// errors, but never completes a document, so these tests hold what Wine can show.
#include <gtest/gtest.h>

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <ole2.h>
#include <mshtmhst.h>
#include <mshtmdid.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Controls.h"
#include "platform/win32/Application.h"
#include "platform/win32/WebBrowser.h"
#include "platform/win32/WinHandles.h"

using namespace hxz::platform;
using namespace hxz::platform::win32;

namespace {

// Answers every request with 404 and remembers the paths it was asked for; a path that begins
// with "/never" gets no answer at all while the server runs.
class NotFoundServer {
public:
    // Binding to port 0 lets the system choose a free port, and getsockname reads back which one.
    // The thread starts last, once the listener and the port are set, because Serve uses the
    // listener at once.
    NotFoundServer() {
        WSADATA data{};
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
            throw std::runtime_error("WSAStartup");
        }
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = Loopback(0);
        int length = sizeof address;
        if (listener_ == INVALID_SOCKET ||
            bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 8) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("listen on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~NotFoundServer() {
        // The flag must be set before the wake-up connection is made; otherwise Serve would take
        // that connection for a request and wait in recv or accept again.
        stopping_ = true;
        // A connection of its own wakes the blocked accept.
        SOCKET wake = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = Loopback(port_);
        connect(wake, reinterpret_cast<sockaddr*>(&address), sizeof address);
        closesocket(wake);
        // Serve still uses the listener and the held connections until it returns, so the join
        // comes before the listener is closed and Winsock is shut down.
        thread_.join();
        closesocket(listener_);
        WSACleanup();
    }
    NotFoundServer(const NotFoundServer&) = delete;
    NotFoundServer& operator=(const NotFoundServer&) = delete;

    // The path is appended as it stands and has to begin with a slash.
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int Port() const { return port_; }
    // Counts exact matches, query included. The test calls this while the server's thread may be
    // adding a path, hence the lock.
    int TimesAskedFor(const std::string& path) const {
        std::lock_guard<std::mutex> lock(mutex_);
        int times = 0;
        for (const std::string& asked : paths_) {
            times += asked == path ? 1 : 0;
        }
        return times;
    }

    // Port and address go in network byte order. Port 0 asks bind to choose one, which both the
    // constructor and ClosedPort rely on.
    static sockaddr_in Loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<u_short>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

private:
    // Connections are served one after another on a single thread, so a client that connects and
    // sends nothing holds up the ones behind it.
    void Serve() {
        while (true) {
            SOCKET client = accept(listener_, nullptr, nullptr);
            // Reached through the destructor's own connection or a failed accept. The held
            // connections are closed here, on the one thread that touches them.
            if (client == INVALID_SOCKET || stopping_) {
                if (client != INVALID_SOCKET) {
                    closesocket(client);
                }
                for (SOCKET held : held_) {
                    closesocket(held);
                }
                return;
            }
            std::string request;
            char buffer[1024];
            // A request may arrive in pieces, so reading goes on until the blank line that ends
            // the headers. The size limit stops a request that never has one.
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
                const int got = recv(client, buffer, sizeof buffer, 0);
                // Zero means the client closed, a negative value an error; whatever has arrived so
                // far is still looked at below.
                if (got <= 0) {
                    break;
                }
                request.append(buffer, static_cast<std::size_t>(got));
            }
            // The path stands between the first two spaces: in "GET /missing.php HTTP/1.1" they
            // are at 3 and 16, so 12 characters are taken from position 4. Without both spaces the
            // path stays empty and is not recorded.
            const std::size_t start = request.find(' ');
            const std::size_t end = request.find(' ', start + 1);
            std::string path;
            if (start != std::string::npos && end != std::string::npos) {
                path = request.substr(start + 1, end - start - 1);
                std::lock_guard<std::mutex> lock(mutex_);
                // Recorded before any answer is sent, so once the browser reports the 404 the
                // count already includes this request.
                paths_.push_back(path);
            }
            if (path.rfind("/never", 0) == 0) {
                // The socket is kept open without an answer, which leaves the browser's load
                // pending while the loop goes on to other clients.
                held_.push_back(client);
                continue;
            }
            static constexpr char kBody[] = "<html><body>not here</body></html>";
            // The length leaves out the array's terminating zero: the body is 34 characters in an
            // array of 35.
            const std::string response =
                "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: " +
                std::to_string(sizeof kBody - 1) + "\r\nConnection: close\r\n\r\n" + kBody;
            send(client, response.data(), static_cast<int>(response.size()), 0);
            // The sending side is closed first and the input read to its end. Closing a socket
            // with unread input can reset the connection and lose the answer before the browser
            // has read it.
            shutdown(client, SD_SEND);
            while (recv(client, buffer, sizeof buffer, 0) > 0) {
            }
            closesocket(client);
        }
    }

    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    // Written by the destructor's thread and read by the server's, so it has to be atomic.
    std::atomic<bool> stopping_{false};
    // Guards paths_, the one container both threads use; mutable so that the const TimesAskedFor
    // can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> paths_;
    // Needs no lock, because only Serve reads or changes it.
    std::vector<SOCKET> held_;  // connections of unanswered requests
    std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on: taken from the system, then given back.
int ClosedPort() {
    // Winsock must already be started when this runs, so the caller needs a living NotFoundServer.
    SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = NotFoundServer::Loopback(0);
    int length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    // The socket was bound but never listened, so the port is free again with no connection left
    // on it. Nothing reserves it afterwards.
    closesocket(probe);
    return ntohs(address.sin_port);
}

// Runs the thread's messages until done holds; false when the time ran out first.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 10000) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    // The condition is tested before the deadline, so a result brought by the last batch of
    // messages still counts after the time has run out.
    while (!done()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) {
            return false;
        }
        // Sleeps until a message arrives or the remaining time is over. MWMO_INPUTAVAILABLE makes
        // it return for messages that were seen earlier but are still in the queue; without it the
        // wait could sleep over them.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
        MSG msg{};
        // The queue is emptied before the condition is looked at again. The browser control lives
        // on this thread and needs its messages dispatched to make progress.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

// What a browser reported, one line per event.
struct EventLog {
    std::vector<std::string> lines;
    int downloadBegins = 0;
    int downloadCompletes = 0;
    struct Error {
        std::string url;
        bool topLevel;
        std::int32_t status;
    };
    std::vector<Error> errors;

    // The handlers keep a pointer to this log, so it must stay where it is while the browser can
    // still report. They leave the cancel flags alone, so logging does not change the course of a
    // navigation.
    void Attach(hxz::platform::WebBrowser& browser) {
        browser.onBeforeNavigate = [this](const std::string& url, bool topLevel, bool&) {
            lines.push_back("before " + url + (topLevel ? " top" : " frame"));
        };
        browser.onDownloadBegin = [this] {
            ++downloadBegins;
            lines.push_back("download begin");
        };
        browser.onDownloadComplete = [this] {
            ++downloadCompletes;
            lines.push_back("download complete");
        };
        browser.onStatusTextChange = [this](const std::string& text) {
            lines.push_back("status " + text);
        };
        browser.onNavigateError = [this](const std::string& url, bool topLevel,
                                         const NavigationError& error, bool&) {
            errors.push_back({url, topLevel, error.status});
            // Checked for each error in each test that uses the log: the category must be the one
            // the status maps to.
            EXPECT_EQ(error.category, CategoryOfNavigationStatus(error.status));
            lines.push_back("error " + url + " " + std::to_string(error.status));
        };
        browser.onDocumentComplete = [this](const std::string& url, bool) {
            lines.push_back("document " + url);
        };
        browser.onNewWindow = [this](const std::string& url, bool&) {
            lines.push_back("new window " + url);
        };
    }
    // The address must match exactly, in the form the control reports it, which can differ from
    // the one passed to Navigate.
    bool ErrorFor(const std::string& url) const {
        for (const Error& error : errors) {
            if (error.url == url) {
                return true;
            }
        }
        return false;
    }
    std::string Dump() const {
        std::string text;
        for (const std::string& line : lines) {
            text += line + "\n";
        }
        return text;
    }
};

// Asks the browser and runs the loop until its answer arrives.
std::string Answer(const std::function<void(hxz::platform::WebBrowser::TextAnswer)>& ask) {
    // The callback shares ownership of the slot, so an answer that comes after the wait has given
    // up still writes to living memory. The optional tells "no answer yet" from an answer that is
    // an empty text.
    auto answer = std::make_shared<std::optional<std::string>>();
    ask([answer](std::string text) { *answer = std::move(text); });
    EXPECT_TRUE(PumpUntil([answer] { return answer->has_value(); })) << "no answer";
    return answer->value_or("");
}

// Gives each test a shown form with one browser on it, whose events go to events_. A test that
// needs a different reaction replaces single handlers on the browser.
class Win32WebBrowserTest : public ::testing::Test {
protected:
    Win32WebBrowserTest() {
        form_ = app_.CreateForm({"THxzTestBrowserForm", "browser", {30, 40, 500, 400}, true});
        form_->Show();
        browser_ = form_->CreateWebBrowser({20, 30, 400, 300});
        events_.Attach(*browser_);
    }

    HWND Host() const { return reinterpret_cast<HWND>(browser_->Handle()); }
    // A cast to a reference throws when the browser is not the Win32 one, so a wrong backend fails
    // at once.
    Win32WebBrowser& Backend() const { return dynamic_cast<Win32WebBrowser&>(*browser_); }

    // Navigates and waits for the control to report an error for the address it opened.
    bool NavigateUntilError(const std::string& address, const std::string& reportedUrl) {
        browser_->Navigate(address);
        return PumpUntil([&] { return events_.ErrorFor(reportedUrl); });
    }

    // Declared first so that OLE is ready before the control is made and is let go only after
    // browser, form and application are destroyed.
    OleScope ole_;
    Win32Application app_;
    std::unique_ptr<Form> form_;
    std::unique_ptr<hxz::platform::WebBrowser> browser_;
    EventLog events_;
};

// Collects windows at every depth, not just direct children. The list is filled before the call
// returns, so passing the address of a local is fine.
std::vector<HWND> Descendants(HWND parent) {
    std::vector<HWND> found;
    EnumChildWindows(
        parent,
        [](HWND window, LPARAM list) {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

}  // namespace

TEST_F(Win32WebBrowserTest, TheControlLivesInAHostWindowOnTheForm) {
    HWND host = Host();
    ASSERT_TRUE(IsWindow(host));
    EXPECT_EQ(GetParent(host), reinterpret_cast<HWND>(form_->Handle()));
    EXPECT_EQ(browser_->Bounds(), (Rect{20, 30, 400, 300}));

    // The control's own windows lie beneath the host, where the right-click hook looks.
    const std::vector<HWND> inner = Descendants(host);
    // An assertion rather than an expectation, because front() is used below and needs at least
    // one window.
    ASSERT_FALSE(inner.empty()) << "the control made no window of its own";
    for (HWND window : inner) {
        EXPECT_TRUE(
            app_.IsSelfOrDescendant(reinterpret_cast<NativeWindow>(window), browser_->Handle()));
        EXPECT_TRUE(
            app_.IsSelfOrDescendant(reinterpret_cast<NativeWindow>(window), form_->Handle()));
    }

    // The control follows its host's size.
    browser_->SetBounds({5, 6, 320, 200});
    EXPECT_EQ(browser_->Bounds(), (Rect{5, 6, 320, 200}));
    RECT placed{};
    // This rectangle is in screen coordinates, so only its size is compared with the bounds.
    GetWindowRect(inner.front(), &placed);
    EXPECT_EQ(placed.right - placed.left, 320);
    EXPECT_EQ(placed.bottom - placed.top, 200);

    browser_->SetVisible(false);
    EXPECT_FALSE(browser_->Visible());
    // A window counts as visible only when all its parents are, so hiding the host is enough to
    // hide the control's windows.
    EXPECT_FALSE(IsWindowVisible(inner.front()));
    browser_->SetVisible(true);
    EXPECT_TRUE(browser_->Visible());

    // The dialog handling takes only messages meant for the browser's windows; the
    // accelerators see only what it took.
    MSG toForm{reinterpret_cast<HWND>(form_->Handle()), WM_KEYDOWN, VK_TAB, 0, 0, {}};
    // Both messages are built by hand and passed directly to the routing. They differ only in the
    // target window, so that alone decides the outcome.
    MSG toBrowser{inner.front(), WM_KEYDOWN, VK_TAB, 0, 0, {}};
    auto& win32Browser = static_cast<hxz::platform::win32::Win32WebBrowser&>(*browser_);
    // The form's Tab is refused even with the flag set, while the browser's is taken with either
    // value of it.
    EXPECT_FALSE(win32Browser.RouteKeyboardMessage(toForm, true));
    EXPECT_TRUE(win32Browser.RouteKeyboardMessage(toBrowser, false));
    EXPECT_TRUE(win32Browser.RouteKeyboardMessage(toBrowser, true));

    // Without a document there is nothing to read, and asking is no error.
    EXPECT_EQ(Answer([this](auto done) { browser_->PageSource(std::move(done)); }), "");
    // The marker keeps an element that does not exist apart from one whose value is empty.
    EXPECT_EQ(Answer([this](auto done) {
                  browser_->ElementValueByName("account", [done](std::optional<std::string> v) {
                      done(v.value_or("(none)"));
                  });
              }),
              "(none)");
    EXPECT_FALSE(browser_->Busy());
    // There is nothing to compare for these two calls; they must simply work without a document.
    browser_->Focus();
    browser_->Stop();
}

TEST_F(Win32WebBrowserTest, HostSettingsReachTheControlThroughItsSite) {
    // The test goes the way the control itself does: from the control to its client site, and from
    // the site to each interface the host offers.
    ComPtr<IOleObject> object;
    ASSERT_TRUE(SUCCEEDED(Backend().Control()->QueryInterface(IID_IOleObject, object.PutVoid())));
    ComPtr<IOleClientSite> site;
    // GetClientSite can succeed and still give a null site, so both are checked.
    ASSERT_TRUE(SUCCEEDED(object->GetClientSite(site.Put())) && site);
    ComPtr<IOleInPlaceSite> inPlace;
    ASSERT_TRUE(SUCCEEDED(site->QueryInterface(IID_IOleInPlaceSite, inPlace.PutVoid())));
    HWND siteWindow = nullptr;
    EXPECT_TRUE(SUCCEEDED(inPlace->GetWindow(&siteWindow)));
    EXPECT_EQ(siteWindow, Host());

    ComPtr<IDocHostUIHandler> ui;
    ASSERT_TRUE(SUCCEEDED(site->QueryInterface(IID_IDocHostUIHandler, ui.PutVoid())));
    struct Case {
        BrowserHostUi settings;
        DWORD flags;
        HRESULT contextMenu;  // S_OK: the host took the menu, so none shows
    };
    // Read against the settings, the first false adds SCROLL_NO, the second true adds
    // FLAT_SCROLLBAR and the third false adds NO3DBORDER. The fourth decides the menu: true gives
    // S_FALSE, which lets the control show its own.
    const Case cases[] = {
        {{true, false, true, true}, 0, S_FALSE},
        {{false, false, false, false}, DOCHOSTUIFLAG_SCROLL_NO | DOCHOSTUIFLAG_NO3DBORDER, S_OK},
        {{true, true, true, false}, DOCHOSTUIFLAG_FLAT_SCROLLBAR, S_OK},
        {{false, true, true, true},
         DOCHOSTUIFLAG_SCROLL_NO | DOCHOSTUIFLAG_FLAT_SCROLLBAR,
         S_FALSE},
    };
    for (const Case& c : cases) {
        // The settings change on a living control, so the site has to answer from the latest ones
        // and not from those it was created with.
        browser_->SetHostUi(c.settings);
        DOCHOSTUIINFO info{};
        info.cbSize = sizeof info;
        ASSERT_TRUE(SUCCEEDED(ui->GetHostInfo(&info)));
        EXPECT_EQ(info.dwFlags, c.flags);
        POINT at{10, 10};
        EXPECT_EQ(ui->ShowContextMenu(0, &at, nullptr, nullptr), c.contextMenu);
    }

    // Silent mode is the control's property and extends the download settings it asks for.
    ComPtr<IDispatch> ambient;
    ASSERT_TRUE(SUCCEEDED(site->QueryInterface(IID_IDispatch, ambient.PutVoid())));
    // Asks the site for the ambient property afresh at each call, as a property read without
    // arguments. The type is checked because lVal means something only for VT_I4.
    const auto downloadControl = [&] {
        DISPPARAMS none{};
        VARIANT value;
        VariantInit(&value);
        EXPECT_TRUE(
            SUCCEEDED(ambient->Invoke(DISPID_AMBIENT_DLCONTROL, IID_NULL, LOCALE_USER_DEFAULT,
                                      DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr)));
        EXPECT_EQ(value.vt, VT_I4);
        return value.lVal;
    };
    // The mask keeps just the two bits under test. Images are wanted both before and after; only
    // the silent bit may change.
    EXPECT_EQ(downloadControl() & (DLCTL_DLIMAGES | DLCTL_SILENT), DLCTL_DLIMAGES);
    browser_->SetSilent(true);
    EXPECT_EQ(downloadControl() & (DLCTL_DLIMAGES | DLCTL_SILENT), DLCTL_DLIMAGES | DLCTL_SILENT);
    VARIANT_BOOL silent = VARIANT_FALSE;
    EXPECT_TRUE(SUCCEEDED(Backend().Control()->get_Silent(&silent)));
    // VARIANT_TRUE is -1, not 1, so the value is compared with the constant.
    EXPECT_EQ(silent, VARIANT_TRUE);
}

TEST_F(Win32WebBrowserTest, FailedNavigationsReportTheirStatusAfterTheirDownload) {
    // Has to come before ClosedPort, which needs the Winsock this constructor starts.
    NotFoundServer server;
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/closed";
    struct Case {
        std::string address;
        std::string reported;
        // Either an HTTP status or an HRESULT. The latter has its top bit set and so turns
        // negative in a signed 32-bit number, hence the cast in the table.
        std::int32_t status;
        const char* askedFor;  // the path the server must have seen, if any
    };
    const Case cases[] = {
        {server.Url("/missing.php"), server.Url("/missing.php"), 404, "/missing.php"},
        // Without a scheme the address is opened as http.
        {"127.0.0.1:" + std::to_string(server.Port()) + "/bare.php", server.Url("/bare.php"), 404,
         "/bare.php"},
        // INET_E_DOWNLOAD_FAILURE: nothing answers on that port.
        {closed, closed, static_cast<std::int32_t>(0x800C0008), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // Each case starts with an empty log; otherwise the wait could end on the error of the
        // case before it.
        events_ = {};
        events_.Attach(*browser_);
        ASSERT_TRUE(NavigateUntilError(c.address, c.reported)) << events_.Dump();
        ASSERT_FALSE(events_.lines.empty());
        // The address is already the completed one in the first event, so the bare address shows
        // up there with its scheme.
        EXPECT_EQ(events_.lines.front(), "before " + c.reported + " top");
        EXPECT_EQ(events_.errors.front().url, c.reported);
        EXPECT_EQ(events_.errors.front().status, c.status);
        EXPECT_TRUE(events_.errors.front().topLevel);
        EXPECT_GE(events_.downloadBegins, 1) << events_.Dump();
        // The completion is waited for separately, since it need not have arrived by the time the
        // error ends the first wait.
        EXPECT_TRUE(PumpUntil([&] { return events_.downloadCompletes >= 1; })) << events_.Dump();
        if (c.askedFor != nullptr) {
            // Exactly one request: a failed load must not be repeated behind the caller's back.
            EXPECT_EQ(server.TimesAskedFor(c.askedFor), 1);
        }
    }
}

TEST_F(Win32WebBrowserTest, ACancelledNavigationGoesNoFurther) {
    NotFoundServer server;
    const std::string cancelled = server.Url("/cancelled.php");
    // Replaces the fixture's handler but still writes to the same log, and cancels this one
    // address only, so the second navigation passes.
    browser_->onBeforeNavigate = [&](const std::string& url, bool topLevel, bool& cancel) {
        events_.lines.push_back("before " + url + (topLevel ? " top" : " frame"));
        cancel = url == cancelled;
    };
    browser_->Navigate(cancelled);
    // The first navigation must have been announced before the second starts, or the second could
    // replace it and the cancelling would not be tested.
    ASSERT_TRUE(PumpUntil([&] { return !events_.lines.empty(); }));
    // A later navigation that goes through shows that nothing more came of the first.
    ASSERT_TRUE(NavigateUntilError(server.Url("/after.php"), server.Url("/after.php")))
        << events_.Dump();
    EXPECT_EQ(events_.lines.front(), "before " + cancelled + " top");
    // The first line occurs once, so the cancelled address was neither announced again nor
    // retried.
    EXPECT_EQ(std::count(events_.lines.begin(), events_.lines.end(), events_.lines.front()), 1);
    EXPECT_FALSE(events_.ErrorFor(cancelled));
    EXPECT_EQ(server.TimesAskedFor("/cancelled.php"), 0);
    EXPECT_EQ(server.TimesAskedFor("/after.php"), 1);
}

TEST_F(Win32WebBrowserTest, RefreshAfterAFailedLoadAsksForTheAddressAgain) {
    NotFoundServer server;
    const std::string url = server.Url("/refresh.php");
    ASSERT_TRUE(NavigateUntilError(url, url)) << events_.Dump();
    // Without clearing the log, the wait after Refresh would be met at once by the error of the
    // first load.
    events_ = {};
    events_.Attach(*browser_);
    browser_->Refresh();
    ASSERT_TRUE(PumpUntil([&] { return events_.ErrorFor(url); })) << events_.Dump();
    EXPECT_EQ(events_.errors.front().status, 404);
    // One request from Navigate and one from Refresh; a refresh answered without asking the server
    // would leave the count at 1.
    EXPECT_EQ(server.TimesAskedFor("/refresh.php"), 2);
}

// The watchdog counts completed downloads since its own last load: a load that it replaced
// must not complete one, and every later load still completes its own. (Wine's control
// completes no halted download at all, replaced or stopped.)
TEST_F(Win32WebBrowserTest, ALoadReplacedByTheLaunchersOwnEndsQuietlyAndLaterLoadsComplete) {
    NotFoundServer server;
    const std::string url = server.Url("/never.php");
    browser_->Navigate(url);
    // Both sides must agree that the load is under way: the browser has reported the download and
    // the server is holding the request.
    ASSERT_TRUE(PumpUntil([&] {
        return events_.downloadBegins >= 1 && server.TimesAskedFor("/never.php") == 1;
    })) << events_.Dump();
    browser_->Refresh();  // never committed: asks for the address again
    ASSERT_TRUE(PumpUntil([&] { return server.TimesAskedFor("/never.php") == 2; }))
        << events_.Dump();
    // The condition never holds, so this just runs messages for half a second and gives a late
    // completion or error the time to show up. The false it returns is expected and ignored.
    PumpUntil([] { return false; }, 500);
    EXPECT_EQ(events_.downloadCompletes, 0) << events_.Dump();
    EXPECT_TRUE(events_.errors.empty()) << events_.Dump();

    browser_->Stop();
    PumpUntil([] { return false; }, 300);
    // The stopped load may or may not report a completion, so the number seen is taken as the base
    // for the check that follows.
    const int halted = events_.downloadCompletes;
    EXPECT_LE(halted, 1) << events_.Dump();
    const std::string after = server.Url("/after.php");
    ASSERT_TRUE(NavigateUntilError(after, after)) << events_.Dump();
    // The later load must add exactly one: from a base of 0 the count has to reach 1, from a base
    // of 1 it has to reach 2.
    EXPECT_TRUE(PumpUntil([&] { return events_.downloadCompletes == halted + 1; }))
        << events_.Dump();
}

TEST_F(Win32WebBrowserTest, ErrorsInHandlersGoToTheApplicationAndTheLoadGoesOn) {
    NotFoundServer server;
    std::vector<std::string> caught;
    app_.SetExceptionHandler([&](std::exception_ptr error) {
        try {
            // The application hands over an exception_ptr, and rethrowing it is the way to read
            // the message inside.
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            caught.push_back(e.what());
        }
    });
    // Takes the place of the log's handler, so events_ counts no download starts in this test.
    browser_->onDownloadBegin = [] { throw std::runtime_error("from a handler"); };
    const std::string url = server.Url("/throwing.php");
    // The error for this address still arrives, so the exception did not break off the load.
    ASSERT_TRUE(NavigateUntilError(url, url)) << events_.Dump();
    ASSERT_FALSE(caught.empty());
    EXPECT_EQ(caught.front(), "from a handler");
}

TEST_F(Win32WebBrowserTest, ABrowserDestroyedDuringALoadReportsNothingMore) {
    NotFoundServer server;
    // A second browser on the same form, so that the fixture's own can go on pumping events after
    // this one is gone.
    auto first = form_->CreateWebBrowser({0, 0, 200, 100});
    EventLog firstEvents;
    firstEvents.Attach(*first);
    first->Navigate(server.Url("/gone.php"));
    // Taken after Navigate, because some events may already have been reported from within that
    // call.
    const std::size_t before = firstEvents.lines.size();
    first.reset();
    // A whole load in the other browser runs the thread's messages, which gives anything still
    // queued for the destroyed one its chance to arrive.
    ASSERT_TRUE(NavigateUntilError(server.Url("/next.php"), server.Url("/next.php")))
        << events_.Dump();
    EXPECT_EQ(firstEvents.lines.size(), before) << firstEvents.Dump();
}

TEST_F(Win32WebBrowserTest, TheControlLetsGoOfTheHostWhenTheBrowserGoes) {
    NotFoundServer server;
    // This reference keeps the control alive after its browser is gone, so the test can see what
    // the control still holds.
    ComPtr<IOleObject> object;
    ASSERT_TRUE(SUCCEEDED(Backend().Control()->QueryInterface(IID_IOleObject, object.PutVoid())));
    ComPtr<IOleClientSite> site;
    ASSERT_TRUE(SUCCEEDED(object->GetClientSite(site.Put())) && site);
    // A load comes first so that the control has really worked with its site before the two are
    // parted.
    const std::string url = server.Url("/last.php");
    ASSERT_TRUE(NavigateUntilError(url, url)) << events_.Dump();

    browser_.reset();
    // The control, still held here, keeps no reference to the site; the host none either.
    IOleClientSite* last = site.Get();
    // A reference of the test's own lets the smart pointer go first. The count returned by the
    // last Release is then the number of references others still hold, and it must be zero.
    last->AddRef();
    site.Reset();
    EXPECT_EQ(last->Release(), 0u);
    ComPtr<IOleClientSite> none;
    // A control without a site may answer with a failure or with success and a null pointer; both
    // are accepted.
    EXPECT_TRUE(FAILED(object->GetClientSite(none.Put())) || !none);
}
