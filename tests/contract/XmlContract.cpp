// The system's XML reader: the element tree the launcher reads replies from, and the documents
// it must refuse.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/Xml.h"

using hxz::platform::XmlElement;

namespace {

// gtest builds a new fixture object for each test, so a parser that has just refused a document is
// not reused by the next test. The parser comes from the factory and is called through the
// interface, so the expectations below hold for whichever backend is built in.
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
    // The line breaks and spaces between the child elements do not count as text of the root.
    EXPECT_EQ(root->text, "");
    ASSERT_EQ(root->children.size(), 2u);
    ASSERT_TRUE(root->Child("code"));
    EXPECT_EQ(root->Child("code")->text, "1");
    ASSERT_TRUE(root->Child("server_name"));
    EXPECT_EQ(root->Child("server_name")->text, "星澜一区 & 二区");
    // A missing child gives a null pointer, so callers must test the result before they read its
    // text.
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
    // Both forms of character reference are decoded: hexadecimal 661F gives 星, decimal 28572
    // (hexadecimal 6F9C) gives 澜.
    EXPECT_EQ(root->Child("name")->text, "a <b> \"c\" 'd' 星澜");
    // Inside CDATA nothing is decoded: the reference stays as its five characters.
    EXPECT_EQ(root->Child("raw")->text, "<not> &amp; markup");
    // Text on both sides of a child is joined in document order, CDATA included: "one", "two" and
    // " three".
    EXPECT_EQ(root->Child("mixed")->text, "onetwo three");
    ASSERT_EQ(root->Child("mixed")->children.size(), 1u);
    EXPECT_EQ(root->Child("mixed")->children[0].name, "i");
    EXPECT_EQ(root->Child("empty")->text, "");
    EXPECT_TRUE(root->Child("empty")->children.empty());
    EXPECT_EQ(root->Child("blank")->text, "");
    // Text that is more than white space keeps its outer spaces, while the blank element above
    // gives an empty string.
    EXPECT_EQ(root->Child("padded")->text, " x ");
}

TEST_F(XmlContract, NamesOutsideAscii) {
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
    // With two children named b the first one wins, and the result points into the children
    // vector, so it lives no longer than the tree itself.
    EXPECT_EQ(root->Child("b"), &root->children[0]);
}

TEST_F(XmlContract, MalformedDocumentsGiveNothing) {
    const char* documents[] = {
        "",
        "   \r\n",
        "not xml at all",
        "<a>",
        "<a><b/>",
        "<info><code>1</code>",
        "<a><b></a>",
        "<a></b>",
        "<a/><b/>",
        "<a>1</a>trailing",
        "leading<a/>",
        "<a x=1/>",
        "<a>\xff\xfe</a>",
        "<a>\xc0\xaf</a>",
        "<?xml version=\"1.0\"?>",
        "<?xml version=\"1.0\"?><!-- no element -->",
        "<a/><?xml version=\"1.0\"?>",
        "<a>&unknown;</a>",
        "<a>&amp</a>",
        "<a>&#0;</a>",
        "<a>&#xD800;</a>",
    };
    for (const char* document : documents) {
        EXPECT_FALSE(Parse(document)) << document;
    }
}

TEST_F(XmlContract, DocumentTypesAreRefusedAndNeverExpanded) {
    // The last entry declares no entity at all, so it is the declaration itself that is refused.
    // The third would expand to 10 x 10 x 10 = 1000 characters.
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
    // The limit is inclusive: a tree exactly kXmlMaxDepth deep passes and one level more is
    // refused. The last case is deep enough to exhaust the stack of a recursive reader without a
    // bound.
    EXPECT_TRUE(Parse(nested(hxz::platform::kXmlMaxDepth)));
    EXPECT_FALSE(Parse(nested(hxz::platform::kXmlMaxDepth + 1)));
    EXPECT_FALSE(Parse(nested(100000)));
}
