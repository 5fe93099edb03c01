// The script package "xml". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/xml.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Resource;
class XMLAttr;
class XMLNode;
class XMLObject;
struct XMLDisplayOptions;

// The package's engine work, shared by its Lua and native bindings. Handles
// to nodes and attributes stop resolving before what they name is freed.
namespace XMLAPI {
// The parent when it is an element; null above the root element.
XMLNode* GetParentElement(const XMLNode* element);
// An empty or missing name means any.
XMLNode* GetNextSiblingWithName(const XMLNode* element, const char* name);
// Index 0 goes before child 0, any other index after child n (so at n + 1),
// past the children at the end. Null, with nothing made, under an element
// holding a value text.
XMLNode* InsertChildAt(XMLNode* element, uint32_t index, const char* name, const char* value);
// The same with a deep copy of child; null when child is null.
XMLNode* InsertChildCopyAt(XMLNode* element, uint32_t index, const XMLNode* child);
void RemoveChildAt(XMLNode* element, uint32_t index);
// Only a child of the element's own.
void RemoveChild(XMLNode* element, XMLNode* child);
void RemoveAttributeAt(XMLNode* element, uint32_t index);
// Only an attribute of the element's own.
void RemoveAttribute(XMLNode* element, XMLAttr* attribute);
// The document keeps one element "xml".
void Empty(XMLObject* document);
// The subtree as text, without line breaks or spaces at its ends; "" for none.
String ToString(const XMLNode* element, XMLDisplayOptions& options);
// Scripts get text as stored: no line breaks, no indentation, no entity escaping.
XMLDisplayOptions PlainWriteOptions();
// An empty text changes nothing; a document that does not parse keeps one
// element "xml".
bool CreateFromString(XMLObject* document, const char* text);
bool CreateFromResource(XMLObject* document, Resource* resource);
bool Send(XMLObject* document, const String& uri);
bool Receive(XMLObject* document, const String& uri, const String& header);
// -1 without a document or a cache.
float GetSendStatus(const XMLObject* document);
// 0 .. 1 while loading, 1 received, -3 not parsed, -1 without a document or a cache.
float GetReceiveStatus(XMLObject* document);
// A new value holding the element "xml" under a handle owned by the current
// script host (freed when the outermost script call returns); the handle's
// number, 0 when the value or its handle cannot be had.
uint32_t NewInstance();
// The nodes only: the template and receive status stay.
void Copy(XMLObject* document, const XMLObject* source);
} // namespace XMLAPI

class AIScriptAPI_XML : public ScriptAPIPackage
{
public:
    static AIScriptAPI_XML& GetInstance();

    const char* GetName() const override { return "xml"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_XML() = default;
};

} // namespace EngineCore
} // namespace Orrery
