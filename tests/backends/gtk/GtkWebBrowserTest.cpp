// The WebKitGTK browser control against the demo platform on 127.0.0.1 (run under Xvfb): the
// events the launcher's watchdog and navigation handling rely on, in the order they come.
// One view serves the whole suite (a fresh one costs about 0.4 s).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GtkTestSupport.h"
#include "platform/Controls.h"
#include "platform/gtk/Application.h"
#include "platform/gtk/WebBrowser.h"

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

using namespace hxz::platform;
using hxz::platform::gtk::GtkApp;

namespace {

using hxz::gtktest::PumpUntil;

// Lets whatever is already on its way arrive.
void PumpFor(guint ms) {
    // Nothing ever sets the flag, so PumpUntil runs its full time and only its watchdog ends it.
    bool over = false;
    PumpUntil([&over] { return over; }, ms);
}

// A plain GET on 127.0.0.1; the body, or an empty text.
std::string HttpGet(int port, const std::string& path) {
    // Blocks without running the main loop. That works because the server is a separate process
    // and does not depend on this loop.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // Connection: close makes the server end the stream after its reply, so reading until recv
        // returns 0 gets all of it without looking at a length.
        const std::string request =
            "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        // A request sent only in part is treated as a failure and leaves the reply empty.
        if (::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            ssize_t got = 0;
            while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
                reply.append(buffer, static_cast<std::size_t>(got));
            }
        }
    }
    ::close(fd);
    // The first empty line separates the headers from the body. The status code is not looked at.
    const std::size_t body = reply.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : reply.substr(body + 4);
}

// How often the demo platform saw that path since its last reset.
int RequestCount(int port, const std::string& path) {
    const std::string report = HttpGet(port, "/hxz/login/count");
    // The report holds the path, a space and the number. Searching with the space keeps a longer
    // path that starts the same from matching, and the count is read just past it. Counts are kept
    // without the query, so index.php?f5=1 is found under index.php. A path that was never asked
    // for counts 0.
    const std::size_t at = report.find(path + " ");
    return at == std::string::npos ? 0 : std::atoi(report.c_str() + at + path.size() + 1);
}

// A port nobody listens on: bound, then given back.
int ClosedPort() {
    // The zeroed address asks for port 0, so the system picks a free one and getsockname tells
    // which. The socket never listens, so connecting there is refused at once.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Goes in as the size of the buffer and comes out as the size used.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class DemoPlatform {
public:
    // Starts the server as a child and learns its port from the first line it prints. When
    // anything goes wrong the port stays 0, and SetUp turns that into a failure with a message.
    DemoPlatform() {
        const char* program = std::getenv("HXZ_DEMO_PLATFORM");
        if (program == nullptr) {
            return;
        }
        // Port 0 leaves the choice to the system, so parallel runs do not collide. GLib wants
        // non-const strings, hence the casts.
        gchar* argv[] = {const_cast<gchar*>(program),     const_cast<gchar*>("--login-port"),
                         const_cast<gchar*>("0"),         const_cast<gchar*>("--download-port"),
                         const_cast<gchar*>("0"),         const_cast<gchar*>("--log"),
                         const_cast<gchar*>("/dev/null"), nullptr};
        gint out = -1;
        // Without the do-not-reap flag GLib would detach the child, and the destructor could not
        // wait for it.
        if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                      nullptr, &pid_, nullptr, &out, nullptr, nullptr)) {
            return;
        }
        // "listening login=127.0.0.1:PORT download=..."
        std::string line;
        char c = 0;
        // Reads one byte at a time so as to stop exactly at the line end. It blocks until the
        // child has printed its line, which also means the server is up; a child that dies ends
        // the pipe and leaves an incomplete line.
        while (::read(out, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        ::close(out);
        const std::string key = "login=127.0.0.1:";
        const std::size_t at = line.find(key);
        if (at != std::string::npos) {
            // atoi stops at the space after the number.
            port_ = std::atoi(line.c_str() + at + key.size());
        }
    }
    ~DemoPlatform() {
        // The check matters: kill with pid 0 would signal the test's own process group. Waiting
        // afterwards leaves no zombie behind.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int Port() const { return port_; }
    // The address without its scheme, as the launcher's profile gives it.
    std::string Address(const std::string& path) const {
        return "127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    GPid pid_ = 0;
    int port_ = 0;
};

// Asks the browser and runs the loop until its answer arrives.
std::string Answer(const std::function<void(WebBrowser::TextAnswer)>& ask) {
    // The callback shares ownership of the result, so an answer that comes after the wait has
    // given up still writes to living memory.
    auto answer = std::make_shared<std::optional<std::string>>();
    ask([answer](std::string text) { *answer = std::move(text); });
    // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT. After a
    // timeout the caller gets an empty text.
    EXPECT_TRUE(PumpUntil([answer] { return answer->has_value(); })) << "no answer";
    return answer->value_or("");
}

// An element's value as the browser answers it; "(none)" when there is no such element.
std::string ValueOf(WebBrowser& browser, const std::string& name) {
    // Folds the missing element into a text of its own, so a test can tell it from an element
    // whose value is empty.
    return Answer([&browser, name](WebBrowser::TextAnswer done) {
        browser.ElementValueByName(
            name, [done](std::optional<std::string> value) { done(value.value_or("(none)")); });
    });
}

class WebBrowserTest : public testing::Test {
protected:
    // A new fixture object is made for every test, so what the suite shares lives in static
    // members. The pointers are released from their owners here and deleted by TearDownTestSuite.
    static void SetUpTestSuite() {
        demo = new DemoPlatform();
        app = new GtkApp();
        form =
            app->CreateForm({"TBrowserTest", "browser test", {60, 40, 500, 400}, true}).release();
        browser = form->CreateWebBrowser({20, 30, 400, 300}).release();
        form->Show();
    }
    static void TearDownTestSuite() {
        // From the inside out: the browser sits in the form, and the form belongs to the
        // application. The server goes last.
        delete browser;
        delete form;
        delete app;
        delete demo;
    }

    void SetUp() override {
        ASSERT_GT(demo->Port(), 0) << "the demo platform did not start (HXZ_DEMO_PLATFORM)";
        // Back to a quiet, loaded page and a fresh record.
        ResetHandlers();
        // The shared view is still wherever the last test left it. Loading again is skipped when
        // it rests on the index page, whatever the query.
        if (browser->Busy() ||
            browser->LocationUrl().find("/hxz/login/index.php") == std::string::npos) {
            browser->Navigate(demo->Address("/hxz/login/index.php"));
            ASSERT_TRUE(PumpUntil([] { return !browser->Busy() && browser->ReadyState() == 4; }));
        }
        // Leftover events of the earlier load drain into the record before it is cleared. The
        // server's counts are reset last, so this preparation does not show in them.
        PumpFor(100);
        events.clear();
        HttpGet(demo->Port(), "/hxz/login/count?reset=1");
    }

    // Has to run before each test because the browser outlives the fixtures: the old handlers
    // still point to the previous, destroyed object. Each handler writes one line to the record,
    // in order of arrival, and answers with the matching cancel flag, so a test steers the browser
    // by setting flags.
    void ResetHandlers() {
        browser->onBeforeNavigate = [this](const std::string& url, bool top, bool& cancel) {
            events.push_back("before " + url + (top ? "" : " (frame)"));
            cancel = cancelNavigation;
        };
        browser->onNewWindow = [this](const std::string& url, bool& cancel) {
            events.push_back("new-window " + url);
            cancel = cancelNewWindow;
        };
        browser->onDocumentComplete = [this](const std::string& url, bool top) {
            events.push_back("document " + url + (top ? "" : " (frame)"));
            // Taken inside the callback, since the state could have moved on by the time the test
            // looks.
            readyAtDocument = browser->ReadyState();
        };
        browser->onNavigateError = [this](const std::string& url, bool,
                                          const NavigationError& error, bool& cancel) {
            events.push_back("error " + url + " " + std::to_string(error.status));
            categories.push_back(error.category);
            cancel = cancelError;
        };
        browser->onDownloadBegin = [this] { events.push_back("begin"); };
        browser->onDownloadComplete = [this] { events.push_back("complete"); };
        browser->onStatusTextChange = [this](const std::string& text) {
            events.push_back("status " + text);
        };
        cancelNavigation = false;
        cancelError = false;
        // New windows are refused unless a test asks for them.
        cancelNewWindow = true;
    }

    // Matches from the start of a line only, so "document" finds any document event and a full URL
    // after it narrows the search.
    bool Saw(const std::string& prefix) const {
        for (const std::string& e : events) {
            if (e.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }
    std::string Events() const {
        std::string all;
        for (const std::string& e : events) {
            all += e + "\n";
        }
        return all;
    }
    // Loads and waits until the load has ended one way or another.
    void Load(const std::string& path) {
        browser->Navigate(demo->Address(path));
        ASSERT_TRUE(PumpUntil([this] { return Saw("document") || Saw("error"); })) << Events();
        ASSERT_TRUE(PumpUntil([] { return !browser->Busy(); }));
        PumpFor(100);
    }
    // The form in which the events report an address: Navigate is given it without the scheme, and
    // the browser adds it.
    std::string Url(const std::string& path) const { return "http://" + demo->Address(path); }

    static inline DemoPlatform* demo = nullptr;
    static inline GtkApp* app = nullptr;
    static inline Form* form = nullptr;
    static inline WebBrowser* browser = nullptr;
    std::vector<std::string> events;
    std::vector<NavigationFailure> categories;
    bool cancelNavigation = false;
    bool cancelError = false;
    bool cancelNewWindow = true;
    // Minus one means no document has completed yet.
    int readyAtDocument = -1;
};

TEST_F(WebBrowserTest, LoadReportsItsStepsInOrderAndAnswersQuestionsAboutThePage) {
    browser->SetSilent(true);
    Load("/hxz/login/index.php?first=1");
    const std::string url = Url("/hxz/login/index.php?first=1");
    // The whole record is compared, so an extra, missing or swapped event fails. The empty status
    // is the line being cleared, which comes before the download completes.
    const std::vector<std::string> expected{
        "before " + url, "begin",    "status Opening page " + url,
        "status ",       "complete", "document " + url};
    EXPECT_EQ(events, expected) << Events();
    // The page already counts as complete when the document event is raised.
    EXPECT_EQ(readyAtDocument, 4);
    EXPECT_FALSE(browser->Busy());
    EXPECT_EQ(browser->LocationUrl(), url);

    const std::string source = Answer([](auto done) { browser->PageSource(std::move(done)); });
    EXPECT_EQ(source.rfind("<html", 0), 0u) << source.substr(0, 80);
    EXPECT_NE(source.find("账号登录"), std::string::npos);
    // The last seven characters are the closing tag, so nothing trails the root element.
    EXPECT_EQ(source.substr(source.size() - 7), "</html>");
    // The first element of that name; none gives nothing, an empty field its empty text.
    EXPECT_EQ(ValueOf(*browser, "zone"), "1");
    // An empty field answers with its empty text, unlike the missing element below.
    EXPECT_EQ(ValueOf(*browser, "account"), "");
    EXPECT_EQ(ValueOf(*browser, "no such element"), "(none)");
    // The quotes and script in this name have to be looked up as plain text. Run as part of a
    // script, they would end it with an exception instead of an answer.
    EXPECT_EQ(ValueOf(*browser, "'\"); throw 1; //"), "(none)");
}

TEST_F(WebBrowserTest, CancelledNavigationLoadsNothingAndIsNoError) {
    // Set after SetUp has loaded its page, so only the navigation below is refused.
    cancelNavigation = true;
    browser->Navigate(demo->Address("/hxz/login/500.php"));
    ASSERT_TRUE(PumpUntil([this] { return Saw("before"); }));
    // Half a second in which nothing may happen; the exact comparison below catches any event that
    // does.
    PumpFor(500);
    EXPECT_EQ(events, std::vector<std::string>{"before " + Url("/hxz/login/500.php")}) << Events();
    // The refusal takes effect before any request leaves.
    EXPECT_EQ(RequestCount(demo->Port(), "/hxz/login/500.php"), 0);
    EXPECT_NE(browser->LocationUrl().find("/hxz/login/index.php"), std::string::npos);
}

TEST_F(WebBrowserTest, HttpErrorStatusIsANavigateErrorAndTheServersPageIsShown) {
    // An error status still brings a page, so the usual steps all appear, with the error placed
    // between begin and the first status text.
    for (const int status : {404, 500}) {
        events.clear();
        const std::string path = "/hxz/login/" + std::to_string(status) + ".php";
        Load(path);
        // Load may have returned on the error alone.
        ASSERT_TRUE(PumpUntil([this] { return Saw("document"); })) << Events();
        const std::vector<std::string> expected{"before " + Url(path),
                                                "begin",
                                                "error " + Url(path) + " " + std::to_string(status),
                                                "status Opening page " + Url(path),
                                                "status ",
                                                "complete",
                                                "document " + Url(path)};
        EXPECT_EQ(events, expected) << Events();
        // The server's own page names its status, which shows that its text was kept and not
        // replaced by a built-in error page.
        EXPECT_NE(Answer([](auto done) {
                      browser->PageSource(std::move(done));
                  }).find(std::to_string(status)),
                  std::string::npos);
    }
    // Cancelled, the error page is not shown and no document completes.
    events.clear();
    cancelError = true;
    Load("/hxz/login/404.php?cancel=1");
    // Gives a document time to turn up, so that its absence means something.
    PumpFor(300);
    EXPECT_FALSE(Saw("document")) << Events();
    // Exactly one: stopping the load must not be reported as a second error.
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string& e) { return e.rfind("error", 0) == 0; }),
              1)
        << Events();
}

TEST_F(WebBrowserTest, RefusedConnectionIsADownloadFailureWithoutADocument) {
    const std::string address = "127.0.0.1:" + std::to_string(ClosedPort()) + "/x";
    browser->Navigate(address);
    ASSERT_TRUE(PumpUntil([this] { return Saw("error"); })) << Events();
    ASSERT_TRUE(PumpUntil([] { return !browser->Busy(); }));
    PumpFor(200);
    // There was no HTTP status, so the error carries 0x800C0008 as a signed 32-bit number, which
    // prints as -2146697208. The download is reported complete, but no status text and no document
    // appear.
    const std::vector<std::string> expected{
        "before http://" + address, "begin",
        "error http://" + address + " " + std::to_string(static_cast<std::int32_t>(0x800C0008u)),
        "complete"};
    EXPECT_EQ(events, expected) << Events();
    EXPECT_EQ(categories, std::vector<NavigationFailure>{NavigationFailure::Connection});
    // A failed load ends in the same state as a finished one, so the state alone does not tell
    // success.
    EXPECT_EQ(browser->ReadyState(), 4);
}

TEST_F(WebBrowserTest, RefreshAsksAgainForAPageThatNeverAnsweredAndReplacesItQuietly) {
    browser->Navigate(demo->Address("/hxz/login/never.php?ms=20000"));
    ASSERT_TRUE(PumpUntil([this] { return Saw("begin"); })) << Events();
    // The first request must have reached the server before Refresh, or the count of 2 below could
    // not tell a repeated request from a late one.
    ASSERT_TRUE(
        PumpUntil([this] { return RequestCount(demo->Port(), "/hxz/login/never.php") == 1; }));
    // With no reply yet the state stays at 1, while Busy is already true.
    EXPECT_EQ(browser->ReadyState(), 1);
    EXPECT_TRUE(browser->Busy());

    browser->Refresh();
    ASSERT_TRUE(PumpUntil([this] {
        return RequestCount(demo->Port(), "/hxz/login/never.php") == 2;
    })) << Events();
    PumpFor(300);
    // The replaced load ends without a word: no error, no completed download. A page that
    // never answers shows no status text either.
    EXPECT_FALSE(Saw("error")) << Events();
    EXPECT_FALSE(Saw("complete")) << Events();
    EXPECT_FALSE(Saw("status")) << Events();
    // The second request is not answered either, so the browser is still loading.
    EXPECT_TRUE(browser->Busy());

    // A stalled page that has committed is reloaded.
    events.clear();
    browser->Navigate(demo->Address("/hxz/login/stall.php?ms=20000"));
    // Unlike the page above, this one begins to answer, which takes the state to 3 before it
    // stalls.
    ASSERT_TRUE(PumpUntil([] { return browser->ReadyState() == 3; })) << Events();
    browser->Refresh();
    ASSERT_TRUE(PumpUntil([this] {
        return RequestCount(demo->Port(), "/hxz/login/stall.php") == 2;
    })) << Events();
    PumpFor(300);
    EXPECT_FALSE(Saw("error")) << Events();
    EXPECT_FALSE(Saw("complete")) << Events();

    // Stop halts it: a completed download, still no error and no document.
    events.clear();
    // The record was just cleared, so what follows is caused by Stop alone.
    browser->Stop();
    ASSERT_TRUE(PumpUntil([this] { return Saw("complete"); })) << Events();
    PumpFor(200);
    // The stalled page had left a status text, so stopping clears it first and then completes the
    // download.
    EXPECT_EQ(events, (std::vector<std::string>{"status ", "complete"})) << Events();
    EXPECT_FALSE(browser->Busy());
}

TEST_F(WebBrowserTest, F5ThroughTheAcceleratorsIsTheBrowsersOwnReload) {
    Load("/hxz/login/index.php?f5=1");
    // The baseline: one request so far, from the load itself.
    ASSERT_EQ(RequestCount(demo->Port(), "/hxz/login/index.php"), 1);
    events.clear();
    // The messages are made by hand and passed straight to the browser, so no real key is pressed.
    const QueuedMessage down{.kind = QueuedMessage::Kind::KeyDown, .key = vk::F5};
    const QueuedMessage up{.kind = QueuedMessage::Kind::KeyUp, .key = vk::F5};
    const QueuedMessage other{.kind = QueuedMessage::Kind::KeyDown, .key = 'A'};
    // RouteKeyboardMessage is called on the GTK class, and the suite's browser is known to be one.
    auto& gtkBrowser = static_cast<gtk::GtkWebBrowser&>(*browser);
    // Taken without the accelerators: no reload.
    EXPECT_TRUE(gtkBrowser.RouteKeyboardMessage(down, false));
    // A key the browser does not use is given back, so the caller can go on with it.
    EXPECT_FALSE(gtkBrowser.RouteKeyboardMessage(other, true));
    // The release is taken as well, but does not reload.
    EXPECT_TRUE(gtkBrowser.RouteKeyboardMessage(up, true));
    EXPECT_TRUE(gtkBrowser.RouteKeyboardMessage(down, true));
    ASSERT_TRUE(PumpUntil([this] { return Saw("document"); })) << Events();
    // Four messages were routed and one more request came, so only the press with accelerators
    // reloaded.
    EXPECT_EQ(RequestCount(demo->Port(), "/hxz/login/index.php"), 2);
    // No navigation is reported for it, as the IE control's own refresh reports none.
    EXPECT_FALSE(Saw("before")) << Events();
}

TEST_F(WebBrowserTest, SilentDialogsAnswerThemselvesAndNewWindowsAreReportedNotOpened) {
    browser->SetSilent(true);
    Load("/hxz/login/dialogs.php");
    // The page opens its window from its own script, and Load does not wait for that.
    ASSERT_TRUE(PumpUntil([this] { return Saw("new-window"); })) << Events();
    EXPECT_TRUE(Saw("new-window " + Url("/hxz/login/index.php?from=dialogs"))) << Events();
    // The page saw confirm cancelled, the prompt unanswered and no window.
    std::string source;
    // The page writes this text when its script is through, so the source is fetched again until
    // it appears. Each fetch runs the main loop itself, inside the outer wait's condition.
    ASSERT_TRUE(PumpUntil([&source] {
        source = Answer([](auto done) { browser->PageSource(std::move(done)); });
        return source.find("对话框测试完成") != std::string::npos;
    }));
    // The page writes down what each call returned: false from confirm, null from prompt, and for
    // the window its own note that it was blocked.
    EXPECT_NE(source.find("id=\"confirm\">false<"), std::string::npos) << source;
    EXPECT_NE(source.find("id=\"prompt\">null<"), std::string::npos) << source;
    EXPECT_NE(source.find("id=\"open\">被拦截<"), std::string::npos) << source;
}

TEST_F(WebBrowserTest, LinksAimedAtANewWindowAreReportedNotFollowed) {
    const std::string target = Url("/hxz/login/index.php?blank=1");
    // The page clicks its own link as soon as it has loaded, so no pointer is needed.
    browser->Navigate("data:text/html,<a id=a target=_blank href='" + target +
                      "'>x</a><script>onload=function(){document.getElementById('a').click()}"
                      "</script>");
    ASSERT_TRUE(PumpUntil([this] { return Saw("new-window"); })) << Events();
    // The report has come; this leaves time for a wrongly followed link to show.
    PumpFor(200);
    EXPECT_TRUE(Saw("new-window " + target)) << Events();
    EXPECT_FALSE(Saw("before " + target)) << Events();
    // The address was only reported; the server was never asked for it.
    EXPECT_EQ(RequestCount(demo->Port(), "/hxz/login/index.php"), 0);
}

// A web view has no address until it has begun to load, and a string must not be built from null.
std::string Text(const char* text) {
    return text != nullptr ? text : "";
}

// Top-level windows other than the test's form that hold a web view, with that view.
std::vector<std::pair<GtkWindow*, WebKitWebView*>> OpenedWindows() {
    std::vector<std::pair<GtkWindow*, WebKitWebView*>> found;
    // The caller owns the list but not the windows in it, so only the list is freed.
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item != nullptr; item = item->next) {
        // Only a window whose direct child is a web view counts. The test's form keeps its browser
        // inside a container and so drops out.
        GtkWidget* child =
            GTK_IS_BIN(item->data) ? gtk_bin_get_child(GTK_BIN(item->data)) : nullptr;
        if (child != nullptr && WEBKIT_IS_WEB_VIEW(child)) {
            found.emplace_back(GTK_WINDOW(item->data), WEBKIT_WEB_VIEW(child));
        }
    }
    g_list_free(all);
    return found;
}

TEST_F(WebBrowserTest, NewWindowsLeftToTheBrowserOpenAWindowOfTheirOwn) {
    const std::string target = Url("/hxz/login/index.php?popup=1");
    // The flag is the answer given to the new-window question: false lets the browser open the
    // window, true refuses it.
    struct Case {
        const char* what;
        std::string page;
        bool cancel;
    };
    const Case cases[] = {
        {"window.open",
         "data:text/html,<script>window.open('" + target +
             "','_blank','width=400,height=300')</script>",
         false},
        {"link",
         "data:text/html,<a id=a target=_blank href='" + target +
             "'>x</a><script>onload=function(){document.getElementById('a').click()}"
             "</script>",
         false},
        {"cancelled window.open", "data:text/html,<script>window.open('" + target + "')</script>",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        // Each case counts requests for the same path, so the case before must not show in the
        // number.
        HttpGet(demo->Port(), "/hxz/login/count?reset=1");
        cancelNewWindow = c.cancel;
        browser->Navigate(c.page);
        ASSERT_TRUE(PumpUntil([this] { return Saw("new-window"); })) << Events();
        if (c.cancel) {
            // Nothing can be waited for when no window should come, so the test allows half a
            // second.
            PumpFor(500);
            EXPECT_TRUE(OpenedWindows().empty());
            EXPECT_EQ(RequestCount(demo->Port(), "/hxz/login/index.php"), 0);
        } else {
            // The new window shows the page; the opener stays where it was.
            ASSERT_TRUE(PumpUntil([&target] {
                const auto opened = OpenedWindows();
                return opened.size() == 1 && gtk_widget_get_visible(GTK_WIDGET(opened[0].first)) &&
                       Text(webkit_web_view_get_uri(opened[0].second)) == target &&
                       !webkit_web_view_is_loading(opened[0].second);
            })) << Events();
            // One request, so the page is loaded once for the new window and not a second time by
            // the opener.
            EXPECT_EQ(RequestCount(demo->Port(), "/hxz/login/index.php"), 1);
            EXPECT_EQ(browser->LocationUrl().rfind("data:", 0), 0u);
            // Made a string so that the texts are compared and not the pointers. Only this case
            // asks for a size, 400 by 300.
            if (c.what == std::string("window.open")) {
                int width = 0;
                int height = 0;
                gtk_window_get_size(OpenedWindows()[0].first, &width, &height);
                EXPECT_EQ(width, 400);
                EXPECT_EQ(height, 300);
            }
            // The page may close the window it was opened in.
            webkit_web_view_evaluate_javascript(OpenedWindows()[0].second, "window.close()", -1,
                                                nullptr, nullptr, nullptr, nullptr, nullptr);
            // The window also has to be gone before the next case, which counts the open ones.
            EXPECT_TRUE(PumpUntil([] { return OpenedWindows().empty(); }));
        }
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                [](const std::string& e) { return e.rfind("new-window", 0) == 0; }),
                  1)
            << Events();
        EXPECT_TRUE(Saw("new-window " + target)) << Events();
        // The load in the new window is not reported as a navigation of this browser.
        EXPECT_FALSE(Saw("before " + target)) << Events();
    }
}

TEST_F(WebBrowserTest, ScrollBarsHideButThePageStillScrolls) {
    // The page measures the room its bars take and whether it scrolls.
    const auto measure = [this] {
        events.clear();
        // innerWidth includes the vertical bar and clientWidth does not, so their difference is
        // the room it takes. The page scrolls itself to 100 before it measures.
        browser->Navigate(
            "data:text/html,<body style='margin:0'><input name=m>"
            "<div style='width:3000px;height:3000px'></div><script>onload=function(){"
            "scrollTo(0,100);document.getElementsByName('m')[0].value="
            "(innerWidth-document.documentElement.clientWidth)+','+scrollY+','+"
            "getComputedStyle(document.documentElement,'::-webkit-scrollbar').display}"
            "</script></body>");
        EXPECT_TRUE(PumpUntil([this] { return Saw("document"); })) << Events();
        return ValueOf(*browser, "m");
    };
    browser->SetHostUi({true, false, true, true});
    const std::string shown = measure();
    // The bar's width depends on the theme, so it only has to differ from 0.
    EXPECT_NE(shown.substr(0, 2), "0,") << "shown bars take room: " << shown;
    EXPECT_NE(shown.find(",100,"), std::string::npos) << shown;
    browser->SetHostUi({false, false, false, false});
    // The 100 shows that the page scrolled without its bars.
    EXPECT_EQ(measure(), "0,100,none") << "with bars: " << shown;
    browser->SetHostUi({true, false, true, true});
    // Switching back gives exactly the first result, so hiding leaves nothing behind.
    EXPECT_EQ(measure(), shown);
    // The browser is shared, so the bars are hidden again for the tests that follow.
    browser->SetHostUi({false, false, false, false});
}

TEST_F(WebBrowserTest, StatusTextFollowsTheLinkUnderThePointer) {
    Display* display = gdk_x11_get_default_xdisplay();
    // Turns a place in the page into one on the screen: 50,50 becomes 130,120.
    const auto pointAt = [display](int x, int y) {
        // Form at 60,40, browser at 20,30 inside it.
        XTestFakeMotionEvent(display, DefaultScreen(display), 60 + 20 + x, 40 + 30 + y,
                             CurrentTime);
        XFlush(display);
    };
    // Starts beside the link, which fills the page's top left 200 by 100 pixels, so that moving
    // onto it later is a real change.
    pointAt(300, 250);
    const std::string link = Url("/hxz/login/index.php?link=1");
    browser->Navigate("data:text/html,<body style='margin:0'><a href='" + link +
                      "' style='display:block;width:200px;height:100px'>link</a></body>");
    ASSERT_TRUE(PumpUntil([this] { return Saw("document"); })) << Events();
    // The load wrote status texts of its own, which are not wanted here.
    events.clear();
    pointAt(50, 50);
    ASSERT_TRUE(PumpUntil([this] { return Saw("status"); })) << Events();
    pointAt(300, 250);
    ASSERT_TRUE(PumpUntil([this] { return events.size() >= 2; })) << Events();
    // Entering the link gives its address, and leaving it clears the line.
    EXPECT_EQ(events, (std::vector<std::string>{"status " + link, "status "})) << Events();
}

TEST_F(WebBrowserTest, StatusTextFollowsTheStepsOfALoad) {
    const std::string image = Url("/hxz/login/index.php?img=1");
    browser->Navigate("data:text/html,<body><img src='" + image + "'></body>");
    ASSERT_TRUE(PumpUntil([this] { return Saw("document"); })) << Events();
    std::vector<std::string> statuses;
    // Only the status lines are kept, in their order; the other events are checked elsewhere.
    for (const std::string& e : events) {
        if (e.rfind("status", 0) == 0) {
            statuses.push_back(e);
        }
    }
    ASSERT_EQ(statuses.size(), 3u) << Events();
    // Only the beginning is compared, not the rest of the data address.
    EXPECT_EQ(statuses[0].rfind("status Opening page data:text/html,", 0), 0u) << Events();
    // The image is a second request made by the page and gets its own text.
    EXPECT_EQ(statuses[1], "status Downloading " + image);
    EXPECT_EQ(statuses[2], "status ");
    // The status line is clear before the download completes.
    EXPECT_EQ(std::find(events.begin(), events.end(), "status ") + 1,
              std::find(events.begin(), events.end(), "complete"))
        << Events();
}

TEST_F(WebBrowserTest, SetBoundsMovesAndSizesTheViewExactly) {
    GtkWidget* view = reinterpret_cast<GtkWidget*>(browser->Handle());
    // Reads what the layout really gave the view, independent of what Bounds answers.
    const auto placedAt = [view](const Rect& r) {
        GtkAllocation area{};
        gtk_widget_get_allocation(view, &area);
        return area.x == r.left && area.y == r.top && area.width == r.width &&
               area.height == r.height;
    };
    // The second rectangle is the one the suite created the browser with. The pointer tests count
    // on that place, so it has to come last.
    for (const Rect bounds : {Rect{5, 7, 333, 222}, Rect{20, 30, 400, 300}}) {
        browser->SetBounds(bounds);
        // Bounds answers with the new value at once, while the widget follows only when the layout
        // runs, hence the wait below.
        EXPECT_EQ(browser->Bounds(), bounds);
        EXPECT_TRUE(PumpUntil([&] { return placedAt(bounds); }))
            << bounds.left << "," << bounds.top << " " << bounds.width << "x" << bounds.height;
    }
}

// A right-button press over the page names the view (or a widget inside it) as its target, so
// the launcher's hook recognises and swallows it; the page never sees it.
TEST_F(WebBrowserTest, RightClickOverThePageReachesTheHookAsTheBrowsers) {
    std::vector<QueuedMessage> hooked;
    ASSERT_TRUE(app->InstallMessageHook([&](const QueuedMessage& m) {
        if (m.kind == QueuedMessage::Kind::RightButtonDown) {
            hooked.push_back(m);
            // Swallows the press, as the launcher's hook does.
            return true;
        }
        return false;
    }));
    Display* display = gdk_x11_get_default_xdisplay();
    // The form's place, the browser's place inside it and 100 more each way give 180,170 on the
    // screen, inside the page.
    XTestFakeMotionEvent(display, DefaultScreen(display), 60 + 20 + 100, 40 + 30 + 100,
                         CurrentTime);
    XTestFakeButtonEvent(display, 3, True, CurrentTime);
    XTestFakeButtonEvent(display, 3, False, CurrentTime);
    XFlush(display);
    ASSERT_TRUE(PumpUntil([&] { return !hooked.empty(); }));
    // The application outlives this test and the hook refers to a local list, so it is removed
    // before the test returns.
    app->RemoveMessageHook();
    // The target may be a widget inside the view, so plain equality would be too strict.
    EXPECT_TRUE(app->IsSelfOrDescendant(hooked[0].target, browser->Handle()));
}

}  // namespace

int main(int argc, char** argv) {
    // Takes the test framework's own flags out of the arguments before GTK sees them.
    testing::InitGoogleTest(&argc, argv);
    // Classic scroll bars take room in the page, so a test can see them go.
    g_setenv("GTK_OVERLAY_SCROLLING", "0", TRUE);
    // Set before GTK opens a display: the pointer tests need an X connection.
    gdk_set_allowed_backends("x11");
    // Returns on failure where gtk_init would end the process, so the hint below can be printed.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no X display: run under tests/e2e/with-xvfb.sh\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
