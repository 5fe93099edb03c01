// One XML document: a tree of XMLNode under a document node, parsed from
// text by a small forgiving parser that keeps its first error, and written
// back as text. Core library (XML model); owned by value by its users (script
// XML values, AI model files, plug-in manifests). Used on one thread at a
// time; writing uses the process-wide display options (main thread only).
#pragma once

#include "XMLNode.h"

#include "EngineCore/LowLevel/Core/ProgressData.h"

namespace Orrery {
namespace EngineCore {

class Buffer;

enum XMLParseError : uint32_t
{
    kXMLErrorNone = 0,
    kXMLErrorOutOfMemory = 1, // "not enough memory."
    kXMLErrorNotClosed = 2,   // "%s is not closed."
    kXMLErrorSyntax = 3,      // "'%c' not found.", "%s is not closed.", "%s expected."
    kXMLErrorAttribute = 4,   // "%s has an attribute without value.", "End of "%s" value not found."
};

// Parse settings, then the first error of the last parse.
struct XMLParseInfo
{
    bool trimValues = false; // also strip spaces at both ends of values
    bool decodeEntities = true;
    const XMLEntity* entities = kXMLEntities; // kXMLEntityCount entries
    char escapeCharacter = '\\';              // the byte after it never ends a value; 0: none
    bool tolerateMismatchedEndTags = false;
    bool errorOccurred = false;
    const char* errorPosition = nullptr; // into the caller's text: valid while it lives
    uint32_t errorOffset = 0;
    uint32_t errorCode = kXMLErrorNone;
    String errorText;
};

class XMLDoc : public ProgressData
{
public:
    XMLDoc();
    ~XMLDoc() override;

    // False for null or empty text, and when the parse fails: the document
    // is then empty and the error recorded. Progress counts bytes.
    bool ParseString(const char* text);
    void Clear() { m_document.RemoveAll(); }
    bool IsEmpty() const { return m_document.GetChildCount() == 0; }
    // The first element among the document node's children, or null.
    XMLNode* GetRootElement() const;
    // False, with this document emptied, when memory ran out.
    bool CopyFrom(const XMLDoc& other);

    // The document as text, without line breaks or spaces at its ends. Both
    // refuse (false, nothing written) while a parse error is recorded. Without
    // options the writer's process-wide defaults are used.
    bool ToString(String& out) const;
    bool ToBuffer(Buffer& buffer) const;
    bool ToBuffer(Buffer& buffer, XMLDisplayOptions& options) const;

    void ResetParseError();
    XMLParseInfo& GetParseInfo() { return m_parseInfo; }
    const XMLParseInfo& GetParseInfo() const { return m_parseInfo; }
    XMLNode& GetDocumentNode() { return m_document; }
    const XMLNode& GetDocumentNode() const { return m_document; }

private:
    // Null when refused; else the written text in a block of blockSize bytes,
    // of which [begin, begin + count) is kept.
    char* WriteText(XMLDisplayOptions& options, uint32_t& blockSize, uint32_t& begin, uint32_t& count) const;

    XMLNode m_document;
    const char* m_textStart = nullptr;
    XMLParseInfo m_parseInfo;
};

} // namespace EngineCore
} // namespace Orrery
