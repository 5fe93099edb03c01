/*
 * Lets Lua scripts read, edit, parse, write, send and receive XML documents that the engine holds.
 * Bindings in XMLPackage resolve handles from the Lua stack, then either call the node or
 * attribute directly or go through XMLAPI, which does the work that needs several steps in order.
 * Both sides depend on the script host's handle table: before XMLAPI removes or replaces nodes, it
 * clears the handles that lead to them. A receive takes at least two calls: Receive requests the
 * file, and the GetReceiveStatus call that finds it complete parses it into the document, so
 * scripts have to poll.
 */
#include "AIScriptAPI_XML.h"

#include "AIScriptAPIBinding.h"
#include "AIScriptAPIElements.h"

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

#include <cstdio>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

namespace XMLAPI {

namespace {

// The transfers' log category, named by the client layer.
const int kLogCategoryTransfers = 102;
// Name of the element that EnsureRoot puts into an empty document.
const char* const kDefaultRootName = "xml";

Kernel& TheKernel() { return *Kernel::GetInstance(); }

// Handles to a node, its attributes and its subtree stop resolving before
// they are freed: a script may still hold them.
void ForgetNode(const XMLNode& node)
{
    // With no current host the clearing is skipped, and the caller still goes on to free the node.
    if (AIScriptHost* host = AIScriptHost::GetCurrent())
        host->ClearHandlesInto(node);
}
void ForgetDocumentTree(const XMLObject& document) { ForgetNode(document.GetDocumentNode()); }

// A document is never left without an element.
void EnsureRoot(XMLObject& document)
{
    // Callers run this after a step that can leave the document empty, such as a clear or a failed
    // parse. A document that still has content is left as it is.
    if (document.IsEmpty())
        document.GetDocumentNode().AppendNewChild(kDefaultRootName, nullptr);
}

// One file per value for both directions, named by the value's serial: a
// freed value's pending receive must not land in a later value.
String TransferFileName(const XMLObject& document)
{
    // A document with serial 7 gets the temporary cache's name followed by "/7.xml". A longer name
    // would be cut at 63 characters, which leaves room for the terminator.
    char name[64];
    std::snprintf(name, sizeof(name), "%s/%u.xml", Kernel::kTemporaryCacheName, document.GetSerial());
    return String(name);
}

// Index 0 goes before child 0, any other index after child n (so at n + 1);
// past the children, at the end (a null reference appends). The members
// place the node itself or a copy of it.
template <typename Node>
XMLNode* InsertAt(XMLNode& element, uint32_t index, Node node, XMLNode* (XMLNode::*before)(XMLNode*, Node),
                  XMLNode* (XMLNode::*after)(XMLNode*, Node))
{
    // With children A, B, C: index 0 gives N, A, B, C; index 1 gives A, B, N, C; index 2 gives A,
    // B, C, N. Index 9 finds no child, so the "before" member gets a null reference and appends.
    // An element without children takes the same path, even for index 0.
    XMLNode* at = element.GetChildAt(index);
    return at && index != 0 ? (element.*after)(at, node) : (element.*before)(at, node);
}

// Expects an attribute that belongs to this element; both callers establish that before they get
// here.
void RemoveOwnAttribute(XMLNode& element, XMLAttr* attribute)
{
    // This has to come before the removal: afterwards a script's handle would still resolve to an
    // attribute that is gone.
    if (AIScriptHost* host = AIScriptHost::GetCurrent())
        host->ClearHandlesTo(attribute);
    element.RemoveAttribute(attribute);
}

// Parses the completed transfer file into the document: 1, or -3 after a
// warning. The file goes either way.
int32_t ParseReceived(XMLObject& document, const String& name)
{
    // Loading replaces the nodes, so handles into the old tree are cleared while that tree still
    // exists.
    ForgetDocumentTree(document);
    // Drops the error of an earlier parse, so that the details read after a failure belong to this
    // load.
    document.ResetParseError();
    int32_t status = 1;
    // A failure without a recorded parse error gets the general warning, since there is no error
    // text to show.
    if (!document.LoadFromFile(name.GetBuffer()))
    {
        const XMLParseInfo& info = document.GetParseInfo();
        if (info.errorOccurred)
            Log::WarningF(kLogCategoryTransfers, "Parse XML failed : %s", info.errorText.GetBuffer());
        else
            Log::Warning(kLogCategoryTransfers, "Parse XML failed : unknown error");
        status = -3;
    }
    // Needed after a failure too, so that a script asking for the root element still finds one.
    EnsureRoot(document);
    // The file is no longer needed once parsed: GetReceiveStatus stores the status returned here
    // and answers later calls from it.
    TheKernel().CacheRemoveFile(name);
    return status;
}

} // namespace

// A fresh record each time, since writing moves its indent level.
XMLDisplayOptions PlainWriteOptions()
{
    XMLDisplayOptions options;
    options.newLines = false;
    options.encodeEntities = false;
    return options;
}

XMLNode* GetParentElement(const XMLNode* element)
{
    // The root element's parent is not of element type, so the type test, not the null test, is
    // what stops a script there.
    XMLNode* parent = element ? element->GetParent() : nullptr;
    return parent && parent->GetType() == kXMLNodeElement ? parent : nullptr;
}

XMLNode* GetNextSiblingWithName(const XMLNode* element, const char* name)
{
    // An empty name is turned into null because GetNextSibling takes null to mean any name.
    return element ? element->GetNextSibling(name && name[0] ? name : nullptr) : nullptr;
}

XMLNode* InsertChildAt(XMLNode* element, uint32_t index, const char* name, const char* value)
{
    // An element holds either a value text or children. The test comes before Create, so a refusal
    // leaves nothing to free.
    if (!element || !element->GetValue().IsEmpty())
        return nullptr;
    XMLNode* node = XMLNode::Create(name, value);
    // Until the insertion succeeds the new node belongs to this function, so a failed insertion
    // must destroy it. After success the element owns it, and the pointer returned is only a
    // reference to it.
    if (node && !InsertAt(*element, index, node, &XMLNode::InsertChildBefore, &XMLNode::InsertChildAfter))
    {
        XMLNode::Destroy(node);
        node = nullptr;
    }
    return node;
}

XMLNode* InsertChildCopyAt(XMLNode* element, uint32_t index, const XMLNode* child)
{
    if (!element || !child || !element->GetValue().IsEmpty())
        return nullptr;
    // Nothing has to be destroyed on failure here, unlike in InsertChildAt: the members make the
    // copy themselves, and child stays where it was.
    return InsertAt(*element, index, child, &XMLNode::InsertChildCopyBefore, &XMLNode::InsertChildCopyAfter);
}

void RemoveChildAt(XMLNode* element, uint32_t index)
{
    // An index past the last child finds null and the call does nothing.
    if (XMLNode* child = element ? element->GetChildAt(index) : nullptr)
    {
        // Clears handles to the child and to everything below it, while the subtree can still be
        // walked.
        ForgetNode(*child);
        element->RemoveChild(child);
    }
}

void RemoveChild(XMLNode* element, XMLNode* child)
{
    // The parent is checked before any handle is cleared. Otherwise a node that belongs to another
    // element would lose its handles although it stays in its tree. A grandchild is refused as
    // well, since its parent is not this element.
    if (element && child && child->GetParent() == element)
    {
        ForgetNode(*child);
        element->RemoveChild(child);
    }
}

void RemoveAttributeAt(XMLNode* element, uint32_t index)
{
    // An index past the last attribute changes nothing.
    if (XMLAttr* attribute = element ? element->GetAttributeAt(index) : nullptr)
        RemoveOwnAttribute(*element, attribute);
}

void RemoveAttribute(XMLNode* element, XMLAttr* attribute)
{
    if (!element || !attribute)
        return;
    // Looks for the very same attribute object, not for an equal name, because one element can
    // hold several attributes with the same name. If it belongs to another element, the loop ends
    // without a match and nothing is changed or cleared.
    for (uint32_t i = 0; i < element->GetAttributeCount(); ++i)
    {
        if (element->GetAttributeAt(i) == attribute)
        {
            RemoveOwnAttribute(*element, attribute);
            // Stops at once, since the removal has changed the count and the indexes that the loop
            // runs on.
            return;
        }
    }
}

void Empty(XMLObject* document)
{
    if (!document)
        return;
    // The order matters: handles go while the nodes exist, then the nodes go, then the default
    // element is added. The new element has no handle yet, so a script has to ask for the root
    // again.
    ForgetDocumentTree(*document);
    document->Clear();
    EnsureRoot(*document);
}

String ToString(const XMLNode* element, XMLDisplayOptions& options)
{
    String text;
    if (element)
    {
        text = element->GetXML(options);
        // Only carriage returns, line feeds and spaces at the two ends are cut. Whitespace inside
        // the text stays.
        text.TrimLeft("\r\n ");
        text.TrimRight("\r\n ");
    }
    return text;
}

bool CreateFromString(XMLObject* document, const char* text)
{
    // Tested before anything is cleared, so a refused call leaves both the tree and the script's
    // handles intact.
    if (!document || !text || !text[0])
        return false;
    ForgetDocumentTree(*document);
    // The result is kept before EnsureRoot adds an element: a failed parse still returns false
    // although the document is not empty afterwards. The old content and its handles are gone in
    // either case.
    const bool parsed = document->ParseString(text);
    EnsureRoot(*document);
    return parsed;
}

bool CreateFromResource(XMLObject* document, Resource* resource)
{
    if (!document)
        return false;
    bool loaded = false;
    // Without a resource the old content and the handles into it stay, and the call returns false.
    // With one, the handles are cleared even if the load then fails.
    if (resource)
    {
        ForgetDocumentTree(*document);
        loaded = document->LoadFromTemplate(resource);
    }
    EnsureRoot(*document);
    return loaded;
}

// Nothing is sent for a document whose last parse failed, since it cannot be written.
bool Send(XMLObject* document, const String& uri)
{
    Buffer buffer;
    XMLDisplayOptions options = PlainWriteOptions();
    // The document is written to memory first, so a failure here leaves the cache file untouched.
    if (!document || !document->ToBuffer(buffer, options))
        return false;
    const String name = TransferFileName(*document);
    // The file is sent only after it was written. True means that the cache accepted the send;
    // GetSendStatus tells how it proceeds.
    return TheKernel().CacheWriteFile(name, buffer) && TheKernel().CacheSendFile(name, uri);
}

bool Receive(XMLObject* document, const String& uri, const String& header)
{
    if (!document)
        return false;
    const String name = TransferFileName(*document);
    // Removes what an earlier transfer left under this name, so that its state is not taken for
    // that of the new request.
    TheKernel().CacheRemoveFile(name);
    // Zero marks the receive as open. Without this reset GetReceiveStatus would keep returning the
    // 1 or -3 of the previous receive and never look at the new file.
    document->SetReceiveStatus(0);
    // An empty file is put in place before the request. If that fails, nothing is requested and
    // the caller gets false.
    if (!TheKernel().CacheWriteFile(name, Buffer()))
        return false;
    // The true returned after this says that the request was made, not that data has arrived. The
    // document keeps its old content until GetReceiveStatus parses the finished file.
    TheKernel().CacheAddFile(name, uri, header, false);
    return true;
}

float GetSendStatus(const XMLObject* document)
{
    return document ? TheKernel().CacheGetFileSendStatus(TransferFileName(*document)) : -1.0f;
}

float GetReceiveStatus(XMLObject* document)
{
    if (!document)
        return -1.0f;
    // A status other than 0 is the final result of a parse, 1 or -3. Returning it here makes each
    // receive parse once, however often a script polls.
    if (document->GetReceiveStatus() != 0)
        return static_cast<float>(document->GetReceiveStatus());
    const String name = TransferFileName(*document);
    const float status = TheKernel().CacheGetFileStatus(name);
    // Values below 1, such as 0.5 for a file half loaded or a negative error, go to the script
    // unchanged, and the stored status stays 0 so that the next call asks again.
    if (status != 1.0f)
        return status;
    // The first poll after completion does the parsing, so this call replaces the tree and ends
    // the handles into it. If the text does not parse, the cache's 1 becomes -3.
    document->SetReceiveStatus(ParseReceived(*document, name));
    return static_cast<float>(document->GetReceiveStatus());
}

uint32_t NewInstance()
{
    XMLObject* document = Memory::New<XMLObject>(kMemCategoryAI);
    AIScriptHost* host = AIScriptHost::GetCurrent();
    if (document)
        EnsureRoot(*document);
    // A successful call hands the document over to the host, which then frees it. Both a missing
    // host and a failed allocation end up as -1, and so take the same path as a refused handle.
    const int32_t handle = document && host ? host->CreateHandle(AIScriptHost::kHandleXML, document, true) : -1;
    if (handle > 0)
        return static_cast<uint32_t>(handle);
    // Not handed out: the value is still ours.
    Memory::Delete(document);
    return 0;
}

void Copy(XMLObject* document, const XMLObject* source)
{
    // Copying a document onto itself does nothing, so the handles into it go on resolving.
    if (document && source && document != source)
    {
        ForgetDocumentTree(*document);
        document->CopyFrom(*source);
    }
}

} // namespace XMLAPI

// Named, not anonymous: unity builds put packages into one file.
namespace XMLPackage {

// The kind asked for must match the type cast to, because the handle table stores untyped
// pointers. The same holds for the two functions below. Callers have to expect null.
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

// Turns null into nil, so a binding can pass on the result of a failed lookup without a test of
// its own. The check is the one the binding made on entry.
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
    // Through a handle that does not resolve, text reads as "", counts read as 0 and nodes or
    // attributes as nil. A script cannot tell a dead handle from an empty name this way.
    PushText(state, element ? element->GetName() : String());
    return check.Return(1);
}

// xml.setElementName ( hXMLElement, sName )
int SetElementName(lua_State* state)
{
    LuaStackCheck check(state);
    // A setter given a handle that does not resolve does nothing and raises no error.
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
    // ReadIndex runs only when the element resolves. An index past the last child yields nil, so a
    // script can walk the children until it meets nil.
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
    return ReturnElement(state, check, XMLAPI::GetParentElement(ResolveElement(state, 1)));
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
    // Only an absent or nil argument becomes null. An empty string is passed on as it is, and
    // XMLAPI::GetNextSiblingWithName then treats it as any name.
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
    return ReturnElement(state, check, XMLAPI::GetNextSiblingWithName(ResolveElement(state, 1), ReadOptionalName(state, 2)));
}

// xml.appendElementChild ( hXMLElement, sName, sValue ): nil when the element holds a value
int AppendElementChild(lua_State* state)
{
    LuaStackCheck check(state);
    XMLNode* element = ResolveElement(state, 1);
    return ReturnElement(state, check,
                         element ? element->AppendNewChild(ReadText(state, 2), ReadText(state, 3)) : nullptr);
}

// xml.insertElementChildAt ( hXMLElement, nIndex, sName, sValue )
int InsertElementChildAt(lua_State* state)
{
    LuaStackCheck check(state);
    return ReturnElement(state, check,
                         XMLAPI::InsertChildAt(ResolveElement(state, 1), ReadIndex(state, 2), ReadText(state, 3),
                                               ReadText(state, 4)));
}

// xml.appendElementChildElement ( hXMLElement, hChild ): a deep copy of hChild
int AppendElementChildElement(lua_State* state)
{
    LuaStackCheck check(state);
    XMLNode* element = ResolveElement(state, 1);
    XMLNode* child = ResolveElement(state, 2);
    // Both handles must resolve. The child may belong to another document, since only a copy of it
    // is attached and the original stays in place.
    return ReturnElement(state, check, element && child ? element->AppendChildCopy(child) : nullptr);
}

// xml.insertElementChildElementAt ( hXMLElement, nIndex, hChild )
int InsertElementChildElementAt(lua_State* state)
{
    LuaStackCheck check(state);
    return ReturnElement(state, check,
                         XMLAPI::InsertChildCopyAt(ResolveElement(state, 1), ReadIndex(state, 2),
                                                   ResolveElement(state, 3)));
}

// xml.removeElementChildAt ( hXMLElement, nIndex )
int RemoveElementChildAt(lua_State* state)
{
    LuaStackCheck check(state);
    XMLAPI::RemoveChildAt(ResolveElement(state, 1), ReadIndex(state, 2));
    return check.Return(0);
}

// xml.removeElementChild ( hXMLElement, hChild )
int RemoveElementChild(lua_State* state)
{
    LuaStackCheck check(state);
    XMLAPI::RemoveChild(ResolveElement(state, 1), ResolveElement(state, 2));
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

// xml.removeElementAttributeAt ( hXMLElement, nIndex )
int RemoveElementAttributeAt(lua_State* state)
{
    LuaStackCheck check(state);
    XMLAPI::RemoveAttributeAt(ResolveElement(state, 1), ReadIndex(state, 2));
    return check.Return(0);
}

// xml.removeElementAttribute ( hXMLElement, hAttribute ): only one of the element's own
int RemoveElementAttribute(lua_State* state)
{
    LuaStackCheck check(state);
    XMLAPI::RemoveAttribute(ResolveElement(state, 1), ResolveAttribute(state, 2));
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
    XMLAPI::Empty(ResolveDocument(state, 1));
    return check.Return(0);
}

// xml.toString ( hXMLElement ): the subtree as plain text, without line
// breaks or spaces at its ends.
int ToString(lua_State* state)
{
    LuaStackCheck check(state);
    XMLDisplayOptions options = XMLAPI::PlainWriteOptions();
    PushText(state, XMLAPI::ToString(ResolveElement(state, 1), options));
    return check.Return(1);
}

// xml.createFromString ( hXML, sValue ): an empty text changes nothing
int CreateFromString(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, XMLAPI::CreateFromString(ResolveDocument(state, 1), ReadText(state, 2)));
    return check.Return(1);
}

// xml.createFromResource ( hXML, sName )
int CreateFromResource(lua_State* state)
{
    LuaStackCheck check(state);
    XMLObject* document = ResolveDocument(state, 1);
    // The resource is looked up only when there is a document to fill. The reference obtained here
    // is given back below, once the load is over.
    Resource* resource = document ? GetNamedResource(state, 2, kResourceTypeXMLTemplate) : nullptr;
    PushBoolean(state, XMLAPI::CreateFromResource(document, resource));
    if (resource)
        resource->Release();
    return check.Return(1);
}

// xml.send ( hXML, sURI ): nothing is sent for a document whose last parse
// failed, since it cannot be written.
int Send(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, XMLAPI::Send(ResolveDocument(state, 1), ReadString(state, 2)));
    return check.Return(1);
}

// xml.receive ( hXML, sURI, sOptionalHeader )
int Receive(lua_State* state)
{
    LuaStackCheck check(state);
    // The header is optional; a script that leaves it out sends an empty one.
    PushBoolean(state, XMLAPI::Receive(ResolveDocument(state, 1), ReadString(state, 2),
                                       HasArgument(state, 3) ? ReadString(state, 3) : String()));
    return check.Return(1);
}

// xml.getSendStatus ( hXML ): -1 without a cache
int GetSendStatus(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, XMLAPI::GetSendStatus(ResolveDocument(state, 1)));
    return check.Return(1);
}

// xml.getReceiveStatus ( hXML ): 0 .. 1 while loading, 1 received, -3 not
// parsed, -1 without a cache
int GetReceiveStatus(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, XMLAPI::GetReceiveStatus(ResolveDocument(state, 1)));
    return check.Return(1);
}

// xml.newInstance ( ): freed when the outermost script call returns
int NewInstance(lua_State* state)
{
    LuaStackCheck check(state);
    // The light userdata carries the handle's number and not an address, so it means something
    // only to the host that resolves it. Going through uintptr_t widens the 32-bit number to
    // pointer size. Zero stands for failure and becomes nil.
    if (const uint32_t handle = XMLAPI::NewInstance())
        lua_pushlightuserdata(state, reinterpret_cast<void*>(static_cast<uintptr_t>(handle)));
    else
        lua_pushnil(state);
    return check.Return(1);
}

// xml.copy ( hXML, hXMLToCopy )
int Copy(lua_State* state)
{
    LuaStackCheck check(state);
    // If either handle fails to resolve, the target keeps its content.
    XMLAPI::Copy(ResolveDocument(state, 1), ResolveDocument(state, 2));
    return check.Return(0);
}

} // namespace XMLPackage

#include "Generated/AIScriptAPI_XMLTable.inc"

} // namespace EngineCore
} // namespace Orrery
