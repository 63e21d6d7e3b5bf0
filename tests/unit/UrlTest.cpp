#include <gtest/gtest.h>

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
