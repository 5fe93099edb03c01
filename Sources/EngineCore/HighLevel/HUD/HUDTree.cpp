#include "HUDTree.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

HUDTree::~HUDTree() { Clear(true); }

// The tree holds no actions or timers yet.
void HUDTree::Clear(bool)
{
    m_focusedElement = nullptr;
    for (uint32_t i = m_elements.GetCount(); i > 0; --i)
        Memory::Delete(m_elements[i - 1]);
    m_elements.RemoveAll();
}

HUDElement* HUDTree::CreateElement(uint8_t kind)
{
    HUDElement* element = Memory::New<HUDElement>(kMemCategoryHUD, this);
    if (!element)
        return nullptr;
    if (m_elements.Add(element) < 0)
    {
        Memory::Delete(element);
        return nullptr;
    }
    element->SetKind(kind);
    return element;
}

void HUDTree::DestroyElement(HUDElement* element)
{
    for (uint32_t i = 0; i < m_elements.GetCount(); ++i)
    {
        if (m_elements[i] != element)
            continue;
        if (m_focusedElement == element)
            m_focusedElement = nullptr;
        m_elements.RemoveAt(i);
        Memory::Delete(element);
        return;
    }
}

bool HUDTree::SetFocus(HUDElement* element)
{
    if (element && element->GetTree() != this)
        return false;
    m_focusedElement = element;
    return true;
}

bool HUDTree::IsEditFocusedForKeyboard() const
{
    if (!m_focusedElement || !m_focusedElement->IsEdit())
        return false;
    GameFactory* games = Kernel::GetInstance()->GetGameFactory();
    Game* first = games ? games->GetGameAt(0) : nullptr;
    return first && first->GetOption(kOptionAutomaticVirtualKeyboard) != 0;
}

void HUDTree::SetViewport(const float* rectangle)
{
    m_hasViewport = rectangle != nullptr;
    m_aspectRatio = 1.0f;
    if (!rectangle)
        return;
    std::memcpy(m_viewport, rectangle, sizeof(m_viewport));
    Kernel* kernel = Kernel::GetInstance();
    GFXRenderTarget* target = kernel->GetMainRenderTarget();
    if (!target)
        return;
    // A quarter turn shows the target's height across the screen.
    GFXDevice* device = kernel->GetGFXDevice();
    int16_t rotation = device ? device->GetRotationAngle() : 0;
    bool quarterTurn = rotation == 90 || rotation == -90;
    float width = m_viewport[2] * (quarterTurn ? target->GetHeight() : target->GetWidth());
    float height = m_viewport[3] * (quarterTurn ? target->GetWidth() : target->GetHeight());
    if (width > 0.0f && height > 0.0f)
        m_aspectRatio = width / height;
}

} // namespace EngineCore
} // namespace Orrery
