// One node of an XML tree: an element, processing instruction, comment, CDATA
// section, DOCTYPE declaration or the document itself, with its attributes,
// children and text value. Core library (XML model). A node owns its
// attributes and children; nodes other than a document's own are made with
// Create and freed with Destroy (or by removing them from their parent).
// The writer's display options and the entity table live here too.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Orrery {
namespace EngineCore {

class XMLAttr;

enum XMLNodeType : uint16_t
{
    kXMLNodeElement = 1,
    kXMLNodeProcessingInstruction = 2,
    kXMLNodeComment = 3,
    kXMLNodeCDATA = 4,
    kXMLNodeDoctype = 5,
    kXMLNodeDocument = 6,
};

// One predefined entity: its character and its reference text ("&amp;").
struct XMLEntity
{
    char character;
    const char* reference;
    uint32_t length;
};

enum : uint32_t { kXMLEntityCount = 5 };
// "&", double quote, "'", "<", ">", in that order.
extern const XMLEntity kXMLEntities[kXMLEntityCount];

// How the writer lays text out. entities points at kXMLEntityCount entries.
struct XMLDisplayOptions
{
    bool newLines = true;
    bool encodeEntities = true;
    char quote = '"';
    const XMLEntity* entities = kXMLEntities;
    int indentLevel = 0; // changed while writing, restored after
};

class XMLNode
{
public:
    explicit XMLNode(uint16_t type = kXMLNodeElement);
    ~XMLNode();
    XMLNode(const XMLNode&) = delete;
    XMLNode& operator=(const XMLNode&) = delete;

    // A new element in the XML category; null when memory is exhausted.
    static XMLNode* Create(const char* name, const char* value);
    // Destroys a node made by Create and its subtree. It must be detached.
    static void Destroy(XMLNode* node);

    // The writer's process-wide options (main thread only).
    static XMLDisplayOptions& GetDefaultDisplayOptions();

    const String& GetName() const { return m_name; }
    const String& GetValue() const { return m_value; }
    String& GetName() { return m_name; }
    String& GetValue() { return m_value; }
    void SetName(const char* name) { m_name = name; }
    void SetValue(const char* value) { m_value = value; }
    uint16_t GetType() const { return m_type; }
    void SetType(uint16_t type) { m_type = type; }
    XMLNode* GetParent() const { return m_parent; }
    // Only sets the link; the parent's children are not touched.
    void SetParent(XMLNode* parent) { m_parent = parent; }

    uint32_t GetChildCount() const { return m_children.GetCount(); }
    XMLNode* GetChildAt(uint32_t index) const;
    uint32_t GetAttributeCount() const { return m_attributes.GetCount(); }
    XMLAttr* GetAttributeAt(uint32_t index) const;

    // Names compare exactly; an empty name matches a null or empty argument.
    XMLNode* FindChild(const char* name) const;
    // FindChild, or the first child when name is null.
    XMLNode* GetFirstChild(const char* name) const;
    // The next sibling with that name (any when null or empty); null at the
    // end or without a parent.
    XMLNode* GetNextSibling(const char* name) const;

    XMLAttr* GetAttribute(const char* name) const;
    // The attribute's value ("" when empty), null when absent; a null name
    // gives the node's own value.
    const char* GetAttributeValue(const char* name) const;
    // Appended without a check for a duplicate name; null when out of memory.
    XMLAttr* AddAttribute(const char* name, const char* value);
    bool RemoveAttribute(XMLAttr* attribute);
    bool RemoveAttributeAt(uint32_t index);

    // These return null, leaving the tree alone, when this node holds a value:
    // such a node takes no further children. The node is adopted (its parent
    // becomes this node); a null or absent reference child appends.
    XMLNode* AppendChild(XMLNode* node);
    XMLNode* AppendNewChild(const char* name, const char* value);
    XMLNode* AppendChildCopy(const XMLNode* source);
    XMLNode* InsertChildBefore(XMLNode* reference, XMLNode* node);
    XMLNode* InsertChildAfter(XMLNode* reference, XMLNode* node);
    XMLNode* InsertChildCopyBefore(XMLNode* reference, const XMLNode* source);
    XMLNode* InsertChildCopyAfter(XMLNode* reference, const XMLNode* source);

    // Remove and destroy; false when absent or out of range.
    bool RemoveChild(XMLNode* node);
    bool RemoveChildAt(uint32_t index);
    // Destroys all attributes, then all children.
    void RemoveAll();

    // Becomes a deep copy of source; this node keeps its own parent. A copied
    // node whose value is not only white space takes no copied children.
    // False, with this node emptied, when memory ran out.
    bool CopyFrom(const XMLNode* source);

    String GetXML(XMLDisplayOptions& options) const;
    // The text of GetXML without a terminator: written to out when out is not
    // null, and its byte count returned either way; 0 when memory ran out.
    uint64_t WriteXML(XMLDisplayOptions& options, char* out) const;
    // The text in a block of size bytes (LUMO_ALLOC, XML category) that the
    // caller frees; null when empty, out of memory or 4 GB or more. A text
    // that passes that size only by its line breaks, or whose line breaks
    // and indentation pass both kMaxIndentBytes and the rest of the text,
    // is written without them.
    char* WriteBlock(XMLDisplayOptions& options, uint32_t& size) const;
    enum : uint32_t { kMaxIndentBytes = 16u << 20 };

private:
    int32_t IndexOfChild(const XMLNode* node) const;
    XMLNode* InsertChildAt(uint32_t index, XMLNode* node);
    // Copies name, type, value and attributes; the children are left to the caller.
    bool CopyShallow(const XMLNode& source);
    bool CopyChildren(const XMLNode& source);
    // Frees a detached node and its subtree without recursion.
    static void DestroyTree(XMLNode* node);
    XMLNode* MakeCopy(const XMLNode* source) const;

    String m_name;
    uint16_t m_type;
    XMLNode* m_parent = nullptr;
    Array<XMLAttr*, kMemCategoryXML> m_attributes;
    Array<XMLNode*, kMemCategoryXML> m_children;
    String m_value;
};

} // namespace EngineCore
} // namespace Orrery
