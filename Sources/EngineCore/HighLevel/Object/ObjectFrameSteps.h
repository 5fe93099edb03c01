// Object::RunOneFrameInline: an active object's controller work, in line in
// the scene walk and in Object::RunOneFrame. High-level object layer.
#pragma once

#include "Object.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Navigation/NAVController.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"

namespace Orrery {
namespace EngineCore {

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void Object::RunOneFrameInline(float dt, Object* viewer)
{
    ObjectCallTrace::Call(this, m_navController, "NAVController::Update", [&](auto& c) { c.Update(dt); });
    ObjectCallTrace::Call(this, m_soundController, "SoundController::RunOneFrame", [&](auto& c) { c.RunOneFrame(dt); });
    ObjectCallTrace::Call(this, m_animController, "AnimController::Update", [&](auto& c) { c.Update(dt, viewer, false); });
    ObjectCallTrace::Call(this, m_aiController, "AIController::Update", [&](auto& c) { c.Update(); });
    if (m_typeMask & kTypeSfx)
        RunSfxFrame(dt);
}

} // namespace EngineCore
} // namespace Orrery
