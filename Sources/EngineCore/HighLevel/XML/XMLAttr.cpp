/*
 * Allocates an attribute in the XML memory category and frees it again; since the constructor and
 * destructor are private, Create and Destroy belong together.
 */
#include "XMLAttr.h"

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace EngineCore {

XMLAttr* XMLAttr::Create(const char* name, const char* value)
{
    XMLAttr* attribute = Memory::New<XMLAttr>(kMemCategoryXML);
    if (!attribute)
        return nullptr;
    attribute->m_name = name;
    attribute->m_value = value;
    return attribute;
}

void XMLAttr::Destroy(XMLAttr* attribute)
{
    Memory::Delete(attribute);
}

} // namespace EngineCore
} // namespace Orrery
