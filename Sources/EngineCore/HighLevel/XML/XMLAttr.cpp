#include "XMLAttr.h"

#include "EngineCore/LowLevel/Core/Memory.h"

#include <new>

namespace Orrery {
namespace EngineCore {

XMLAttr* XMLAttr::Create(const char* name, const char* value)
{
    void* block = LUMO_ALLOC(sizeof(XMLAttr), kMemCategoryXML);
    if (!block)
        return nullptr;
    XMLAttr* attribute = new (block) XMLAttr();
    attribute->m_name = name;
    attribute->m_value = value;
    return attribute;
}

void XMLAttr::Destroy(XMLAttr* attribute)
{
    if (!attribute)
        return;
    attribute->~XMLAttr();
    Memory::Free(attribute, sizeof(XMLAttr));
}

} // namespace EngineCore
} // namespace Orrery
