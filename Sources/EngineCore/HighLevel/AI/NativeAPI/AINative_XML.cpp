// The natives of the script package "xml": values (kind 12), elements and
// other nodes (kind 13) and attributes (kind 14); element and attribute
// handles point into their document and stop resolving when it changes.
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_XML.h"
#include "EngineCore/HighLevel/XML/XMLAttr.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/Kernel/ResourceFactory.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace XMLNatives {

// The value type of the script side, used for both arguments and results.
typedef LumoX::AIVariable Value;

// Null when the argument does not resolve to a document. Callers test the pointer or pass it to an
// XMLAPI routine, which then has to accept null; the same holds for Element and Attribute.
XMLObject* Document(const AINativeArguments& in, int32_t index)
{
    return in.HandleAs<XMLObject>(index, AIScriptHost::kHandleXML);
}
// The kind is part of the request, so a document handle does not pass as an element. To work on
// the top of a document a script first calls getRootElement.
XMLNode* Element(const AINativeArguments& in, int32_t index)
{
    return in.HandleAs<XMLNode>(index, AIScriptHost::kHandleXMLElement);
}
// A stale attribute handle gives null here, and the natives below then read empty text or change
// nothing.
XMLAttr* Attribute(const AINativeArguments& in, int32_t index)
{
    return in.HandleAs<XMLAttr>(index, AIScriptHost::kHandleXMLAttribute);
}

// Takes null as well, so callers can pass the outcome of a failed lookup without a branch of their
// own. The other Write helpers likewise give one result and return the count for the native to
// pass on.
int32_t WriteElement(Value* results, XMLNode* node)
{
    AINativeResults out(results);
    out.Handle(AIScriptHost::kHandleXMLElement, node);
    return out.Count();
}
int32_t WriteAttribute(Value* results, XMLAttr* attribute)
{
    AINativeResults out(results);
    out.Handle(AIScriptHost::kHandleXMLAttribute, attribute);
    return out.Count();
}
// The text is taken by reference. Callers often pass a temporary, which lives until the whole call
// expression ends, so it is still there while Text reads it.
int32_t WriteText(Value* results, const String& text)
{
    AINativeResults out(results);
    out.Text(text);
    return out.Count();
}
int32_t WriteUnsigned(Value* results, uint32_t value)
{
    AINativeResults out(results);
    out.Unsigned(value);
    return out.Count();
}
int32_t WriteBoolean(Value* results, bool value)
{
    AINativeResults out(results);
    out.Boolean(value);
    return out.Count();
}

// The usual way from a document handle to an element handle. Without a document the null element
// is written.
int32_t GetRootElement(int32_t count, const Value* arguments, Value* results)
{
    XMLObject* document = Document(AINativeArguments(count, arguments), 0);
    return WriteElement(results, document ? document->GetRootElement() : nullptr);
}

// An element that no longer resolves gives the empty text, so a script cannot tell it from one
// whose name is empty.
int32_t GetElementName(int32_t count, const Value* arguments, Value* results)
{
    const XMLNode* element = Element(AINativeArguments(count, arguments), 0);
    return WriteText(results, element ? element->GetName() : String());
}

// The new name is read after the element has been found; without an element the call does nothing
// and reports nothing.
int32_t SetElementName(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (XMLNode* element = Element(in, 0))
        element->SetName(in.Text(1));
    return 0;
}

// Falls back like GetElementName: the empty text stands both for an empty value and for a missing
// element.
int32_t GetElementValue(int32_t count, const Value* arguments, Value* results)
{
    const XMLNode* element = Element(AINativeArguments(count, arguments), 0);
    return WriteText(results, element ? element->GetValue() : String());
}

// A missing second argument is read as the empty text, so the call then sets an empty value.
int32_t SetElementValue(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (XMLNode* element = Element(in, 0))
        element->SetValue(in.Text(1));
    return 0;
}

// An element that does not resolve counts 0 children, so a loop up to this count simply does not
// run.
int32_t GetElementChildCount(int32_t count, const Value* arguments, Value* results)
{
    const XMLNode* element = Element(AINativeArguments(count, arguments), 0);
    return WriteUnsigned(results, element ? element->GetChildCount() : 0);
}

// A negative index is read as 0 and asks for the first child. An index at or past the count is not
// tested here but goes to GetChildAt as it is.
int32_t GetElementChildAt(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    const XMLNode* element = Element(in, 0);
    return WriteElement(results, element ? element->GetChildAt(in.Index(1)) : nullptr);
}

// Gives 0 for a missing element, like the child count, and bounds the indexes for
// getElementAttributeAt.
int32_t GetElementAttributeCount(int32_t count, const Value* arguments, Value* results)
{
    const XMLNode* element = Element(AINativeArguments(count, arguments), 0);
    return WriteUnsigned(results, element ? element->GetAttributeCount() : 0);
}

// Converts the index as GetElementChildAt does, but the result is an attribute handle, which the
// element natives do not accept.
int32_t GetElementAttributeAt(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    const XMLNode* element = Element(in, 0);
    return WriteAttribute(results, element ? element->GetAttributeAt(in.Index(1)) : nullptr);
}

// No name looks for an attribute whose name is empty.
int32_t GetElementAttributeWithName(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    const XMLNode* element = Element(in, 0);
    return WriteAttribute(results, element ? element->GetAttribute(in.Text(1)) : nullptr);
}

// The element is not tested before the call, so XMLAPI::GetParentElement has to accept null.
int32_t GetElementParent(int32_t count, const Value* arguments, Value* results)
{
    return WriteElement(results, XMLAPI::GetParentElement(Element(AINativeArguments(count, arguments), 0)));
}

// Gives the same node as getElementChildAt with index 0. Together with getElementNextSibling it
// walks the children without a count.
int32_t GetElementFirstChild(int32_t count, const Value* arguments, Value* results)
{
    const XMLNode* element = Element(AINativeArguments(count, arguments), 0);
    return WriteElement(results, element ? element->GetChildAt(0) : nullptr);
}

int32_t GetElementNextSibling(int32_t count, const Value* arguments, Value* results)
{
    const XMLNode* element = Element(AINativeArguments(count, arguments), 0);
    // The null stands where a name would go, so siblings are not filtered by name.
    return WriteElement(results, element ? element->GetNextSibling(nullptr) : nullptr);
}

// The empty text looks for an empty name; no text takes any child.
int32_t GetElementFirstChildWithName(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    const XMLNode* element = Element(in, 0);
    return WriteElement(results, element ? element->GetFirstChild(in.TextOrNull(1)) : nullptr);
}

// TextOrNull keeps a missing name apart from an empty one, as in getElementFirstChildWithName. The
// null test of the element is left to XMLAPI.
int32_t GetElementNextSiblingWithName(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    return WriteElement(results, XMLAPI::GetNextSiblingWithName(Element(in, 0), in.TextOrNull(1)));
}

// Missing texts are read as empty, so the call can still add a child. The result is the new node,
// which a script needs in order to fill it further.
int32_t AppendElementChild(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    XMLNode* element = Element(in, 0);
    return WriteElement(results, element ? element->AppendNewChild(in.Text(1), in.Text(2)) : nullptr);
}

// The index takes position 1, which moves the two texts to 2 and 3, one further than in
// appendElementChild. An index of -1 arrives as 0.
int32_t InsertElementChildAt(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    return WriteElement(results, XMLAPI::InsertChildAt(Element(in, 0), in.Index(1), in.Text(2), in.Text(3)));
}

int32_t AppendElementChildElement(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    XMLNode* element = Element(in, 0);
    XMLNode* child = Element(in, 1);
    // Both handles have to resolve, or nothing is appended. The result is the node AppendChildCopy
    // made and not the child passed in, so later edits meant for the new place have to use the
    // returned handle.
    return WriteElement(results, element && child ? element->AppendChildCopy(child) : nullptr);
}

// The index lies between the two elements, so the child is argument 2 and not 1 as in the append.
// Either element may be null when XMLAPI gets it.
int32_t InsertElementChildElementAt(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    return WriteElement(results, XMLAPI::InsertChildCopyAt(Element(in, 0), in.Index(1), Element(in, 2)));
}

// The index is converted as in the getters, so -1 is passed on as 0. The native returns no result,
// so a script has to compare child counts to see an effect.
int32_t RemoveElementChildAt(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    XMLAPI::RemoveChildAt(Element(in, 0), in.Index(1));
    return 0;
}

// Takes the child by handle where RemoveElementChildAt takes an index. Whether the second element
// belongs to the first is not tested here.
int32_t RemoveElementChild(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    XMLAPI::RemoveChild(Element(in, 0), Element(in, 1));
    return 0;
}

// Gives a handle to the attribute that AddAttribute returns, or the null one when the element does
// not resolve. Missing texts are read as empty.
int32_t AppendElementAttribute(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    XMLNode* element = Element(in, 0);
    return WriteAttribute(results, element ? element->AddAttribute(in.Text(1), in.Text(2)) : nullptr);
}

// Counts in the same order of indexes as getElementAttributeAt, with the same reading of negative
// numbers as 0.
int32_t RemoveElementAttributeAt(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    XMLAPI::RemoveAttributeAt(Element(in, 0), in.Index(1));
    return 0;
}

// The second argument has to be an attribute handle; an element handle there resolves to null,
// which XMLAPI::RemoveAttribute then gets.
int32_t RemoveElementAttribute(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    XMLAPI::RemoveAttribute(Element(in, 0), Attribute(in, 1));
    return 0;
}

// Works like GetElementName on an attribute handle: the empty text when it does not resolve.
int32_t GetAttributeName(int32_t count, const Value* arguments, Value* results)
{
    const XMLAttr* attribute = Attribute(AINativeArguments(count, arguments), 0);
    return WriteText(results, attribute ? attribute->GetName() : String());
}

// A handle that does not resolve is skipped silently, and the name is then not read.
int32_t SetAttributeName(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (XMLAttr* attribute = Attribute(in, 0))
        attribute->SetName(in.Text(1));
    return 0;
}

// An empty value and a missing attribute look the same to the script.
int32_t GetAttributeValue(int32_t count, const Value* arguments, Value* results)
{
    const XMLAttr* attribute = Attribute(AINativeArguments(count, arguments), 0);
    return WriteText(results, attribute ? attribute->GetValue() : String());
}

// The value is stored as text; numbers get no treatment of their own in this native.
int32_t SetAttributeValue(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (XMLAttr* attribute = Attribute(in, 0))
        attribute->SetValue(in.Text(1));
    return 0;
}

// Acts on a document handle, not an element. A null document is passed on to XMLAPI.
int32_t Empty(int32_t count, const Value* arguments, Value*)
{
    XMLAPI::Empty(Document(AINativeArguments(count, arguments), 0));
    return 0;
}

// Native code gets the engine's shared output settings: line breaks, tab
// indentation and encoded entities.
int32_t ToString(int32_t count, const Value* arguments, Value* results)
{
    // A local copy, so what the routine does to the options cannot reach the shared defaults.
    XMLDisplayOptions options = XMLNode::GetDefaultDisplayOptions();
    return WriteText(results, XMLAPI::ToString(Element(AINativeArguments(count, arguments), 0), options));
}

// A missing text goes on as null and not as an empty text, so the routine can tell the two apart.
// The boolean is its answer.
int32_t CreateFromString(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    return WriteBoolean(results, XMLAPI::CreateFromString(Document(in, 0), in.TextOrNull(1)));
}

// Needs the document handle, not that of its root. The boolean answers the call itself;
// getSendStatus reads the state of the sending.
int32_t Send(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    return WriteBoolean(results, XMLAPI::Send(Document(in, 0), in.ReadString(1)));
}

int32_t Receive(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    // The third argument is optional: with two arguments the routine gets an empty text and index
    // 2 is not read. Extra arguments do no harm because the test is for at least three.
    return WriteBoolean(results, XMLAPI::Receive(Document(in, 0), in.ReadString(1),
                                                 count >= 3 ? in.ReadString(2) : String()));
}

// The status is a plain number, and what it is for a missing document is decided by XMLAPI, since
// null is passed on.
int32_t GetSendStatus(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    out.Number(XMLAPI::GetSendStatus(Document(AINativeArguments(count, arguments), 0)));
    return out.Count();
}

// The counterpart for receive. Sending and receiving keep separate status values, so ask for the
// one that was started.
int32_t GetReceiveStatus(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    out.Number(XMLAPI::GetReceiveStatus(Document(AINativeArguments(count, arguments), 0)));
    return out.Count();
}

// Owned by the script host: freed when the outermost script call returns.
int32_t NewInstance(int32_t, const Value*, Value* results)
{
    // The routine returns a handle number and not a pointer, so it is written with WriteHandle and
    // not through AINativeResults. A handle of 0 means that no document was made and becomes nil;
    // either way one slot is filled, hence the fixed 1.
    if (const uint32_t handle = XMLAPI::NewInstance())
        results[0].WriteHandle(handle);
    else
        results[0].WriteNil();
    return 1;
}

// Both arguments have to be document handles. To copy a single element, use
// appendElementChildElement instead.
int32_t Copy(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    XMLAPI::Copy(Document(in, 0), Document(in, 1));
    return 0;
}

int32_t CreateFromResource(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    XMLObject* document = Document(in, 0);
    // The resource is looked up only when there is a document to fill, so a bad handle costs no
    // lookup. Both pointers may be null in the call below, and its answer is then the result.
    Resource* resource =
        document ? AIScriptAPIBinding::GetResourceByName(in.ResourceName(1), kResourceTypeXMLTemplate) : nullptr;
    const bool loaded = XMLAPI::CreateFromResource(document, resource);
    // Gives back the reference that the lookup returned. It has to come after CreateFromResource,
    // which still reads the resource, and it runs whether or not loading worked.
    if (resource)
        resource->Release();
    return WriteBoolean(results, loaded);
}

// Element and attribute natives have the same function type, so a row that pairs an element slot
// with an attribute function compiles. It would then fail quietly at run time, because the handle
// kinds do not match.
const AINativeEntry kEntries[] = {
    {kSlot_xml_getRootElement, &GetRootElement},
    {kSlot_xml_getElementName, &GetElementName},
    {kSlot_xml_setElementName, &SetElementName},
    {kSlot_xml_getElementValue, &GetElementValue},
    {kSlot_xml_setElementValue, &SetElementValue},
    {kSlot_xml_getElementChildCount, &GetElementChildCount},
    {kSlot_xml_getElementChildAt, &GetElementChildAt},
    {kSlot_xml_getElementAttributeCount, &GetElementAttributeCount},
    {kSlot_xml_getElementAttributeAt, &GetElementAttributeAt},
    {kSlot_xml_getElementAttributeWithName, &GetElementAttributeWithName},
    {kSlot_xml_getElementParent, &GetElementParent},
    {kSlot_xml_getElementFirstChild, &GetElementFirstChild},
    {kSlot_xml_getElementNextSibling, &GetElementNextSibling},
    {kSlot_xml_getElementFirstChildWithName, &GetElementFirstChildWithName},
    {kSlot_xml_getElementNextSiblingWithName, &GetElementNextSiblingWithName},
    {kSlot_xml_appendElementChild, &AppendElementChild},
    {kSlot_xml_insertElementChildAt, &InsertElementChildAt},
    {kSlot_xml_appendElementChildElement, &AppendElementChildElement},
    {kSlot_xml_insertElementChildElementAt, &InsertElementChildElementAt},
    {kSlot_xml_removeElementChildAt, &RemoveElementChildAt},
    {kSlot_xml_removeElementChild, &RemoveElementChild},
    {kSlot_xml_appendElementAttribute, &AppendElementAttribute},
    {kSlot_xml_removeElementAttributeAt, &RemoveElementAttributeAt},
    {kSlot_xml_removeElementAttribute, &RemoveElementAttribute},
    {kSlot_xml_getAttributeName, &GetAttributeName},
    {kSlot_xml_setAttributeName, &SetAttributeName},
    {kSlot_xml_getAttributeValue, &GetAttributeValue},
    {kSlot_xml_setAttributeValue, &SetAttributeValue},
    {kSlot_xml_empty, &Empty},
    {kSlot_xml_toString, &ToString},
    {kSlot_xml_createFromString, &CreateFromString},
    {kSlot_xml_send, &Send},
    {kSlot_xml_receive, &Receive},
    {kSlot_xml_getSendStatus, &GetSendStatus},
    {kSlot_xml_getReceiveStatus, &GetReceiveStatus},
    {kSlot_xml_newInstance, &NewInstance},
    {kSlot_xml_copy, &Copy},
    {kSlot_xml_createFromResource, &CreateFromResource},
};

} // namespace XMLNatives

// Built from the static table above, which stays in place for the whole run of the program.
AINativeEntryList GetNativesXML() { return MakeNativeEntryList(XMLNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
