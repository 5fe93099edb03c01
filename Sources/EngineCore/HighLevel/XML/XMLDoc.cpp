#include "XMLDoc.h"

#include "XMLAttr.h"

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/WorkStack.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
inline bool IsXMLWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool IsNameEnd(char c) { return IsXMLWhitespace(c) || c == '/' || c == '>'; }
inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

const char* FindBytes(const char* from, const char* end, const char* what, size_t length)
{
    if (from >= end || static_cast<size_t>(end - from) < length)
        return nullptr;
    return static_cast<const char*>(memmem(from, static_cast<size_t>(end - from), what, length));
}

// What reading processing instructions, comments, CDATA and DOCTYPE found.
struct OtherResult
{
    const char* position; // right after the last construct read, else where reading began
    bool failed;
    bool readAny;
    bool readChildKind; // a comment, CDATA section or DOCTYPE
};

// One parse of one text into a document. Every scan is bounded by the end of
// the text, never by the terminator alone.
class XMLParser
{
public:
    XMLParser(XMLDoc& doc, const char* text, const char* end)
        : m_doc(doc), m_info(doc.GetParseInfo()), m_document(doc.GetDocumentNode()), m_start(text), m_end(end)
    {
    }

    // False with the error recorded; the document node then holds what was
    // read before the failure.
    bool ParseDocument();

private:
    // The element at p and everything in it, without recursion: a document
    // may nest as deep as its length allows.
    const char* ParseElement(XMLNode& root, const char* p);
    // The start tag and the text after it; hasContent: children, text and
    // the end tag follow.
    const char* OpenElement(XMLNode& node, const char* p, bool& hasContent);
    // The parent adopts its child (or frees it) and reads on up to its next
    // child; closed: its end tag was read.
    const char* EndChild(XMLNode& parent, XMLNode* child, const char* next, bool& closed);
    OtherResult ParseOther(const char* p, XMLNode* parent);
    const char* FindElementStart(XMLNode& node, const char* p, bool& done);
    const char* ParseEndTag(XMLNode& node, const char* p, bool& matched);
    const char* ReadAttributes(XMLNode& node, const char* p, const char* end, bool instruction);
    const char* ReadAttributeValue(XMLAttr& attribute, const char* p, const char* end, bool instruction);
    const char* ReadText(XMLNode& node, const char* p);
    const char* ReadInstruction(const char* p);
    const char* ReadChildKind(const char* p, XMLNode* parent, uint32_t skip, const char* close, uint16_t type,
                              const char* name);
    // The end of a run that stops at stop, where the byte after the escape
    // character never stops it; null when the run reaches the end.
    const char* ScanTo(const char* p, const char* end, char stop) const;
    void SetFromSlice(String& target, const char* begin, const char* end) const;
    // False, with the error recorded, when no memory is left for the result.
    bool DecodeEntities(String& value, const char* at);
    XMLNode* NewNode(const char* at);

    void Fail(uint32_t code, const char* at, const char* format, const char* argument);
    void FailChar(uint32_t code, const char* at, const char* format, char argument);
    void Record(uint32_t code, const char* at, const String& text);

    XMLDoc& m_doc;
    XMLParseInfo& m_info;
    XMLNode& m_document;
    const char* m_start;
    const char* m_end;
};

void XMLParser::Record(uint32_t code, const char* at, const String& text)
{
    if (m_info.errorOccurred)
        return;
    m_info.errorOccurred = true;
    m_info.errorPosition = at;
    m_info.errorCode = code;
    m_info.errorText = text;
}

void XMLParser::Fail(uint32_t code, const char* at, const char* format, const char* argument)
{
    if (!m_info.errorOccurred)
        Record(code, at, String().Format(format, argument));
}

void XMLParser::FailChar(uint32_t code, const char* at, const char* format, char argument)
{
    if (!m_info.errorOccurred)
        Record(code, at, String().Format(format, argument));
}

XMLNode* XMLParser::NewNode(const char* at)
{
    XMLNode* node = XMLNode::Create(nullptr, nullptr);
    if (!node)
        Record(kXMLErrorOutOfMemory, at, String("not enough memory."));
    return node;
}

const char* XMLParser::ScanTo(const char* p, const char* end, char stop) const
{
    const char* found = static_cast<const char*>(std::memchr(p, stop, static_cast<size_t>(end - p)));
    char escape = m_info.escapeCharacter;
    if (!found || !escape || escape == stop || !std::memchr(p, escape, static_cast<size_t>(found - p)))
        return found;
    while (p < end)
    {
        if (*p == stop)
            return p;
        // An escape as the last byte skips nothing: the run has no end.
        p += (*p == escape) ? 2 : 1;
    }
    return nullptr;
}

void XMLParser::SetFromSlice(String& target, const char* begin, const char* end) const
{
    const char* strip = m_info.trimValues ? " \t\r\n" : "\t\r\n";
    while (begin < end && std::strchr(strip, *begin))
        ++begin;
    while (end > begin && std::strchr(strip, end[-1]))
        --end;
    const char* p = begin;
    while (p < end && *p == ' ')
        ++p;
    target.Empty();
    if (p < end)
        target.AppendBuffer(static_cast<uint32_t>(end - begin), begin);
}

// The last byte of a reference (its ";") is not compared; a reference cut by
// the end of the value takes what is left. Every reference is at least two
// bytes and becomes one, so the result fits in the value's own length and is
// written in one pass.
bool XMLParser::DecodeEntities(String& value, const char* at)
{
    const XMLEntity* entities = m_info.entities;
    const char* text = value.GetBuffer();
    const uint32_t n = value.GetCharCount();
    if (!entities || !std::memchr(text, '&', n))
        return true;
    Buffer decoded;
    if (!decoded.Reserve(n))
    {
        Record(kXMLErrorOutOfMemory, at, String("not enough memory."));
        return false;
    }
    char* out = reinterpret_cast<char*>(decoded.GetData());
    uint32_t written = 0;
    for (uint32_t i = 0; i < n;)
    {
        const char* amp = static_cast<const char*>(std::memchr(text + i, '&', n - i));
        uint32_t run = amp ? static_cast<uint32_t>(amp - text) - i : n - i;
        std::memcpy(out + written, text + i, run);
        written += run;
        i += run;
        if (i == n)
            break;
        const XMLEntity* match = nullptr;
        for (uint32_t e = 0; e < kXMLEntityCount && !match; ++e)
        {
            uint32_t compared = entities[e].length ? entities[e].length - 1 : 0;
            if (compared && compared <= n - i && std::memcmp(text + i, entities[e].reference, compared) == 0)
                match = &entities[e];
        }
        if (match)
        {
            out[written++] = match->character;
            i += match->length < n - i ? match->length : n - i;
        }
        else
            out[written++] = text[i++];
    }
    String result;
    result.AppendBuffer(written, out);
    if (written && result.IsEmpty() && out[0])
    {
        Record(kXMLErrorOutOfMemory, at, String("not enough memory."));
        return false;
    }
    value = static_cast<String&&>(result);
    return true;
}

const char* XMLParser::ReadAttributeValue(XMLAttr& attribute, const char* p, const char* end, bool instruction)
{
    bool quoted = p < end && (*p == '"' || *p == '\'');
    const char* begin = quoted ? p + 1 : p;
    const char* close = nullptr;
    if (quoted)
        close = ScanTo(begin, end, *p);
    else
    {
        close = p;
        while (close < end && *close != ' ' && *close != '>')
            ++close;
        // In a processing instruction the "?>" ends the last value.
        if (close == end && !instruction)
            close = nullptr;
    }
    if (!close)
    {
        Fail(kXMLErrorAttribute, p, "End of \"%s\" value not found.", attribute.GetName().GetBuffer());
        return nullptr;
    }
    SetFromSlice(attribute.GetValue(), begin, close);
    if (m_info.decodeEntities && !DecodeEntities(attribute.GetValue(), begin))
        return nullptr;
    return quoted ? close + 1 : close;
}

// Elements stop at "/" or ">"; a processing instruction's attributes run to
// its "?>", which end bounds.
const char* XMLParser::ReadAttributes(XMLNode& node, const char* p, const char* end, bool instruction)
{
    for (;;)
    {
        while (p < end && IsXMLWhitespace(*p))
            ++p;
        if (instruction ? p >= end : (p < end && (*p == '/' || *p == '>')))
            return p;
        const char* nameEnd = p;
        while (nameEnd < end && *nameEnd != ' ' && *nameEnd != '=')
            ++nameEnd;
        if (nameEnd >= end && !instruction)
        {
            Fail(kXMLErrorAttribute, p, "%s has an attribute without value.", node.GetName().GetBuffer());
            return nullptr;
        }
        XMLAttr* attribute = node.AddAttribute(nullptr, nullptr);
        if (!attribute)
        {
            Record(kXMLErrorOutOfMemory, p, String("not enough memory."));
            return nullptr;
        }
        SetFromSlice(attribute->GetName(), p, nameEnd);
        p = nameEnd;
        while (p < end && IsXMLWhitespace(*p))
            ++p;
        if (p < end && *p == '=')
        {
            ++p;
            while (p < end && IsXMLWhitespace(*p))
                ++p;
            p = ReadAttributeValue(*attribute, p, end, instruction);
            if (!p)
                return nullptr;
        }
    }
}

const char* XMLParser::ReadText(XMLNode& node, const char* p)
{
    const char* close = ScanTo(p, m_end, '<');
    if (!close)
    {
        Fail(kXMLErrorNotClosed, p, "%s is not closed.", node.GetName().GetBuffer());
        return nullptr;
    }
    for (const char* c = p; c < close; ++c)
    {
        if (!IsXMLWhitespace(*c))
        {
            SetFromSlice(node.GetValue(), p, close);
            if (m_info.decodeEntities && !DecodeEntities(node.GetValue(), p))
                return nullptr;
            break;
        }
    }
    return close;
}

// A processing instruction joins the document node wherever it occurs.
const char* XMLParser::ReadInstruction(const char* p)
{
    const char* close = FindBytes(p + 2, m_end, "?>", 2);
    if (!close)
    {
        Fail(kXMLErrorSyntax, p, "%s expected.", "?>");
        return nullptr;
    }
    XMLNode* node = NewNode(p);
    if (!node)
        return nullptr;
    node->SetType(kXMLNodeProcessingInstruction);
    const char* nameEnd = p + 2;
    while (nameEnd < close && *nameEnd != ' ' && *nameEnd != '?' && *nameEnd != '>')
        ++nameEnd;
    SetFromSlice(node->GetName(), p + 2, nameEnd);
    if (!ReadAttributes(*node, nameEnd, close, true))
    {
        XMLNode::Destroy(node);
        return nullptr;
    }
    if (!m_document.AppendChild(node))
        XMLNode::Destroy(node);
    return close + 2;
}

const char* XMLParser::ReadChildKind(const char* p, XMLNode* parent, uint32_t skip, const char* close,
                                     uint16_t type, const char* name)
{
    size_t closeLength = std::strlen(close);
    const char* found = FindBytes(p + skip, m_end, close, closeLength);
    if (!found)
    {
        Fail(kXMLErrorSyntax, p, "%s expected.", close);
        return nullptr;
    }
    XMLNode* node = NewNode(p);
    if (!node)
        return nullptr;
    node->SetType(type);
    node->SetName(name);
    SetFromSlice(node->GetValue(), p + skip, found);
    if (!parent || !parent->AppendChild(node))
        XMLNode::Destroy(node);
    return found + closeLength;
}

OtherResult XMLParser::ParseOther(const char* p, XMLNode* parent)
{
    struct Opener
    {
        const char* text;
        uint32_t length;
        const char* close;
        uint16_t type;
        const char* name;
    };
    static const Opener kOpeners[] = {
        {"<?", 2, "?>", kXMLNodeProcessingInstruction, nullptr},
        {"<!--", 4, "-->", kXMLNodeComment, "#COMMENT"},
        {"<![CDATA[", 9, "]]>", kXMLNodeCDATA, "#CDATA"},
        {"<!DOCTYPE", 9, ">", kXMLNodeDoctype, "#DOCTYPE"},
    };
    OtherResult result{p, false, false, false};
    for (;;)
    {
        const char* s = result.position;
        while (s < m_end && (*s == ' ' || (*s >= 9 && *s <= 13)))
            ++s;
        const Opener* opener = nullptr;
        for (const Opener& o : kOpeners)
        {
            if (static_cast<size_t>(m_end - s) < o.length)
                continue;
            uint32_t i = 0;
            while (i < o.length && Lower(s[i]) == Lower(o.text[i]))
                ++i;
            if (i == o.length)
            {
                opener = &o;
                break;
            }
        }
        // The position stays right after the last construct, so that the
        // spaces of text that follows are kept.
        if (!opener)
            return result;
        const char* next = opener->type == kXMLNodeProcessingInstruction
                               ? ReadInstruction(s)
                               : ReadChildKind(s, parent, opener->length, opener->close, opener->type, opener->name);
        if (!next)
        {
            result.failed = true;
            return result;
        }
        result.readAny = true;
        result.readChildKind = result.readChildKind || opener->type != kXMLNodeProcessingInstruction;
        result.position = next;
    }
}

// The "<" where the element's tag begins, past the other constructs before
// it. done: return that position as it is (an end tag, or a comment, CDATA
// or DOCTYPE read inside an element, which leaves the node nameless).
const char* XMLParser::FindElementStart(XMLNode& node, const char* p, bool& done)
{
    for (;;)
    {
        const char* open = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(m_end - p)));
        if (!open)
        {
            FailChar(kXMLErrorSyntax, p, "'%c' not found.", '<');
            return nullptr;
        }
        if (open + 1 < m_end && open[1] == '/')
        {
            done = true;
            return open;
        }
        OtherResult other = ParseOther(open, node.GetParent());
        if (other.failed)
            return nullptr;
        if (!other.readAny || other.position >= m_end)
            return open;
        if (other.readChildKind && node.GetParent() != &m_document)
        {
            done = true;
            return other.position;
        }
        // Bytes between those constructs and the tag are skipped like any
        // bytes before a "<".
        p = other.position;
    }
}

const char* XMLParser::ParseEndTag(XMLNode& node, const char* p, bool& matched)
{
    const char* name = p + 2;
    while (name < m_end && IsXMLWhitespace(*name))
        ++name;
    const char* nameEnd = name;
    while (nameEnd < m_end && *nameEnd != ' ' && *nameEnd != '>')
        ++nameEnd;
    if (nameEnd >= m_end)
    {
        Fail(kXMLErrorNotClosed, p, "%s is not closed.", node.GetName().GetBuffer());
        return nullptr;
    }
    const String& own = node.GetName();
    size_t length = static_cast<size_t>(nameEnd - name);
    matched = length == own.GetCharCount() && std::memcmp(name, own.GetBuffer(), length) == 0;
    if (!matched && !m_info.tolerateMismatchedEndTags)
    {
        Fail(kXMLErrorSyntax, p, "%s is not closed.", own.GetBuffer());
        return nullptr;
    }
    return nameEnd + 1;
}

const char* XMLParser::EndChild(XMLNode& parent, XMLNode* child, const char* next, bool& closed)
{
    closed = false;
    if (!next || next >= m_end)
    {
        XMLNode::Destroy(child);
        if (next)
            Fail(kXMLErrorNotClosed, next, "%s is not closed.", parent.GetName().GetBuffer());
        return nullptr;
    }
    // A nameless child was an end tag or a comment; a node with text takes no children.
    if (child->GetName().IsEmpty() || !parent.AppendChild(child))
        XMLNode::Destroy(child);
    const char* p = next;
    if (p + 1 < m_end && p[0] == '<' && p[1] == '/')
        return ParseEndTag(parent, p, closed);
    if (parent.GetValue().IsEmpty() && *p != '<')
        return ReadText(parent, p);
    return p;
}

const char* XMLParser::OpenElement(XMLNode& node, const char* p, bool& hasContent)
{
    hasContent = false;
    node.RemoveAll();
    m_doc.SetValue(static_cast<uint32_t>(p - m_start));
    m_doc.NotifyProgress();
    bool done = false;
    const char* open = FindElementStart(node, p, done);
    if (!open || done)
        return open;
    const char* name = open + 1;
    const char* nameEnd = name;
    while (nameEnd < m_end && !IsNameEnd(*nameEnd))
        ++nameEnd;
    if (nameEnd >= m_end)
    {
        FailChar(kXMLErrorSyntax, open, "'%c' not found.", '>');
        return nullptr;
    }
    SetFromSlice(node.GetName(), name, nameEnd);
    p = ReadAttributes(node, nameEnd, m_end, false);
    if (!p)
        return nullptr;
    if (*p == '/')
    {
        if (p + 1 < m_end && p[1] == '>')
            return p + 2;
        Fail(kXMLErrorNotClosed, p, "%s is not closed.", node.GetName().GetBuffer());
        return nullptr;
    }
    ++p; // the ">"
    if (node.GetValue().IsEmpty())
    {
        p = ReadText(node, p);
        if (!p)
            return nullptr;
    }
    hasContent = true;
    return p;
}

// The open elements are kept outermost first; each after the first is a
// child its predecessor adopts once it has ended. A failure (null) ends every
// open element in turn, each freed by its parent, the root by the caller.
const char* XMLParser::ParseElement(XMLNode& root, const char* p)
{
    WorkStack<XMLNode*, kMemCategoryXML> open;
    XMLNode* node = &root;
    for (;;)
    {
        bool hasContent = false;
        const char* at = p;
        p = OpenElement(*node, p, hasContent);
        if (p && hasContent && !open.Push(node))
        {
            Record(kXMLErrorOutOfMemory, at, String("not enough memory."));
            p = nullptr;
        }
        bool ended = !p || !hasContent;
        for (;;)
        {
            if (ended)
            {
                // node ended at p: its parent takes it and reads on.
                if (open.IsEmpty())
                    return p;
                bool closed = false;
                p = EndChild(*open.Top(), node, p, closed);
                if (!p || closed)
                {
                    node = open.Pop();
                    continue;
                }
            }
            // The innermost open element reads on at p: its next child, or
            // the end of the text, which leaves it unclosed.
            node = p < m_end ? NewNode(p) : nullptr;
            if (node)
            {
                node->SetParent(open.Top());
                break;
            }
            if (p < m_end)
                p = nullptr;
            ended = true;
            node = open.Pop();
        }
    }
}

bool XMLParser::ParseDocument()
{
    XMLNode* root = NewNode(m_start);
    if (!root)
        return false;
    root->SetParent(&m_document);
    const char* end = ParseElement(*root, m_start);
    if (!end)
    {
        XMLNode::Destroy(root);
        return false;
    }
    if (!m_document.AppendChild(root))
    {
        XMLNode::Destroy(root);
        Record(kXMLErrorOutOfMemory, end, String("not enough memory."));
        return false;
    }
    // An unfinished comment after the root fails the parse like one before it.
    return !ParseOther(end, &m_document).failed;
}
} // namespace

XMLDoc::XMLDoc() : m_document(kXMLNodeDocument) { ResetParseError(); }

XMLDoc::~XMLDoc() { m_document.RemoveAll(); }

void XMLDoc::ResetParseError()
{
    m_parseInfo.errorOccurred = false;
    m_parseInfo.errorPosition = nullptr;
    m_parseInfo.errorOffset = 0;
    m_parseInfo.errorCode = kXMLErrorNone;
    m_parseInfo.errorText = "no error occurs";
}

bool XMLDoc::ParseString(const char* text)
{
    if (!text || !*text)
        return false;
    size_t length = std::strlen(text);
    // Progress and error offsets are 32-bit.
    if (length >= UINT32_MAX)
        return false;
    Clear();
    SetTotal(static_cast<uint32_t>(length));
    NotifyProgress();
    ResetParseError();
    m_textStart = text;
    XMLParser parser(*this, text, text + length);
    if (parser.ParseDocument())
        return true;
    if (m_parseInfo.errorPosition)
        m_parseInfo.errorOffset = static_cast<uint32_t>(m_parseInfo.errorPosition - text);
    Clear();
    return false;
}

XMLNode* XMLDoc::GetRootElement() const
{
    for (uint32_t i = 0; i < m_document.GetChildCount(); ++i)
    {
        XMLNode* child = m_document.GetChildAt(i);
        if (child->GetType() == kXMLNodeElement)
            return child;
    }
    return nullptr;
}

bool XMLDoc::CopyFrom(const XMLDoc& other) { return m_document.CopyFrom(&other.m_document); }

char* XMLDoc::WriteText(XMLDisplayOptions& options, uint32_t& blockSize, uint32_t& begin, uint32_t& count) const
{
    char* block = m_document.WriteBlock(options, blockSize);
    if (!block)
        return nullptr;
    uint32_t first = 0, last = blockSize;
    while (first < last && (block[first] == '\r' || block[first] == '\n' || block[first] == ' '))
        ++first;
    while (last > first && (block[last - 1] == '\r' || block[last - 1] == '\n' || block[last - 1] == ' '))
        --last;
    begin = first;
    count = last - first;
    return block;
}

bool XMLDoc::ToString(String& out) const
{
    if (m_parseInfo.errorOccurred)
        return false;
    uint32_t blockSize = 0, begin = 0, count = 0;
    char* block = WriteText(XMLNode::GetDefaultDisplayOptions(), blockSize, begin, count);
    out.Empty();
    if (block)
    {
        out.AppendBuffer(count, block + begin);
        Memory::Free(block, blockSize);
    }
    return true;
}

bool XMLDoc::ToBuffer(Buffer& buffer) const { return ToBuffer(buffer, XMLNode::GetDefaultDisplayOptions()); }

bool XMLDoc::ToBuffer(Buffer& buffer, XMLDisplayOptions& options) const
{
    if (m_parseInfo.errorOccurred)
        return false;
    uint32_t blockSize = 0, begin = 0, count = 0;
    char* block = WriteText(options, blockSize, begin, count);
    bool added = buffer.AddData(count, block ? block + begin : nullptr);
    if (block)
        Memory::Free(block, blockSize);
    return added;
}

} // namespace EngineCore
} // namespace Orrery
