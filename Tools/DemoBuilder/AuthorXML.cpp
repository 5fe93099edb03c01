#include "AuthorXML.h"

#include "EngineCore/HighLevel/XML/XMLAttr.h"
#include "EngineCore/HighLevel/XML/XMLDoc.h"

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace DemoBuilder {

namespace {

using Orrery::EngineCore::XMLAttr;
using Orrery::EngineCore::XMLDoc;
using Orrery::EngineCore::XMLNode;
namespace fs = std::filesystem;

bool TooLarge(const std::string& path, std::string& error)
{
    error = "'" + path + "' is larger than " + std::to_string(kMaxXMLBytes >> 20) + " MiB (" +
            std::to_string(kMaxXMLBytes) + " bytes), the most an XML document may be: the game holds its text "
            "and its whole tree in memory";
    return false;
}

// Read in pieces, so that a file that grows while it is read costs no more
// than the limit.
bool ReadBounded(const std::string& path, std::string& bytes, std::string& error)
{
    std::error_code failure;
    const fs::file_status status = fs::status(path, failure);
    if (fs::is_directory(status))
        return error = "'" + path + "' is a folder, not a file", false;
    // A pipe or a device would be read without end.
    if (fs::exists(status) && !fs::is_regular_file(status))
        return error = "'" + path + "' is not a plain file", false;
    const uintmax_t size = fs::file_size(path, failure);
    if (!failure && size > kMaxXMLBytes)
        return TooLarge(path, error);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return error = "'" + path + "' cannot be read: " + std::strerror(errno), false;
    std::vector<char> piece(1 << 16);
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
    {
        bytes.append(piece.data(), static_cast<size_t>(in.gcount()));
        if (bytes.size() > kMaxXMLBytes)
            return TooLarge(path, error);
    }
    if (in.bad())
        return error = "'" + path + "' cannot be read", false;
    if (bytes.empty())
        return error = "'" + path + "' is empty", false;
    return true;
}

// The line (from 1) of the byte at offset.
uint64_t LineAt(const std::string& text, size_t offset)
{
    offset = std::min(offset, text.size());
    return 1 + static_cast<uint64_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// Expansions of entities that a DOCTYPE declares are held by the reader
// (in attribute values) and by the comparison; the game expands none, so
// a file whose expansions pass this much, or its own size, is refused
// rather than read on.
const unsigned long long kMostExpandedBytes = 1 << 20;
const float kMostExpansion = 2.0f;

XML_Parser NewStrictParser()
{
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (parser)
    {
        XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, kMostExpandedBytes);
        XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, kMostExpansion);
    }
    return parser;
}

// Elements, attributes and comments, each an object the game allocates.
struct PartCount
{
    XML_Parser parser;
    uint64_t parts;
    uint64_t line; // where the count passed the limit, else 0
};

void CountPart(PartCount& count, uint64_t parts)
{
    count.parts += parts;
    if (count.parts > kMaxXMLParts && !count.line)
    {
        count.line = XML_GetCurrentLineNumber(count.parser);
        XML_StopParser(count.parser, XML_FALSE);
    }
}

void XMLCALL CountElement(void* data, const XML_Char*, const XML_Char** attributes)
{
    uint64_t parts = 1;
    while (attributes[2 * (parts - 1)])
        ++parts;
    CountPart(*static_cast<PartCount*>(data), parts);
}

void XMLCALL CountComment(void* data, const XML_Char*) { CountPart(*static_cast<PartCount*>(data), 1); }

// Strict XML 1.0, read as UTF-8 whatever the document declares: the game
// shows its bytes as UTF-8 text. Expat keeps its own stack of open
// elements, so a deep document costs memory, not the builder's stack. The
// parts are counted here, before the game's parser builds its tree.
bool CheckWellFormed(const std::string& path, const std::string& bytes, std::string& error)
{
    XML_Parser parser = NewStrictParser();
    if (!parser)
        return error = "'" + path + "' cannot be checked: no memory for the XML reader", false;
    PartCount count{parser, 0, 0};
    XML_SetUserData(parser, &count);
    XML_SetStartElementHandler(parser, CountElement);
    XML_SetCommentHandler(parser, CountComment);
    const bool parsed = XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;
    const XML_Error code = XML_GetErrorCode(parser);
    if (count.line)
        error = "'" + path + "' holds more than " + std::to_string(kMaxXMLParts) +
                " elements, attributes and comments (passed at line " + std::to_string(count.line) +
                "), the most an XML document may hold: the game holds each in memory";
    else if (code == XML_ERROR_AMPLIFICATION_LIMIT_BREACH)
        error = "'" + path + "' is read otherwise by the game: line " + std::to_string(XML_GetCurrentLineNumber(parser)) +
                ": the game does not expand an entity declared in the DOCTYPE: write its text in place";
    else if (!parsed)
    {
        const XML_Index at = XML_GetCurrentByteIndex(parser);
        const bool foreign = code == XML_ERROR_INVALID_TOKEN && at >= 0 && static_cast<size_t>(at) < bytes.size() &&
                             static_cast<unsigned char>(bytes[static_cast<size_t>(at)]) >= 0x80;
        error = "'" + path + "' is not well-formed XML: line " + std::to_string(XML_GetCurrentLineNumber(parser)) +
                ", column " + std::to_string(XML_GetCurrentColumnNumber(parser) + 1) + ": " + XML_ErrorString(code) +
                (foreign ? " (a byte that is not UTF-8: save the file as UTF-8 text)" : "");
    }
    XML_ParserFree(parser);
    return parsed && !count.line;
}

bool IsBlankByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string UTF8(uint32_t code)
{
    std::string out;
    if (code < 0x80)
        out += static_cast<char>(code);
    else if (code < 0x800)
        out += {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
    else if (code < 0x10000)
        out += {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                static_cast<char>(0x80 | (code & 0x3F))};
    else
        out += {static_cast<char>(0xF0 | (code >> 18)), static_cast<char>(0x80 | ((code >> 12) & 0x3F)),
                static_cast<char>(0x80 | ((code >> 6) & 0x3F)), static_cast<char>(0x80 | (code & 0x3F))};
    return out;
}

// The text of a well-formed document with each character reference in its
// text and attribute values written as what the engine's parser reads as
// that character: the five it decodes by name, the rest as UTF-8. Some
// stay as written, to be refused by the comparison: a backslash (the
// engine's escape), a carriage return (XML reads a literal one as a line
// feed), and in attribute values the tab and line feed (XML reads literal
// ones as spaces). In text and in comments inside the top element, line
// ends become line feeds, as XML reads them; indentation between elements
// is left as it is.
class ReferenceWriter
{
public:
    explicit ReferenceWriter(const std::string& in) : m_in(in) {}

    // False when nothing needed a rewrite.
    bool Write(std::string& out)
    {
        const size_t n = m_in.size();
        size_t i = 0;
        while (i < n)
        {
            if (m_in[i] != '<')
            {
                const size_t end = std::min(m_in.find('<', i), n);
                Values(i, end, true);
                i = end;
            }
            else if (Starts(i, "<!--"))
            {
                const size_t end = After(i + 4, "-->");
                if (m_depth > 0)
                    LineEnds(i, end);
                i = end;
            }
            else if (Starts(i, "<![CDATA["))
                i = After(i + 9, "]]>");
            else if (Starts(i, "<?"))
                i = After(i + 2, "?>");
            else if (Starts(i, "<!"))
                i = Declaration(i + 2);
            else
                i = Tag(i + 1);
        }
        if (m_copied == 0)
            return false;
        out.reserve(m_out.size() + n - m_copied);
        out = m_out;
        out.append(m_in, m_copied, std::string::npos);
        return true;
    }

private:
    bool Starts(size_t at, const char* text) const { return m_in.compare(at, std::strlen(text), text) == 0; }
    size_t After(size_t from, const char* close) const
    {
        const size_t found = m_in.find(close, from);
        return found == std::string::npos ? m_in.size() : found + std::strlen(close);
    }
    size_t SkipQuoted(size_t at) const { return std::min(m_in.find(m_in[at], at + 1), m_in.size() - 1) + 1; }

    // A DOCTYPE to its '>', past quoted literals, comments, instructions and
    // the declarations between its brackets.
    size_t Declaration(size_t i) const
    {
        int depth = 0;
        while (i < m_in.size())
        {
            const char c = m_in[i];
            if (c == '"' || c == '\'')
                i = SkipQuoted(i);
            else if (Starts(i, "<!--"))
                i = After(i + 4, "-->");
            else if (Starts(i, "<?"))
                i = After(i + 2, "?>");
            else if (c == '>' && depth == 0)
                return i + 1;
            else
            {
                depth += c == '[' ? 1 : c == ']' ? -1 : 0;
                ++i;
            }
        }
        return i;
    }

    // A start or end tag to its '>'; only attribute values hold references.
    size_t Tag(size_t i)
    {
        const bool closing = m_in[i] == '/';
        while (i < m_in.size() && m_in[i] != '>')
        {
            if (m_in[i] == '"' || m_in[i] == '\'')
            {
                const size_t end = SkipQuoted(i);
                Values(i + 1, end - 1, false);
                i = end;
            }
            else
                ++i;
        }
        if (closing)
            --m_depth;
        else if (i < m_in.size() && m_in[i - 1] != '/')
            ++m_depth;
        return i + 1;
    }

    void Replace(size_t from, size_t to, const std::string& with)
    {
        m_out.append(m_in, m_copied, from - m_copied);
        m_out += with;
        m_copied = to;
    }

    void LineEnds(size_t from, size_t to)
    {
        for (size_t i = from; i < to; ++i)
        {
            if (m_in[i] == '\r')
                Replace(i, i + 1 < to && m_in[i + 1] == '\n' ? i + 2 : i + 1, "\n");
        }
    }

    void Values(size_t from, size_t to, bool text)
    {
        if (text && std::all_of(m_in.begin() + static_cast<std::ptrdiff_t>(from),
                                m_in.begin() + static_cast<std::ptrdiff_t>(to), IsBlankByte))
            return;
        for (size_t i = from; i < to; ++i)
        {
            if (m_in[i] == '\r' && text)
                Replace(i, i + 1 < to && m_in[i + 1] == '\n' ? i + 2 : i + 1, "\n");
            else if (m_in[i] == '&' && i + 2 < to && m_in[i + 1] == '#')
            {
                size_t end = i;
                uint32_t code = 0;
                if (Reference(i + 2, to, end, code))
                {
                    const std::string with = AsEngineReads(code, text);
                    if (!with.empty())
                        Replace(i, end, with);
                }
            }
        }
    }

    // "&#" at from - 2: the decimal or hexadecimal number up to its ';'.
    bool Reference(size_t from, size_t to, size_t& end, uint32_t& code) const
    {
        const bool hex = m_in[from] == 'x';
        size_t i = hex ? from + 1 : from;
        const size_t digits = i;
        for (; i < to && m_in[i] != ';'; ++i)
        {
            const char c = m_in[i];
            const int digit = c >= '0' && c <= '9'            ? c - '0'
                              : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                            : -1;
            if (digit < 0 || code > 0x10FFFF)
                return false;
            code = code * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
        }
        end = i + 1;
        return i < to && i > digits && code <= 0x10FFFF;
    }

    static std::string AsEngineReads(uint32_t code, bool text)
    {
        switch (code)
        {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        case '\'': return "&apos;";
        case '\\': return "";
        case '\t':
        case '\n': return text ? UTF8(code) : "";
        default: return code < 0x20 ? "" : UTF8(code);
        }
    }

    const std::string& m_in;
    std::string m_out;
    size_t m_copied = 0;
    // Open elements: comments outside the top element are left alone.
    int64_t m_depth = 0;
};

// The engine's parser drops tabs and line breaks at both ends of a value,
// and reads a value of spaces only as empty.
std::string AsEngineKeeps(const std::string& value)
{
    const size_t first = value.find_first_not_of("\t\r\n");
    if (first == std::string::npos)
        return "";
    const size_t last = value.find_last_not_of("\t\r\n");
    std::string kept = value.substr(first, last - first + 1);
    return kept.find_first_not_of(' ') == std::string::npos ? "" : kept;
}

// A value of the file or the game, quoted for a message from the byte at
// from on: control bytes escaped, cut (never inside a UTF-8 sequence) when
// long.
std::string Quoted(const std::string& value, size_t from = 0)
{
    const size_t kMost = 48;
    while (from > 0 && from < value.size() && (static_cast<unsigned char>(value[from]) & 0xC0) == 0x80)
        --from;
    from = std::min(from, value.size());
    std::string shown = from > 0 ? "'..." : "'";
    size_t i = from;
    for (; i < value.size() && i < from + kMost; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else if (c == '\t')
            shown += "\\t";
        else if (c < 0x20 || c == 0x7F)
        {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02X", c);
            shown += hex;
        }
        else
            shown += static_cast<char>(c);
    }
    if (i < value.size())
    {
        while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80)
            shown.pop_back();
        if (!shown.empty() && static_cast<unsigned char>(shown.back()) >= 0xC0)
            shown.pop_back();
        shown += "...";
    }
    return shown + "'";
}

std::string Described(const XMLNode* node)
{
    if (!node)
        return "nothing";
    switch (node->GetType())
    {
    case Orrery::EngineCore::kXMLNodeElement: return "element '" + std::string(node->GetName().GetBuffer()) + "'";
    case Orrery::EngineCore::kXMLNodeComment: return "a comment";
    case Orrery::EngineCore::kXMLNodeCDATA: return "a CDATA section";
    default: return "a declaration";
    }
}

// Walks the file's reading (expat's events, in order) against the tree the
// game's parser made, and stops at the first place they part. The open
// elements are a list, so depth costs memory, not stack.
class ReadingComparison
{
public:
    ReadingComparison(const std::string& path, const XMLDoc& game, XML_Parser parser)
        : m_path(path), m_game(game), m_parser(parser)
    {
    }

    bool Run(const std::string& bytes, std::string& error)
    {
        m_bytes = &bytes;
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(m_parser, OnStart, OnEnd);
        XML_SetCharacterDataHandler(m_parser, OnText);
        XML_SetCommentHandler(m_parser, OnComment);
        XML_SetProcessingInstructionHandler(m_parser, OnInstruction);
        XML_SetStartCdataSectionHandler(m_parser, OnCdata);
        XML_SetEntityDeclHandler(m_parser, OnEntityDeclared);
        XML_SetSkippedEntityHandler(m_parser, OnSkippedEntity);
        const bool parsed = XML_Parse(m_parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;
        if (!m_error.empty())
            return error = m_error, false;
        if (!parsed)
            return error = "'" + m_path + "' cannot be checked: " + XML_ErrorString(XML_GetErrorCode(m_parser)), false;
        return true;
    }

private:
    // An element of the file that the game read, and where the game's
    // reading of it stands.
    struct Open
    {
        const XMLNode* node;
        uint32_t next; // the game's next child to meet
        uint32_t textLine; // 0 while the element has no text
    };

    static ReadingComparison& Of(void* data) { return *static_cast<ReadingComparison*>(data); }
    uint32_t Line() const { return static_cast<uint32_t>(XML_GetCurrentLineNumber(m_parser)); }
    bool Busy() const { return !m_error.empty() || m_lostDepth > 0 || m_open.empty(); }
    std::string Name() const { return "element '" + std::string(m_open.back().node->GetName().GetBuffer()) + "'"; }

    void Refuse(uint64_t line, const std::string& what)
    {
        if (!m_error.empty())
            return;
        m_error = "'" + m_path + "' is read otherwise by the game: line " + std::to_string(line) + ": " + what;
        XML_StopParser(m_parser, XML_FALSE);
    }

    // Why the game reads a value otherwise, where the cause is plain.
    std::string Hint(const std::string& game, const std::string& file) const
    {
        for (const std::string& entity : m_entities)
            if (game.find("&" + entity + ";") != std::string::npos)
                return " (the game does not expand an entity declared in the DOCTYPE: write its text in place)";
        if (game.find("&#") != std::string::npos)
            return " (the game reads this character reference as written)";
        if (game.empty() && file.find_first_not_of(' ') == std::string::npos)
            return " (the game reads a value of spaces only as empty)";
        if (file.find('\\') != std::string::npos)
            return " (the game takes a backslash as an escape: the byte after it never ends a text or value)";
        return "";
    }

    void Lose(const std::string& what, uint32_t line)
    {
        if (m_lost.empty())
            m_lostLine = line;
        if (m_lost.size() < 3)
            m_lost.push_back(what + " (line " + std::to_string(line) + ")");
        ++m_lostCount;
    }

    // A text loses its tabs and line breaks at both ends; an attribute
    // value, which XML already reads without them, is compared whole.
    void Compare(const std::string& what, const std::string& game, const std::string& file, uint32_t line,
                 bool trimmed = true)
    {
        const std::string kept = trimmed ? AsEngineKeeps(file) : file;
        if (game == kept)
            return;
        // A long value is shown from a little before where the two part.
        size_t apart = 0;
        while (apart < game.size() && apart < kept.size() && game[apart] == kept[apart])
            ++apart;
        const size_t from = apart > 16 ? apart - 16 : 0;
        // kept begins in the file after the tabs and line breaks it dropped.
        const size_t fileFrom = from == 0 || !trimmed ? from : from + file.find_first_not_of("\t\r\n");
        Refuse(line, "the game reads " + what + " as " + Quoted(game, from) + " where the file says " +
                         Quoted(file, fileFrom) + Hint(game, file));
    }

    // The text since the last markup ends here.
    void EndRun()
    {
        if (!m_inRun)
            return;
        m_inRun = false;
        const size_t first = m_run.find_first_not_of(" \t\r\n");
        // A tab or line break written as a reference is the author's, not
        // indentation, but the game drops it at either end of a text.
        const size_t keptFirst = m_run.find_first_not_of("\t\r\n");
        const size_t keptLast = m_run.find_last_not_of("\t\r\n");
        if (m_runBreak != std::string::npos &&
            (first == std::string::npos || m_runBreak < keptFirst || m_runLastBreak > keptLast))
            return Refuse(m_runBreakLine, "the game drops tabs and line breaks at both ends of a text, so it would lose "
                                          "the one written as a character reference in " + Name());
        if (first == std::string::npos)
            return;
        const uint32_t line =
            m_runLine + static_cast<uint32_t>(std::count(m_run.begin(), m_run.begin() + static_cast<std::ptrdiff_t>(first), '\n'));
        Open& open = m_open.back();
        if (open.textLine)
            return Lose("the text " + Quoted(AsEngineKeeps(m_run)), line);
        open.textLine = line;
        Compare("the text of " + Name(), open.node->GetValue().GetBuffer(), m_run, line);
    }

    // The game's next child of the innermost element, when it is of type
    // (else the refusal says what it reads instead).
    const XMLNode* NextChild(uint16_t type, const char* name, const std::string& file, uint32_t line)
    {
        Open& open = m_open.back();
        const XMLNode* child = open.node->GetChildAt(open.next);
        if (!child || child->GetType() != type || (name && std::strcmp(child->GetName().GetBuffer(), name) != 0))
        {
            Refuse(line, "the game reads " + Described(child) + " in " + Name() + " where the file has " + file);
            return nullptr;
        }
        ++open.next;
        return child;
    }

    void CompareAttributes(const XMLNode& node, const XML_Char** attributes, uint32_t line)
    {
        const std::string element = "element '" + std::string(node.GetName().GetBuffer()) + "'";
        const uint32_t given = static_cast<uint32_t>(XML_GetSpecifiedAttributeCount(m_parser)) / 2;
        uint32_t count = 0;
        while (attributes[2 * count])
            ++count;
        for (uint32_t i = 0; i < std::max(count, node.GetAttributeCount()) && m_error.empty(); ++i)
        {
            const XMLAttr* game = node.GetAttributeAt(i);
            if (i >= count)
                Refuse(line, "the game reads an attribute '" + std::string(game->GetName().GetBuffer()) + "' of " +
                                 element + " that the file does not give");
            else if (!game)
                Refuse(line, "the game reads no attribute '" + std::string(attributes[2 * i]) + "' of " + element +
                                 (i >= given ? " (a default that the DOCTYPE declares)" : ""));
            else if (std::strcmp(game->GetName().GetBuffer(), attributes[2 * i]) != 0)
                Refuse(line, "the game reads an attribute '" + std::string(game->GetName().GetBuffer()) + "' of " +
                                 element + " where the file has '" + attributes[2 * i] + "'");
            else
                Compare("attribute '" + std::string(attributes[2 * i]) + "' of " + element,
                        game->GetValue().GetBuffer(), attributes[2 * i + 1], line, false);
        }
    }

    static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes)
    {
        ReadingComparison& self = Of(data);
        if (!self.m_error.empty())
            return;
        if (self.m_lostDepth > 0)
            return void(++self.m_lostDepth);
        const uint32_t line = self.Line();
        const XMLNode* node = nullptr;
        if (self.m_open.empty())
        {
            node = self.m_game.GetRootElement();
            if (!node || std::strcmp(node->GetName().GetBuffer(), name) != 0)
                return self.Refuse(line, "the game reads " + Described(node) + " as the top element where the file has "
                                         "element '" + name + "'");
        }
        else
        {
            self.EndRun();
            if (self.m_open.back().textLine)
            {
                self.Lose("element '" + std::string(name) + "'", line);
                self.m_lostDepth = 1;
                return;
            }
            node = self.NextChild(Orrery::EngineCore::kXMLNodeElement, name, "element '" + std::string(name) + "'", line);
            if (!node)
                return;
        }
        self.m_open.push_back({node, 0, 0});
        self.CompareAttributes(*node, attributes, line);
    }

    static void XMLCALL OnEnd(void* data, const XML_Char*)
    {
        ReadingComparison& self = Of(data);
        if (!self.m_error.empty())
            return;
        if (self.m_lostDepth > 0)
            return void(--self.m_lostDepth);
        self.EndRun();
        const Open& open = self.m_open.back();
        const uint32_t line = self.Line();
        if (!self.m_lost.empty())
        {
            std::string lost;
            for (size_t i = 0; i < self.m_lost.size(); ++i)
                lost += (i ? ", " : "") + self.m_lost[i];
            if (self.m_lostCount > self.m_lost.size())
                lost += " and " + std::to_string(self.m_lostCount - self.m_lost.size()) + " more";
            return self.Refuse(self.m_lostLine, self.Name() + " holds more after its text (line " +
                                                    std::to_string(open.textLine) +
                                                    "): an element with text takes no child elements and no "
                                                    "more text, so the game would lose " + lost);
        }
        if (!open.textLine && !open.node->GetValue().IsEmpty())
            return self.Refuse(line, "the game reads the text of " + self.Name() + " as " +
                                         Quoted(open.node->GetValue().GetBuffer()) + " where the file has none");
        if (open.next < open.node->GetChildCount())
            return self.Refuse(line, "the game reads " + Described(open.node->GetChildAt(open.next)) + " in " +
                                         self.Name() + " that the file does not have");
        self.m_open.pop_back();
    }

    static void XMLCALL OnText(void* data, const XML_Char* text, int length)
    {
        ReadingComparison& self = Of(data);
        if (self.Busy())
            return;
        if (!self.m_inRun)
        {
            self.m_inRun = true;
            self.m_runLine = self.Line();
            self.m_run.clear();
            self.m_runBreak = self.m_runLastBreak = std::string::npos;
        }
        if (length == 1 && (text[0] == '\t' || text[0] == '\n'))
        {
            const XML_Index at = XML_GetCurrentByteIndex(self.m_parser);
            if (at >= 0 && static_cast<size_t>(at) < self.m_bytes->size() && (*self.m_bytes)[static_cast<size_t>(at)] == '&')
            {
                if (self.m_runBreak == std::string::npos)
                {
                    self.m_runBreak = self.m_run.size();
                    self.m_runBreakLine = self.Line();
                }
                self.m_runLastBreak = self.m_run.size();
            }
        }
        self.m_run.append(text, static_cast<size_t>(length));
    }

    // Comments outside the top element are not the scripts' to read.
    static void XMLCALL OnComment(void* data, const XML_Char* text)
    {
        ReadingComparison& self = Of(data);
        if (self.Busy())
            return;
        self.EndRun();
        const uint32_t line = self.Line();
        if (self.m_open.back().textLine)
            return self.Lose("a comment", line);
        const XMLNode* comment = self.NextChild(Orrery::EngineCore::kXMLNodeComment, nullptr, "a comment", line);
        if (comment)
            self.Compare("a comment in " + self.Name(), comment->GetValue().GetBuffer(), text, line);
    }

    static void XMLCALL OnInstruction(void* data, const XML_Char* target, const XML_Char*)
    {
        ReadingComparison& self = Of(data);
        if (self.Busy())
            return;
        self.Refuse(self.Line(), "the game does not keep the processing instruction '" + std::string(target) +
                                     "' inside " + self.Name() + ": put it before the top element");
    }

    static void XMLCALL OnCdata(void* data)
    {
        ReadingComparison& self = Of(data);
        if (self.Busy())
            return;
        self.Refuse(self.Line(), self.Name() + " holds a CDATA section, which the game does not read as its text: "
                                               "write the text with &lt; and &amp; in place of the section");
    }

    static void XMLCALL OnEntityDeclared(void* data, const XML_Char* name, int parameter, const XML_Char*, int,
                                         const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
    {
        ReadingComparison& self = Of(data);
        if (!parameter && self.m_entities.size() < 64)
            self.m_entities.emplace_back(name);
    }

    static void XMLCALL OnSkippedEntity(void* data, const XML_Char* name, int parameter)
    {
        ReadingComparison& self = Of(data);
        if (!parameter && !self.Busy())
            self.Refuse(self.Line(), "the entity '&" + std::string(name) + ";' in " + self.Name() +
                                         " is declared outside this file: the game reads it as written");
    }

    const std::string& m_path;
    const XMLDoc& m_game;
    XML_Parser m_parser;
    std::string m_error;
    std::vector<Open> m_open;
    // Depth inside an element the game loses (its content is not compared).
    uint32_t m_lostDepth = 0;
    // The text since the last markup, in the innermost element.
    std::string m_run;
    uint32_t m_runLine = 0;
    bool m_inRun = false;
    // Where in the run the first and last tab or line break written as a
    // character reference stand (npos: none), and the first one's line.
    size_t m_runBreak = std::string::npos;
    size_t m_runLastBreak = std::string::npos;
    uint32_t m_runBreakLine = 0;
    const std::string* m_bytes = nullptr;
    // What the innermost element loses after its text: the first few, and
    // how many in all.
    std::vector<std::string> m_lost;
    size_t m_lostCount = 0;
    uint32_t m_lostLine = 0;
    std::vector<std::string> m_entities;
};

// What the game's run does with the text: the engine's parser must read it
// whole, or the script would get an empty document.
bool EngineReads(const std::string& path, const std::string& bytes, XMLDoc& document, std::string& error)
{
    if (document.ParseString(bytes.c_str()))
        return true;
    const auto& info = document.GetParseInfo();
    error = "'" + path + "' is XML the game cannot read: line " + std::to_string(LineAt(bytes, info.errorOffset)) +
            ": " + info.errorText.GetBuffer();
    return false;
}

bool ReadingsAgree(const std::string& path, const std::string& bytes, const XMLDoc& game, std::string& error)
{
    XML_Parser parser = NewStrictParser();
    if (!parser)
        return error = "'" + path + "' cannot be checked: no memory for the XML reader", false;
    const bool agree = ReadingComparison(path, game, parser).Run(bytes, error);
    XML_ParserFree(parser);
    return agree;
}

} // namespace

bool ReadAuthorXML(const std::string& path, AuthorFile& file, std::string& error)
{
    std::string text;
    if (!ReadBounded(path, text, error) || !CheckWellFormed(path, text, error))
        return false;
    file.extension = "xml";
    std::string rewritten;
    const bool changed = ReferenceWriter(text).Write(rewritten);
    XMLDoc game;
    if (!EngineReads(path, changed ? rewritten : text, game, error) || !ReadingsAgree(path, text, game, error))
        return false;
    file.bytes = std::move(changed ? rewritten : text);
    return true;
}

} // namespace DemoBuilder
