/*
 * Checks the two reports sent over HTTP, the ad report and the lookup of a server's name, and the
 * threads that run them. The ad report, the address formatting and the reply reading are called
 * directly on the test thread. The ServerName tests build the launcher's windows and let a game
 * boot start a lookup on a reporting thread; the name found is posted to the interface thread and
 * reaches the titles only when the posted calls are run. Those tests therefore wait for the
 * threads first and run the posted calls afterwards. The last test tears a launcher down while
 * lookups are waiting.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/BuildProfile.h"
#include "app/Log.h"
#include "game/Tkplgamefrm.h"
#include "launcher/Launcher.h"
#include "login/TDLGBG.h"
#include "login/Tkplloginfrm.h"
#include "report/ReportThreads.h"
#include "report/TGetServerInfo.h"
#include "report/TSendAdInfo.h"
#include "update/TThreadUpdateSelf.h"

using namespace hxz;

namespace {

const std::string kInfo = "http://127.0.0.1:8073/info?zone=%s";
// A further key follows zoneid, so the zone has to be cut at the '&' to come out as 7.
const std::string kBoot = "http://127.0.0.1:8072/hxz/zelkor_gameboot.php?zoneid=7&x=1";

// The name goes into the XML as it stands, so a caller would have to escape markup characters
// itself.
std::string Reply(const std::string& code, const std::string& name) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><info><code>" + code +
           "</code><server_name>" + name + "</server_name></info>";
}

}  // namespace

// The ad report's body on the test thread against the fake client and a real log file.
class AdReport : public ::testing::Test {
protected:
    // Splits the log at CR LF and drops the stamp of each line: 10 characters of date, a blank, 8
    // of time and a blank make the 20 skipped.
    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        const std::string text = fake::ReadFile(app::FsPath(log.Path()));
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find("\r\n", at);
            // Past the "yyyy-mm-dd hh:mm:ss " stamp.
            lines.push_back(text.substr(at + 20, end - at - 20));
            at = end + 2;
        }
        return lines;
    }

    fake::TempDir tmp;
    fake::FakePlatform fp;
    app::DiagnosticLog log{fp.sys, tmp.Folder() + "log.txt"};
};

TEST_F(AdReport, LogsBeforeAndAfterAndAppendsTheMacToTheAddress) {
    const std::string mac = "001A2B3C4D5E";
    const std::string keyed = "http://127.0.0.1:8073/ad.php?pm=77&mac=";
    fp.http.Serve(keyed + mac, "ok 1");
    fp.http.Serve("http://127.0.0.1:8073/404?m=" + mac,
                  fake::ServedAnswer{.status = 404, .reason = "Not Found", .body = "missing"});
    // The opening line shows the address with the MAC appended; the closing line shows the address
    // without it, followed by the reply. A blank address sends nothing, yet its blanks are kept in
    // both lines. The "none" address is not served at all, while the 404 one has a body that must
    // not be logged.
    struct Case {
        std::string url;
        std::vector<std::string> requests;
        std::vector<std::string> lines;
    } cases[] = {
        // No address: nothing is sent, the closing line has an empty address and reply.
        {"", {}, {"sendad:" + mac + ":", "sendad::"}},
        {"  ", {}, {"sendad:  " + mac + ":", "sendad:  :"}},
        // The MAC text is the value of the address's last key.
        {keyed, {keyed + mac}, {"sendad:" + keyed + mac + ":", "sendad:" + keyed + ":ok 1"}},
        // Failures still write the closing line, with no reply.
        {"http://127.0.0.1:8073/none?m=",
         {"http://127.0.0.1:8073/none?m=" + mac},
         {"sendad:http://127.0.0.1:8073/none?m=" + mac + ":",
          "sendad:http://127.0.0.1:8073/none?m=:"}},
        {"http://127.0.0.1:8073/404?m=",
         {"http://127.0.0.1:8073/404?m=" + mac},
         {"sendad:http://127.0.0.1:8073/404?m=" + mac + ":",
          "sendad:http://127.0.0.1:8073/404?m=:"}},
    };
    for (const Case& c : cases) {
        // Starts each case with no log, so the lines read afterwards belong to this case alone.
        std::filesystem::remove(app::FsPath(log.Path()));
        // The fake client keeps the requests of all cases; remembering the count lets the
        // comparison take just the new ones.
        const std::size_t before = fp.http.RequestedUrls().size();
        // Run directly instead of on a reporting thread, so the log is complete on return. The
        // empty stop token can't request a stop.
        report::TSendAdInfo(fp.http, log, c.url, mac).Execute({});
        const std::vector<std::string> all = fp.http.RequestedUrls();
        EXPECT_EQ(
            std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
            c.requests)
            << c.url;
        EXPECT_EQ(LogLines(), c.lines) << c.url;
    }
}

// One %s takes the zone, "%%" gives a plain percent sign, and a format without %s is used as it
// is. A second %s, another conversion or a lone '%' at the end yields no address at all.
TEST(ServerInfo, FormatsOnlyTheZone) {
    const struct {
        std::string format;
        std::optional<std::string> url;
    } cases[] = {
        {"http://h/i?zone=%s", "http://h/i?zone=7"},
        {"http://h/i/%s.xml?a=100%%", "http://h/i/7.xml?a=100%"},
        {"http://h/i", "http://h/i"},
        {"http://h/i?z=%d", std::nullopt},
        {"http://h/i?z=%s&y=%s", std::nullopt},
        {"http://h/%n%s", std::nullopt},
        {"http://h/i?z=%", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(report::FormatServerInfoUrl(c.format, "7"), c.url) << c.format;
    }
    // A format of nothing but blanks and tabs counts as missing, so the second one, the profile's,
    // is taken.
    EXPECT_EQ(report::ChooseServerInfoFormat(" \t", kInfo), kInfo);
    EXPECT_EQ(report::ChooseServerInfoFormat("http://u/%s", kInfo), "http://u/%s");
}

TEST(ServerInfo, TakesTheNameOnlyFromAReplyForTheZone) {
    // Uses the system's XML parser, so entities and broken documents are handled as in the running
    // program.
    const auto xml = platform::CreateSystemXmlParser();
    // A reply is accepted when its code equals the zone or is 1, whichever zone was asked for;
    // code 7 for zone 8 is refused. Blanks around the code are ignored, the root element may have
    // any name, and an empty name counts as none.
    const struct {
        std::string reply;
        std::string zone;
        std::optional<std::string> name;
    } cases[] = {
        {Reply("1", "星河初启"), "7", "星河初启"},
        {Reply("7", "烬火龙渊"), "7", "烬火龙渊"},
        {Reply(" 7 ", "烬火龙渊"), "7", "烬火龙渊"},
        {Reply("7", "烬火龙渊"), "8", std::nullopt},
        {Reply("0", "烬火龙渊"), "0", "烬火龙渊"},
        // A zone that is not a number counts as -1.
        {Reply("-1", "名"), "abc", "名"},
        {Reply("7", "名"), "abc", std::nullopt},
        {Reply("1", ""), "7", std::nullopt},
        {Reply("x", "名"), "7", std::nullopt},
        {"<info><server_name>名</server_name></info>", "7", std::nullopt},
        {"<info><code>1</code></info>", "7", std::nullopt},
        {"<any><code>1</code><other/><server_name>A &amp; B</server_name></any>", "7", "A & B"},
        {"not xml", "7", std::nullopt},
        {"", "7", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(report::ServerNameFromReply(*xml, c.reply, c.zone), c.name)
            << c.reply << " zone " << c.zone;
    }
}

TEST(ServerInfo, AsksTheFormattedAddressWithALimit) {
    fake::FakePlatform fp;
    std::vector<std::uint64_t> limits;
    fp.http.SetHandler([&](const platform::HttpRequest& request) {
        limits.push_back(request.sizeLimit);
        platform::HttpResponse response;
        if (request.url.ends_with("=7")) {
            response.status = 200;
            response.body = Reply("7", "七区");
        } else {
            response.status = 500;
            // Code 1 would be accepted for zone 8, so the missing name in that lookup can only
            // come from the status 500.
            response.body = Reply("1", "错误页");
        }
        return response;
    });
    auto lookup = [&](const std::string& format, const std::string& zone) {
        return report::TGetServerInfo(fp.http, *fp.xml, format, zone).Execute({});
    };
    EXPECT_EQ(lookup(kInfo, "7"), "七区");
    // An answer that is not a success is no reply.
    EXPECT_EQ(lookup(kInfo, "8"), std::nullopt);
    // No format, or one that does not suit the zone: nothing is asked.
    EXPECT_EQ(lookup("", "7"), std::nullopt);
    EXPECT_EQ(lookup("   ", "7"), std::nullopt);
    EXPECT_EQ(lookup("http://127.0.0.1:8073/%d", "7"), std::nullopt);
    // Two requests for five lookups: the blank formats and the one with %d are turned down before
    // anything is sent.
    EXPECT_EQ(fp.http.RequestedUrls(),
              (std::vector<std::string>{"http://127.0.0.1:8073/info?zone=7",
                                        "http://127.0.0.1:8073/info?zone=8"}));
    // Each request must carry the reply limit, so a server can't make the lookup read an endless
    // answer.
    EXPECT_EQ(limits, (std::vector<std::uint64_t>{report::kReplyLimit, report::kReplyLimit}));
}

// Start-up's windows; the lookups run on the launcher's reporting threads.
class ServerName : public ::testing::Test {
protected:
    // The launcher is a member and already built when this runs, so the folders, machine data and
    // profile are filled in before the windows that use them are created.
    void SetUp() override {
        fake::InstallShippedResources(fp);
        std::filesystem::create_directories(tmp.Path() / "prog");
        std::filesystem::create_directories(tmp.Path() / "data");
        fp.sys.programPath = tmp.Folder() + "prog/hxzlogin";
        fp.sys.desktopFolder = tmp.Folder() + "Desktop";
        fp.machine.drives = {{"D:", tmp.Folder() + "data/", 4096ull * 1048576}};
        fp.machine.adapters = {{}};
        launcher.log.SetPath(tmp.Folder() + "log.txt");
        launcher.start.UpdateParamPath = tmp.Folder() + "param.ini";
        profile.ServerInfoUrlFormat = kInfo;
        // With an empty address the ad report writes its log lines but sends nothing, which keeps
        // the request lists of these tests to the lookups.
        profile.AdReportUrl = "";
        // The launcher was built before the profile was changed above, so the values derived from
        // it are taken again.
        launcher.values = app::RunTimeValues::From(profile);
        update::WorkerSetup setup;
        setup.startInstead = [] {};
        launcher.update.CreateWorker(std::move(setup));
        launcher.update.Shared().State = update::UpdateState::UpToDate;
        launcher.BuildBackground();
        launcher.BuildLoginWindow();
        launcher.BuildGameWindow();
        launcher.background->Form().Show();
        // Building the login window starts the ad report. Waiting here ends it before a test
        // serves answers, sets a handler or reads the log.
        launcher.reports.Wait();
    }
    game::Tkplgamefrm& Game() { return *launcher.gameForm; }
    // Plays the browser's event before a navigation; a boot address makes the handler set the
    // titles and start the lookup.
    void LoginNavigates(const std::string& url) {
        bool cancel = false;
        launcher.loginForm->wbrwsrwth1BeforeNavigate2(url, true, cancel);
    }
    // Lets the lookups end, then runs what they handed to the interface thread.
    void Settle() {
        // The order matters: run before the threads have ended, the posted calls might not yet
        // include the name.
        launcher.reports.Wait();
        fp.app.RunPosted();
    }
    // Joins the window caption and the title label, so one comparison shows that both changed
    // together.
    std::string Titles() { return Game().Form().Caption() + "|" + Game().stlbr_title().Caption(); }

    fake::TempDir tmp;
    fake::FakePlatform fp;
    app::BuildProfile profile = fake::TestProfile();
    app::Launcher launcher{fp.platform, profile};
};

TEST_F(ServerName, TheLoginWindowsConstructionSendsTheAdReport) {
    launcher.reports.Wait();
    const std::string log = fake::ReadFile(app::FsPath(launcher.log.Path()));
    // The blank in front is the end of the time stamp, so the match starts exactly at the message.
    EXPECT_NE(log.find(" sendad:" + launcher.MacText + ":\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" sendad::\r\n"), std::string::npos) << log;
    EXPECT_TRUE(fp.http.RequestedUrls().empty());
}

TEST_F(ServerName, AGameBootNamesTheGameWindowOnTheInterfaceThread) {
    fp.http.Serve("http://127.0.0.1:8073/info?zone=7", Reply("7", "烬火龙渊"));
    LoginNavigates(kBoot);
    // The lookup has ended here, but its name is only posted; the boot titles must still stand.
    launcher.reports.Wait();
    // The boot handler's titles stand until the interface thread takes the name.
    EXPECT_EQ(Titles(), "6072-星澜录-7区|6072-星澜录-7区");
    fp.app.RunPosted();
    EXPECT_EQ(Titles(), "烬火龙渊|烬火龙渊");

    // The game page's own boot asks again, for its zone.
    fp.http.Serve("http://127.0.0.1:8073/info?zone=3", Reply("1", "云阙天城"));
    bool cancel = false;
    Game().wbrwsrwth_gameBeforeNavigate2("http://127.0.0.1:8072/hxz/zelkor_gameboot.php?zoneid=3",
                                         cancel);
    // Checked before the posted calls run: the handler sets the boot titles itself, at once, even
    // over a name from an earlier lookup.
    EXPECT_EQ(Titles(), "6072-星澜录-3区|6072-星澜录-3区");
    Settle();
    EXPECT_EQ(Titles(), "云阙天城|云阙天城");
}

TEST_F(ServerName, RepliesThatDoNotNameTheZoneLeaveTheBootTitles) {
    // The first two rows serve a reply with code 1, which would be accepted if it were asked for.
    // Unchanged titles thus show that blank formats start no request. The other rows do ask and
    // get a code for another zone, an empty name and broken XML.
    const struct {
        std::string updateUrl;
        std::string profileFormat;
        std::string reply;
    } cases[] = {
        {"", "", Reply("1", "不该出现")}, {" ", "", Reply("1", "不该出现")},
        {"", kInfo, Reply("8", "别区")},  {"", kInfo, Reply("1", "")},
        {"", kInfo, "<html>busy</html"},
    };
    // Each pass boots again, which sets the titles anew, so a case does not depend on the one
    // before it.
    for (const auto& c : cases) {
        profile.ServerInfoUrlFormat = c.profileFormat;
        launcher.update.Shared().UpdateServerInfoUrl.Set(c.updateUrl);
        fp.http.Serve("http://127.0.0.1:8073/info?zone=7", c.reply);
        LoginNavigates(kBoot);
        Settle();
        EXPECT_EQ(Titles(), "6072-星澜录-7区|6072-星澜录-7区") << c.profileFormat << c.reply;
    }
    // Only the three with a format asked.
    EXPECT_EQ(fp.http.RequestedUrls().size(), 3u);
}

TEST_F(ServerName, TheWorkersAddressWinsAndTheZoneIsCopiedAtTheStart) {
    // The profile still holds its own format, so a request to this address shows that the worker's
    // one is preferred.
    launcher.update.Shared().UpdateServerInfoUrl.Set("http://127.0.0.1:8073/new/%s");
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    fp.http.SetHandler([&](const platform::HttpRequest& request) {
        std::unique_lock lock(mutex);
        // Holds the lookup on its reporting thread until the test has changed the zone. The flag
        // in the predicate covers a release that comes before the wait begins.
        changed.wait(lock, [&] { return release; });
        platform::HttpResponse response;
        response.status = 200;
        // Any other address, such as one formatted with zone 8, gets an empty body and so no name.
        response.body = request.url == "http://127.0.0.1:8073/new/7" ? Reply("7", "新址七区") : "";
        return response;
    });
    LoginNavigates(kBoot);
    // A later change of the zone does not reach the running lookup.
    launcher.gameForm->SetZone("8");
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    // Must follow the release, since waiting for a lookup that is still held would not return. It
    // also ends the handler's use of the local mutex and flag before they go out of scope.
    Settle();
    EXPECT_EQ(Titles(), "新址七区|新址七区");
}

TEST_F(ServerName, WithoutAGameWindowTheNameGoesNowhere) {
    fp.http.Serve("http://127.0.0.1:8073/info?zone=7", Reply("7", "烬火龙渊"));
    // No boot happens in this test, so the zone is set by hand before the lookup is asked for.
    launcher.gameForm->SetZone("7");
    launcher.AskServerName();
    launcher.reports.Wait();
    // The window goes after the lookup has ended but before its posted name is run, so the posted
    // call has to cope with finding no game window.
    launcher.gameForm.reset();
    fp.app.RunPosted();
    // The lookup did ask, so the name was dropped at the window and not for want of a request.
    EXPECT_EQ(fp.http.RequestedUrls().size(), 1u);
}

TEST(ReportThreads, TeardownStopsALookupInFlight) {
    fake::FakePlatform fp;
    app::BuildProfile profile = fake::TestProfile();
    fp.http.SetHandler([](const platform::HttpRequest& request) {
        // Waits for the stop, as a transfer to a silent server does.
        std::mutex mutex;
        // The waiting overload that takes a stop token exists for condition_variable_any and not
        // for plain condition_variable.
        std::condition_variable_any stopped;
        std::unique_lock lock(mutex);
        // The predicate stays false and nobody notifies, so the stop request is the one way out of
        // this wait. If teardown did not pass it on, the test would hang.
        stopped.wait(lock, request.stop, [] { return false; });
        platform::HttpResponse response;
        response.failure = platform::HttpFailure::Cancelled;
        return response;
    });
    {
        // The inner scope ends the launcher's life while both lookups wait, before the fake
        // platform and profile they use are gone.
        app::Launcher launcher(fp.platform, profile);
        profile.ServerInfoUrlFormat = kInfo;
        for (int i = 0; i < 2; ++i) {
            report::StartGetServerInfo(launcher, launcher.reports, "", "7",
                                       [](const std::string&) {});
        }
    }
    EXPECT_EQ(fp.http.RequestedUrls().size(), 2u);
    // A cancelled lookup posts nothing, so no call is left that would run after the launcher is
    // gone.
    EXPECT_TRUE(fp.app.posted.empty());
    // After teardown nothing starts.
    report::ReportThreads threads;
    threads.StopAndWait();
    bool ran = false;
    threads.Start([&](std::stop_token) { ran = true; });
    // Waits before the flag is read: had a thread been started after all, its write would be
    // finished and seen.
    threads.Wait();
    EXPECT_FALSE(ran);
}
