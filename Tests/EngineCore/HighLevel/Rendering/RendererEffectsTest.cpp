/*
 * Checks that the global particle switch stops particles from being drawn while trails still are.
 * The fixture gives one sfx object a particle system instance and a polygon trail instance, adds a
 * record for each to the renderer's near lists and opens a scene. Whether a record was drawn is
 * read from its instance's time since it was last rendered, which falls to zero on drawing.
 */
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "RendererSceneFixture.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

namespace {

// One particle record and one trail record in the near lists, each
// instance last drawn five seconds ago.
class RendererEffectsTest : public RendererSceneFixture::Test
{
protected:
    void SetUp() override
    {
        RendererSceneFixture::Test::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function only, so it is
        // asked for here before the kernel is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        ResourceFactory* factory = m_kernel->GetResourceFactory();
        auto* system = static_cast<GFXParticleSystem*>(factory->CreateTemporaryResource(kResourceTypeParticleSystem));
        auto* trail = static_cast<GFXPolygonTrail*>(factory->CreateTemporaryResource(kResourceTypePolygonTrail));
        ASSERT_NE(system, nullptr);
        ASSERT_NE(trail, nullptr);
        m_resources.push_back(system);
        m_resources.push_back(trail);
        Object* object = Add(Object::kTypeSfx, Vector3(0, 0, -5));
        auto* sfx = static_cast<ObjectSfxAttributes*>(object->GetAttributes(Object::kTypeSfx));
        m_particles = sfx->CreateParticleSystemInstance(system);
        m_trail = sfx->CreatePolygonTrailInstance(trail);
        ASSERT_NE(m_particles, nullptr);
        ASSERT_NE(m_trail, nullptr);
        RenderInfo info;
        info.object = object;
        info.fade = 1.0f;
        info.instance = m_particles;
        m_renderer->GetDrawList(Renderer::kListParticlesNear).Add(info);
        info.instance = m_trail;
        m_renderer->GetDrawList(Renderer::kListTrailsNear).Add(info);
        // Five seconds lies well above the one second that the test takes as not drawn.
        for (GFXRenderable* instance : {static_cast<GFXRenderable*>(m_particles), static_cast<GFXRenderable*>(m_trail)})
            instance->SetLastRenderTime(GFXRenderable::GetCurrentTime() - 5.0f);
        ASSERT_TRUE(m_device->BeginScene(true, true, true));
    }
    void TearDown() override
    {
        // The switch is static and would stay off for later tests if this one stopped halfway.
        GFXParticleSystem::SetParticlesEnabled(true);
        // TearDown also runs after a failed or skipped SetUp, when there may be no device or no
        // open scene.
        if (m_device && m_device->GetInputDatas().sceneBegun)
            m_device->EndScene();
        RendererSceneFixture::Test::TearDown();
    }

    GFXParticleSystemInstance* m_particles = nullptr;
    GFXPolygonTrailInstance* m_trail = nullptr;
};

TEST_F(RendererEffectsTest, WithParticlesSwitchedOffOnlyTrailsAreDrawn)
{
    GFXParticleSystem::SetParticlesEnabled(false);
    m_renderer->RenderParticles(m_camera, Renderer::kListParticlesNear, true);
    m_renderer->RenderTrails(m_camera, Renderer::kListTrailsNear);
    EXPECT_GT(m_particles->GetTimeSinceRendered(), 1.0f) << "not drawn";
    EXPECT_EQ(m_trail->GetTimeSinceRendered(), 0.0f) << "drawn";

    // Draws the same record again, to show that the switch held it back and not the record itself.
    GFXParticleSystem::SetParticlesEnabled(true);
    m_renderer->RenderParticles(m_camera, Renderer::kListParticlesNear, true);
    EXPECT_EQ(m_particles->GetTimeSinceRendered(), 0.0f);
}

} // namespace
