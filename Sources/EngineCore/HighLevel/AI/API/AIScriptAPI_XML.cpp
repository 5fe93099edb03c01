#include "AIScriptAPI_XML.h"

#include "AIScriptAPIBinding.h"
#include "AIScriptAPIElements.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/HighLevel/XML/XMLAttr.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <lua.h>

#include <cinttypes>
#include <cstdio>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

// Named, not anonymous: unity builds put packages into one file.
namespace XMLPackage {

// The transfers' log category, named by the client layer.
const int kLogCategoryTransfers = 102;
const char* const kDefaultRootName = "xml";

Kernel& TheKernel() { return *Kernel::GetInstance(); }

XMLObject* ResolveDocument(lua_State* state, int slot)
{
    return static_cast<XMLObject*>(ResolveHandle(state, slot, AIScriptHost::kHandleXML));
}
XMLNode* ResolveElement(lua_State* state, int slot)
{
    return static_cast<XMLNode*>(ResolveHandle(state, slot, AIScriptHost::kHandleXMLElement));
}
XMLAttr* ResolveAttribute(lua_State* state, int slot)
{
    return static_cast<XMLAttr*>(ResolveHandle(state, slot, AIScriptHost::kHandleXMLAttribute));
}

AIScriptHost* CurrentHost()
{
    Game* game = TheKernel().GetCurrentGame();
    return game ? game->GetScriptHost() : nullptr;
}

// Handles to a node, its attributes and its subtree stop resolving before
// they are freed: a script may still hold them.
void ForgetSubtree(AIScriptHost& host, const XMLNode& node)
{
    host.ClearHandlesTo(&node);
    for (uint32_t i = 0; i < node.GetAttributeCount(); ++i)
        host.ClearHandlesTo(node.GetAttributeAt(i));
    for (uint32_t i = 0; i < node.GetChildCount(); ++i)
        ForgetSubtree(host, *node.GetChildAt(i));
}
void ForgetNode(const XMLNode& node)
{
    if (AIScriptHost* host = CurrentHost())
        ForgetSubtree(*host, node);
}
void ForgetDocumentTree(const XMLObject& document) { ForgetNode(document.GetDocumentNode()); }

// A document is never left without an element.
void EnsureRoot(XMLObject& document)
{
    if (document.IsEmpty())
        document.GetDocumentNode().AppendNewChild(kDefaultRootName, nullptr);
}

// Scripts get text as stored: no line breaks, no indentation, no entity
// escaping. A fresh record each time, since writing moves its indent level.
XMLDisplayOptions PlainWriteOptions()
{
    XMLDisplayOptions options;
    options.newLines = false;
    options.encodeEntities = false;
    return options;
}

// "%s/%p.xml" with the address as 16 hex digits: one file per document.
String TransferFileName(const XMLObject& document)
{
    char name[64];
    std::snprintf(name, sizeof(name), "%s/%016" PRIxPTR ".xml", Kernel::kTemporaryCacheName,
                  reinterpret_cast<uintptr_t>(&document));
    return String(name);
}

int ReturnElement(lua_State* state, LuaStackCheck& check, XMLNode* node)
{
    if (node)
        PushHandle(state, AIScriptHost::kHandleXMLElement, node);
    else
        lua_pushnil(state);
    return check.Return(1);
}
int ReturnAttribute(lua_State* state, LuaStackCheck& check, XMLAttr* attribute)
{
    if (attribute)
        PushHandle(state, AIScriptHost::kHandleXMLAttribute, attribute);
    else
        lua_pushnil(state);
    return check.Return(1);
}

// xml.getRootElement ( hXML )
int GetRootElement(lua_State* state)
{
    LuaStackCheck check(state);
    XMLObject* document = ResolveDocument(state, 1);
    return ReturnElement(state, check, document ? document->GetRootElement() : nullptr);
}

// xml.getElementName ( hXMLElement )
int GetElementName(lua_State* state)
{
    LuaStackCheck check(state);
    XMLNode* element = ResolveElement(state, 1);
    PushText(state, element ? element->GetName() : String());
    return check.Return(1);
}

// xml.setElementName ( hXMLElement, sName )
int SetElementName(lua_State* state)
{
    LuaStackCheck check(state);
    if (XMLNode* element = ResolveElement(state, 1))
        element->SetName(ReadText(state, 2));
    return check.Return(0);
}

// xml.getElementValue ( hXMLElement )
int GetElementValue(lua_State* state)
{
    LuaStackCheck check(state);
    XMLNode* element = ResolveElement(state, 1);
    PushText(state, element ? element->GetValue() : String());
    return check.Return(1);
}

// xml.setElementValue ( hXMLElement, sValue )
int SetElementValue(lua_State* state)
{
    LuaStackCheck check(state);
    if (XMLNode* element = ResolveElement(state, 1))
        element->SetValue(ReadText(state, 2));
    return check.Return(0);
}

// xml.getElementChildCount ( hXMLElement )
int GetElementChildCount(lua_State* state)
{
    LuaStackCheck check(state);
    XMLNode* element = ResolveElement(state, 1);
    PushUnsigned(state, element ? element->GetChildCount() : 0);
    return check.Return(1);
}

// xml.getElementChildAt ( hXMLElement, nChild )
int GetElementChildAt(lua_State* state)
{
    LuaStackCheck check(state);
    XMLNode* element = ResolveElement(state, 1);
    return ReturnElement(state, check, element ? element->GetChildAt(ReadIndex(state, 2)) : nullptr);
}

// xml.getElementAttributeCount ( hXMLElement )
int GetElementAttributeCount(lua_State* state)
{
    LuaStackCheck check(state);
    XMLNode* element = ResolveElement(state, 1);
    PushUnsigned(state, element ? element->GetAttributeCount() : 0);
    return check.Return(1);
}

// xml.getElementAttributeAt ( hXMLElement, nAttribute )
int GetElementAttributeAt(lua_State* state)
{
    LuaStackCheck check(state);
    XMLNode* element = ResolveElement(state, 1);
    return ReturnAttribute(state, check, element ? element->GetAttributeAt(ReadIndex(state, 2)) : nullptr);
}

// xml.getElementAttributeWithName ( hXMLElement, sName )
int GetElementAttributeWithName(lua_State* state)
{
    LuaStackCheck check(state);
    XMLNode* element = ResolveElement(state, 1);
    return ReturnAttribute(state, check, element ? element->GetAttribute(ReadText(state, 2)) : nullptr);
}

// xml.getElementParent ( hXMLElement ): nil above the root element
int GetElementParent(lua_State* state)
{
    LuaStackCheck check(state);
    XMLNode* element = ResolveElement(state, 1);
    XMLNode* parent = element ? element->GetParent() : nullptr;
    return ReturnElement(state, check, parent && parent->GetType() == kXMLNodeElement ? parent : nullptr);
}

// xml.getElementFirstChild ( hXMLElement )
int GetElementFirstChild(lua_State* state)
{
    LuaStackCheck check(state);
    XMLNode* element = ResolveElement(state, 1);
    return ReturnElement(state, check, element ? element->GetChildAt(0) : nullptr);
}

// xml.getElementNextSibling ( hXMLElement )
int GetElementNextSibling(lua_State* state)
{
    LuaStackCheck check(state);
    XMLNode* element = ResolveElement(state, 1);
    return ReturnElement(state, check, element ? element->GetNextSibling(nullptr) : nullptr);
}

// A missing name means any.
const char* ReadOptionalName(lua_State* state, int slot)
{
    return HasArgument(state, slot) && !lua_isnil(state, slot) ? ReadText(state, slot) : nullptr;
}

// xml.getElementFirstChildWithName ( hXMLElement, sName )
int GetElementFirstChildWithName(lua_State* state)
{
    LuaStackCheck check(state);
    XMLNode* element = ResolveElement(state, 1);
    return ReturnElement(state, check, element ? element->GetFirstChild(ReadOptionalName(state, 2)) : nullptr);
}

// xml.getElementNextSiblingWithName ( hXMLElement, sName ): an empty name means any
int GetElementNextSiblingWithName(lua_State* state)
{
    LuaStackCheck check(state);
    XMLNode* element = ResolveElement(state, 1);
    const char* name = ReadOptionalName(state, 2);
    return ReturnElement(state, check,
                         element ? element->GetNextSibling(name && name[0] ? name : nullptr) : nullptr);
}

// xml.appendElementChild ( hXMLElement, sName, sValue ): nil when the element holds a value
int AppendElementChild(lua_State* state)
{
    LuaStackCheck check(state);
    XMLNode* element = ResolveElement(state, 1);
    return ReturnElement(state, check,
                         element ? element->AppendNewChild(ReadText(state, 2), ReadText(state, 3)) : nullptr);
}

// Index 0 goes before child 0, any other index after child n (so at n + 1);
// past the children, at the end (a null reference appends). The members
// place the node itself or a copy of it.
template <typename Node>
XMLNode* InsertAt(XMLNode& element, uint32_t index, Node node, XMLNode* (XMLNode::*before)(XMLNode*, Node),
                  XMLNode* (XMLNode::*after)(XMLNode*, Node))
{
    XMLNode* at = element.GetChildAt(index);
    return at && index != 0 ? (element.*after)(at, node) : (element.*before)(at, node);
}

// xml.insertElementChildAt ( hXMLElement, nIndex, sName, sValue )
int InsertElementChildAt(lua_State* state)
{
    LuaStackCheck check(state);
    XMLNode* element = ResolveElement(state, 1);
    if (!element || !element->GetValue().IsEmpty())
        return ReturnElement(state, check, nullptr);
    XMLNode* node = XMLNode::Create(ReadText(state, 3), ReadText(state, 4));
    if (node && !InsertAt(*element, ReadIndex(state, 2), node, &XMLNode::InsertChildBefore, &XMLNode::InsertChildAfter))
    {
        XMLNode::Destroy(node);
        node = nullptr;
    }
    return ReturnElement(state, check, node);
}

// xml.appendElementChildElement ( hXMLElement, hChild ): a deep copy of hChild
int AppendElementChildElement(lua_State* state)
{
    LuaStackCheck check(state);
    XMLNode* element = ResolveElement(state, 1);
    XMLNode* child = ResolveElement(state, 2);
    return ReturnElement(state, check, element && child ? element->AppendChildCopy(child) : nullptr);
}

// xml.insertElementChildElementAt ( hXMLElement, nIndex, hChild )
int InsertElementChildElementAt(lua_State* state)
{
    LuaStackCheck check(state);
    XMLNode* element = ResolveElement(state, 1);
    XMLNode* child = ResolveElement(state, 3);
    if (!element || !child || !element->GetValue().IsEmpty())
        return ReturnElement(state, check, nullptr);
    const XMLNode* source = child;
    return ReturnElement(state, check,
                         InsertAt(*element, ReadIndex(state, 2), source, &XMLNode::InsertChildCopyBefore,
                                  &XMLNode::InsertChildCopyAfter));
}

// xml.removeElementChildAt ( hXMLElement, nIndex )
int RemoveElementChildAt(lua_State* state)
{
    LuaStackCheck check(state);
    XMLNode* element = ResolveElement(state, 1);
    XMLNode* child = element ? element->GetChildAt(ReadIndex(state, 2)) : nullptr;
    if (child)
    {
        ForgetNode(*child);
        element->RemoveChild(child);
    }
    return check.Return(0);
}

// xml.removeElementChild ( hXMLElement, hChild )
int RemoveElementChild(lua_State* state)
{
    LuaStackCheck check(state);
    XMLNode* element = ResolveElement(state, 1);
    XMLNode* child = ResolveElement(state, 2);
    if (element && child && child->GetParent() == element)
    {
        ForgetNode(*child);
        element->RemoveChild(child);
    }
    return check.Return(0);
}

// xml.appendElementAttribute ( hXMLElement, sName, sValue ): a name already there is added again
int AppendElementAttribute(lua_State* state)
{
    LuaStackCheck check(state);
    XMLNode* element = ResolveElement(state, 1);
    return ReturnAttribute(state, check,
                           element ? element->AddAttribute(ReadText(state, 2), ReadText(state, 3)) : nullptr);
}

void RemoveAttribute(XMLNode& element, XMLAttr* attribute)
{
    if (AIScriptHost* host = CurrentHost())
        host->ClearHandlesTo(attribute);
    element.RemoveAttribute(attribute);
}

// xml.removeElementAttributeAt ( hXMLElement, nIndex )
int RemoveElementAttributeAt(lua_State* state)
{
    LuaStackCheck check(state);
    XMLNode* element = ResolveElement(state, 1);
    XMLAttr* attribute = element ? element->GetAttributeAt(ReadIndex(state, 2)) : nullptr;
    if (attribute)
        RemoveAttribute(*element, attribute);
    return check.Return(0);
}

// xml.removeElementAttribute ( hXMLElement, hAttribute ): only one of the element's own
int RemoveElementAttribute(lua_State* state)
{
    LuaStackCheck check(state);
    XMLNode* element = ResolveElement(state, 1);
    XMLAttr* attribute = ResolveAttribute(state, 2);
    if (!element || !attribute)
        return check.Return(0);
    for (uint32_t i = 0; i < element->GetAttributeCount(); ++i)
    {
        if (element->GetAttributeAt(i) == attribute)
        {
            RemoveAttribute(*element, attribute);
            break;
        }
    }
    return check.Return(0);
}

// xml.getAttributeName ( hXMLAttribute )
int GetAttributeName(lua_State* state)
{
    LuaStackCheck check(state);
    XMLAttr* attribute = ResolveAttribute(state, 1);
    PushText(state, attribute ? attribute->GetName() : String());
    return check.Return(1);
}

// xml.setAttributeName ( hXMLAttribute, sName )
int SetAttributeName(lua_State* state)
{
    LuaStackCheck check(state);
    if (XMLAttr* attribute = ResolveAttribute(state, 1))
        attribute->SetName(ReadText(state, 2));
    return check.Return(0);
}

// xml.getAttributeValue ( hXMLAttribute )
int GetAttributeValue(lua_State* state)
{
    LuaStackCheck check(state);
    XMLAttr* attribute = ResolveAttribute(state, 1);
    PushText(state, attribute ? attribute->GetValue() : String());
    return check.Return(1);
}

// xml.setAttributeValue ( hXMLAttribute, sValue )
int SetAttributeValue(lua_State* state)
{
    LuaStackCheck check(state);
    if (XMLAttr* attribute = ResolveAttribute(state, 1))
        attribute->SetValue(ReadText(state, 2));
    return check.Return(0);
}

// xml.empty ( hXML )
int Empty(lua_State* state)
{
    LuaStackCheck check(state);
    if (XMLObject* document = ResolveDocument(state, 1))
    {
        ForgetDocumentTree(*document);
        document->Clear();
        EnsureRoot(*document);
    }
    return check.Return(0);
}

// xml.toString ( hXMLElement ): the subtree as plain text, without line
// breaks or spaces at its ends.
int ToString(lua_State* state)
{
    LuaStackCheck check(state);
    XMLNode* element = ResolveElement(state, 1);
    String text;
    if (element)
    {
        XMLDisplayOptions options = PlainWriteOptions();
        text = element->GetXML(options);
        text.TrimLeft("\r\n ");
        text.TrimRight("\r\n ");
    }
    PushText(state, text);
    return check.Return(1);
}

// xml.createFromString ( hXML, sValue ): an empty text changes nothing
int CreateFromString(lua_State* state)
{
    LuaStackCheck check(state);
    XMLObject* document = ResolveDocument(state, 1);
    const char* text = ReadText(state, 2);
    bool parsed = false;
    if (document && text[0])
    {
        ForgetDocumentTree(*document);
        parsed = document->ParseString(text);
        EnsureRoot(*document);
    }
    PushBoolean(state, parsed);
    return check.Return(1);
}

// xml.createFromResource ( hXML, sName )
int CreateFromResource(lua_State* state)
{
    LuaStackCheck check(state);
    XMLObject* document = ResolveDocument(state, 1);
    if (!document)
    {
        PushBoolean(state, false);
        return check.Return(1);
    }
    bool loaded = false;
    if (Resource* resource = GetNamedResource(state, 2, kResourceTypeXMLTemplate))
    {
        ForgetDocumentTree(*document);
        loaded = document->LoadFromTemplate(resource);
        resource->Release();
    }
    EnsureRoot(*document);
    PushBoolean(state, loaded);
    return check.Return(1);
}

// xml.send ( hXML, sURI ): nothing is sent for a document whose last parse
// failed, since it cannot be written.
int Send(lua_State* state)
{
    LuaStackCheck check(state);
    XMLObject* document = ResolveDocument(state, 1);
    bool sent = false;
    Buffer buffer;
    XMLDisplayOptions options = PlainWriteOptions();
    if (document && document->ToBuffer(buffer, options))
    {
        const String name = TransferFileName(*document);
        sent = TheKernel().CacheWriteFile(name, buffer) && TheKernel().CacheSendFile(name, ReadString(state, 2));
    }
    PushBoolean(state, sent);
    return check.Return(1);
}

// xml.receive ( hXML, sURI, sOptionalHeader )
int Receive(lua_State* state)
{
    LuaStackCheck check(state);
    XMLObject* document = ResolveDocument(state, 1);
    if (!document)
    {
        PushBoolean(state, false);
        return check.Return(1);
    }
    const String name = TransferFileName(*document);
    TheKernel().CacheRemoveFile(name);
    document->SetReceiveStatus(0);
    if (!TheKernel().CacheWriteFile(name, Buffer()))
    {
        PushBoolean(state, false);
        return check.Return(1);
    }
    TheKernel().CacheAddFile(name, ReadString(state, 2), HasArgument(state, 3) ? ReadString(state, 3) : String(),
                             false);
    PushBoolean(state, true);
    return check.Return(1);
}

// xml.getSendStatus ( hXML ): -1 without a cache
int GetSendStatus(lua_State* state)
{
    LuaStackCheck check(state);
    XMLObject* document = ResolveDocument(state, 1);
    PushNumber(state, document ? TheKernel().CacheGetFileSendStatus(TransferFileName(*document)) : -1.0f);
    return check.Return(1);
}

// Parses the completed transfer file into the document: 1, or -3 after a
// warning. The file goes either way.
int32_t ParseReceived(XMLObject& document, const String& name)
{
    ForgetDocumentTree(document);
    document.ResetParseError();
    int32_t status = 1;
    if (!document.LoadFromFile(name.GetBuffer()))
    {
        const XMLParseInfo& info = document.GetParseInfo();
        if (info.errorOccurred)
            Log::WarningF(kLogCategoryTransfers, "Parse XML failed : %s", info.errorText.GetBuffer());
        else
            Log::Warning(kLogCategoryTransfers, "Parse XML failed : unknown error");
        status = -3;
    }
    EnsureRoot(document);
    TheKernel().CacheRemoveFile(name);
    return status;
}

// xml.getReceiveStatus ( hXML ): 0 .. 1 while loading, 1 received, -3 not
// parsed, -1 without a cache
int GetReceiveStatus(lua_State* state)
{
    LuaStackCheck check(state);
    XMLObject* document = ResolveDocument(state, 1);
    float status = -1.0f;
    if (document && document->GetReceiveStatus() != 0)
        status = static_cast<float>(document->GetReceiveStatus());
    else if (document)
    {
        const String name = TransferFileName(*document);
        status = TheKernel().CacheGetFileStatus(name);
        if (status == 1.0f)
        {
            document->SetReceiveStatus(ParseReceived(*document, name));
            status = static_cast<float>(document->GetReceiveStatus());
        }
    }
    PushNumber(state, status);
    return check.Return(1);
}

// xml.newInstance ( ): freed when the outermost script call returns
int NewInstance(lua_State* state)
{
    LuaStackCheck check(state);
    XMLObject* document = Memory::New<XMLObject>(kMemCategoryAI);
    if (document)
        EnsureRoot(*document);
    const int32_t handle = document ? PushHandle(state, AIScriptHost::kHandleXML, document, true) : 0;
    if (handle <= 0)
    {
        // Not handed out: the document is still ours.
        Memory::Delete(document);
        if (handle < 0)
            lua_pop(state, 1);
        if (handle != 0 || !document)
            lua_pushnil(state);
    }
    return check.Return(1);
}

// xml.copy ( hXML, hXMLToCopy )
int Copy(lua_State* state)
{
    LuaStackCheck check(state);
    XMLObject* document = ResolveDocument(state, 1);
    XMLObject* source = ResolveDocument(state, 2);
    if (document && source && document != source)
    {
        ForgetDocumentTree(*document);
        document->CopyFrom(*source);
    }
    return check.Return(0);
}

} // namespace XMLPackage

#include "Generated/AIScriptAPI_XMLTable.inc"

} // namespace EngineCore
} // namespace Orrery
