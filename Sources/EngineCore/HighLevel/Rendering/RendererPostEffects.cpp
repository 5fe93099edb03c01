// The Renderer's effect set-up: the scene's and the camera's post-effect
// settings handed to the current render target's effect slots and
// parameters at the start of a main-view camera pass.
#include "Renderer.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {

// Settings at or below this are off.
const float kPostEffectsThreshold = 0.001f;
// Values this close to zero count as zero in PostEffectsReciprocal. The scene effect in slot 8
// also uses it as its off limit, a much lower bar than the 0.001 of the other settings.
const float kPostEffectsEpsilon = 1e-6f;
// A colour grading fade counts as finished from this progress on, so rounding just short of 1 does
// not keep it running.
const float kPostEffectsUnitLimit = 0.999999f;
const float kPostEffectsByteScale = 255.0f;

// Slot numbers are indices for SetEffectEnabled and are separate from parameter numbers: gamma is
// slot 14 but its value is parameter 67. Changing one numbering does not move the other.
enum PostEffectSlot : uint32_t
{
    kSlotBloom = 0,
    kSlotColorLevels = 1,
    kSlotColorSaturation = 2,
    kSlotMotionBlur = 3,
    kSlotMonochrome = 4,
    kSlotDepthBlur = 5,
    kSlotAmbientOcclusion = 6,
    kSlotDistortion = 7,
    kSlotSceneEffect8 = 8,
    kSlotContrast = 9,
    kSlotVelocityBlur = 10,
    kSlotDistortionMap = 11,
    kSlotTexturePass = 12,
    kSlotDistortionMesh = 13,
    kSlotGamma = 14,
    kSlotGrading = 15,
    kSlotLensDistortion = 16
};

// Where the scene effect's eight values go, in their order.
const uint32_t kPostEffectsSceneEffect8Parameters[SceneRenderSettings::kSecondEffectBlockCount] = {39, 44, 45, 46,
                                                                                                    40, 41, 42, 43};

// Returns 0 instead of dividing by a value near zero, so a fade time of 0 gives a progress of 0
// and equal camera distances give a range of 0, never infinity.
float PostEffectsReciprocal(float value)
{
    return std::fabs(value) < kPostEffectsEpsilon ? 0.0f : 1.0f / value;
}

// Writes the values from the first parameter on.
void PostEffectsParameters(GFXRenderTarget& target, uint32_t first, std::initializer_list<float> values)
{
    // The order of the list is the parameter layout: first = 68 with three values fills 68, 69 and
    // 70. A value inserted in the middle shifts those after it and may run into the next effect's
    // parameters.
    for (float value : values)
        target.SetEffectParameter(first++, value);
}

// The camera's distortion map as a texture: a texture, or the texture of a
// pixel map; null when it has none.
GFXTexture* PostEffectsDistortionTexture(const ObjectCameraAttributes& camera)
{
    Resource* map = camera.GetDistortionMap();
    if (!map)
        return nullptr;
    // The kind decides the cast, and static_cast checks nothing, so kind and map have to agree.
    if (camera.GetDistortionMapKind() == ObjectCameraAttributes::kDistortionMapTexture)
        return static_cast<GFXTexture*>(map);
    if (camera.GetDistortionMapKind() == ObjectCameraAttributes::kDistortionMapPixelMap)
        return static_cast<GFXPixelMap*>(map)->GetTexture();
    // A map of another kind counts as no map, which keeps slot 11 off.
    return nullptr;
}

// Each slot handled here is switched on or off on every call, so a setting that drops to zero also
// turns its effect off on the target. Parameters are written only for effects that are on; a
// disabled slot's parameters are not touched.
void SetupSceneEffects(GFXRenderTarget& target, const Scene& scene, const ObjectCameraAttributes& camera)
{
    const SceneRenderSettings& s = scene.GetRenderSettings();
    const float near = camera.GetNearDistance(), far = camera.GetFarDistance();

    const bool levels = s.colorLevelsFactor > kPostEffectsThreshold;
    target.SetEffectEnabled(kSlotColorLevels, levels);
    if (levels)
        PostEffectsParameters(target, 6, {s.colorLevelsFactor, s.colorLevels[0], s.colorLevels[1], s.colorLevels[2]});

    const bool saturation = s.colorSaturationFactor > kPostEffectsThreshold;
    target.SetEffectEnabled(kSlotColorSaturation, saturation);
    if (saturation)
        PostEffectsParameters(target, 10, {s.colorSaturationFactor, s.colorSaturation[0], s.colorSaturation[1],
                                           s.colorSaturation[2]});

    // Bloom needs an intensity and also a threshold below 0.999: intensity 0.5 with threshold 1
    // leaves it off.
    const bool bloom = s.bloomIntensity > kPostEffectsThreshold && s.bloomThreshold < 0.999f;
    target.SetEffectEnabled(kSlotBloom, bloom);
    if (bloom)
    {
        // Two calls because parameter 3 is left out: the first fills 0 to 2, the second 4 and 5.
        PostEffectsParameters(target, 0, {s.bloomIntensity, s.bloomThreshold, s.bloomThirdValue});
        PostEffectsParameters(target, 4, {s.bloomColoring, s.bloomMotionBlurFactor});
    }

    const bool monochrome = s.monochromeFilterFactor > kPostEffectsThreshold;
    target.SetEffectEnabled(kSlotMonochrome, monochrome);
    if (monochrome)
        PostEffectsParameters(target, 15, {s.monochromeFilterFactor, s.monochromeFilter[0], s.monochromeFilter[1],
                                           s.monochromeFilter[2]});

    // Contrast is signed, so its magnitude is tested: -0.2 turns the effect on just as 0.2 does.
    const bool contrast = std::fabs(s.colorContrast) > kPostEffectsThreshold;
    target.SetEffectEnabled(kSlotContrast, contrast);
    if (contrast)
        target.SetEffectParameter(49, s.colorContrast);

    // A gamma of 1 changes nothing, so the slot is on only for positive values away from 1: 2.2 is
    // on, while 1.0005 and 0 are off.
    const bool gamma = s.gammaCorrection > kPostEffectsThreshold &&
                       std::fabs(s.gammaCorrection - 1.0f) > kPostEffectsThreshold;
    target.SetEffectEnabled(kSlotGamma, gamma);
    if (gamma)
        target.SetEffectParameter(67, s.gammaCorrection);

    // A fade from the previous lookup table keeps grading on until it ends,
    // even once the current table is gone.
    const float progress = s.colorGradingFadeElapsed * PostEffectsReciprocal(s.colorGradingFadeTime);
    GFXTexture* grading = scene.GetColorGradingTexture();
    GFXTexture* previous = scene.GetPreviousColorGradingTexture();
    // With 0.5 elapsed of a fade time of 2, progress is 0.25 and the previous table alone keeps
    // grading on; at progress 1 a current table is required.
    const bool graded = s.colorGradingIntensity > kPostEffectsThreshold &&
                        (grading || (previous && progress < kPostEffectsUnitLimit));
    target.SetEffectEnabled(kSlotGrading, graded);
    // Both tables are set on every call, and to null when grading is off, so no table from an
    // earlier pass stays on the target. While grading is on either one may still be null, though
    // not both.
    target.SetEffectResource(GFXRenderTarget::kEffectResourceGrading, graded ? grading : nullptr);
    target.SetEffectResource(GFXRenderTarget::kEffectResourcePreviousGrading, graded ? previous : nullptr);
    if (graded)
        PostEffectsParameters(target, 68,
                              {s.colorGradingIntensity, progress, static_cast<float>(s.colorGradingFilteringMode)});

    const bool occlusion =
        s.ambientOcclusionIntensity > kPostEffectsThreshold && s.ambientOcclusionDistance > kPostEffectsThreshold;
    target.SetEffectEnabled(kSlotAmbientOcclusion, occlusion);
    if (occlusion)
    {
        // Eleven values fill 24 to 34, right up to the distortion parameters that start at 35.
        PostEffectsParameters(target, 24,
                              {s.ambientOcclusionIntensity, s.ambientOcclusionDistance, s.ambientOcclusionSampleCount,
                               s.ambientOcclusionDepthBias, s.ambientOcclusionValue8, s.ambientOcclusionValue9,
                               s.ambientOcclusionColor[0], s.ambientOcclusionColor[1], s.ambientOcclusionColor[2],
                               near, far});
        target.SetAmbientOcclusionMatrix(camera.GetProjectionMatrix());
    }

    const float* effect8 = s.secondEffectBlock;
    // Elements 0 and 5 must both be above the limit; either one at zero switches the whole effect
    // off.
    const bool sceneEffect8 = effect8[0] > kPostEffectsEpsilon && effect8[5] > kPostEffectsEpsilon;
    target.SetEffectEnabled(kSlotSceneEffect8, sceneEffect8);
    if (sceneEffect8)
    {
        // The block is scattered through the table, not copied in sequence: element 1 goes to
        // parameter 44 and element 4 to 40. Together the eight fill 39 to 46, and the camera
        // distances follow in 47 and 48.
        for (uint32_t i = 0; i < SceneRenderSettings::kSecondEffectBlockCount; ++i)
            target.SetEffectParameter(kPostEffectsSceneEffect8Parameters[i], effect8[i]);
        PostEffectsParameters(target, 47, {near, far});
    }
}

// Slots 3, 5, 7, 10, 11, 13 and 16 follow the camera.
void SetupCameraEffects(GFXRenderTarget& target, ObjectCameraAttributes& camera)
{
    const ObjectCameraAttributes::EffectSettings& e = camera.GetEffectSettings();
    const float near = camera.GetNearDistance(), far = camera.GetFarDistance();

    // The focus range counts only where it narrows the camera's own range.
    const bool depthBlur = e.depthBlurFactor > kPostEffectsThreshold &&
                           (e.depthBlurFocusRangeMin > near + kPostEffectsThreshold ||
                            e.depthBlurFocusRangeMax < far - kPostEffectsThreshold);
    // With near 0.1 and far 100, a focus range of 0.1 to 100 leaves the slot off, while 0.1 to 50
    // turns it on.
    target.SetEffectEnabled(kSlotDepthBlur, depthBlur);
    if (depthBlur)
    {
        // A camera that sees nothing deep (near equals far) gets 0, not a
        // division by zero.
        const float range = PostEffectsReciprocal(far - near);
        // Both focus limits are raised to just beyond the near distance before they are scaled, so
        // neither comes out negative. For near 1, far 101 and a focus range of 0.5 to 51, the
        // minimum becomes 1.001 and is passed as 0.00001, the maximum as 0.5. There is no upper
        // clamp: a maximum beyond far gives more than 1.
        const float floor = near + kPostEffectsThreshold;
        PostEffectsParameters(target, 19,
                              {e.depthBlurFactor, (std::fmax(e.depthBlurFocusRangeMin, floor) - near) * range,
                               (std::fmax(e.depthBlurFocusRangeMax, floor) - near) * range, near, far});
    }

    // The product is tested, so two small settings can cancel the effect: 0.1 times 0.005 is
    // 0.0005 and stays off.
    const bool distortion = e.distortionFactor * e.distortionAmplitude > kPostEffectsThreshold;
    target.SetEffectEnabled(kSlotDistortion, distortion);
    if (distortion)
        PostEffectsParameters(target, 35, {e.distortionFactor, e.distortionAmplitude, e.distortionFrequency,
                                           e.distortionTiling});

    GFXTexture* map = PostEffectsDistortionTexture(camera);
    const bool distortionMap = e.distortionMapFactor * e.distortionMapAmplitude > kPostEffectsThreshold && map;
    target.SetEffectEnabled(kSlotDistortionMap, distortionMap);
    // Cleared when the effect is off, even if the camera still has a map.
    target.SetEffectResource(GFXRenderTarget::kEffectResourceDistortionMap, distortionMap ? map : nullptr);
    if (distortionMap)
        PostEffectsParameters(target, 55,
                              {e.distortionMapFactor, e.distortionMapAmplitude, e.distortionMapUVOffset[0],
                               e.distortionMapUVOffset[1], e.distortionMapUVScale[0], e.distortionMapUVScale[1],
                               static_cast<float>(e.distortionMapAddressingU),
                               static_cast<float>(e.distortionMapAddressingV)});

    GFXMesh* mesh = camera.GetDistortionMesh();
    const bool distortionMesh = mesh && e.distortionMeshEnabled;
    target.SetEffectEnabled(kSlotDistortionMesh, distortionMesh);
    target.SetEffectResource(GFXRenderTarget::kEffectResourceDistortionMesh, distortionMesh ? mesh : nullptr);
    // The clear switch travels as 1 or 0 in parameter 63, followed by the colour scaled from
    // 0..255 to 0..1: a channel of 51 becomes 0.2.
    if (distortionMesh)
        PostEffectsParameters(target, 63,
                              {e.distortionMeshClear ? 1.0f : 0.0f, e.distortionMeshClearColor[0] / kPostEffectsByteScale,
                               e.distortionMeshClearColor[1] / kPostEffectsByteScale,
                               e.distortionMeshClearColor[2] / kPostEffectsByteScale});

    const bool velocityBlur = e.velocityBlurFactor > kPostEffectsThreshold;
    target.SetEffectEnabled(kSlotVelocityBlur, velocityBlur);
    if (velocityBlur)
    {
        target.SetEffectParameter(52, e.velocityBlurFactor);
        target.SetVelocityBlurMatrix(camera.GetViewProjectionMatrix());
    }

    const bool motionBlur = e.motionBlurFactor > kPostEffectsThreshold;
    target.SetEffectEnabled(kSlotMotionBlur, motionBlur);
    if (motionBlur)
        target.SetEffectParameter(14, e.motionBlurFactor);

    // The camera keeps coefficients, screen centre, lens centre, input and
    // output scales; the lens pass reads the lens centre first.
    const float* lens = camera.GetStereoLensParameters();
    // Coefficients may be negative or tiny, so this compares exactly with zero instead of using
    // the threshold; one nonzero coefficient is enough.
    const bool lensDistortion = lens[0] != 0.0f || lens[1] != 0.0f || lens[2] != 0.0f || lens[3] != 0.0f;
    target.SetEffectEnabled(kSlotLensDistortion, lensDistortion);
    if (lensDistortion)
    {
        PostEffectsParameters(target, 71, {lens[0], lens[1], lens[2], lens[3]});
        // Elements 6 and 7 go ahead of 4 and 5 here, the one place where the camera's order is
        // changed.
        PostEffectsParameters(target, 75, {lens[6], lens[7], lens[4], lens[5]});
        PostEffectsParameters(target, 79, {lens[8], lens[9], lens[10], lens[11]});
    }
}

} // namespace

// Works on whichever render target is current, so the target has to be set before the call;
// without a device or target nothing happens.
void Renderer::SetupPostEffects(Object* cameraObject)
{
    GFXRenderTarget* target = m_device ? m_device->GetCurrentRenderTarget() : nullptr;
    if (!target)
        return;
    auto* camera =
        cameraObject ? static_cast<ObjectCameraAttributes*>(cameraObject->GetAttributes(Object::kTypeCamera)) : nullptr;
    // Both the scene and the camera attributes are needed. If either is missing, the camera's own
    // effects go off too, so that nothing set up by an earlier pass remains enabled.
    if (!m_scene || !camera)
    {
        // Slot 12 belongs to no setting here.
        for (uint32_t slot = 0; slot < GFXRenderTarget::kEffectSlotCount; ++slot)
        {
            if (slot != kSlotTexturePass)
                target->SetEffectEnabled(slot, false);
        }
        // The effects are off, so their textures and mesh are taken off the target as well.
        for (uint32_t resource : {GFXRenderTarget::kEffectResourceDistortionMap,
                                  GFXRenderTarget::kEffectResourceDistortionMesh, GFXRenderTarget::kEffectResourceGrading,
                                  GFXRenderTarget::kEffectResourcePreviousGrading})
            target->SetEffectResource(resource, nullptr);
    }
    else
    {
        // The two helpers write separate slots, resources and parameters, so neither overwrites
        // the other; a new effect has to keep to numbers that both leave free.
        SetupCameraEffects(*target, *camera);
        SetupSceneEffects(*target, *m_scene, *camera);
    }
    // Decided in both branches, because soft particles or the ocean can need the frame's depth
    // with every effect off.
    target->SetFrameDepthWanted(AreSoftParticlesDrawn() || OceanReadsFrameDepth());
    // Comes last, once the slots, resources, parameters and the depth request are all in place.
    target->PrepareEffects();
}

} // namespace EngineCore
} // namespace Orrery
