/*
 * Exercises how the renderer turns scene render settings and a camera's effect settings into
 * enabled flags and numbered parameters on the render target. The fixture makes each effect slot
 * available and renders one frame; after that the tests write settings, call SetupPostEffects
 * directly and read the target back, so nothing more is drawn. The target belongs to the device
 * and keeps its state between calls, which lets one test set a parameter or availability flag and
 * see what the next call does with it.
 */
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "RendererSceneFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// The camera sees from 1 to 101; every effect slot of the target can run.
class RendererPostEffectsTest : public RendererSceneFixture::Test
{
protected:
    void SetUp() override
    {
        RendererSceneFixture::Test::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before the device is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_target = m_device->GetCurrentRenderTarget();
        for (uint32_t slot = 0; slot < GFXRenderTarget::kEffectSlotCount; ++slot)
            m_target->SetEffectAvailable(slot, true);
        Camera()->SetNearDistance(1.0f);
        Camera()->SetFarDistance(101.0f);
        // One frame, so that the renderer knows the scene.
        ASSERT_TRUE(m_renderer->Render(m_scene, true));
    }
    void TearDown() override
    {
        // The target is still null when SetUp left early, so teardown has to cope with that.
        if (m_target)
        {
            // The grading test leaves texture pointers in these slots, so they are cleared before
            // the base fixture tears down.
            for (uint32_t slot = 0; slot < GFXRenderTarget::kEffectSlotCount; ++slot)
                m_target->SetEffectResource(slot, nullptr);
        }
        RendererSceneFixture::Test::TearDown();
    }
    ObjectCameraAttributes* Camera()
    {
        return static_cast<ObjectCameraAttributes*>(m_camera->GetAttributes(Object::kTypeCamera));
    }

    GFXRenderTarget* m_target = nullptr;
};

// Table test: each row sets a few values on top of defaults and names the one slot that may come
// on. A row with on set to false expects every slot to be off, and its slot number then serves
// only as a note.
TEST_F(RendererPostEffectsTest, EachSlotFollowsItsSettings)
{
    using Settings = SceneRenderSettings;
    using Effects = ObjectCameraAttributes::EffectSettings;
    struct Row
    {
        const char* name;
        std::function<void(Settings&, Effects&)> set;
        uint32_t slot;
        bool on;
        std::map<uint32_t, float> parameters;
    };
    // Boundary rows come in pairs, such as gamma 1 (off) against 1.01 (on). Focus distances are
    // expected as fractions of the camera's range of 1 to 101: 5 becomes (5 - 1) / 100 = 0.04 in
    // parameter 20, and 51 becomes (51 - 1) / 100 = 0.5 in parameter 21.
    const std::vector<Row> rows = {
        {"bloom at threshold 1", [](Settings& s, Effects&) { s.bloomIntensity = 0.5f, s.bloomThreshold = 1.0f; }, 0,
         false, {}},
        {"bloom at threshold 0.5", [](Settings& s, Effects&) { s.bloomIntensity = 0.5f, s.bloomThreshold = 0.5f; },
         0, true, {{0, 0.5f}, {1, 0.5f}, {2, 1.0f}, {4, 0.5f}, {5, 0.25f}}},
        {"gamma 1", [](Settings& s, Effects&) { s.gammaCorrection = 1.0f; }, 14, false, {}},
        {"gamma 1.01", [](Settings& s, Effects&) { s.gammaCorrection = 1.01f; }, 14, true, {{67, 1.01f}}},
        {"negative contrast", [](Settings& s, Effects&) { s.colorContrast = -0.5f; }, 9, true, {{49, -0.5f}}},
        {"depth blur over the whole range",
         [](Settings&, Effects& e) { e.depthBlurFactor = 1.0f, e.depthBlurFocusRangeMin = 1.0f, e.depthBlurFocusRangeMax = 101.0f; },
         5, false, {}},
        {"depth blur focused from 5 to 51",
         [](Settings&, Effects& e) { e.depthBlurFactor = 0.5f, e.depthBlurFocusRangeMin = 5.0f, e.depthBlurFocusRangeMax = 51.0f; },
         5, true, {{19, 0.5f}, {20, 0.04f}, {21, 0.5f}, {22, 1.0f}, {23, 101.0f}}},
        {"scene effect 8 in its order",
         [](Settings& s, Effects&) {
             // Eight different values make a swapped parameter visible: the second to fourth go to
             // 44 to 46, while the fifth to eighth go to 40 to 43.
             for (int i = 0; i < 8; ++i)
                 s.secondEffectBlock[i] = float(i + 1);
         },
         8, true, {{39, 1}, {44, 2}, {45, 3}, {46, 4}, {40, 5}, {41, 6}, {42, 7}, {43, 8}, {47, 1}, {48, 101}}},
        {"scene effect 8 without its sixth value", [](Settings& s, Effects&) { s.secondEffectBlock[0] = 1.0f, s.secondEffectBlock[5] = 0.0f; },
         8, false, {}},
        {"ambient occlusion",
         [](Settings& s, Effects&) { s.ambientOcclusionIntensity = 0.5f; }, 6, true,
         {{24, 0.5f}, {25, 0.75f}, {26, 16.0f}, {27, 0.01f}, {28, 900.0f}, {29, 1000.0f}, {33, 1.0f}, {34, 101.0f}}},
        {"distortion too weak", [](Settings&, Effects& e) { e.distortionFactor = 0.05f; }, 7, false, {}},
        {"velocity blur", [](Settings&, Effects& e) { e.velocityBlurFactor = 0.3f; }, 10, true, {{52, 0.3f}}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Settings& settings = m_scene->GetRenderSettings();
        // Both groups return to their defaults, because a value left from the row before could
        // switch on a second slot and fail the check below.
        settings = Settings();
        Camera()->GetEffectSettings() = Effects();
        row.set(settings, Camera()->GetEffectSettings());
        m_renderer->SetupPostEffects(m_camera);
        for (uint32_t slot = 0; slot < GFXRenderTarget::kEffectSlotCount; ++slot)
        {
            EXPECT_EQ(m_target->IsEffectEnabled(slot), slot == row.slot && row.on) << "slot " << slot;
        }
        // Only the listed parameters are compared; a row that expects no effect lists none.
        for (const auto& p : row.parameters)
            EXPECT_FLOAT_EQ(m_target->GetEffectParameter(p.first), p.second) << "parameter " << p.first;
    }
}

TEST_F(RendererPostEffectsTest, ACameraSeeingNoDepthGetsZeroFocusValues)
{
    // A value other than zero is planted first, so the zero expected below must have been written
    // by SetupPostEffects.
    m_target->SetEffectParameter(20, 7.0f);
    // Near and far are equal, so the range is 0 and scaling the focus start would mean (20 - 10) /
    // 0. The slot still comes on, with both focus values at zero.
    Camera()->SetNearDistance(10.0f);
    Camera()->SetFarDistance(10.0f);
    ObjectCameraAttributes::EffectSettings& e = Camera()->GetEffectSettings();
    e.depthBlurFactor = 1.0f;
    e.depthBlurFocusRangeMin = 20.0f;
    m_renderer->SetupPostEffects(m_camera);
    EXPECT_TRUE(m_target->IsEffectEnabled(5));
    EXPECT_EQ(m_target->GetEffectParameter(20), 0.0f);
    EXPECT_EQ(m_target->GetEffectParameter(21), 0.0f);
}

TEST_F(RendererPostEffectsTest, AGradingFadeEndsWithoutACurrentTable)
{
    auto* lut = static_cast<GFXTexture*>(
        m_kernel->GetResourceFactory()->CreateResource(kResourceTypeTexture, String("Lut"), false));
    lut->SetDepth(16);
    m_resources.push_back(lut);
    SceneRenderSettings& s = m_scene->GetRenderSettings();
    s.colorGradingIntensity = 0.8f;
    s.colorGradingFadeTime = 2.0f;
    m_scene->SetColorGradingTexture(lut);
    // Replacing the table with null moves the first one to the previous place, which leaves a fade
    // with nothing to fade to.
    m_scene->SetColorGradingTexture(nullptr);
    ASSERT_EQ(m_scene->GetPreviousColorGradingTexture(), lut);
    // The elapsed time is set by hand: 1 of 2 seconds gives the 0.5 expected in parameter 69. At 2
    // of 2 the fade is over, so the slot goes off and the previous table is released from the
    // target.
    s.colorGradingFadeElapsed = 1.0f;
    m_renderer->SetupPostEffects(m_camera);
    EXPECT_TRUE(m_target->IsEffectEnabled(15)) << "half way through the fade";
    EXPECT_FLOAT_EQ(m_target->GetEffectParameter(69), 0.5f);
    EXPECT_EQ(m_target->GetEffectResource(GFXRenderTarget::kEffectResourcePreviousGrading), lut);
    s.colorGradingFadeElapsed = 2.0f;
    m_renderer->SetupPostEffects(m_camera);
    EXPECT_FALSE(m_target->IsEffectEnabled(15));
    EXPECT_EQ(m_target->GetEffectResource(GFXRenderTarget::kEffectResourcePreviousGrading), nullptr);
}

TEST_F(RendererPostEffectsTest, LensValuesGoToTheirParametersAndSlotsNeedTheTarget)
{
    float* lens = Camera()->GetStereoLensParameters();
    for (int i = 0; i < 12; ++i)
        lens[i] = float(i + 1);
    m_renderer->SetupPostEffects(m_camera);
    EXPECT_TRUE(m_target->IsEffectEnabled(16));
    // The third and fourth pairs trade places: parameters 75 and 76 receive lens values 7 and 8,
    // and 77 and 78 receive 5 and 6.
    const float expected[12] = {1, 2, 3, 4, 7, 8, 5, 6, 9, 10, 11, 12};
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_EQ(m_target->GetEffectParameter(71 + i), expected[i]) << 71 + i;
    // A slot the target cannot run stays off, whatever the settings ask.
    m_target->SetEffectAvailable(16, false);
    m_renderer->SetupPostEffects(m_camera);
    EXPECT_FALSE(m_target->IsEffectEnabled(16));
    for (int i = 0; i < 12; ++i)
        lens[i] = 0.0f;
}

} // namespace
