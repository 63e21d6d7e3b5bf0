#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/Text.h"
#include "launcher/Launcher.h"
#include "platform/IniText.h"
#include "platform/Url.h"

TEST(WithDefaultScheme, AddressesWithoutASchemeOpenAsHttp) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"127.0.0.1:8072/hxz/login/index.php", "http://127.0.0.1:8072/hxz/login/index.php"},
        {"localhost:8072/x", "http://localhost:8072/x"},
        {"login.hxz6072.com/hxz/login/index.php", "http://login.hxz6072.com/hxz/login/index.php"},
        {"http://a/b", "http://a/b"},
        {"HTTPS://a/b", "HTTPS://a/b"},
        {"about:blank", "about:blank"},
        {"JavaScript:void(0)", "JavaScript:void(0)"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hxz::platform::WithDefaultScheme(c.in), c.out) << c.in;
    }
}

namespace {

// Switches LC_CTYPE to a Turkish locale for one test, where the C library folds 'I' to a
// dotless i (or leaves it alone in UTF-8) and 'i' to a dotted capital I. Linux machines without
// the compiled locale get one made with localedef into a folder of the test's own.
class TurkishLocale {
public:
    TurkishLocale() {
        const char* before = std::setlocale(LC_CTYPE, nullptr);
        // The pointer from setlocale may be overwritten by the next call, so the name is copied
        // before TryNames runs.
        saved_ = before != nullptr ? before : "C";
        active_ = TryNames();
#if !defined(_WIN32)
        if (!active_) {
            const std::string folder =
                (std::filesystem::temp_directory_path() / "hxz-locale-tr").string();
            if (!std::filesystem::exists(folder + "/tr_TR.UTF-8/LC_CTYPE")) {
                const std::string command =
                    "localedef -i tr_TR -f UTF-8 '" + folder + "/tr_TR.UTF-8' >/dev/null 2>&1";
                std::filesystem::create_directories(folder);
                // The exit status is ignored because the second TryNames decides whether the
                // locale is usable.
                [[maybe_unused]] const int status = std::system(command.c_str());
            }
            const char* oldPath = std::getenv("LOCPATH");
            // Copied because setenv may invalidate the pointer that getenv returned; oldPath
            // itself still tells an unset variable from an empty one.
            const std::string restore = oldPath != nullptr ? oldPath : "";
            setenv("LOCPATH", folder.c_str(), 1);
            active_ = TryNames();
            if (oldPath != nullptr) {
                setenv("LOCPATH", restore.c_str(), 1);
            } else {
                unsetenv("LOCPATH");
            }
        }
#endif
    }
    ~TurkishLocale() {
        std::setlocale(LC_CTYPE, saved_.c_str());
    }
    TurkishLocale(const TurkishLocale&) = delete;
    TurkishLocale& operator=(const TurkishLocale&) = delete;
    bool Active() const {
        return active_;
    }

private:
    static bool TryNames() {
        for (const char* name :
             {"tr_TR.UTF-8", "tr_TR.utf8", "tr_TR.ISO-8859-9", "tr_TR", "Turkish_Turkey.1254"}) {
            // A failed setlocale returns null and leaves the locale as it was, so the loop can
            // simply try the next spelling.
            if (std::setlocale(LC_CTYPE, name) != nullptr) {
                return true;
            }
        }
        return false;
    }
    std::string saved_;
    bool active_ = false;
};

}  // namespace

TEST(AsciiRules, SchemesNamesAndNumbersReadAlikeUnderATurkishLocale) {
    TurkishLocale turkish;
    if (!turkish.Active()) {
        GTEST_SKIP() << "no Turkish locale on this machine and none could be made with localedef";
    }
    struct Case {
        const char* in;
        const char* out;
    };
    const Case schemes[] = {
        {"JAVASCRIPT:alert(1)", "JAVASCRIPT:alert(1)"},
        {"javascript:alert(1)", "javascript:alert(1)"},
        {"VBSCRIPT:msgbox(1)", "VBSCRIPT:msgbox(1)"},
        {"MAILTO:a@b.c", "MAILTO:a@b.c"},
        {"FILE:x", "FILE:x"},
        {"BLOB:x", "BLOB:x"},
        {"ABOUT:blank", "ABOUT:blank"},
        {"login.hxz6072.com/i", "http://login.hxz6072.com/i"},
        // Letters outside ASCII never make a scheme, whatever the locale calls them.
        {"\xc4\xb1:x", "http://\xc4\xb1:x"},
        {"JAVASCR\xc4\xb0PT:alert(1)", "http://JAVASCR\xc4\xb0PT:alert(1)"},
    };
    for (const auto& c : schemes) {
        EXPECT_EQ(hxz::platform::WithDefaultScheme(c.in), c.out) << c.in;
    }
    EXPECT_EQ(hxz::app::ToLowerAscii("PMID TITLE I"), "pmid title i");
    EXPECT_EQ(hxz::app::ToUpperAscii("pmid title i"), "PMID TITLE I");
    EXPECT_TRUE(hxz::app::EqualsIgnoreCaseAscii("AIRPM", "airpm"));
    EXPECT_EQ(hxz::app::ReplaceAllIgnoreCase("u?m={@MIC}&p={@PMID}", "{@pmid}", "7"),
              "u?m={@MIC}&p=7");
    EXPECT_EQ(hxz::app::ParseInteger("-17"), -17);
    EXPECT_EQ(hxz::platform::IniLookup("[SETUP]\r\nPMID=5\r\n", "setup", "pmid"), "5");
    EXPECT_EQ(hxz::app::ReadParamValue("AUTORUN=1", "autorun"), "1");
}
