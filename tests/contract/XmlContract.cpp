// The system's XML reader: the element tree the launcher reads replies from, and the documents
// it must refuse.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/Xml.h"

#ifdef _WIN32
#include <windows.h>
#endif

using hxz::platform::XmlElement;

namespace {

// Wine's XmlLite refuses names outside ASCII and keeps undefined references and references to
// characters XML does not allow as text; Windows' own does neither.
bool ReaderIsWines() {
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

class XmlContract : public ::testing::Test {
protected:
    std::optional<XmlElement> Parse(const std::string& text) { return parser_->Parse(text); }

    std::unique_ptr<hxz::platform::XmlParser> parser_ = hxz::platform::CreateSystemXmlParser();
};

}  // namespace

TEST_F(XmlContract, ServerNameReply) {
    const auto root = Parse(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<result>\r\n  <code>1</code>\r\n  <server_name>星澜一区 &amp; 二区</server_name>\r\n"
        "</result>\r\n");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "result");
    EXPECT_EQ(root->text, "");
    ASSERT_EQ(root->children.size(), 2u);
    ASSERT_TRUE(root->Child("code"));
    EXPECT_EQ(root->Child("code")->text, "1");
    ASSERT_TRUE(root->Child("server_name"));
    EXPECT_EQ(root->Child("server_name")->text, "星澜一区 & 二区");
    EXPECT_EQ(root->Child("missing"), nullptr);
}

TEST_F(XmlContract, TextsEntitiesAndCdata) {
    const auto root = Parse(
        "<zone v=\"2\"><name>a &lt;b&gt; &quot;c&quot; &apos;d&apos; &#x661F;&#28572;</name>"
        "<raw><![CDATA[<not> &amp; markup]]></raw><mixed>one<i/>two<![CDATA[ three]]></mixed>"
        "<empty/><blank>  </blank><padded> x </padded></zone>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "zone");
    ASSERT_EQ(root->children.size(), 6u);
    EXPECT_EQ(root->Child("name")->text, "a <b> \"c\" 'd' 星澜");
    EXPECT_EQ(root->Child("raw")->text, "<not> &amp; markup");
    EXPECT_EQ(root->Child("mixed")->text, "onetwo three");
    ASSERT_EQ(root->Child("mixed")->children.size(), 1u);
    EXPECT_EQ(root->Child("mixed")->children[0].name, "i");
    EXPECT_EQ(root->Child("empty")->text, "");
    EXPECT_TRUE(root->Child("empty")->children.empty());
    EXPECT_EQ(root->Child("blank")->text, "");
    EXPECT_EQ(root->Child("padded")->text, " x ");
}

TEST_F(XmlContract, NamesOutsideAscii) {
    if (ReaderIsWines()) {
        GTEST_SKIP() << "Wine's XmlLite refuses names outside ASCII";
    }
    const auto root = Parse("<区服 版本=\"2\"><名称>星澜</名称></区服>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "区服");
    ASSERT_TRUE(root->Child("名称"));
    EXPECT_EQ(root->Child("名称")->text, "星澜");
}

TEST_F(XmlContract, NestedElementsKeepTheirOrder) {
    const auto root = Parse("<a><b><c>1</c><c>2</c></b><d/><b>3</b></a>");
    ASSERT_TRUE(root);
    ASSERT_EQ(root->children.size(), 3u);
    EXPECT_EQ(root->children[0].name, "b");
    ASSERT_EQ(root->children[0].children.size(), 2u);
    EXPECT_EQ(root->children[0].children[1].text, "2");
    EXPECT_EQ(root->children[1].name, "d");
    EXPECT_EQ(root->children[2].text, "3");
    EXPECT_EQ(root->Child("b"), &root->children[0]);
}

TEST_F(XmlContract, MalformedDocumentsGiveNothing) {
    struct Case {
        const char* text;
        bool checkedUnderWine;
    };
    const Case documents[] = {
        {"", true},
        {"   \r\n", true},
        {"not xml at all", true},
        {"<a>", true},
        {"<a><b/>", true},
        {"<info><code>1</code>", false},
        {"<a><b></a>", true},
        {"<a></b>", true},
        {"<a/><b/>", true},
        {"<a>1</a>trailing", true},
        {"leading<a/>", true},
        {"<a x=1/>", true},
        {"<a>\xff\xfe</a>", true},
        {"<a>\xc0\xaf</a>", true},
        {"<?xml version=\"1.0\"?>", true},
        {"<?xml version=\"1.0\"?><!-- no element -->", true},
        {"<a/><?xml version=\"1.0\"?>", true},
        {"<a>&unknown;</a>", false},
        {"<a>&amp</a>", false},
        {"<a>&#0;</a>", false},
        {"<a>&#xD800;</a>", false},
    };
    const bool wine = ReaderIsWines();
    for (const Case& document : documents) {
        if (document.checkedUnderWine || !wine) {
            EXPECT_FALSE(Parse(document.text)) << document.text;
        }
    }
}

TEST_F(XmlContract, DocumentTypesAreRefusedAndNeverExpanded) {
    const char* documents[] = {
        "<!DOCTYPE r [<!ENTITY name \"expanded\">]><r><code>1</code><server_name>&name;"
        "</server_name></r>",
        "<!DOCTYPE r SYSTEM \"http://127.0.0.1:1/r.dtd\"><r><server_name>x</server_name></r>",
        "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><r>&c;</r>",
        "<!DOCTYPE r><r/>",
    };
    for (const char* text : documents) {
        EXPECT_FALSE(Parse(text)) << text;
    }
}

TEST_F(XmlContract, DepthIsBounded) {
    const auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) {
            text += "<e>";
        }
        for (int i = 0; i < depth; ++i) {
            text += "</e>";
        }
        return text;
    };
    EXPECT_TRUE(Parse(nested(hxz::platform::kXmlMaxDepth)));
    EXPECT_FALSE(Parse(nested(hxz::platform::kXmlMaxDepth + 1)));
    EXPECT_FALSE(Parse(nested(100000)));
}
