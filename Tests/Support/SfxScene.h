#pragma once

// The sfx set-up shared by the script and native fixtures of the sfx
// package: the particle system "Sparks" (started at once, stepped on the
// main thread) and the trail "Smoke", made under a fixed random seed that is
// put back at tear-down, and an sfx object under a moved, turned and scaled
// parent, itself turned by m_rotation and scaled. Base is
// ScriptAPIFixture::Test or a fixture built on it.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"

#include <gtest/gtest.h>

namespace SfxScene {

template <class Base>
class Test : public Base
{
protected:
    void SetUp() override
    {
        using namespace Orrery::EngineCore;
        Base::SetUp();
        m_seed = Math::GetRandomSeed();
        if (this->HasFatalFailure())
            return;
        Math::SetRandomSeed(777);
        m_system = static_cast<GFXParticleSystem*>(
            this->m_factory->CreateResource(kResourceTypeParticleSystem, String("Sparks"), true));
        GFXParticleSystem::Parameters& p = m_system->GetParameters();
        p.flags = GFXParticleSystem::kFlagAutomaticStart | GFXParticleSystem::kFlagMainThreadOnly;
        p.initialCount = 255;
        p.maxParticles = 8;
        p.life = 255;
        m_trail = static_cast<GFXPolygonTrail*>(
            this->m_factory->CreateResource(kResourceTypePolygonTrail, String("Smoke"), true));
    }
    void TearDown() override
    {
        Base::TearDown();
        if (m_system)
            m_system->Release();
        if (m_trail)
            m_trail->Release();
        Orrery::EngineCore::Math::SetRandomSeed(m_seed);
    }

    static Orrery::EngineCore::ObjectSfxAttributes& Sfx(Orrery::EngineCore::Object* object)
    {
        using namespace Orrery::EngineCore;
        return *static_cast<ObjectSfxAttributes*>(object->GetAttributes(Object::kTypeSfx));
    }
    // The turned sfx object (id) under its group parent (parentID), with its
    // transform updated; null, with a failure, when it cannot be parented.
    Orrery::EngineCore::Object* NewTurnedSfx(uint32_t parentID, uint32_t id)
    {
        using namespace Orrery::EngineCore;
        Object* parent = this->NewPlainObject(parentID, Object::kTypeGroup);
        Object* sfx = this->NewPlainObject(id, Object::kTypeSfx);
        if (!parent->GetGroupAttributes()->AddChild(sfx, false, -1))
        {
            ADD_FAILURE() << "the sfx object cannot be parented";
            return nullptr;
        }
        Quaternion pr;
        Quaternion::SetAxisAngle(pr, Vector3(0.0f, 1.0f, 0.0f), 0.9f);
        Quaternion::SetAxisAngle(m_rotation, Vector3(1.0f, 0.0f, 0.0f), 0.4f);
        parent->GetTransform().SetTranslation(Vector3(-3.0f, 1.0f, 2.0f), kSpaceParent);
        parent->GetTransform().SetRotation(pr, kSpaceParent);
        parent->GetTransform().SetScale(Vector3(2.0f, 2.0f, 2.0f));
        sfx->GetTransform().SetTranslation(Vector3(1.0f, 0.0f, 0.5f), kSpaceParent);
        sfx->GetTransform().SetRotation(m_rotation, kSpaceParent);
        sfx->GetTransform().SetScale(Vector3(1.0f, 0.5f, 3.0f));
        sfx->GetTransform().Update();
        return sfx;
    }

    Orrery::EngineCore::GFXParticleSystem* m_system = nullptr;
    Orrery::EngineCore::GFXPolygonTrail* m_trail = nullptr;
    Orrery::EngineCore::Quaternion m_rotation;
    int32_t m_seed = 0;
};

} // namespace SfxScene
