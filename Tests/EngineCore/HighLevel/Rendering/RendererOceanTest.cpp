/*
 * Tests how the renderer and the device draw a scene's ocean: when the pass runs, where its
 * textures come from, and which programs and texture units it uses. The fixture hooks the device
 * so that an ocean pass handed to it lands in m_passes, and feeds the device's clock from m_clock;
 * the tests set scene or device state, render, then compare the recorded passes. One test calls
 * DrawOceanPass itself to look at the context's texture stages. The two program tests need no
 * scene, since they call static GFXDevice functions with plain numbers.
 */
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "RendererSceneFixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orrery::EngineCore;

namespace {

// A small ocean under a camera 5 above it; every ocean pass the device is
// handed is recorded, and the device clock reads what the test says.
class RendererOceanTest : public RendererSceneFixture::Test
{
protected:
    // A skipped or failed base set-up returns early, as the device and scene may not exist then.
    // The camera is updated last, once it has been moved.
    void SetUp() override
    {
        RendererSceneFixture::Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_device->SetOceanPassObserverForTests(&Observe, this);
        m_device->SetClockReader([](void* user) { return *static_cast<float*>(user); }, &m_clock);
        ASSERT_TRUE(m_scene->CreateOcean(16, 1.0f, 4.0f));
        m_camera->GetTransform().SetTranslation(Vector3(0, 5, 0), kSpaceGlobal);
        m_camera->Update(true);
    }
    // GoogleTest runs this even when SetUp was skipped or failed, hence the null checks. The
    // observer and the clock reader hold pointers into this test object, so both are taken off
    // before it goes away, and the ocean is destroyed while the base fixture is still up.
    void TearDown() override
    {
        if (m_device)
        {
            m_device->SetOceanPassObserverForTests(nullptr, nullptr);
            m_device->SetClockReader(nullptr, nullptr);
        }
        if (m_scene)
            m_scene->DestroyOcean(false);
        RendererSceneFixture::Test::TearDown();
    }
    static void Observe(void* user, const GFXDevice::OceanPass& pass)
    {
        static_cast<RendererOceanTest*>(user)->m_passes.push_back(pass);
    }
    // Neither the cast nor the reflector pointer is checked, so this needs a scene whose ocean
    // exists and has a reflector.
    ObjectReflectorAttributes* OceanReflector()
    {
        return static_cast<ObjectReflectorAttributes*>(
            m_scene->GetOcean().reflector->GetAttributes(Object::kTypeReflector));
    }
    // The texture joins m_resources before its storage is made, so the list has it even if
    // CreateRGBA fails. EXPECT is used because ASSERT returns without a value, which a function
    // returning a pointer can't do.
    GFXTexture* MakeTexture(uint32_t width, uint32_t height)
    {
        auto* texture = static_cast<GFXTexture*>(m_factory->CreateTemporaryResource(kResourceTypeTexture));
        m_resources.push_back(texture);
        EXPECT_TRUE(texture->CreateRGBA(width, height, 1, GFXTexture::kKindAttachment, 0, 0, nullptr, 0, 1));
        return texture;
    }

    float m_clock = 0.0f;
    std::vector<GFXDevice::OceanPass> m_passes;
};

// Drawn once per subset in the view's own pass; the reflection and
// refraction passes of the ocean's mirror draw none. The maps scroll with
// the device clock.
TEST_F(RendererOceanTest, TheViewDrawsTheOceanWithScrolledMapsAndItsMirrorPassesDoNot)
{
    if (!m_renderer)
        return;
    // The expected offsets are speed times clock. At 10, the normal map moves by (0.01, 0.02) x 10
    // = (0.1, 0.2) and the foam map by (-0.5, 0.25) x 10 = (-5, 2.5). The offsets aren't wrapped
    // into 0 to 1, and a negative speed gives a negative offset.
    m_scene->SetOceanNormalMapScrollingSpeed(Vector2(0.01f, 0.02f));
    m_scene->SetOceanFoamMapScrollingSpeed(Vector2(-0.5f, 0.25f));
    m_clock = 10.0f;
    m_device->Present();
    ASSERT_TRUE(m_renderer->Render(m_scene, true));
    EXPECT_EQ(m_renderer->GetReflectionManager().GetReflectors().GetCount(), 1u);
    const uint32_t subsets = m_scene->GetOcean().meshInstance->GetMesh()->GetSubsetCount();
    ASSERT_GT(subsets, 0u);
    ASSERT_EQ(m_passes.size(), subsets) << "the mirror's passes draw no ocean";
    const GFXDevice::OceanPass& pass = m_passes[0];
    EXPECT_NEAR(pass.normalMapOffset[0], 0.1f, 1e-6f);
    EXPECT_NEAR(pass.normalMapOffset[1], 0.2f, 1e-6f);
    EXPECT_NEAR(pass.foamMapOffset[0], -5.0f, 1e-5f);
    EXPECT_NEAR(pass.foamMapOffset[1], 2.5f, 1e-5f);
    EXPECT_EQ(pass.reflection, OceanReflector()->GetReflectionRenderMap()->GetColorTexture());
    EXPECT_FLOAT_EQ(pass.wavesAmplitude, m_scene->GetOcean().wavesAmplitude);
    EXPECT_FALSE(pass.outline);

    // The two mirror flags are tried one at a time by calling RenderOcean directly. It still
    // returns 1 when it draws nothing, so the result doesn't tell whether a pass was issued;
    // m_passes does.
    for (const bool reflection : {true, false})
    {
        m_passes.clear();
        m_renderer->SetReflectionPass(reflection);
        m_renderer->SetRefractionPass(!reflection);
        EXPECT_EQ(m_renderer->RenderOcean(m_camera, false), 1);
        EXPECT_TRUE(m_passes.empty()) << reflection;
    }
    // Both flags must be off again, or the empty result of the next check could come from them and
    // not from the missing subsets.
    m_renderer->SetReflectionPass(false);
    m_renderer->SetRefractionPass(false);

    // A mesh without subsets draws nothing.
    m_passes.clear();
    m_scene->GetOcean().meshInstance->GetMesh()->RemoveAllSubsets();
    EXPECT_EQ(m_renderer->RenderOcean(m_camera, true), 1);
    EXPECT_TRUE(m_passes.empty());
}

// Where the refraction comes from and whether a depth copy is asked for:
// the frame only with depth textures, never without a reason to read depth.
TEST_F(RendererOceanTest, TheRefractionComesFromTheReflectorUnlessTheDeviceCanCopyDepth)
{
    if (!m_renderer)
        return;
    // GetCapabilities hands out a const reference, so the cast lets the test switch depth textures
    // on and off on the device itself. The old value is kept and put back after the last row.
    auto& caps = const_cast<GFXDevice::Capabilities&>(m_device->GetCapabilities());
    const bool saved = caps.depthTextures;
    auto* map = static_cast<GFXRenderMap*>(m_factory->CreateTemporaryResource(kResourceTypeRenderMap));
    m_resources.push_back(map);
    map->ResizeToDesired();
    struct Row
    {
        bool depthTextures, frameRefraction;
        float attenuation;
    };
    // Each row lacks one condition for a depth copy. The first wants the frame and the second has
    // an attenuation of 0.5, but the device has no depth textures; the third has them, but neither
    // setting asks for depth. In all three the reflector's map must be the source.
    const Row rows[] = {{false, true, 0.0f}, {false, false, 0.5f}, {true, false, 0.0f}};
    for (const Row& row : rows)
    {
        caps.depthTextures = row.depthTextures;
        m_scene->SetOceanUseFramebufferAsRefractionMap(row.frameRefraction);
        m_scene->SetOceanDepthAttenuationFactor(row.attenuation);
        OceanReflector()->SetRefractionRenderMap(map);
        m_passes.clear();
        ASSERT_TRUE(m_renderer->Render(m_scene, true));
        ASSERT_FALSE(m_passes.empty());
        EXPECT_EQ(m_passes[0].refraction, map->GetColorTexture()) << row.depthTextures << row.frameRefraction;
        EXPECT_FALSE(m_passes[0].refractionFromFrame);
        EXPECT_EQ(m_passes[0].depthCopy, nullptr);
        // Without a depth copy the surface is opaque.
        EXPECT_EQ(GFXDeviceContext::GetCurrent()->GetRequested(GFXDeviceContext::kBlendEnable), 0u);
    }
    caps.depthTextures = saved;
}

// Without a depth copy the frame flag changes nothing: both rows give 3 and 38. With one, the
// vertex key is 4 and the frame flag moves the fragment key from 39 to 56.
TEST(RendererOceanProgramTest, ProgramKeysFollowTheDepthCopyAndTheFrameRefraction)
{
    struct Row
    {
        bool depth, frame;
        uint32_t vertex, fragment;
    };
    const Row rows[] = {{false, false, 3, 38}, {false, true, 3, 38}, {true, false, 4, 39}, {true, true, 4, 56}};
    for (const Row& row : rows)
    {
        uint32_t vertex = 0, fragment = 0;
        GFXDevice::SelectOceanPrograms(row.depth, row.frame, vertex, fragment);
        EXPECT_EQ(vertex, row.vertex) << row.depth << row.frame;
        EXPECT_EQ(fragment, row.fragment) << row.depth << row.frame;
    }
}

// The projective rows take a point through model, view and projection to
// the texture: the view's centre to (0.5, 0.5), its top edge to v 0 for
// the reflection (read upside down) and to v 1 for the others.
TEST(RendererOceanProgramTest, TheProjectiveRowsMapTheViewOntoTheTexture)
{
    Matrix44 model, view, projection;
    model.m[12] = 3.0f; // the point below sits at x = 0 once moved by the model
    // Halves x, so a point at x = -2 becomes 1 after the model and 0.5 after the projection, and
    // 0.5 x 0.5 + 0.5 = 0.75 is the u of the last row.
    projection.m[0] = 0.5f;
    struct Row
    {
        bool flip;
        float x, y, u, v;
    };
    const Row rows[] = {{false, -3.0f, 0.0f, 0.5f, 0.5f}, {false, -3.0f, 1.0f, 0.5f, 1.0f},
                        {true, -3.0f, 1.0f, 0.5f, 0.0f}, {true, -2.0f, -1.0f, 0.75f, 1.0f}};
    for (const Row& row : rows)
    {
        float rows3[3][4];
        GFXDevice::ComputeOceanProjection(rows3, model, view, projection, row.flip);
        const float p[4] = {row.x, row.y, 0.0f, 1.0f};
        float out[3] = {};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k)
                out[r] += rows3[r][k] * p[k];
        EXPECT_NEAR(out[0] / out[2], row.u, 1e-6f) << row.flip << " " << row.x << "," << row.y;
        EXPECT_NEAR(out[1] / out[2], row.v, 1e-6f) << row.flip << " " << row.x << "," << row.y;
    }
}

// The units the programs read, in their order: with a depth copy it takes
// unit 0 and the rest move one up; the reflection wraps mirrored, a
// non-power-of-two refraction clamps; without a foam map the default
// texture stands in.
TEST_F(RendererOceanTest, TheTexturesTakeTheirUnitsInOrder)
{
    if (!m_renderer || !m_device->GetCapabilities().vertexPrograms)
        return;
    GFXTexture* depth = MakeTexture(16, 16);
    GFXTexture* normal = MakeTexture(8, 8);
    GFXTexture* reflection = MakeTexture(8, 8);
    GFXTexture* refraction = MakeTexture(12, 8);
    ASSERT_TRUE(refraction->GetFlags() & GFXTexture::kFlagNonPowerOfTwo);
    ASSERT_TRUE(m_device->BeginScene(true, true, true));
    // DrawOceanPass is called without RenderOcean here, so the test itself opens the scene and
    // binds the subset's vertex buffer and the ocean material.
    m_device->SetVertexBuffer(m_scene->GetOcean().meshInstance->GetMesh()->GetSubsetAt(0)->GetVertexBuffer());
    // The cast gives both list entries one type; a bare nullptr beside a GFXTexture* wouldn't
    // deduce.
    for (GFXTexture* depthCopy : {static_cast<GFXTexture*>(nullptr), depth})
    {
        // Value-initialised, so the foam map stays null and the default texture has to fill its
        // unit.
        GFXDevice::OceanPass pass{};
        pass.depthCopy = depthCopy;
        pass.normalMap = normal;
        pass.reflection = reflection;
        pass.refraction = refraction;
        pass.nearDistance = 0.1f;
        pass.farDistance = 100.0f;
        m_device->SetMaterial(m_renderer->GetInternalMaterial(Renderer::kMaterialOcean));
        ASSERT_EQ(m_device->DrawOceanPass(pass), 1);
        const GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
        // Shifts the units checked below: with a depth copy in unit 0, the normal map is looked
        // for at 1 + kOceanUnitNormalMap.
        const uint32_t first = depthCopy ? 1 : 0;
        if (depthCopy)
        {
            EXPECT_EQ(context->GetStage(0).texture, depth->GetDeviceHandle());
            EXPECT_EQ(context->GetStage(0).words[GFXDeviceContext::kStageFilter], GFXDeviceContext::kFilterNearest);
        }
        EXPECT_EQ(context->GetRequested(GFXDeviceContext::kBlendEnable), depthCopy ? 1u : 0u);
        EXPECT_EQ(context->GetStage(first + GFXDevice::kOceanUnitNormalMap).texture, normal->GetDeviceHandle());
        EXPECT_EQ(context->GetStage(first + GFXDevice::kOceanUnitFoamMap).texture,
                  m_device->GetInternalDatas().defaultTexture->GetDeviceHandle());
        const GFXDeviceContext::Stage& mirrored = context->GetStage(first + GFXDevice::kOceanUnitReflection);
        EXPECT_EQ(mirrored.texture, reflection->GetDeviceHandle());
        EXPECT_EQ(mirrored.words[GFXDeviceContext::kStageWrapS], GFXDeviceContext::kWrapMirroredRepeat);
        const GFXDeviceContext::Stage& refracted = context->GetStage(first + GFXDevice::kOceanUnitRefraction);
        EXPECT_EQ(refracted.texture, refraction->GetDeviceHandle());
        EXPECT_EQ(refracted.words[GFXDeviceContext::kStageWrapS], GFXDeviceContext::kWrapClampToEdge);
    }
    m_device->SetVertexBuffer(nullptr);
    m_device->SetMaterial(nullptr);
    m_device->EndScene();
}

} // namespace
