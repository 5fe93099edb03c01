#include "EngineCore/HighLevel/XML/XMLAttr.h"
#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "CommandOracle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
std::string Written(const XMLDoc& doc)
{
    String text;
    EXPECT_TRUE(doc.ToString(text));
    return text.GetBuffer();
}

// The text in a block of exactly its size, so that a read past the
// terminator is caught by the address sanitizer.
struct ExactText
{
    explicit ExactText(const std::string& text) : bytes(new char[text.size() + 1])
    {
        std::memcpy(bytes.get(), text.c_str(), text.size() + 1);
    }
    const char* Get() const { return bytes.get(); }
    std::unique_ptr<char[]> bytes;
};

std::string Attribute(const XMLNode* node, const char* name)
{
    const char* value = node ? node->GetAttributeValue(name) : nullptr;
    return value ? value : "<absent>";
}
} // namespace

TEST(XMLDocTest, ParsesAndWritesAttributesValuesAndIndentation)
{
    XMLDoc doc;
    ASSERT_TRUE(doc.ParseString("<a x='1'>hi</a>"));
    XMLNode* a = doc.GetRootElement();
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->GetName().GetBuffer(), "a");
    EXPECT_EQ(Attribute(a, "x"), "1");
    EXPECT_STREQ(a->GetValue().GetBuffer(), "hi");
    EXPECT_EQ(Written(doc), "<a x=\"1\" >hi</a>");

    ASSERT_TRUE(doc.ParseString("<a><b/><c>t</c></a>"));
    EXPECT_EQ(Written(doc), "<a>\r\n\t<b/>\r\n\t<c>t</c>\r\n</a>");
    ASSERT_TRUE(doc.ParseString("<r><a><b k=\"v\"/></a></r>"));
    EXPECT_EQ(Written(doc), "<r>\r\n\t<a>\r\n\t\t<b k=\"v\" />\r\n\t</a>\r\n</r>");

    // Text before the children is the value and the children are dropped;
    // text after them is kept beside them.
    ASSERT_TRUE(doc.ParseString("<a>text<b/></a>"));
    EXPECT_STREQ(doc.GetRootElement()->GetValue().GetBuffer(), "text");
    EXPECT_EQ(doc.GetRootElement()->GetChildCount(), 0u);
    ASSERT_TRUE(doc.ParseString("<a><b/>text</a>"));
    EXPECT_STREQ(doc.GetRootElement()->GetValue().GetBuffer(), "text");
    ASSERT_EQ(doc.GetRootElement()->GetChildCount(), 1u);
    EXPECT_EQ(Written(doc), "<a>\r\n\t<b/>text\r\n</a>");

    ASSERT_TRUE(doc.ParseString("junk<a/>"));
    EXPECT_EQ(Written(doc), "<a/>");
    EXPECT_EQ(doc.GetParseInfo().errorCode, 0u);
    EXPECT_STREQ(doc.GetParseInfo().errorText.GetBuffer(), "no error occurs");
}

TEST(XMLDocTest, KeepsCommentsInstructionsCDATAAndDoctypeAsNodes)
{
    XMLDoc doc;
    ASSERT_TRUE(doc.ParseString("<!-- c --><a/>"));
    XMLNode& top = doc.GetDocumentNode();
    ASSERT_EQ(top.GetChildCount(), 2u);
    EXPECT_EQ(top.GetChildAt(0)->GetType(), kXMLNodeComment);
    EXPECT_STREQ(top.GetChildAt(0)->GetName().GetBuffer(), "#COMMENT");
    EXPECT_STREQ(top.GetChildAt(0)->GetValue().GetBuffer(), " c ");
    EXPECT_EQ(top.GetChildAt(1), doc.GetRootElement());

    const char* text = "<?xml version=\"1.0\" standalone?>\n<!doctype r>\n<r><![CDATA[<x> & y]]><!--n--><e/></r>"
                       "\n<!--after-->";
    ASSERT_TRUE(doc.ParseString(text));
    ASSERT_EQ(top.GetChildCount(), 4u);
    XMLNode* pi = top.GetChildAt(0);
    EXPECT_EQ(pi->GetType(), kXMLNodeProcessingInstruction);
    EXPECT_STREQ(pi->GetName().GetBuffer(), "xml");
    EXPECT_EQ(Attribute(pi, "version"), "1.0");
    EXPECT_EQ(Attribute(pi, "standalone"), "");
    EXPECT_EQ(top.GetChildAt(1)->GetType(), kXMLNodeDoctype);
    EXPECT_STREQ(top.GetChildAt(1)->GetValue().GetBuffer(), " r");
    EXPECT_EQ(top.GetChildAt(3)->GetType(), kXMLNodeComment);
    XMLNode* r = doc.GetRootElement();
    ASSERT_EQ(r->GetChildCount(), 3u);
    EXPECT_EQ(r->GetChildAt(0)->GetType(), kXMLNodeCDATA);
    EXPECT_STREQ(r->GetChildAt(0)->GetValue().GetBuffer(), "<x> & y");
    EXPECT_EQ(r->GetChildAt(1)->GetType(), kXMLNodeComment);
    EXPECT_EQ(Written(doc), "<?xml version=\"1.0\" standalone=\"\" ?>\r\n<!DOCTYPE r>\r\n<r>\r\n\t<![CDATA[<x> & y]]>"
                            "\r\n\t<!--n-->\r\n\t<e/>\r\n</r>\r\n<!--after-->");
}

TEST(XMLDocTest, ReportsTheFirstErrorWithItsCodeTextAndOffset)
{
    struct Case
    {
        const char* text;
        uint32_t code;
        const char* message;
        uint32_t offset;
    };
    const Case cases[] = {
        {"<a></b>", 3, "a is not closed.", 3},
        {"plain text", 3, "'<' not found.", 0},
        {"<abc", 3, "'>' not found.", 0},
        {"<a/x>", 2, "a is not closed.", 2},
        {"<a>hi", 2, "a is not closed.", 3},
        {"<a><b/>", 2, "a is not closed.", 7},
        {"<a></a", 2, "a is not closed.", 3},
        {"<?xml version='1.0'", 3, "?> expected.", 0},
        {"<a><!-- x</a>", 3, "--> expected.", 3},
        {"<a><![CDATA[x</a>", 3, "]]> expected.", 3},
        {"<!DOCTYPE x", 3, "> expected.", 0},
        {"<a x", 4, "a has an attribute without value.", 3},
        {"<a x='1>", 4, "End of \"x\" value not found.", 5},
        {"<a x=1", 4, "End of \"x\" value not found.", 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        XMLDoc doc;
        EXPECT_FALSE(doc.ParseString(c.text));
        const XMLParseInfo& info = doc.GetParseInfo();
        EXPECT_TRUE(info.errorOccurred);
        EXPECT_EQ(info.errorCode, c.code);
        EXPECT_STREQ(info.errorText.GetBuffer(), c.message);
        EXPECT_EQ(info.errorOffset, c.offset);
        EXPECT_TRUE(doc.IsEmpty());
        String out("kept");
        Buffer buffer;
        EXPECT_FALSE(doc.ToString(out));
        EXPECT_STREQ(out.GetBuffer(), "kept");
        EXPECT_FALSE(doc.ToBuffer(buffer));
        doc.ResetParseError();
        EXPECT_TRUE(doc.ToString(out));
        EXPECT_STREQ(out.GetBuffer(), "");
    }

    // A document made only of a comment is read as an element named "!--".
    XMLDoc doc;
    EXPECT_FALSE(doc.ParseString("<!-- c -->"));
    EXPECT_TRUE(doc.IsEmpty());
    EXPECT_FALSE(doc.ParseString(nullptr));
    EXPECT_FALSE(doc.ParseString(""));
}

TEST(XMLDocTest, ToleratesMismatchedEndTagsWhenAsked)
{
    XMLDoc doc;
    doc.GetParseInfo().tolerateMismatchedEndTags = true;
    ASSERT_TRUE(doc.ParseString("<a></b>"));
    EXPECT_STREQ(doc.GetRootElement()->GetName().GetBuffer(), "a");
    ASSERT_TRUE(doc.ParseString("<a><b>x</c></b></a>"));
    EXPECT_STREQ(doc.GetRootElement()->FindChild("b")->GetValue().GetBuffer(), "x");
}

TEST(XMLDocTest, DecodesEntitiesTrimsAndKeepsEscapes)
{
    XMLDoc doc;
    ASSERT_TRUE(doc.ParseString("<a v='&ampx' w='&lt;' q=\"&quot;&apos;&gt;&amp;lt;&bogus;\"/>"));
    XMLNode* a = doc.GetRootElement();
    EXPECT_EQ(Attribute(a, "v"), "&"); // the ";" is not compared
    EXPECT_EQ(Attribute(a, "w"), "<");
    EXPECT_EQ(Attribute(a, "q"), "\"'>&lt;&bogus;");

    // Tabs and line breaks leave both ends; blank text is no value.
    ASSERT_TRUE(doc.ParseString("<a>\r\n\t x y \t\n<b>  </b></a>"));
    EXPECT_STREQ(doc.GetRootElement()->GetValue().GetBuffer(), " x y ");
    ASSERT_TRUE(doc.ParseString("<a><b>  </b></a>"));
    EXPECT_TRUE(doc.GetRootElement()->FindChild("b")->GetValue().IsEmpty());

    doc.GetParseInfo().trimValues = true;
    doc.GetParseInfo().decodeEntities = false;
    ASSERT_TRUE(doc.ParseString("<a v=' 1 &amp; 2 '>\t x y \n</a>"));
    EXPECT_STREQ(doc.GetRootElement()->GetValue().GetBuffer(), "x y");
    EXPECT_EQ(Attribute(doc.GetRootElement(), "v"), "1 &amp; 2");

    // The byte after the escape character ends nothing, and the escape stays.
    XMLDoc escaped;
    ASSERT_TRUE(escaped.ParseString("<a v='it\\'s'>1 \\< 2</a>"));
    EXPECT_EQ(Attribute(escaped.GetRootElement(), "v"), "it\\'s");
    EXPECT_STREQ(escaped.GetRootElement()->GetValue().GetBuffer(), "1 \\< 2");
}

TEST(XMLDocTest, AttributeForms)
{
    XMLDoc doc;
    ASSERT_TRUE(doc.ParseString("<a x = \"1\" y=2 z w='' ></a>"));
    XMLNode* a = doc.GetRootElement();
    ASSERT_EQ(a->GetAttributeCount(), 4u);
    EXPECT_EQ(Attribute(a, "x"), "1");
    EXPECT_EQ(Attribute(a, "y"), "2");
    EXPECT_EQ(Attribute(a, "z"), "");
    EXPECT_EQ(Attribute(a, "w"), "");
    EXPECT_EQ(Written(doc), "<a x=\"1\" y=\"2\" z=\"\" w=\"\" />");
}

TEST(XMLDocTest, WriterFollowsTheDisplayOptions)
{
    XMLDoc doc;
    XMLNode* r = doc.GetDocumentNode().AppendNewChild("r", nullptr);
    r->AddAttribute("q", "a\"b'c<&>");
    r->AddAttribute("", "");
    r->AddAttribute("e", "");
    r->AppendNewChild("t", "1 < 2 & \"3\"");
    EXPECT_EQ(Written(doc), "<r q=\"a&quot;b&apos;c&lt;&amp;&gt;\" e=\"\" >\r\n\t<t>1 &lt; 2 &amp; &quot;3&quot;</t>\r\n</r>");

    XMLDisplayOptions& options = XMLNode::GetDefaultDisplayOptions();
    options.newLines = false;
    options.encodeEntities = false;
    options.quote = '\'';
    EXPECT_EQ(Written(doc), "<r q='a\"b'c<&>' e=\"\" ><t>1 < 2 & \"3\"</t></r>");
    options = XMLDisplayOptions();

    String xml = r->GetXML(options);
    EXPECT_EQ(std::string(xml.GetBuffer()).substr(0, 5), "\r\n<r ");
    EXPECT_EQ(options.indentLevel, 0);

    Buffer buffer;
    buffer.AddData(2, "<<");
    ASSERT_TRUE(doc.ToBuffer(buffer));
    std::string expected = "<<" + Written(doc);
    ASSERT_EQ(buffer.GetSize(), expected.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize()), expected);
}

TEST(XMLDocTest, WrittenTextParsesBackToTheSameText)
{
    const char* texts[] = {
        "<?xml version=\"1.0\"?><root a=\"1\" b='x &amp; y'><c/><d>v</d><e><f g=\"h\">deep</f></e></root>",
        "<a><!--x--><b><![CDATA[raw <b>]]></b></a>",
    };
    for (const char* text : texts)
    {
        XMLDoc doc, again;
        ASSERT_TRUE(doc.ParseString(text));
        std::string first = Written(doc);
        ASSERT_TRUE(again.ParseString(first.c_str())) << first;
        EXPECT_EQ(Written(again), first);

        XMLDoc copy;
        ASSERT_TRUE(copy.CopyFrom(doc));
        EXPECT_EQ(Written(copy), first);
    }
}

TEST(XMLDocTest, ReportsProgressInBytes)
{
    static std::vector<uint32_t> s_values;
    static XMLDoc* s_doc;
    XMLDoc doc;
    s_doc = &doc;
    s_values.clear();
    doc.SetCallbacks([] { s_values.push_back(s_doc->GetValue()); }, nullptr, nullptr);
    const char* text = "<a><b/><c/></a>";
    ASSERT_TRUE(doc.ParseString(text));
    EXPECT_EQ(doc.GetTotal(), 15u);
    EXPECT_EQ(s_values, (std::vector<uint32_t>{0, 0, 3, 7}));
}

TEST(XMLDocTest, FailedAllocationsFailTheParseWithoutLeaks)
{
    const char* text = "<?p a='1'?><r x='1' y='2'><!--c--><a><b>t</b></a><c/>tail</r>";
    XMLDoc doc;
    // Warm the string pools, error texts included: pools stay once grown.
    ASSERT_TRUE(doc.ParseString(text));
    Memory::FailAllocationsAfter(0, 1);
    EXPECT_FALSE(doc.ParseString(text));
    Memory::FailAllocationsAfter(-1);
    doc.Clear();
    uint32_t blocks = Memory::GetAllocationCount();
    int failures = 0;
    for (int successes = 0; successes < 200; ++successes)
    {
        Memory::FailAllocationsAfter(successes, 1);
        bool parsed = doc.ParseString(text);
        Memory::FailAllocationsAfter(-1);
        if (!parsed)
        {
            ++failures;
            EXPECT_TRUE(doc.IsEmpty());
        }
        doc.Clear();
        EXPECT_EQ(Memory::GetAllocationCount(), blocks) << successes;
    }
    EXPECT_GT(failures, 10);
    EXPECT_LT(failures, 200);
}

namespace {
// How deep the first elements nest under the node, and the innermost one.
uint32_t FirstChildDepth(const XMLNode& node, const XMLNode** innermost)
{
    uint32_t depth = 0;
    const XMLNode* at = &node;
    while (const XMLNode* child = at->GetFirstChild(nullptr))
    {
        at = child;
        ++depth;
    }
    *innermost = at;
    return depth;
}

// Elements named a nested depth deep in the document: the innermost, or
// null when memory ran out.
XMLNode* NestElements(XMLDoc& doc, uint32_t depth)
{
    XMLNode* node = &doc.GetDocumentNode();
    for (uint32_t i = 0; i < depth && node; ++i)
        node = node->AppendNewChild("a", nullptr);
    return node;
}
} // namespace

// Parse, copy, write and free each took a stack frame per level: a document
// nested a million deep overflowed the stack, and the parser refused any
// deeper than 256 levels, so a document the engine wrote did not read back.
TEST(XMLDocTest, DocumentsNestedAMillionDeepParseCopyWriteAndFree)
{
    const uint32_t kDepth = 1000000;
    XMLDoc built;
    XMLNode* node = NestElements(built, kDepth);
    ASSERT_NE(node, nullptr);
    node->SetValue("end");

    XMLDoc copy;
    ASSERT_TRUE(copy.CopyFrom(built));
    built.Clear();
    // Indented, the text would pass 4 GB: it is written without line breaks.
    String text;
    ASSERT_TRUE(copy.ToString(text));
    EXPECT_EQ(text.GetCharCount(), 7 * kDepth + 3);
    EXPECT_EQ(std::string(text.GetBuffer() + 3 * kDepth - 3, 14), "<a>end</a></a>");

    XMLDoc parsed;
    ASSERT_TRUE(parsed.ParseString(text.GetBuffer()));
    const XMLNode* innermost = nullptr;
    EXPECT_EQ(FirstChildDepth(parsed.GetDocumentNode(), &innermost), kDepth);
    EXPECT_STREQ(innermost->GetValue().GetBuffer(), "end");
    String again;
    ASSERT_TRUE(parsed.ToString(again));
    EXPECT_TRUE(again == text);

    // Unclosed, every open element is freed on the way out.
    std::string open;
    for (uint32_t i = 0; i < kDepth; ++i)
        open += "<a>";
    EXPECT_FALSE(parsed.ParseString(open.c_str()));
    EXPECT_EQ(parsed.GetParseInfo().errorCode, static_cast<uint32_t>(kXMLErrorNotClosed));
    EXPECT_TRUE(parsed.IsEmpty());
}

// The indentation grows with the square of the depth: a document 20,000
// deep was written with some 400 MB of tabs (an XML AI variable a script
// nests that deep, saved). Past its budget the text goes without it.
TEST(XMLDocTest, ADeepDocumentIsWrittenWithoutIndentationPastItsBudget)
{
    const uint32_t kDepth = 20000;
    XMLDoc doc;
    ASSERT_NE(NestElements(doc, kDepth), nullptr);
    String text;
    ASSERT_TRUE(doc.ToString(text));
    // <a> and </a> a level, the innermost <a/>.
    EXPECT_EQ(text.GetCharCount(), 7 * kDepth - 3);
    XMLDoc parsed;
    ASSERT_TRUE(parsed.ParseString(text.GetBuffer()));
    const XMLNode* innermost = nullptr;
    EXPECT_EQ(FirstChildDepth(parsed.GetDocumentNode(), &innermost), kDepth);
}

// A thousand levels, indented as the writer lays them out, read back as written.
TEST(XMLDocTest, AnIndentedDocumentAThousandDeepReadsBack)
{
    XMLDoc doc;
    XMLNode* node = &doc.GetDocumentNode();
    for (uint32_t i = 0; i < 1000; ++i)
    {
        node = node->AppendNewChild("b", nullptr);
        node->AddAttribute("n", "1");
    }
    String text;
    ASSERT_TRUE(doc.ToString(text));
    EXPECT_EQ(std::string(text.GetBuffer(), 15), "<b n=\"1\" >\r\n\t<b");

    XMLDoc parsed;
    ASSERT_TRUE(parsed.ParseString(text.GetBuffer()));
    String again;
    ASSERT_TRUE(parsed.ToString(again));
    EXPECT_TRUE(again == text);
}

// An escape character as the last byte skipped the terminator, and the scan
// for the end of the text or value went on past the end of the buffer.
TEST(XMLDocTest, EscapeAtTheEndDoesNotScanPastTheText)
{
    XMLDoc doc;
    ExactText text("<a>x\\");
    EXPECT_FALSE(doc.ParseString(text.Get()));
    EXPECT_EQ(doc.GetParseInfo().errorCode, 2u);
    EXPECT_STREQ(doc.GetParseInfo().errorText.GetBuffer(), "a is not closed.");

    ExactText value("<a v='x\\");
    EXPECT_FALSE(doc.ParseString(value.Get()));
    EXPECT_EQ(doc.GetParseInfo().errorCode, 4u);
    EXPECT_STREQ(doc.GetParseInfo().errorText.GetBuffer(), "End of \"v\" value not found.");
}

// A reference cut by the end of a value ("&amp" without ";") removed bytes
// beyond the end of the value.
TEST(XMLDocTest, EntityCutByTheEndOfAValueStaysInside)
{
    XMLDoc doc;
    ASSERT_TRUE(doc.ParseString("<a v='x&amp'>&lt</a>"));
    EXPECT_EQ(Attribute(doc.GetRootElement(), "v"), "x&");
    EXPECT_STREQ(doc.GetRootElement()->GetValue().GetBuffer(), "<");
}

// Decoding appended one character per reference to a growing text, taking a
// new buffer and copying the text each time: quadratic in the value's size
// (seconds for a 138 KB attribute). Allocations must not grow with the count.
TEST(XMLDocTest, EntityDecodingCopiedTheValueOncePerReference)
{
    std::string value, decoded;
    for (int i = 0; i < 4000; ++i)
    {
        value += "ab&amp;&lt;c";
        decoded += "ab&<c";
    }
    const std::string text = "<a v='" + value + "'>" + value + "</a>";
    XMLDoc doc;
    ASSERT_TRUE(doc.ParseString(text.c_str())); // warms the string pools
    doc.Clear();
    Memory::FailAllocationsAfter(40);
    bool parsed = doc.ParseString(text.c_str());
    Memory::FailAllocationsAfter(-1);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(Attribute(doc.GetRootElement(), "v") == decoded);
    EXPECT_TRUE(std::string(doc.GetRootElement()->GetValue().GetBuffer()) == decoded);
}

// An unfinished comment after the root recorded an error but the parse
// reported success, leaving a document that refused to be written.
TEST(XMLDocTest, UnfinishedConstructAfterTheRootFailsTheParse)
{
    XMLDoc doc;
    EXPECT_FALSE(doc.ParseString("<a/><!-- open"));
    EXPECT_EQ(doc.GetParseInfo().errorCode, 3u);
    EXPECT_STREQ(doc.GetParseInfo().errorText.GetBuffer(), "--> expected.");
    EXPECT_EQ(doc.GetParseInfo().errorOffset, 4u);
    EXPECT_TRUE(doc.IsEmpty());
}

TEST(XMLDocTest, ParsesTheFixtureDocument)
{
    std::string text = CommandOracle::ReadFile(std::string(LUMO_TEST_DATA_DIR) + "/XML/Manifest.xml");
    ASSERT_FALSE(text.empty());
    XMLDoc doc;
    ASSERT_TRUE(doc.ParseString(text.c_str())) << doc.GetParseInfo().errorText.GetBuffer();
    XMLNode* root = doc.GetRootElement();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetName().GetBuffer(), "Plugin");
    XMLNode* files = root->FindChild("Files");
    ASSERT_NE(files, nullptr);
    std::vector<std::string> names;
    for (XMLNode* f = files->GetFirstChild("File"); f; f = f->GetNextSibling("File"))
        names.push_back(Attribute(f, "name"));
    EXPECT_EQ(names, (std::vector<std::string>{"Contents/Linux/libSample.so", "Contents/Data & Notes.txt"}));
    EXPECT_STREQ(root->FindChild("Description")->GetValue().GetBuffer(), "A sample <plug-in>.");
}
