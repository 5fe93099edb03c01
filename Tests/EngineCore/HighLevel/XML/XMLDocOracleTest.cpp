// The parser and writer against libxml2 (xmllint) and Python's xml.etree on
// a corpus of random documents, and on broken variants of them.
#include "EngineCore/HighLevel/XML/XMLAttr.h"
#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "CommandOracle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
const char* kPython = "/usr/bin/python3";

// A generated element: what the document must hold, independent of the engine.
struct Element
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Element> children;
    std::vector<std::string> comments; // written before the children
    std::string value;
};

// Makes random elements from one seeded engine. The same seed and the same order of calls give the
// same documents, so a failure can be repeated.
class Generator
{
public:
    explicit Generator(uint32_t seed) : m_random(seed) {}

    Element MakeElement(int depth)
    {
        Element e;
        e.name = Name();
        int attributes = Below(4);
        // The index at the end keeps the names of one element distinct, as XML forbids duplicate
        // attributes. It is a single digit, 0 to 2, so two names can't meet by chance.
        for (int i = 0; i < attributes; ++i)
            e.attributes.emplace_back(Name() + std::to_string(i), Text());
        // The root has depth 0 and elements at depth 4 get no children, so a document has at most
        // five levels of elements.
        int children = depth < 4 ? Below(5) : 0;
        for (int i = 0; i < children; ++i)
            e.children.push_back(MakeElement(depth + 1));
        if (Below(4) == 0)
            e.comments.push_back(" note " + std::to_string(Below(1000)) + " ");
        if (children == 0 ? Below(3) != 0 : Below(4) == 0)
            e.value = Text();
        return e;
    }

    // Gives 0 to n - 1; n must be above zero. The plain remainder is used because the standard
    // fixes the output of mt19937 but not that of its distributions, which may differ between
    // libraries.
    int Below(int n) { return static_cast<int>(m_random() % static_cast<uint32_t>(n)); }

private:
    std::string Name()
    {
        static const char kFirst[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
        static const char kRest[] = "abcdefghijklmnopqrstuvwxyz0123456789_.-";
        // A name may not start with a digit, a dot or a hyphen, so the first character has its own
        // set. The - 1 leaves out the terminator.
        std::string name(1, kFirst[Below(sizeof(kFirst) - 1)]);
        for (int n = Below(7); n > 0; --n)
            name += kRest[Below(sizeof(kRest) - 1)];
        return name;
    }

    // Never blank, no tabs or line breaks, no escape character.
    std::string Text()
    {
        // The piece "&amp;" is literal text: it must be escaped once more on writing, or it would
        // read back as a bare "&".
        static const char* const kPieces[] = {"a", "Z", "7", " ", "&", "<", ">", "\"", "'", "=", "/", "?",
                                              "!", "-", ";", "#", "]]>", "&amp;", "\xC3\xA9", "\xE2\x82\xAC"};
        // The text has count + 1 pieces and the one at the marker is "x", which is why it is never
        // blank. With count 0 it is just "x".
        int count = Below(10), marker = Below(count + 1);
        std::string text;
        for (int i = 0; i <= count; ++i)
            text += i == marker ? "x" : kPieces[Below(sizeof(kPieces) / sizeof(kPieces[0]))];
        return text;
    }

    std::mt19937 m_random;
};

void Build(const Element& e, XMLNode* node)
{
    node->SetName(e.name.c_str());
    for (const auto& a : e.attributes)
        node->AddAttribute(a.first.c_str(), a.second.c_str());
    for (const std::string& c : e.comments)
    {
        XMLNode* comment = node->AppendNewChild("#COMMENT", c.c_str());
        comment->SetType(kXMLNodeComment);
    }
    // The child is appended without a name, and the recursive call sets it.
    for (const Element& child : e.children)
        Build(child, node->AppendNewChild("", nullptr));
    node->SetValue(e.value.c_str()); // after the children: a valued node takes none
}

std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        switch (c)
        {
        // Numeric references, where the engine writes named ones such as &amp;. The canonical form
        // makes both alike, so the comparison doesn't depend on the spelling. Apostrophes can
        // stay, since Reference quotes with double quotes.
        case '&': out += "&#38;"; break;
        case '<': out += "&#60;"; break;
        case '>': out += "&#62;"; break;
        case '"': out += "&#34;"; break;
        default: out += c;
        }
    }
    return out;
}

// The reference text of an element, compact, in the order the model writes.
std::string Reference(const Element& e)
{
    std::string out = "<" + e.name;
    for (const auto& a : e.attributes)
        out += " " + a.first + "=\"" + Escape(a.second) + "\"";
    out += ">";
    for (const std::string& c : e.comments)
        out += "<!--" + c + "-->";
    for (const Element& child : e.children)
        out += Reference(child);
    return out + Escape(e.value) + "</" + e.name + ">";
}

std::string Strip(const std::string& text)
{
    // Python's strip() removes all white space, but generated text has no other kind than spaces,
    // so this gives the same result.
    size_t first = text.find_first_not_of(' ');
    size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// The same lines as the Python script below prints.
void Dump(const Element& e, int depth, std::string& out)
{
    std::string indent(static_cast<size_t>(depth), ' ');
    out += indent + "E " + e.name + "\n";
    for (const auto& a : e.attributes)
        out += indent + "A " + a.first + "=" + a.second + "\n";
    // Comments are left out of the dump, as ElementTree's default parser drops them.
    if (!Strip(e.value).empty())
        out += indent + "T " + Strip(e.value) + "\n";
    for (const Element& child : e.children)
        Dump(child, depth + 1, out);
}

// The value is written after the children, so ElementTree holds it as the tail of the last child;
// text and tails are joined to get it back. A file that fails to parse prints an ERROR line, which
// breaks the comparison but lets the remaining files be dumped.
const char* kDumpScript = R"(
import sys, xml.etree.ElementTree as ET
def dump(e, depth, out):
    text = (e.text or '') + ''.join(c.tail or '' for c in e)
    out.append(' ' * depth + 'E ' + e.tag)
    for k, v in e.attrib.items():
        out.append(' ' * depth + 'A ' + k + '=' + v)
    if text.strip():
        out.append(' ' * depth + 'T ' + text.strip())
    for c in e:
        dump(c, depth + 1, out)
for path in sys.argv[1:]:
    out = ['FILE']
    try:
        dump(ET.parse(path).getroot(), 0, out)
    except Exception as error:
        out.append('ERROR ' + str(error))
    sys.stdout.buffer.write(('\n'.join(out) + '\n').encode('utf-8'))
)";

std::string Write(const XMLDoc& doc)
{
    String text;
    EXPECT_TRUE(doc.ToString(text));
    return text.GetBuffer();
}

// The same index in the three lists belongs to the same document.
struct Corpus
{
    std::vector<Element> roots;
    std::vector<std::string> pretty;  // default options
    std::vector<std::string> compact; // no line breaks
};

Corpus MakeCorpus(int count)
{
    Corpus corpus;
    Generator generator(2024);
    for (int i = 0; i < count; ++i)
    {
        Element root = generator.MakeElement(0);
        XMLDoc doc;
        // Every second document starts with an XML declaration, so both forms are covered.
        if (i % 2)
        {
            XMLNode* declaration = doc.GetDocumentNode().AppendNewChild("xml", nullptr);
            declaration->SetType(kXMLNodeProcessingInstruction);
            declaration->AddAttribute("version", "1.0");
            declaration->AddAttribute("encoding", "UTF-8");
        }
        Build(root, doc.GetDocumentNode().AppendNewChild("", nullptr));
        corpus.roots.push_back(root);
        corpus.pretty.push_back(Write(doc));
        // The display options are shared by the whole process. They are reset right after the
        // compact text, or the next document's pretty text and later tests would lose their line
        // breaks.
        XMLNode::GetDefaultDisplayOptions().newLines = false;
        corpus.compact.push_back(Write(doc));
        XMLNode::GetDefaultDisplayOptions() = XMLDisplayOptions();
    }
    return corpus;
}
} // namespace

TEST(XMLDocOracleTest, WrittenDocumentsParseToTheSameTreeElsewhere)
{
    if (!CommandOracle::HasTool("xmllint") || !CommandOracle::HasTool(kPython))
        GTEST_SKIP() << "xmllint or python3 missing";
    CommandOracle::ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const int count = 40;
    Corpus corpus = MakeCorpus(count);
    std::string script = folder.File("dump.py");
    CommandOracle::WriteFile(script, kDumpScript, std::strlen(kDumpScript));

    std::string files, expected;
    for (int i = 0; i < count; ++i)
    {
        SCOPED_TRACE(corpus.pretty[i]);
        std::string pretty = folder.File("p" + std::to_string(i) + ".xml");
        std::string compact = folder.File("c" + std::to_string(i) + ".xml");
        std::string reference = folder.File("r" + std::to_string(i) + ".xml");
        CommandOracle::WriteFile(pretty, corpus.pretty[i].data(), corpus.pretty[i].size());
        CommandOracle::WriteFile(compact, corpus.compact[i].data(), corpus.compact[i].size());
        std::string referenceText = Reference(corpus.roots[i]);
        CommandOracle::WriteFile(reference, referenceText.data(), referenceText.size());

        int status = -1;
        CommandOracle::Run("xmllint --noout " + pretty + " 2>&1", &status);
        EXPECT_EQ(status, 0);
        // Canonical form evens out tag spacing, empty-element tags and references, and drops the
        // declaration, which the reference lacks. The compact text is used because indentation
        // would count as content.
        std::string ours = CommandOracle::Run("xmllint --c14n " + compact + " 2>&1", &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(ours, CommandOracle::Run("xmllint --c14n " + reference + " 2>&1"));

        // Our own parser reads our text back to the same text.
        XMLDoc again;
        ASSERT_TRUE(again.ParseString(corpus.pretty[i].c_str())) << again.GetParseInfo().errorText.GetBuffer();
        EXPECT_EQ(Write(again), corpus.pretty[i]);

        files += " " + pretty;
        expected += "FILE\n";
        Dump(corpus.roots[i], 0, expected);
    }
    // One Python run dumps all files in the order they were added, the same order in which the
    // expected text was built.
    EXPECT_EQ(CommandOracle::Run(std::string(kPython) + " " + script + files), expected);
}

// Damages generated documents at random and keeps those that xmllint refuses. Our parser may
// accept or refuse them, but must end in a consistent state either way.
TEST(XMLDocOracleTest, BrokenDocumentsThatLibxml2RefusesDoNotHurtUs)
{
    if (!CommandOracle::HasTool("xmllint"))
        GTEST_SKIP() << "xmllint missing";
    CommandOracle::ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    Corpus corpus = MakeCorpus(30);
    std::mt19937 random(99);
    static const char kNasty[] = "<>&'\"/=!?-[]\\";
    int refused = 0;
    for (int i = 0; i < 150; ++i)
    {
        // 150 rounds over 30 documents damage each one five times.
        std::string text = corpus.pretty[i % corpus.pretty.size()];
        size_t at = random() % text.size();
        switch (random() % 4)
        {
        // The four kinds of damage: cut the text off, remove 1 to 8 bytes, insert one markup
        // character, or repeat up to 12 bytes of the text at another place. Both erase and substr
        // stop at the end of the text, so the lengths need no check.
        case 0: text.resize(at); break;
        case 1: text.erase(at, 1 + random() % 8); break;
        case 2: text.insert(at, 1, kNasty[random() % (sizeof(kNasty) - 1)]); break;
        default: text.insert(at, text.substr(random() % text.size(), 1 + random() % 12)); break;
        }
        std::string path = folder.File("m" + std::to_string(i) + ".xml");
        CommandOracle::WriteFile(path, text.data(), text.size());
        int status = 0;
        CommandOracle::Run("xmllint --noout " + path + " 2>/dev/null", &status);
        // The damage left a well-formed document, for instance when it only changed a word of
        // text.
        if (status == 0)
            continue;
        ++refused;
        SCOPED_TRACE(text);
        XMLDoc doc;
        // An exact block, so that the address sanitizer sees any read past it.
        std::unique_ptr<char[]> exact(new char[text.size() + 1]);
        std::memcpy(exact.get(), text.c_str(), text.size() + 1);
        // The engine's parser is more lenient than libxml2, so success is allowed here, but the
        // resulting document must then be writable.
        if (doc.ParseString(exact.get()))
        {
            String out;
            EXPECT_TRUE(doc.ToString(out));
        }
        else
        {
            // A failed parse leaves no partial tree. The error offset may equal the size, which is
            // the position of the terminator.
            EXPECT_TRUE(doc.IsEmpty());
            EXPECT_TRUE(doc.GetParseInfo().errorOccurred);
            EXPECT_LE(doc.GetParseInfo().errorOffset, text.size());
        }
    }
    // More than half of the variants must be refused, or the loop would have skipped too many to
    // show much.
    EXPECT_GT(refused, 75);
}
