/*
 * Feeds text to the layout loader through a fake resource and checks where four detached controls
 * end up, what stays at its design value and what the log receives. The last two tests send the
 * same resource through EmbeddedSetupOverrides into FinishBuildProfile and check which profile
 * entries change. The text has to be stored in the fake before the call under test; results are
 * read from the controls, the log file or the returned profile.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/BuildProfile.h"
#include "app/Log.h"
#include "config/LayoutConfiguration.h"

using namespace hxz;
using platform::DetachedControl;
using platform::Rect;

namespace {

// The text ends in an empty value without a line break, so a test that appends another section has
// to start it with its own CRLF.
const char kShipped[] =
    "[iesetup]\r\nx=299\r\ny=189\r\nw=847\r\nh=487\r\nverx=-1\r\nvery=-1\r\nclosex=1144\r\n"
    "closey=198\r\nminx=1144\r\nminy=259\r\nlogingame_url=\r\nair_logingame_url=\r\ng_sendad_url=";

struct Controls {
    DetachedControl browser{{258, 205, 672, 384}};
    DetachedControl label{{760, 163, 66, 12}};
    DetachedControl close{{866, 161, 20, 20}};
    DetachedControl mini{{838, 161, 20, 20}};
    config::LayoutTargets Targets() { return {browser, label, close, mini}; }
};

}  // namespace

class LayoutTest : public ::testing::Test {
protected:
    void Apply(const std::string& text) {
        // This spelling differs from the lower-case key used by other tests; both have to reach
        // the loader, so resource names are matched without regard to case.
        fp.resources.items["MemConfig"] = text;
        config::LoadLayoutConfiguration(fp.resources, c.Targets(), log);
    }
    fake::TempDir tmp;
    fake::FakePlatform fp;
    app::DiagnosticLog log{fp.sys, tmp.Folder() + "log.txt"};
    Controls c;
};

TEST_F(LayoutTest, TheShippedLayoutPlacesTheControlsAndIsLogged) {
    Apply(kShipped);
    EXPECT_EQ(c.browser.Bounds(), (Rect{299, 189, 847, 487}));
    // verx and very both at -1 hide the label and leave its bounds alone. The close and mini
    // buttons take just a position and keep their 20 by 20 size.
    EXPECT_FALSE(c.label.Visible());
    EXPECT_EQ(c.label.Bounds(), (Rect{760, 163, 66, 12}));
    EXPECT_EQ(c.close.Bounds(), (Rect{1144, 198, 20, 20}));
    EXPECT_EQ(c.mini.Bounds(), (Rect{1144, 259, 20, 20}));
    EXPECT_EQ(fake::ReadFile(app::FsPath(log.Path())),
              "2026-12-15 09:05:07 config ini:" + fake::Logged(kShipped) + "\r\n");
}

TEST_F(LayoutTest, ZeroOrUnreadableValuesLeaveTheDesign) {
    struct Case {
        std::string text;
        Rect browser;
        bool labelVisible;
        Rect label;
        Rect close;
    };
    const Rect designBrowser{258, 205, 672, 384};
    const Rect designLabel{760, 163, 66, 12};
    const Rect designClose{866, 161, 20, 20};
    // One zero or unreadable number cancels the whole group it belongs to: x=0 also discards y, w
    // and h, and closex=abc discards a good closey. Other negative numbers count, so x=-10 is
    // used, and hiding the label takes -1 in both of its keys. One leading sign is accepted, two
    // are not, 99999999999 exceeds 32 bits, and of two closex lines the first wins, giving 10 and
    // not 30.
    const Case cases[] = {
        {"[iesetup]\nx=0\ny=189\nw=847\nh=487", designBrowser, true, designLabel, designClose},
        {"[iesetup]\nx=-10\ny=189\nw=847\nh=487",
         {-10, 189, 847, 487},
         true,
         designLabel,
         designClose},
        {"[iesetup]\nverx=0\nvery=-1", designBrowser, true, designLabel, designClose},
        {"[iesetup]\nverx=5\nvery=7", designBrowser, true, {5, 7, 66, 12}, designClose},
        {"[iesetup]\nverx=+5\nvery=7", designBrowser, true, {5, 7, 66, 12}, designClose},
        {"[iesetup]\nverx=+-5\nvery=7", designBrowser, true, designLabel, designClose},
        {"[iesetup]\nverx=-+5\nvery=7", designBrowser, true, designLabel, designClose},
        {"[iesetup]\nclosex=abc\ncloseY=198", designBrowser, true, designLabel, designClose},
        {"[IESETUP]\nCLOSEX=10\ncloseY=20", designBrowser, true, designLabel, {10, 20, 20, 20}},
        {"[iesetup]\nclosex=99999999999\nclosey=3", designBrowser, true, designLabel, designClose},
        {"[iesetup]\nclosex=1.5\nclosey=3", designBrowser, true, designLabel, designClose},
        {"closex=10\nclosey=20", designBrowser, true, designLabel,
         designClose},  // outside any section
        {"[iesetup]\nclosex=10\nclosex=30\nclosey=20",
         designBrowser,
         true,
         designLabel,
         {10, 20, 20, 20}},
        {std::string(100000, 'q'), designBrowser, true, designLabel, designClose},
        {"\x01\x02\xff[\x00", designBrowser, true, designLabel, designClose},
    };
    for (const auto& k : cases) {
        Controls fresh;
        fp.resources.items["memconfig"] = k.text;
        config::LoadLayoutConfiguration(fp.resources, fresh.Targets(), log);
        EXPECT_EQ(fresh.browser.Bounds(), k.browser) << k.text;
        EXPECT_EQ(fresh.label.Visible(), k.labelVisible) << k.text;
        EXPECT_EQ(fresh.label.Bounds(), k.label) << k.text;
        EXPECT_EQ(fresh.close.Bounds(), k.close) << k.text;
    }
}

TEST_F(LayoutTest, NoResourceOrAnEmptyOneChangesNothingAndLogsNothing) {
    config::LoadLayoutConfiguration(fp.resources, c.Targets(), log);
    Apply("");
    EXPECT_EQ(c.browser.Bounds(), (Rect{258, 205, 672, 384}));
    EXPECT_FALSE(std::filesystem::exists(app::FsPath(log.Path())));
}

TEST_F(LayoutTest, SetupSectionOverridesNonEmptyProfileEntries) {
    const app::BuildProfile plain = fake::TestProfile();
    fp.resources.items["memconfig"] =
        std::string(kShipped) + "\r\n[Setup]\r\nPM=other/login.php\r\nairpm=\r\npmid=88";
    const app::BuildProfile p = app::FinishBuildProfile(
        app::BuiltInProfile(), config::EmbeddedSetupOverrides(fp.resources));
    EXPECT_EQ(p.LoginPageUrl, "other/login.php");
    // The empty airpm replaces nothing, and this entry does not follow the new pm value either.
    EXPECT_EQ(p.AirLoginPageUrl, plain.AirLoginPageUrl);
    EXPECT_EQ(p.PromoterId, "88");
    EXPECT_EQ(p.AdReportUrl, plain.AdReportUrl);
}

TEST_F(LayoutTest, LongOverridesAreCutBetweenWholeCharacters) {
    const std::string han = "\xe4\xb8\xad";
    std::string longHan;
    for (int i = 0; i < 2100; ++i) {
        longHan += han;
    }
    fp.resources.items["memconfig"] = "[setup]\r\npm=" + longHan +
                                      "\r\npmid=" + std::string(2046, 'a') + "\xf0\x9f\x98\x80" +
                                      "\r\n";
    const app::BuildProfile p = app::FinishBuildProfile(
        app::BuiltInProfile(), config::EmbeddedSetupOverrides(fp.resources));
    // The limit behaves as 2047 UTF-16 units: 2047 of the 2100 three-byte characters remain, 6141
    // bytes. The emoji in pmid needs two units after 2046 letters, which makes 2048, so it is
    // dropped whole instead of being split.
    EXPECT_EQ(p.LoginPageUrl, longHan.substr(0, 2047 * han.size()));
    EXPECT_EQ(p.PromoterId, std::string(2046, 'a'));
}
