#pragma once

// The camera set-up shared by the script and native fixtures of the camera
// package: object 100 (m_cameraObject) with camera attributes (m_camera), at
// the origin looking down -z, and object 101 (m_plain) with none. The
// tear-down puts the device's rotation and render target back. Base is
// ScriptAPIFixture::Test or a fixture built on it.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace CameraObject {

// A device rotation and how it turns the projected screen axes: x comes
// from px (from py when swap is set) times sx, y from the other times sy.
struct ScreenTurn
{
    int16_t rotation;
    float sx, sy;
    bool swap;
};
inline constexpr ScreenTurn kScreenTurns[] = {
    {0, 1, 1, false}, {90, -1, 1, true}, {180, -1, -1, false}, {-90, 1, -1, true}, {45, 1, 1, false}};

// A side plane of the frustum through the camera (d = 0, no y part); null
// when there is none.
inline const Orrery::EngineCore::Plane* SidePlaneThroughCamera(const Orrery::EngineCore::Frustum& frustum)
{
    const Orrery::EngineCore::Plane* side = nullptr;
    for (const Orrery::EngineCore::Plane& plane : frustum.planes)
    {
        if (plane.d == 0.0f && plane.b == 0.0f && plane.a != 0.0f)
            side = &plane;
    }
    return side;
}

template <class Base>
class Test : public Base
{
protected:
    void SetUp() override
    {
        using namespace Orrery::EngineCore;
        Base::SetUp();
        if (this->HasFatalFailure())
            return;
        m_cameraObject = this->NewPlainObject(100, Object::kTypeCamera);
        m_plain = this->NewPlainObject(101);
        m_camera = static_cast<ObjectCameraAttributes*>(m_cameraObject->GetAttributes(Object::kTypeCamera));
        ASSERT_NE(m_camera, nullptr);
    }
    void TearDown() override
    {
        if (this->m_kernel->IsInitialized())
        {
            this->m_kernel->GetGFXDevice()->SetRotationAngle(0);
            this->m_kernel->GetGFXDevice()->SetCurrentRenderTarget(nullptr);
        }
        Base::TearDown();
    }
    // A render map makes the projection square, so it needs no render target.
    void GiveRenderMap()
    {
        using namespace Orrery::EngineCore;
        m_camera->SetRenderMap(this->template Named<GFXRenderMap>(kResourceTypeRenderMap, "Map"));
    }

    Orrery::EngineCore::Object* m_cameraObject = nullptr;
    Orrery::EngineCore::Object* m_plain = nullptr;
    Orrery::EngineCore::ObjectCameraAttributes* m_camera = nullptr;
};

} // namespace CameraObject
