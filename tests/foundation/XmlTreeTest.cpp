#include "foundation/XmlTree.h"

#include "EStringPrinting.h"

#include <gtest/gtest.h>
#include <string>

using Foundation::EString;
using Foundation::XmlDeclaration;
using Foundation::XmlElement;

namespace {

// A compact picture of a tree: name, " k=v" per attribute, "\"text\"" when
// there are contents, then the children in braces.
std::string describe(const XmlElement& element) {
    std::string out = element.name();
    for (const auto& a : element.attributes()) {
        out += " " + a.name + "=" + a.value;
    }
    if (element.hasContents()) {
        out += "\"" + element.contents() + "\"";
    }
    if (!element.children().empty()) {
        out += "{";
        for (std::size_t i = 0; i < element.children().size(); ++i) {
            out += (i == 0 ? "" : " ") + describe(*element.children()[i]);
        }
        out += "}";
    }
    return out;
}

std::string describeOrFail(const std::unique_ptr<XmlElement>& root) {
    return root ? describe(*root) : std::string("<failed>");
}

// Elements nested `levels` deep below a root.
std::string nested(std::size_t levels) {
    std::string doc;
    for (std::size_t i = 0; i <= levels; ++i) {
        doc += "<e>";
    }
    for (std::size_t i = 0; i <= levels; ++i) {
        doc += "</e>";
    }
    return doc;
}

struct ParseCase {
    const char* name;
    std::string input;
    const char* whole;  // expected tree of the whole-document parse
    const char* stream; // expected tree of the stream-mode parse
};

const ParseCase kParseCases[] = {
    {"complete document",
     "<?xml version=\"1.0\"?>\n<r a=\"1\" b=\"2\"><g t=\"x\"><s>u1</s><s> u2 </s></g><e/></r>\n",
     "r a=1 b=2{g t=x{s\"u1\" s\"u2\"} e}", "r a=1 b=2{g t=x{s\"u1\" s\"u2\"} e}"},
    {"cut after complete tags", "<r><g><s>u1</s></g><s>u2</s><g><s>u3", "<failed>",
     "r{g{s\"u1\"} s\"u2\" g{s}}"},
    {"cut inside a tag", "<r><s>u1</s><s title=\"ab", "<failed>", "r{s\"u1\"}"},
    {"error before the cut", "<r><a></b><c>", "<failed>", "<failed>"},
    {"bytes after the last tag are not parsed", "<r/>junk", "<failed>", "r"},
    {"second root", "<a/><b/>", "<failed>", "<failed>"},
    {"empty input", "", "<failed>", "<failed>"},
    {"declaration only", "<?xml version=\"1.0\"?>", "<failed>", "<failed>"},
    {"text around children is joined, then trimmed", "<r>a &amp; b<x/> c&#10;</r>",
     "r\"a & b c\"{x}", "r\"a & b c\"{x}"},
    {"references resolve before trimming", "<r>&#32;&#9;x&#13;&#10;</r>", "r\"x\"", "r\"x\""},
    {"white space only is no text", "<r> &#9; <s>\r\n  </s></r>", "r{s}", "r{s}"},
    {"CDATA", "<r><![CDATA[ <b> & ]]></r>", "r\"<b> &\"", "r\"<b> &\""},
    {"attribute references", "<r v=\"a&amp;&quot;&lt;b\" w='&apos;'/>", "r v=a&\"<b w='",
     "r v=a&\"<b w='"},
    {"undefined entity", "<r>&nope;</r>", "<failed>", "<failed>"},
    {"duplicate attribute", "<r a=\"1\" a=\"2\"/>", "<failed>", "<failed>"},
    {"UTF-8 text", "<r>caf\xc3\xa9</r>", "r\"caf\xc3\xa9\"", "r\"caf\xc3\xa9\""},
    {"Latin-1 document arrives as UTF-8",
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xe9</r>", "r\"caf\xc3\xa9\"",
     "r\"caf\xc3\xa9\""},
    // Expat takes these as letters in Latin-1 names only; written back as
    // UTF-8 they would not parse.
    {"Latin-1-only letter in an element name",
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><n\xaa/></r>", "<failed>", "<failed>"},
    {"Latin-1-only letter in an attribute name",
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a\xb5=\"1\"/>", "<failed>", "<failed>"},
    {"invalid UTF-8", "<r>\xff</r>", "<failed>", "<failed>"},
};

TEST(XmlTreeTest, ParsesWholeDocumentsAndStreams) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describeOrFail(Foundation::parseXmlDocument(c.input)), c.whole);
        EXPECT_EQ(describeOrFail(Foundation::parseXmlStream(c.input)), c.stream);
    }
}

TEST(XmlTreeTest, LongTextDeliveredInPiecesIsJoined) {
    // Expat hands long text over in several callbacks; in stream mode the
    // pieces also break at every '>' inside the text.
    std::string text(100000, 'x');
    text[50000] = '>';
    const std::string doc = "<r><s>  " + text + " &amp; " + text + "\n</s></r>";
    const std::string expected = text + " & " + text;
    for (const auto& root : {Foundation::parseXmlDocument(doc), Foundation::parseXmlStream(doc)}) {
        ASSERT_TRUE(root);
        ASSERT_EQ(root->children().size(), 1U);
        EXPECT_EQ(root->children()[0]->contents(), expected);
    }
}

TEST(XmlTreeTest, StreamModeCopesWithManyPiecesInOneToken) {
    // Two million '>' inside an unfinished attribute: fed piece by piece,
    // expat would rescan the token two million times.
    const std::string doc = "<r><s>u</s><a b=\"" + std::string(2000000, '>');
    EXPECT_EQ(describeOrFail(Foundation::parseXmlStream(doc)), "r{s\"u\"}");
}

TEST(XmlTreeTest, NestingLimitCountsLevelsBelowTheRoot) {
    EXPECT_TRUE(Foundation::parseXmlDocument(nested(16), 16));
    EXPECT_TRUE(Foundation::parseXmlStream(nested(16), 16));
    EXPECT_FALSE(Foundation::parseXmlDocument(nested(17), 16));
    EXPECT_FALSE(Foundation::parseXmlStream(nested(17), 16));
}

TEST(XmlTreeTest, HostileNestingFailsWithoutCrashing) {
    const std::string doc = nested(100000);
    EXPECT_FALSE(Foundation::parseXmlDocument(doc));
    EXPECT_FALSE(Foundation::parseXmlStream(doc));
    // Never closed: the stream parser stops at the limit all the same.
    EXPECT_FALSE(Foundation::parseXmlStream(doc.substr(0, doc.size() / 2)));
}

TEST(XmlTreeTest, DeepTreesAreBuiltAndDestroyedWithoutRecursion) {
    // Allowed this deep on purpose, the tree must still go through the
    // parser and the destructor on an ordinary stack.
    const std::size_t levels = 100000;
    std::unique_ptr<XmlElement> root = Foundation::parseXmlDocument(nested(levels), levels);
    ASSERT_TRUE(root);
    root.reset();
}

TEST(XmlTreeTest, WriterHandlesDeepTrees) {
    // The output grows with the square of the depth (indentation), so this
    // stays moderate; the writer keeps its own stack either way.
    const std::size_t levels = 2000;
    const auto root = Foundation::parseXmlDocument(nested(levels), levels);
    ASSERT_TRUE(root);
    const std::string written = Foundation::writeXmlDocument(XmlDeclaration{}, *root);
    const std::string innermost = std::string(levels * 3, ' ') + "<e/>\r\n";
    EXPECT_NE(written.find(innermost), std::string::npos);
    const auto reparsed = Foundation::parseXmlDocument(written, levels);
    ASSERT_TRUE(reparsed);
    EXPECT_EQ(Foundation::writeXmlDocument(XmlDeclaration{}, *reparsed), written);
}

TEST(XmlTreeTest, WriterProducesTheExactLayout) {
    XmlElement root("Kestrova");
    root.setAttribute("version", "Kestrova Radio Favorites");
    XmlElement& group = root.appendChild("Group");
    group.setAttribute("title", "Jazz");
    XmlElement& station = group.appendChild("Station");
    station.setAttribute("title", Foundation::escapeXmlText(u"A & \"B\"").utf8());
    station.setAttribute("url", "http://a/");
    station.appendChild("Source").setContents("http://1/");
    station.appendChild("Source").setContents("http://2/");
    group.appendChild("Separator");
    root.appendChild("Empty").setContents("");
    XmlElement& mixed = root.appendChild("Mixed");
    mixed.setContents("tail");
    mixed.appendChild("c");
    root.appendChild("Raw").setAttribute("v", "a\nb");

    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "\r\n"
        "<Kestrova version=\"Kestrova Radio Favorites\">\r\n"
        "   <Group title=\"Jazz\">\r\n"
        "      <Station title=\"A &amp; &quot;B&quot;\" url=\"http://a/\">\r\n"
        "         <Source>http://1/</Source>\r\n"
        "         <Source>http://2/</Source>\r\n"
        "      </Station>\r\n"
        "      <Separator/>\r\n"
        "   </Group>\r\n"
        "   <Empty></Empty>\r\n"
        "   <Mixed>      <c/>\r\n"
        "tail</Mixed>\r\n"
        "   <Raw v=\"a\r\nb\"/>\r\n"
        "</Kestrova>\r\n";
    EXPECT_EQ(Foundation::writeXmlDocument(XmlDeclaration{}, root), expected);
}

TEST(XmlTreeTest, RootNeverClosesItselfAndDeclarationIsAsGiven) {
    XmlElement root("Settings");
    const XmlDeclaration declaration{"1.1", "ISO-8859-1", "no"};
    EXPECT_EQ(Foundation::writeXmlDocument(declaration, root),
              "<?xml version=\"1.1\" encoding=\"ISO-8859-1\" standalone=\"no\"?>\r\n\r\n"
              "<Settings>\r\n</Settings>\r\n");
}

TEST(XmlTreeTest, EscapedTextSurvivesWriteAndParse) {
    struct Case {
        const char16_t* text;
        const char16_t* escaped;
    };
    const Case cases[] = {
        {u"plain", u"plain"},
        {u"a\tb", u"a&#9;b"},
        {u"line\nbreak\rend", u"line&#10;break&#13;end"},
        {u"\"q\" & <t> it's", u"&quot;q&quot; &amp; &lt;t&gt; it's"},
        {u"caf\u00e9 \U0001F3B5", u"caf\u00e9 \U0001F3B5"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        const EString escaped = Foundation::escapeXmlText(c.text);
        EXPECT_EQ(escaped, EString(c.escaped));

        XmlElement root("r");
        root.setAttribute("a", escaped.utf8());
        root.appendChild("v").setContents(escaped.utf8());
        const auto parsed = Foundation::parseXmlDocument(Foundation::writeXmlDocument({}, root));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(EString::fromUtf8(*parsed->attribute("a")), EString(c.text));
        const XmlElement* v = parsed->findChild("v");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(EString::fromUtf8(v->contents()), EString(c.text));
    }
}

TEST(XmlTreeTest, ElementAccessors) {
    XmlElement e("e");
    e.setAttribute("a", "1");
    e.setAttribute("b", "2");
    e.setAttribute("a", "3"); // replaces in place, keeps the order
    ASSERT_EQ(e.attributes().size(), 2U);
    EXPECT_EQ(e.attributes()[0].name, "a");
    EXPECT_EQ(*e.attribute("a"), "3");
    EXPECT_EQ(e.attribute("missing"), nullptr);

    XmlElement& first = e.appendChild("c");
    e.appendChild("c");
    EXPECT_EQ(e.findChild("c"), &first);
    EXPECT_EQ(e.findChild("C"), nullptr);

    EXPECT_FALSE(e.hasContents());
    e.setContents("");
    EXPECT_TRUE(e.hasContents());
    e.clearContents();
    EXPECT_FALSE(e.hasContents());
}

} // namespace
