// libFuzzer target of the XML parser and writer: the first byte picks the
// parse settings (and the writer's matching ones), the rest is the text. A
// document that parses must write; a plain one (see Plain) must copy equal
// and parse again from what was written to the same tree under the same
// settings.
#include "EngineCore/HighLevel/XML/XMLAttr.h"
#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Orrery::EngineCore;

namespace {

enum SettingBit : uint8_t
{
    kTrimValues = 0x01,
    kEntities = 0x02, // decoded when parsing, encoded when writing
    kEscape = 0x04,
    kTolerateEndTags = 0x08,
    kNewLines = 0x10,
    kSingleQuote = 0x20,
};

void Apply(uint8_t settings, XMLDoc& doc)
{
    XMLParseInfo& info = doc.GetParseInfo();
    info.trimValues = settings & kTrimValues;
    info.decodeEntities = settings & kEntities;
    info.escapeCharacter = (settings & kEscape) ? '\\' : 0;
    info.tolerateMismatchedEndTags = settings & kTolerateEndTags;
    XMLDisplayOptions& display = XMLNode::GetDefaultDisplayOptions();
    display.newLines = settings & kNewLines;
    display.encodeEntities = settings & kEntities;
    display.quote = (settings & kSingleQuote) ? '\'' : '"';
    display.indentLevel = 0;
}

bool SameString(const String& a, const String& b)
{
    return a.GetCharCount() == b.GetCharCount() && std::memcmp(a.GetBuffer(), b.GetBuffer(), a.GetCharCount()) == 0;
}

// The first difference as a path of child indexes, or empty when equal.
bool SameTree(const XMLNode& a, const XMLNode& b, std::string& where)
{
    if (a.GetType() != b.GetType() || !SameString(a.GetName(), b.GetName()) ||
        !SameString(a.GetValue(), b.GetValue()) || a.GetAttributeCount() != b.GetAttributeCount() ||
        a.GetChildCount() != b.GetChildCount())
    {
        where = std::string("node <") + a.GetName().GetBuffer() + "> vs <" + b.GetName().GetBuffer() + ">";
        return false;
    }
    for (uint32_t i = 0; i < a.GetAttributeCount(); ++i)
    {
        const XMLAttr* x = a.GetAttributeAt(i);
        const XMLAttr* y = b.GetAttributeAt(i);
        if (!SameString(x->GetName(), y->GetName()) || !SameString(x->GetValue(), y->GetValue()))
        {
            where = std::string("attribute ") + x->GetName().GetBuffer() + " of <" + a.GetName().GetBuffer() + ">";
            return false;
        }
    }
    for (uint32_t i = 0; i < a.GetChildCount(); ++i)
        if (!SameTree(*a.GetChildAt(i), *b.GetChildAt(i), where))
            return false;
    return true;
}

// Texts the writer can carry unchanged: nothing that ends or escapes a
// construct, no blanks at the ends (the parser trims those).
bool PlainText(const String& text, const char* forbidden)
{
    const char* p = text.GetBuffer();
    uint32_t n = text.GetCharCount();
    if (std::strlen(p) != n)
        return false;
    if (n && (std::strchr(" \t\r\n", p[0]) || std::strchr(" \t\r\n", p[n - 1])))
        return false;
    return std::strpbrk(p, forbidden) == nullptr;
}

bool PlainName(const String& name)
{
    return !name.IsEmpty() && PlainText(name, " \t\r\n\v\f/<>=?!&\"'\\");
}

// Trees the parser builds from well-formed text: the write-and-parse-again
// check holds for these. The forgiving parser also makes nodes out of
// broken text (empty or markup-laden names, a value beside children) that
// no text could give back; those are left out.
bool Plain(const XMLNode& node, bool entities)
{
    const char* value = entities ? "\\" : "\\<>&\"'";
    for (uint32_t i = 0; i < node.GetAttributeCount(); ++i)
    {
        const XMLAttr* attribute = node.GetAttributeAt(i);
        if (!PlainName(attribute->GetName()) || !PlainText(attribute->GetValue(), value) ||
            std::strstr(attribute->GetValue().GetBuffer(), "?>"))
            return false;
    }
    switch (node.GetType())
    {
    case kXMLNodeElement:
        if (!PlainName(node.GetName()) || !PlainText(node.GetValue(), value) ||
            (!node.GetValue().IsEmpty() && node.GetChildCount()))
            return false;
        break;
    case kXMLNodeProcessingInstruction:
        if (!PlainName(node.GetName()))
            return false;
        break;
    case kXMLNodeComment:
    case kXMLNodeCDATA:
    case kXMLNodeDoctype:
        if (!PlainText(node.GetValue(), "<>\\") || node.GetValue().IsEmpty())
            return false;
        break;
    default:
        break;
    }
    for (uint32_t i = 0; i < node.GetChildCount(); ++i)
        if (!Plain(*node.GetChildAt(i), entities))
            return false;
    return true;
}

[[noreturn]] void Fail(const char* what, const std::string& detail, const String& written)
{
    fprintf(stderr, "XML fuzzer: %s (%s)\nwritten: [%s]\n", what, detail.c_str(), written.GetBuffer());
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        Log::SetEnabled(0);
        return true;
    }();
    (void)once;
    if (size < 1)
        return 0;
    uint8_t settings = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    XMLDoc doc;
    Apply(settings, doc);
    if (!doc.ParseString(text.c_str()))
    {
        String refused;
        bool recorded = doc.GetParseInfo().errorOccurred;
        if ((recorded && doc.ToString(refused)) || !doc.IsEmpty())
            Fail("a failed parse left a writable document", "", refused);
        return 0;
    }

    std::string where;
    String written;
    if (!doc.ToString(written))
        Fail("a parsed document refused to be written", "", written);
    Buffer buffer;
    if (!doc.ToBuffer(buffer) || buffer.GetSize() != written.GetCharCount() ||
        (buffer.GetSize() && std::memcmp(buffer.GetData(), written.GetBuffer(), buffer.GetSize()) != 0))
        Fail("ToBuffer differs from ToString", "", written);

    if (!Plain(doc.GetDocumentNode(), settings & kEntities))
        return 0;
    // A copy drops the children of a node with a value; plain trees have none.
    XMLDoc copy;
    if (!copy.CopyFrom(doc) || !SameTree(doc.GetDocumentNode(), copy.GetDocumentNode(), where))
        Fail("copy differs", where, written);
    XMLDoc again;
    Apply(settings, again);
    if (!again.ParseString(written.GetBuffer()))
        Fail("what was written does not parse", again.GetParseInfo().errorText.GetBuffer(), written);
    if (!SameTree(doc.GetDocumentNode(), again.GetDocumentNode(), where))
        Fail("what was written parses to another tree", where, written);
    return 0;
}
