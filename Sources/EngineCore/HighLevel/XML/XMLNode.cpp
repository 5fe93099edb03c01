/*
 * Builds, edits, copies, frees and writes XML trees in which a node owns its attributes and
 * children. A child gets its parent link when it is adopted, and a node that holds a value refuses
 * children, so failed insertions leave ownership with the caller. Whole trees are copied, written
 * and freed without recursion, by work lists or by climbing parent links, so depth costs memory
 * rather than call stack. Writing runs the same walk twice, first to count bytes and then to fill
 * a block of exactly that size, so both passes must see the same tree and options.
 */
#include "XMLNode.h"

#include "XMLAttr.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/WorkStack.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

// The lengths leave out the terminating zero, as the writer copies the references by length. A
// replacement table in the display options needs kXMLEntityCount entries too, because PutEncoded
// scans that many.
const XMLEntity kXMLEntities[kXMLEntityCount] = {
    {'&', "&amp;", 5}, {'"', "&quot;", 6}, {'\'', "&apos;", 6}, {'<', "&lt;", 4}, {'>', "&gt;", 4},
};

namespace {
// An empty name matches a null or empty argument; otherwise same length and bytes.
bool SameName(const String& name, const char* other)
{
    if (!other || !*other)
        return name.IsEmpty();
    uint32_t length = static_cast<uint32_t>(std::strlen(other));
    return name.GetCharCount() == length && std::memcmp(name.GetBuffer(), other, length) == 0;
}

// CopyShallow uses this to drop values made only of spaces, tabs and line ends, which would
// otherwise stop the copy from taking children.
bool HoldsNonBlank(const String& text)
{
    const char* p = text.GetBuffer();
    for (; *p; ++p)
    {
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            return true;
    }
    return false;
}

// Measures (out null) or writes the text; one pass of each keeps the result
// in a single exact block however large the document.
struct XMLSink
{
    // Null while measuring. Otherwise it must have room for the count that a measuring pass over
    // the same tree and options gave, as no Put checks bounds.
    char* out;
    // Bytes so far, and so also the offset of the next write. 64 bits wide so that a total too
    // large for a block is still counted correctly and can be refused by WriteBlock.
    uint64_t count;

    void Put(const char* bytes, uint64_t n)
    {
        if (out && n)
            std::memcpy(out + count, bytes, n);
        count += n;
    }
    void Put(char c)
    {
        if (out)
            out[count] = c;
        ++count;
    }
    void Put(const String& text) { Put(text.GetBuffer(), text.GetCharCount()); }

    // Copies unchanged runs in one go and puts a reference in place of each listed character. For
    // a<b it puts the run "a", then "&lt;", then the run "b": 1 + 4 + 1 = 6 bytes. An ampersand
    // already in the text is encoded as well, so "&lt;" as a value comes out as "&amp;lt;".
    void PutEncoded(const String& text, const XMLDisplayOptions& options)
    {
        if (!options.encodeEntities || !options.entities)
        {
            Put(text);
            return;
        }
        const char* p = text.GetBuffer();
        const char* run = p;
        for (; *p; ++p)
        {
            const XMLEntity* entity = nullptr;
            for (uint32_t i = 0; i < kXMLEntityCount && !entity; ++i)
            {
                if (options.entities[i].character == *p)
                    entity = &options.entities[i];
            }
            if (!entity)
                continue;
            Put(run, static_cast<uint64_t>(p - run));
            Put(entity->reference, entity->length);
            run = p + 1;
        }
        // The tail after the last replaced character, or the whole text when nothing was replaced.
        Put(run, static_cast<uint64_t>(p - run));
    }

    // Counted without a loop when measuring: a deep tree's indentation
    // grows with the square of its depth.
    void PutLineStart(int level)
    {
        // At level 3 this comes to 2 + 3 = 5 bytes. A level of zero or below gives the line break
        // alone, which also keeps the cast to an unsigned size from wrapping.
        Put("\r\n", 2);
        if (level <= 0)
            return;
        if (out)
            std::memset(out + count, '\t', static_cast<size_t>(level));
        count += static_cast<uint64_t>(level);
    }
};

void WriteAttribute(const XMLAttr& attribute, const XMLDisplayOptions& options, XMLSink& sink)
{
    // An empty value is written with double quotes whatever quote the options name, and an
    // attribute with neither name nor value leaves no trace. Both branches that write end in a
    // space, which separates the attribute from the next one.
    if (attribute.GetValue().IsEmpty())
    {
        if (attribute.GetName().IsEmpty())
            return;
        sink.Put(attribute.GetName());
        sink.Put("=\"\" ", 4);
        return;
    }
    sink.Put(attribute.GetName());
    sink.Put('=');
    sink.Put(options.quote);
    sink.PutEncoded(attribute.GetValue(), options);
    sink.Put(options.quote);
    sink.Put(' ');
}

void WriteAttributes(const XMLNode& node, XMLDisplayOptions& options, XMLSink& sink)
{
    uint32_t count = node.GetAttributeCount();
    // Separates the name from the first attribute. With the space each attribute ends in, an
    // element a with x set to 1 and no content reads <a x="1" />.
    if (count)
        sink.Put(' ');
    for (uint32_t i = 0; i < count; ++i)
        WriteAttribute(*node.GetAttributeAt(i), options, sink);
}

// An element or document whose children the walk visits before its closing.
struct WriteFrame
{
    const XMLNode* node;
    // Index of the child to visit when this frame is on top again.
    uint32_t next;
    // Whether the opening raised the indent level, so that the closing lowers it exactly when it
    // was raised.
    bool indented;
};

// Writes what comes before the node's children. True when the node is open:
// its children, then WriteClosing, follow.
bool WriteOpening(const XMLNode& node, XMLDisplayOptions& options, XMLSink& sink, bool& indented)
{
    indented = false;
    // Applies to the document node as well, so with line breaks on, the text starts with one.
    if (options.newLines)
        sink.PutLineStart(options.indentLevel);
    // Dispatches on the node type.
    switch (node.GetType())
    {
    case kXMLNodeProcessingInstruction:
        sink.Put("<?", 2);
        sink.Put(node.GetName());
        WriteAttributes(node, options, sink);
        sink.Put("?>", 2);
        return false;
    case kXMLNodeComment:
        sink.Put("<!--", 4);
        sink.Put(node.GetValue());
        sink.Put("-->", 3);
        return false;
    case kXMLNodeCDATA:
        sink.Put("<![CDATA[", 9);
        sink.Put(node.GetValue());
        sink.Put("]]>", 3);
        return false;
    // No space is added after the keyword, so the value has to bring its own. Like comments and
    // CDATA, it is written without entity encoding.
    case kXMLNodeDoctype:
        sink.Put("<!DOCTYPE", 9);
        sink.Put(node.GetValue());
        sink.Put('>');
        return false;
    // Has no markup of its own and does not raise the level, so its children stand at the level
    // the document was given.
    case kXMLNodeDocument:
        return true;
    case kXMLNodeElement:
        break;
    default:
        return false;
    }
    sink.Put('<');
    sink.Put(node.GetName());
    WriteAttributes(node, options, sink);
    if (node.GetChildCount() == 0 && node.GetValue().IsEmpty())
    {
        sink.Put("/>", 2);
        return false;
    }
    sink.Put('>');
    // An element with a value but no children stays on one line, as in <a>v</a>, because a line
    // break before the end tag would become part of its text.
    indented = options.newLines && node.GetChildCount();
    if (indented)
        ++options.indentLevel;
    return true;
}

void WriteClosing(const WriteFrame& frame, XMLDisplayOptions& options, XMLSink& sink)
{
    const XMLNode& node = *frame.node;
    if (node.GetType() != kXMLNodeElement)
        return;
    // An element's value is written here, after any children and before the end tag.
    sink.PutEncoded(node.GetValue(), options);
    if (frame.indented)
    {
        // Lowered before the line start, so the end tag lines up with its start tag.
        --options.indentLevel;
        sink.PutLineStart(options.indentLevel);
    }
    sink.Put("</", 2);
    sink.Put(node.GetName());
    sink.Put('>');
}

// Depth first with a work list: a script may nest elements a million deep.
// False when the list could not grow.
bool WriteTree(const XMLNode& root, XMLDisplayOptions& options, XMLSink& sink)
{
    WorkStack<WriteFrame, kMemCategoryXML> open;
    const XMLNode* node = &root;
    for (;;)
    {
        bool indented = false;
        if (WriteOpening(*node, options, sink, indented) && !open.Push(WriteFrame{node, 0, indented}))
            return false;
        node = nullptr;
        // Climbs, closing finished nodes, until some open node has a child left. Leaving the loop
        // without one means the root itself is done.
        while (!node && !open.IsEmpty())
        {
            WriteFrame& top = open.Top();
            if (top.next < top.node->GetChildCount())
                node = top.node->GetChildAt(top.next++);
            else
                WriteClosing(open.Pop(), options, sink);
        }
        if (!node)
            return true;
    }
}
} // namespace

XMLNode::XMLNode(uint16_t type) : m_type(type) {}

XMLNode::~XMLNode() { RemoveAll(); }

// Makes an element that no tree owns yet; the caller must have it adopted or Destroy it. Copies
// pass null for both texts and take their real type and texts from CopyShallow.
XMLNode* XMLNode::Create(const char* name, const char* value)
{
    XMLNode* node = Memory::New<XMLNode>(kMemCategoryXML, kXMLNodeElement);
    if (!node)
        return nullptr;
    node->m_name = name;
    node->m_value = value;
    return node;
}

// Frees the node with all it owns, but does not take it out of a parent's list. Use RemoveChild
// for an adopted node, or the parent would free it a second time.
void XMLNode::Destroy(XMLNode* node)
{
    Memory::Delete(node);
}

// One shared object. The writer changes its indentLevel during a walk and puts it back afterwards,
// so two walks must not use it at the same time.
XMLDisplayOptions& XMLNode::GetDefaultDisplayOptions()
{
    static XMLDisplayOptions s_options;
    return s_options;
}

XMLNode* XMLNode::GetChildAt(uint32_t index) const
{
    return index < m_children.GetCount() ? m_children[index] : nullptr;
}

XMLAttr* XMLNode::GetAttributeAt(uint32_t index) const
{
    return index < m_attributes.GetCount() ? m_attributes[index] : nullptr;
}

XMLNode* XMLNode::FindChild(const char* name) const
{
    for (uint32_t i = 0; i < m_children.GetCount(); ++i)
    {
        if (SameName(m_children[i]->m_name, name))
            return m_children[i];
    }
    return nullptr;
}

// Null asks for the first child whatever its name, while an empty name finds the first child
// without one. GetNextSibling differs: there both mean any sibling.
XMLNode* XMLNode::GetFirstChild(const char* name) const
{
    if (!name)
        return GetChildAt(0);
    return FindChild(name);
}

XMLNode* XMLNode::GetNextSibling(const char* name) const
{
    if (!m_parent)
        return nullptr;
    // The position is searched anew on every call, so stepping through a long list is cheaper with
    // GetChildAt.
    int32_t index = m_parent->IndexOfChild(this);
    uint32_t start = index >= 0 ? static_cast<uint32_t>(index) + 1 : 1;
    bool any = !name || !*name;
    for (uint32_t i = start; i < m_parent->m_children.GetCount(); ++i)
    {
        XMLNode* sibling = m_parent->m_children[i];
        if (any || SameName(sibling->m_name, name))
            return sibling;
    }
    return nullptr;
}

XMLAttr* XMLNode::GetAttribute(const char* name) const
{
    for (uint32_t i = 0; i < m_attributes.GetCount(); ++i)
    {
        if (SameName(m_attributes[i]->GetName(), name))
            return m_attributes[i];
    }
    return nullptr;
}

// A null name gives the node's own value; a missing attribute gives null. The pointer leads into
// the stored string, so it must not outlive the node or attribute.
const char* XMLNode::GetAttributeValue(const char* name) const
{
    if (!name)
        return m_value.GetBuffer();
    XMLAttr* attribute = GetAttribute(name);
    return attribute ? attribute->GetValue().GetBuffer() : nullptr;
}

// Does not look for an existing attribute of that name; with duplicates, GetAttribute returns the
// first.
XMLAttr* XMLNode::AddAttribute(const char* name, const char* value)
{
    XMLAttr* attribute = XMLAttr::Create(name, value);
    if (attribute && m_attributes.Add(attribute) < 0)
    {
        XMLAttr::Destroy(attribute);
        return nullptr;
    }
    return attribute;
}

bool XMLNode::RemoveAttribute(XMLAttr* attribute)
{
    for (uint32_t i = 0; i < m_attributes.GetCount(); ++i)
    {
        // Compares addresses only, so an attribute of another node is left alone and gives false.
        if (m_attributes[i] == attribute)
            return RemoveAttributeAt(i);
    }
    return false;
}

bool XMLNode::RemoveAttributeAt(uint32_t index)
{
    if (index >= m_attributes.GetCount())
        return false;
    XMLAttr* attribute = m_attributes[index];
    m_attributes.RemoveAt(index);
    XMLAttr::Destroy(attribute);
    return true;
}

int32_t XMLNode::IndexOfChild(const XMLNode* node) const
{
    for (uint32_t i = 0; i < m_children.GetCount(); ++i)
    {
        if (m_children[i] == node)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// All insertions end here. On success this node owns the child; on null nothing was adopted and
// the caller still owns the node. The parent link is set only once the list has taken it.
XMLNode* XMLNode::InsertChildAt(uint32_t index, XMLNode* node)
{
    if (!node || !m_value.IsEmpty())
        return nullptr;
    if (!m_children.InsertAt(index, node))
        return nullptr;
    node->m_parent = this;
    return node;
}

XMLNode* XMLNode::AppendChild(XMLNode* node) { return InsertChildAt(m_children.GetCount(), node); }

XMLNode* XMLNode::AppendNewChild(const char* name, const char* value)
{
    // Checked before Create to save making a node that InsertChildAt would refuse.
    if (!m_value.IsEmpty())
        return nullptr;
    XMLNode* node = Create(name, value);
    if (node && !AppendChild(node))
    {
        Destroy(node);
        return nullptr;
    }
    return node;
}

XMLNode* XMLNode::InsertChildBefore(XMLNode* reference, XMLNode* node)
{
    int32_t index = reference ? IndexOfChild(reference) : -1;
    // A null or unknown reference means the end of the list. Among a, b, c, inserting before b
    // uses index 1 and inserting after b uses index 2.
    return InsertChildAt(index >= 0 ? static_cast<uint32_t>(index) : m_children.GetCount(), node);
}

XMLNode* XMLNode::InsertChildAfter(XMLNode* reference, XMLNode* node)
{
    int32_t index = reference ? IndexOfChild(reference) : -1;
    return InsertChildAt(index >= 0 ? static_cast<uint32_t>(index) + 1 : m_children.GetCount(), node);
}

// Copies are only made where they can be adopted, and freed when they cannot.
XMLNode* XMLNode::AppendChildCopy(const XMLNode* source)
{
    return InsertChildCopyBefore(nullptr, source);
}

XMLNode* XMLNode::InsertChildCopyBefore(XMLNode* reference, const XMLNode* source)
{
    // The copy is complete before the child list changes, so the source may itself be a child of
    // this node.
    XMLNode* copy = MakeCopy(source);
    if (copy && !InsertChildBefore(reference, copy))
    {
        Destroy(copy);
        return nullptr;
    }
    return copy;
}

XMLNode* XMLNode::InsertChildCopyAfter(XMLNode* reference, const XMLNode* source)
{
    XMLNode* copy = MakeCopy(source);
    if (copy && !InsertChildAfter(reference, copy))
    {
        Destroy(copy);
        return nullptr;
    }
    return copy;
}

bool XMLNode::RemoveChild(XMLNode* node)
{
    int32_t index = node ? IndexOfChild(node) : -1;
    return index >= 0 && RemoveChildAt(static_cast<uint32_t>(index));
}

bool XMLNode::RemoveChildAt(uint32_t index)
{
    if (index >= m_children.GetCount())
        return false;
    XMLNode* node = m_children[index];
    // Taken out of the list before it is freed, so the list never holds a dead pointer. Callers
    // must drop their own pointers to the node and its descendants.
    m_children.RemoveAt(index);
    Destroy(node);
    return true;
}

// Empties attributes and children but keeps the node's name, value and type.
void XMLNode::RemoveAll()
{
    for (uint32_t i = 0; i < m_attributes.GetCount(); ++i)
        XMLAttr::Destroy(m_attributes[i]);
    m_attributes.RemoveAll();
    for (uint32_t i = m_children.GetCount(); i > 0; --i)
        DestroyTree(m_children[i - 1]);
    m_children.RemoveAll();
}

// Down the last children to a leaf, which is freed before its parent is
// taken up again: no recursion and no work list, as a subtree of any depth
// goes through here. The parent links are set on the way down, so they are
// trusted for nothing.
void XMLNode::DestroyTree(XMLNode* node)
{
    if (!node)
        return;
    // Ends the climb at the top of this subtree, instead of going on into the parent it was
    // removed from.
    node->m_parent = nullptr;
    while (node)
    {
        const uint32_t count = node->m_children.GetCount();
        if (count)
        {
            // The child leaves the list before the descent, so on return the count shows only what
            // is left. With a holding b and c, and c holding d, the order of freeing is d, c, b,
            // a.
            XMLNode* child = node->m_children[count - 1];
            node->m_children.RemoveAt(count - 1);
            child->m_parent = node;
            node = child;
            continue;
        }
        XMLNode* parent = node->m_parent;
        // Childless now: its destructor frees only its attributes.
        Memory::Delete(node);
        node = parent;
    }
}

// Replaces everything but the children, which are dropped. On false some attributes may be
// missing, and the caller must discard or empty the node.
bool XMLNode::CopyShallow(const XMLNode& source)
{
    RemoveAll();
    m_name = source.m_name;
    m_type = source.m_type;
    if (HoldsNonBlank(source.m_value))
        m_value = source.m_value;
    else
        m_value.Empty();
    for (uint32_t i = 0; i < source.m_attributes.GetCount(); ++i)
    {
        const XMLAttr* attribute = source.m_attributes[i];
        if (!AddAttribute(attribute->GetName().GetBuffer(), attribute->GetValue().GetBuffer()))
            return false;
    }
    return true;
}

bool XMLNode::CopyFrom(const XMLNode* source)
{
    // Copying a node onto itself succeeds without touching it; going on would empty the source
    // first.
    if (!source || source == this)
        return source != nullptr;
    for (const XMLNode* up = source->m_parent; up; up = up->m_parent)
    {
        if (up != this)
            continue;
        // Emptying this node would destroy the source: copy it aside first.
        XMLNode* copy = MakeCopy(source);
        // The copy stands outside this tree, so the nested call finds no ancestor equal to this
        // node and takes the direct path.
        bool copied = copy && CopyFrom(copy);
        Destroy(copy);
        return copied;
    }
    if (!CopyShallow(*source) || !CopyChildren(*source))
    {
        // Frees the half-made children and attributes, so a failed copy leaves none of either.
        RemoveAll();
        return false;
    }
    return true;
}

// Depth first with a work list of the nodes whose children are being copied.
bool XMLNode::CopyChildren(const XMLNode& source)
{
    struct Frame
    {
        const XMLNode* source;
        XMLNode* target;
        uint32_t next;
    };
    WorkStack<Frame, kMemCategoryXML> open;
    if (!open.Push(Frame{&source, this, 0}))
        return false;
    while (!open.IsEmpty())
    {
        Frame& top = open.Top();
        // Children a node with a value cannot take are not made at all.
        if (top.next >= top.source->m_children.GetCount() || !top.target->m_value.IsEmpty())
        {
            open.Pop();
            continue;
        }
        const XMLNode* child = top.source->m_children[top.next++];
        XMLNode* copy = Create(nullptr, nullptr);
        // The new node is not adopted on any of these failures, so it is freed here. Those adopted
        // earlier belong to the target and go with CopyFrom's RemoveAll.
        if (!copy || !copy->CopyShallow(*child) || !top.target->AppendChild(copy))
        {
            Destroy(copy);
            return false;
        }
        // Childless nodes need no frame. The copy already has its owner, so a failed push has
        // nothing to free here.
        if (child->m_children.GetCount() && !open.Push(Frame{child, copy, 0}))
            return false;
    }
    return true;
}

// Returns a detached copy owned by the caller, or null for a null source or when memory runs out.
XMLNode* XMLNode::MakeCopy(const XMLNode* source) const
{
    if (!source)
        return nullptr;
    XMLNode* copy = Create(nullptr, nullptr);
    if (copy && !copy->CopyFrom(source))
    {
        Destroy(copy);
        return nullptr;
    }
    return copy;
}

// Returns the byte count, with 0 meaning that the work list could not grow. That can happen
// midway, so after a 0 the contents of out are not usable.
uint64_t XMLNode::WriteXML(XMLDisplayOptions& options, char* out) const
{
    int level = options.indentLevel;
    XMLSink sink{out, 0};
    bool written = WriteTree(*this, options, sink);
    // A walk that stops early leaves the level raised, and the options may be the shared defaults.
    options.indentLevel = level;
    return written ? sink.count : 0;
}

char* XMLNode::WriteBlock(XMLDisplayOptions& options, uint32_t& size) const
{
    // Leaves room for the block header within a 32-bit size.
    const uint64_t limit = UINT32_MAX - kMemoryBlockHeaderSize;
    XMLDisplayOptions flat = options;
    flat.newLines = false;
    XMLDisplayOptions* used = &options;
    uint64_t count = WriteXML(options, nullptr);
    if (count > kMaxIndentBytes && options.newLines)
    {
        // The indentation of a deep tree grows with the square of its depth:
        // a few thousand levels make gigabytes of tabs (a script's document
        // in a saved AI variable). When it outweighs both the budget and the
        // text itself, or passes what a block holds, the text goes without
        // it, and it reads back the same.
        const uint64_t flatCount = WriteXML(flat, nullptr);
        // What line breaks and tabs cost: 18 - 11 = 7 bytes for an element a holding an empty b.
        // Should the flat pass fail with 0, layout equals count, flat is chosen and the zero count
        // below returns null.
        const uint64_t layout = count - flatCount;
        if (count >= limit || (layout > kMaxIndentBytes && layout > flatCount))
        {
            used = &flat;
            count = flatCount;
        }
    }
    if (count == 0 || count >= limit)
        return nullptr;
    size = static_cast<uint32_t>(count);
    // Holds the text alone, without a terminating zero, so the size has to travel with the block
    // and is needed again to free it.
    char* block = static_cast<char*>(LUMO_ALLOC(size, kMemCategoryXML));
    // The second pass needs its work list again and may find no memory for it.
    if (block && WriteXML(*used, block) != count)
    {
        Memory::Free(block, size);
        block = nullptr;
    }
    return block;
}

String XMLNode::GetXML(XMLDisplayOptions& options) const
{
    String text;
    uint32_t size = 0;
    // An empty string stands for both an empty result and a failed write.
    if (char* bytes = WriteBlock(options, size))
    {
        text.AppendBuffer(size, bytes);
        Memory::Free(bytes, size);
    }
    return text;
}

} // namespace EngineCore
} // namespace Orrery
