/*
 * Checks how particles meet the scene's colliders: first the scene's own ray cast and its mutex,
 * then a single particle that is dropped on a quad or through empty space. Drop builds the system
 * and its instance and steps them on the calling thread, so the result can be read as soon as it
 * returns.
 */
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "ColliderFixture.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

namespace {

class SceneParticlesTest : public ColliderFixture::Test
{
protected:
    // The instance uses the system, so it goes first, and both go before the fixture takes the
    // scene down. The pointers are null where a test never called Drop or has already cleaned up.
    void TearDown() override
    {
        if (m_instance)
            Memory::Delete(m_instance);
        if (m_system)
            m_system->Release();
        ColliderFixture::Test::TearDown();
    }
    // One particle at once, fired down -Z at speed 8 from 0.05 above the
    // quads, stepping on the main thread with the scene as its context.
    GFXParticleSystemInstance* Drop(uint32_t extraFlags)
    {
        m_system = Memory::New<GFXParticleSystem>(kMemCategoryParticles);
        GFXParticleSystem::Parameters& p = m_system->GetParameters();
        p.flags = GFXParticleSystem::kFlagAutomaticStart | GFXParticleSystem::kFlagSceneCollision | extraFlags;
        p.speedVariation = p.lifeVariation = p.gravityVariation = p.rotationSpeedVariation = 0;
        p.sizeVariation = p.forceVariation = 0;
        p.generationRate = 0;
        p.life = 255;
        p.initialCount = 255;
        // Limits the burst asked for by the initial count to a single particle.
        p.maxParticles = 1;
        p.speed = 255;
        p.emitterShape = GFXParticleSystem::kShapeLine;
        p.shapeParamA = 0.0f; // along -Z
        m_instance = Memory::New<GFXParticleSystemInstance>(kMemCategoryParticles, nullptr);
        m_instance->SetUpdater(nullptr);
        m_instance->MarkRendered();
        m_instance->SetParticleSystem(m_system);
        m_instance->SetEmitterPosition(V3(0, 0, 0.05f));
        m_instance->RunOneFrame(0.0f, false, m_scene);
        // At speed 8 this step covers 0.0008 of the 0.05 to the quad. The next one covers 0.8, so
        // without a collider the particle ends near z = -0.75.
        m_instance->RunOneFrame(1e-4f, false, m_scene); // spawned, not yet at the quad
        m_instance->RunOneFrame(0.1f, false, m_scene);
        return m_instance;
    }

    GFXParticleSystem* m_system = nullptr;
    GFXParticleSystemInstance* m_instance = nullptr;
};

TEST_F(SceneParticlesTest, TheSceneAnswersWithItsCollidersUnderTheColliderMutex)
{
    EXPECT_FALSE(m_scene->HasColliders());
    EXPECT_EQ(m_scene->GetDynamicsMutex(), &Manager().GetColliderGeomsMutex());
    GFXMesh* mesh = NewMesh("Floor");
    AddQuad(mesh, 2.0f);
    Object* floor = PlaceCollider(1, mesh);
    EXPECT_TRUE(m_scene->HasColliders());
    V3 normal;
    {
        // The caller holds the mutex during the ray casts. The block ends before RemoveObject
        // changes the set of colliders.
        MutexLock held(m_scene->GetDynamicsMutex());
        // The quad lies 5 units from the ray's start, so a length of 6 reaches it and one of 4
        // does not.
        ASSERT_TRUE(m_scene->RayCastAnyCollider(V3(0, 0, 5), V3(0, 0, -1), 6.0f, normal));
        EXPECT_FALSE(m_scene->RayCastAnyCollider(V3(0, 0, 5), V3(0, 0, -1), 4.0f, normal));
    }
    // Only the axis is checked, as the normal may point to either side of the quad.
    EXPECT_NEAR(std::fabs(normal.z), 1.0f, 1e-5f);
    ASSERT_TRUE(m_scene->RemoveObject(floor, true));
    EXPECT_FALSE(m_scene->HasColliders());
}

TEST_F(SceneParticlesTest, AParticleStopsOnAColliderOrDiesThereAndPassesWithoutOne)
{
    struct Case
    {
        bool collider;
        uint32_t flags;
        int count;
    } cases[] = {
        {true, 0, 1},
        {true, GFXParticleSystem::kFlagDieOnCollision, 0},
        {false, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.collider);
        SCOPED_TRACE(c.flags);
        Object* floor = nullptr;
        if (c.collider)
        {
            GFXMesh* mesh = NewMesh("Floor");
            AddQuad(mesh, 2.0f);
            floor = PlaceCollider(1, mesh);
        }
        GFXParticleSystemInstance* instance = Drop(c.flags);
        ASSERT_EQ(instance->GetParticleCount(), c.count);
        if (c.count)
        {
            // Read only when the count is 1, since the particle that dies on collision leaves no
            // entry to look at.
            const GFXParticleSystemInstance::Particle& q = instance->GetParticles()[0];
            if (c.collider)
            {
                EXPECT_NEAR(q.velocity.z, 0.0f, 1e-3f) << "slides on the quad";
                EXPECT_GT(q.position.z, -1e-3f);
            }
            else
                EXPECT_LT(q.position.z, -0.5f) << "falls through where nothing collides";
        }
        // Drop overwrites both pointers in the next round, so they are freed here and set to null,
        // which keeps TearDown from freeing them twice. If an assertion above ends the test early,
        // TearDown does this instead.
        Memory::Delete(m_instance);
        m_instance = nullptr;
        m_system->Release();
        m_system = nullptr;
        // The last case needs a scene without colliders, so the floor must not outlive its round.
        if (floor)
            m_scene->RemoveObject(floor, true);
    }
}

} // namespace
