/*
 * Keeps an output's render map and its list of elements. ReplaceReference changes the held map,
 * while the list is searched from the front and stores plain pointers whose elements are not
 * released here.
 */
#include "HUDOutput.h"

#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

namespace Orrery {
namespace EngineCore {

HUDOutput::~HUDOutput()
{
    // Swapping in null gives back the reference taken by SetRenderMap.
    ReplaceReference(m_renderMap, nullptr);
}

void HUDOutput::SetRenderMap(GFXRenderMap* map)
{
    ReplaceReference(m_renderMap, map);
}

bool HUDOutput::HasElement(const HUDElement* element) const
{
    for (uint32_t i = 0; i < m_elements.GetCount(); ++i)
    {
        if (m_elements[i] == element)
            return true;
    }
    return false;
}

bool HUDOutput::AddElement(HUDElement* element)
{
    if (HasElement(element))
        return false;
    m_elements.Add(element);
    return true;
}

void HUDOutput::RemoveElementAt(uint32_t index)
{
    if (index < m_elements.GetCount())
        m_elements.RemoveAt(index);
}

void HUDOutput::RemoveElement(HUDElement* element)
{
    for (uint32_t i = 0; i < m_elements.GetCount(); ++i)
    {
        if (m_elements[i] == element)
        {
            // AddElement refuses duplicates, so one removal is enough.
            m_elements.RemoveAt(i);
            return;
        }
    }
}

} // namespace EngineCore
} // namespace Orrery
