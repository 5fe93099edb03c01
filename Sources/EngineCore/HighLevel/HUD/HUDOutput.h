// An offscreen output of a HUD tree: root components drawn into a render map
// instead of onto the screen. HUD layer; created, owned and destroyed by its
// HUDTree, one per render map. Holds one reference on its render map and
// none on its components, which stay the tree's.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXRenderMap;
class HUDElement;

class HUDOutput
{
public:
    enum Flag : uint32_t
    {
        kFlagEnabled = 0x01
    };

    HUDOutput() = default;
    ~HUDOutput();
    HUDOutput(const HUDOutput&) = delete;
    HUDOutput& operator=(const HUDOutput&) = delete;

    bool IsEnabled() const { return (m_flags & kFlagEnabled) != 0; }
    void SetEnabled(bool enabled) { m_flags = enabled ? (m_flags | kFlagEnabled) : (m_flags & ~kFlagEnabled); }

    GFXRenderMap* GetRenderMap() const { return m_renderMap; }
    // Releases the old map and retains the new one; the same map: nothing.
    void SetRenderMap(GFXRenderMap* map);

    // False when the element is listed already; true otherwise, also when
    // the list could not grow and nothing was added.
    bool AddElement(HUDElement* element);
    bool HasElement(const HUDElement* element) const;
    // The first occurrence; nothing when the element is not listed.
    void RemoveElement(HUDElement* element);
    // An index at or past the count is ignored.
    void RemoveElementAt(uint32_t index);
    uint32_t GetElementCount() const { return m_elements.GetCount(); }
    const Array<HUDElement*, kMemCategoryHUD>& GetElements() const { return m_elements; }

private:
    uint32_t m_flags = 0;
    GFXRenderMap* m_renderMap = nullptr; // held
    Array<HUDElement*, kMemCategoryHUD> m_elements;
};

} // namespace EngineCore
} // namespace Orrery
