// A SceneFixture whose scene steps its physics world: objects with a
// dynamics controller and a sphere body, placed and registered. Tests only.
#pragma once

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "SceneFixture.h"

#include <ode/ode.h>

namespace DynamicsFixture {

// The default step, for frames of a whole number of steps.
constexpr float kStep = 1.0f / 120.0f;

class Test : public SceneFixture::Test
{
protected:
    Orrery::EngineCore::SceneDynamicsManager& Manager() { return *m_scene->GetDynamicsManager(); }

    // A registered object at the point with a dynamics controller and a
    // sphere body (none for radius 0), dynamics on when asked; no damping,
    // so that velocities follow the library alone.
    Orrery::EngineCore::Object* Place(uint32_t id, const Orrery::EngineCore::Vector3& at, float radius = 0.5f,
                                      bool dynamic = true)
    {
        using namespace Orrery::EngineCore;
        Object* object = New(0, id);
        object->GetTransform().SetTranslation(at, kSpaceGlobal);
        object->Update(true);
        EXPECT_TRUE(object->CreateDYNController());
        EXPECT_TRUE(m_scene->RegisterObject(object, false));
        object->Release();
        DYNController& dyn = *object->GetDYNController();
        if (radius != 0.0f)
            dyn.CreateSphereBody(radius);
        dyn.EnableDynamics(dynamic);
        dyn.SetLinearDamping(0, 0, 0);
        dyn.SetAngularDamping(0, 0, 0);
        return object;
    }
    static Orrery::EngineCore::DYNController& Dyn(Orrery::EngineCore::Object* object)
    {
        return *object->GetDYNController();
    }
    static Orrery::EngineCore::Vector3 Position(const Orrery::EngineCore::Object* object)
    {
        Orrery::EngineCore::Vector3 at;
        object->GetTransform().GetGlobalTranslation(at);
        return at;
    }
    static Orrery::EngineCore::Vector3 BodyPosition(Orrery::EngineCore::Object* object)
    {
        const dReal* p = dBodyGetPosition(Dyn(object).GetBody());
        return Orrery::EngineCore::Vector3(static_cast<float>(p[0]), static_cast<float>(p[1]),
                                           static_cast<float>(p[2]));
    }
    static Orrery::EngineCore::Vector3 BodyVelocity(Orrery::EngineCore::Object* object)
    {
        const dReal* v = dBodyGetLinearVel(Dyn(object).GetBody());
        return Orrery::EngineCore::Vector3(static_cast<float>(v[0]), static_cast<float>(v[1]),
                                           static_cast<float>(v[2]));
    }
};

} // namespace DynamicsFixture
