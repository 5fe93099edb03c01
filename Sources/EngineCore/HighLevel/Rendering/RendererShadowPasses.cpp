// The shadow passes: casters' depth into each slice's shadow buffer from
// the light, then the receiving subsets again with the device's receiver
// program, and the soft-shadow mask steps around them.
#include "RendererShadowManager.h"

#include "Renderer.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {

const uint32_t kMaterialNoAlphaTest = 0x20000000;
// A first effect map of any kind: texture, clip, render map, movie; pixel
// map or none (second flags).
const uint32_t kMaterialAlphaMapFlags = GFXMaterial::kFlagEffectMap0Texture | GFXMaterial::kFlagEffectMap0TextureClip |
                                        GFXMaterial::kFlagEffectMap0RenderMap | GFXMaterial::kFlagEffectMap0Movie;
// Consulted only when no instance override supplies a texture; either flag word having one of
// these bits is enough to ask the material for its first effect map.
const uint32_t kMaterialAlphaMapFlags2 =
    GFXMaterial::kFlag2EffectMap0PixelMap | GFXMaterial::kFlag2EffectMap0Textureless;
// The same bit value is used in both flag words of the override material: in the second flags it
// marks an alpha-tested caster, in the first flags it is copied from the caster's own material.
const uint32_t kMaterialPassFlag = 0x80;
// Blended opacity at or below this casts no shadow, so a subset faded out through its material or
// an override is skipped.
const float kMinCasterOpacity = 1e-6f;
const float kDirectionalCasterOffset = -2.0f;
const float kPointCasterOffset = -1.0f;
const GFXColor kShadowClearColor = 0xFFFFFFFF;
const GFXColor kShadowMaskClearColor = 0xFFFFFF00;

// Null when the object is null or has no shape attributes, so callers need only one check. The
// static cast relies on the attributes being fetched by the shape type.
GFXMeshInstance* PassMeshInstance(const Object* object)
{
    auto* shape = object ? static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape)) : nullptr;
    return shape ? shape->GetMeshInstance() : nullptr;
}

// Decides how a buffer is used from end to end: whether the caster pass writes colour, which
// texture a corner copy fills and which receiver slot the buffer goes to. A null depth texture
// counts as colour storage.
bool IsDepthStorage(const GFXTexture* texture)
{
    if (!texture || texture->GetKind() != GFXTexture::kKindAttachment)
        return false;
    const uint8_t format = texture->GetFormat();
    return format == GFXTexture::kFormatDepth16 || format == GFXTexture::kFormatDepth24 ||
           format == GFXTexture::kFormatDepth32 || format == GFXTexture::kFormatDepth24Stencil8;
}

// Null means the subset has no active override and its material's values stand as they are.
const GFXMeshInstance::OverriddenParams* SubsetOverrides(const GFXMeshInstance* instance, uint32_t subset)
{
    return (instance->GetStateFlags() & GFXMeshInstance::kStateOverrides) ? instance->GetOverriddenParams(subset)
                                                                          : nullptr;
}

// Index and vertex buffers of a subset at a screen size.
void PutSubsetBuffers(GFXDevice* device, GFXMeshSubset* subset, float screenSize)
{
    device->GetInputDatas().primitiveType = subset->GetPrimitiveType();
    device->SetIndexBuffer(subset->GetIndexBufferForLOD(screenSize));
    device->SetVertexBuffer(subset->GetVertexBuffer());
    GFXDevice::InputDatas& inputs = device->GetInputDatas();
    // These inputs outlive a draw, so the optional streams and lightmap of the previous subset are
    // dropped here; neither shadow pass supplies its own.
    ReplaceReference(inputs.colorVertexBuffer, nullptr);
    ReplaceReference(inputs.tangentVertexBuffer, nullptr);
    ReplaceReference(inputs.lightmapVertexBuffer, nullptr);
    ReplaceReference(inputs.lightmapTexture, nullptr);
}

} // namespace

// Returns true on each path. If the soft textures cannot be prepared, soft mode is switched off,
// which also makes BlurShadowMask do nothing and DrawReceivers write all the colour channels
// instead of alpha alone.
bool RendererShadowManager::ClearShadowMask()
{
    if (!m_softActive)
        return true;
    if (!AdjustSoftShadowTextures())
    {
        m_softActive = false;
        return true;
    }
    GFXDevice* device = GetDevice();
    const uint8_t type = device->GetDriverType();
    if (type == 4 || type == 5)
    {
        GFXDevice::InputDatas& inputs = device->GetInputDatas();
        // Copied by value because the full-screen draw can replace the device's camera; references
        // into the inputs would change along with it.
        const Matrix44 view = inputs.view, second = inputs.secondCamera, projection = inputs.projection;
        // Only alpha is written, so the colours already in the frame survive the reset of the
        // mask.
        device->SetColorWriteMask(false, false, false, true);
        device->DrawFullScreenColor(0x00000000, 1.0f);
        device->SetColorWriteMask(true, true, true, true);
        device->SetCamera(view, &second);
        inputs.projection = projection;
    }
    else
        device->Clear(true, false, false, true, kShadowMaskClearColor, true, true, true, true);
    return true;
}

// The blurred mask at reduced resolution, composited over the frame.
bool RendererShadowManager::BlurShadowMask()
{
    // Must run after the receivers have written their mask into the frame's alpha, and with the
    // same soft-mode setting they were drawn under.
    if (!m_softActive)
        return true;
    GFXDevice* device = GetDevice();
    GFXRenderTarget* target = device->GetCurrentRenderTarget();
    if (!target || !m_softTextures[0] || !m_softTextures[1])
        return true;
    GFXDevice::InputDatas& inputs = device->GetInputDatas();
    const Matrix44 view = inputs.view, second = inputs.secondCamera, projection = inputs.projection;
    // The frame's alpha holds the mask: copied into soft texture 1 first.
    if (target->CopyToTexture(m_softTextures[1]) && device->BindTextureFBO(m_softFramebuffers[0]))
    {
        device->DrawShadowMaskPass(m_softTextures[1]);
        device->UnbindTextureFBO();
    }
    // Each pass reads texture 0 into framebuffer 1, then texture 1 back into framebuffer 0. The
    // result therefore ends in texture 0 for whatever pass count, and the composite below can read
    // that one even when the count is zero.
    for (uint32_t pass = 0; pass < m_blurPassCount; ++pass)
    {
        if (device->BindTextureFBO(m_softFramebuffers[1]))
        {
            device->DrawHorizontalBlurPass(m_softTextures[0], 0, 1.0f, 1.0f);
            device->UnbindTextureFBO();
        }
        if (device->BindTextureFBO(m_softFramebuffers[0]))
        {
            device->DrawVerticalBlurPass(m_softTextures[1], 0, 1.0f, 1.0f);
            device->UnbindTextureFBO();
        }
    }
    device->DrawShadowCompositePass(m_softTextures[0]);
    // SetCamera takes only the view and the second camera, so the projection has to be put back
    // separately.
    device->SetCamera(view, &second);
    inputs.projection = projection;
    return true;
}

// The borrowed-target variant draws the slices inside the current target;
// no back-end here sets that flag, so the slices always go to their buffers.
bool RendererShadowManager::DrawSourceSlices(ShadowSource& source)
{
    // Stops at the first slice that fails; slices before it have already been drawn into their
    // buffers.
    for (uint32_t slice = 0; slice < source.sliceCount; ++slice)
    {
        if (!DrawShadowBuffer(source, slice))
            return false;
    }
    return true;
}

// Fills one slice's buffer with caster depth and puts the device's camera, viewport and fog back
// afterwards. False comes only from a framebuffer that cannot be bound; a slice without a usable
// buffer is skipped and still counts as success.
bool RendererShadowManager::DrawShadowBuffer(ShadowSource& source, uint32_t slice)
{
    GFXDevice* device = GetDevice();
    GFXRenderTarget* target = device->GetCurrentRenderTarget();
    const int32_t index = source.bufferIndices[slice];
    // The negative test comes before the cast, since an index of -1 would otherwise turn into a
    // huge unsigned value.
    if (!target || index < 0 || static_cast<uint32_t>(index) >= m_buffers.GetCount())
        return true;
    GFXDevice::InputDatas& inputs = device->GetInputDatas();
    // All of this is copied before the pass changes it; the camera and projection are replaced
    // further down for the light.
    const Matrix44 savedView = inputs.view, savedSecond = inputs.secondCamera, savedProjection = inputs.projection;
    const GFXRenderTarget::Viewport savedViewport = target->GetViewport();
    ShadowBuffer& buffer = m_buffers[index];
    const GFXDevice::Capabilities& caps = device->GetCapabilities();
    if (caps.framebufferObjects)
    {
        m_boundToFramebuffer = device->BindTextureFBO(buffer.framebuffer);
        // Drawn in a corner of the frame instead, the buffer would cost the
        // frame drawn so far (the corner path clears the whole target): the
        // source goes without its shadow.
        if (!m_boundToFramebuffer)
            return false;
    }
    const bool bound = m_boundToFramebuffer;
    const float size = static_cast<float>(m_appliedBufferSize);
    GFXRenderTarget::Viewport viewport{0.0f, 0.0f, 1.0f, 1.0f};
    if (!bound)
    {
        // Viewports are fractions of the target. A 1024 buffer in a 2048-wide target takes 0.5 of
        // the width; in an 800-wide one the ratio of 1.28 is clamped to 1.
        viewport.width = std::fmin(std::fmax(size / target->GetWidth(), 0.0f), 1.0f);
        viewport.height = std::fmin(std::fmax(size / target->GetHeight(), 0.0f), 1.0f);
    }
    target->SetViewport(viewport);
    const bool depthStorage = IsDepthStorage(buffer.depth);
    // Colour is cleared only when it will hold the depth. The clear has to come before the
    // viewport is narrowed below, or the border would keep old contents.
    device->Clear(!depthStorage, true, true, true, kShadowClearColor, true, true, true, true);
    device->SetColorWrite(!depthStorage);
    device->SetDepthTest(true, true);
    // Without a depth texture the casters' depth has to go into colour, packed over the channels
    // where the device can do that.
    if (!depthStorage)
        inputs.packDepthPass = caps.packDepth ? 1 : 0;
    if (bound && !caps.shadowBorder && size > 0.0f)
    {
        // A cleared one-texel border keeps clamped lookups unshadowed.
        viewport = {1.0f / size, 1.0f / size, 1.0f - 2.0f / size, 1.0f - 2.0f / size};
        // For a size of 1024 the viewport starts at 1/1024 and spans 1022/1024, leaving one texel
        // free on each side.
        target->SetViewport(viewport);
    }
    device->SetCamera(source.sliceViews[slice], nullptr);
    inputs.projection = source.sliceProjections[slice];
    device->SetMaterial(m_overrideMaterial);
    device->ResetMaterialOverrides();
    // Fog and the caster draw flag are saved because they may be set already; the caster pass and
    // depth packing flags are simply zeroed after the loop.
    const uint8_t fog = inputs.fogEnabled, casterDraw = inputs.casterDraw;
    inputs.casterPass = caps.casterPass ? 1 : 0;
    inputs.casterDraw = 1;
    inputs.fogEnabled = 0;
    for (uint32_t i = 0; i < source.casters.GetCount(); ++i)
        DrawCaster(source, slice, source.casters[i]);
    inputs.fogEnabled = fog;
    inputs.casterDraw = casterDraw;
    inputs.casterPass = inputs.packDepthPass = 0;
    device->SetColorWrite(true);
    // In the corner path the depth exists only in the current target, so it must be copied out
    // before the clear below wipes it.
    if (!bound)
        target->CopyToTexture(depthStorage ? buffer.depth : buffer.color);
    else
        device->UnbindTextureFBO();
    // Restored only after the framebuffer is unbound, and before the clear, so that the clear runs
    // under the caller's viewport rather than the corner's.
    target->SetViewport(savedViewport);
    if (!bound)
        device->Clear(true, true, true, true, inputs.clearColor, true, true, true, true);
    device->SetCamera(savedView, &savedSecond);
    inputs.projection = savedProjection;
    return true;
}

// Draws those subsets of one object that can cast into the slice. A culled object or one without a
// mesh also returns true, and the caller ignores the result.
bool RendererShadowManager::DrawCaster(ShadowSource& source, uint32_t slice, Object* object)
{
    const Frustum& frustum = source.sliceLightFrustums[slice];
    const Sphere& sphere = object->GetBoundingSphere();
    for (const Plane& plane : frustum.planes)
    {
        // The frustum planes face inwards, so a centre further than the radius behind one plane
        // puts the whole sphere outside. With radius 2, a distance of -2.5 rejects the object and
        // -1.5 keeps it.
        if (plane.Evaluate(sphere.center) <= -sphere.radius)
            return true;
    }
    // The sphere test is cheap but loose; the box test then removes long or flat objects whose
    // sphere reaches into the slice while their box does not.
    if (!Frustum::IntersectsBox(frustum, object->GetBoundingBox()))
        return true;
    GFXDevice* device = GetDevice();
    GFXMeshInstance* instance = PassMeshInstance(object);
    GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    if (!mesh)
        return true;
    device->SetModelMatrix(object->GetTransform().GetGlobalMatrix(), nullptr);
    auto* camera = static_cast<ObjectCameraAttributes*>(m_camera->GetAttributes(Object::kTypeCamera));
    // Measured from the viewing camera, not the light, so the level of detail follows the object's
    // size on screen. Without camera attributes the size is 0.
    const float screenSize = camera ? camera->ComputeScreenSize(object->GetBoundingBox()) : 0.0f;
    const float time = device->GetPresentTime();
    for (uint32_t i = 0; i < mesh->GetSubsetCount(); ++i)
    {
        GFXMeshSubset* subset = mesh->GetSubsetAt(i);
        GFXMaterial* material = instance->GetSubsetMaterial(i);
        if (!subset || !subset->GetVertexBuffer() || !material ||
            !(material->GetFlags() & RendererShadowManager::kMaterialCastsShadows))
            continue;
        const GFXMeshInstance::OverriddenParams* overrides = SubsetOverrides(instance, i);
        float opacity = material->GetOpacity() / 255.0f;
        // opacity[0] is the override's value and opacity[1] its weight. A material at 1.0 with an
        // override of 0.0 at weight 0.25 gives 0.75; weight 1 replaces the material's value
        // entirely.
        if (overrides)
            opacity = opacity * (1.0f - overrides->opacity[1]) + overrides->opacity[0] * overrides->opacity[1];
        // Written as a negated comparison so that a NaN opacity is skipped too.
        if (!(opacity > kMinCasterOpacity))
            continue;
        // Alpha-tested subsets cut their shadow with their own texture.
        GFXTexture* alpha = nullptr;
        if (material->GetFlags2() & GFXMaterial::kFlag2UseOpacityThreshold)
        {
            // An override texture wins over the material's own, so the shadow's outline follows
            // what this instance shows at the present time.
            alpha = instance->GetOverriddenEffectMap0Texture(i, time);
            if (!alpha && ((material->GetFlags() & kMaterialAlphaMapFlags) ||
                           (material->GetFlags2() & kMaterialAlphaMapFlags2)))
                alpha = material->GetEffectMap0Texture(time);
        }
        // A texture without an alpha channel has nothing to cut with, so such a subset is drawn
        // solid even if its material asks for a threshold.
        const bool tested = alpha && GFXTexture::FormatHasAlpha(alpha->GetFormat()) &&
                            !(material->GetFlags() & kMaterialNoAlphaTest);
        float reference = (material->GetFlags2() & GFXMaterial::kFlag2UseOpacityThreshold)
                              ? material->GetOpacityThreshold() / 255.0f
                              : 0.0f;
        if (tested && overrides && overrides->opacity[1] > 0.0f)
            reference = reference * (1.0f - overrides->opacity[1]) + overrides->opacity[0] * overrides->opacity[1];
        // The clamp keeps the product below within 0 to 255, the range the narrowing to a byte
        // needs.
        reference = std::fmin(std::fmax(reference, 0.0f), 1.0f);
        GFXMaterial* shadow = m_overrideMaterial;
        // One override material serves all the casters. Each property changed here has to be
        // written again for the next subset, or an untested caster would inherit the previous
        // one's cut-out.
        shadow->SetOpacityThreshold(static_cast<uint8_t>(reference * 255.0f));
        shadow->SetFlags2((shadow->GetFlags2() & ~kMaterialPassFlag) | (tested ? kMaterialPassFlag : 0));
        shadow->SetFlags((shadow->GetFlags() & ~kMaterialPassFlag) | (material->GetFlags() & kMaterialPassFlag));
        shadow->SetEffectMap0Texture(tested ? alpha : nullptr);
        shadow->SetShadingMode(tested ? 1 : 0);
        shadow->SetEffectCombineMode1(material->GetEffectCombineMode1());
        // The texture-coordinate parameters are copied so that the cut-out lines up with a moved
        // or animated texture. If they cannot be created or are not wanted, any left by an earlier
        // caster are neutralised in the next branch.
        if (tested && (material->GetFlags() & GFXMaterial::kFlagEffectMap0Params) &&
            material->GetEffectMap0Params() && shadow->CreateEffectMap0Params())
            *shadow->GetEffectMap0Params() = *material->GetEffectMap0Params();
        else if (GFXMaterial::EffectMapParams* params = shadow->GetEffectMap0Params())
            params->uvMode = params->waveFlags = 0;
        m_renderer->SetupSkinning(mesh, instance, subset);
        PutSubsetBuffers(device, subset, screenSize);
        device->SetMaterial(shadow);
        device->DrawLitGeometry(false, false, false, instance->GetOpacity() / 255.0f,
                                source.kind == kTypePoint ? kPointCasterOffset : kDirectionalCasterOffset, 1.0f);
        // Drops the caster's texture at once, so the shared material does not hold on to it
        // between draws.
        shadow->SetEffectMap0Texture(nullptr);
    }
    return true;
}

// Draws the source's receiving subsets with its shadow buffers bound, so the buffers must have
// been filled by DrawSourceSlices first.
bool RendererShadowManager::DrawReceivers(ShadowSource& source)
{
    if (source.receiverDraws.GetCount() == 0)
        return true;
    GFXDevice* device = GetDevice();
    GFXDevice::InputDatas& inputs = device->GetInputDatas();
    uint32_t slot = 0;
    for (; slot < source.sliceCount && slot < GFXDevice::kShadowSlots; ++slot)
    {
        const ShadowBuffer& buffer = m_buffers[source.bufferIndices[slot]];
        const bool depth = IsDepthStorage(buffer.depth);
        // Each slot uses either the depth texture or the colour map; the other is nulled so that
        // no texture from an earlier source remains beside it.
        ReplaceReference(inputs.shadowTextures[slot], depth ? buffer.depth : nullptr);
        ReplaceReference(inputs.shadowColorMaps[slot], depth ? nullptr : buffer.color);
        inputs.shadowDistances[slot] = source.splitDistances[slot];
    }
    // A source with fewer slices than slots must not leave another source's buffers in the
    // remaining ones.
    for (; slot < GFXDevice::kShadowSlots; ++slot)
    {
        ReplaceReference(inputs.shadowTextures[slot], nullptr);
        ReplaceReference(inputs.shadowColorMaps[slot], nullptr);
    }
    inputs.shadowFurtherDistances[0] = m_fadeDistance;
    inputs.shadowFurtherDistances[1] = m_maxDistance;
    inputs.shadowByte = m_appliedPCF;
    inputs.shadowFlag = m_receiverVariant ? 1 : 0;
    device->SetMaterial(nullptr);
    device->ResetMaterialOverrides();
    inputs.shadowReceiving = 1;
    // Receivers are drawn, and EndShadowReceivers called, only if this returns 1; the clean-up
    // below runs either way.
    if (device->BeginShadowReceivers(m_softActive, source.clipRectangle) == 1)
    {
        // In soft mode the result goes to alpha alone, where BlurShadowMask picks it up; otherwise
        // the shadow goes straight into the colours.
        if (m_softActive)
            device->SetColorWriteMask(false, false, false, true);
        else
            device->SetColorWriteMask(true, true, true, true);
        // The receivers are already in the frame, so their depth is tested against but not written
        // again.
        device->SetDepthTest(true, false);
        for (uint32_t i = 0; i < source.receiverDraws.GetCount(); ++i)
            DrawReceiverSubset(source, source.receiverDraws[i]);
        device->EndShadowReceivers();
        device->SetColorWriteMask(true, true, true, true);
    }
    inputs.shadowReceiving = 0;
    // Unbinds the buffers so that a later caster pass does not render into a texture still set as
    // an input.
    for (slot = 0; slot < GFXDevice::kShadowSlots; ++slot)
    {
        ReplaceReference(inputs.shadowTextures[slot], nullptr);
        ReplaceReference(inputs.shadowColorMaps[slot], nullptr);
    }
    return true;
}

// Looks the subset up by key in the collected receiver draws. A missing key or a subset without
// vertices returns false, which DrawReceivers ignores, so the remaining receivers are still drawn.
bool RendererShadowManager::DrawReceiverSubset(ShadowSource& source, uint64_t key)
{
    uint32_t index = 0;
    if (!m_receiverDraws.SearchIndex(key, index))
        return false;
    const RenderInfo& info = m_receiverDraws.GetValueAt(index);
    GFXDevice* device = GetDevice();
    GFXDevice::InputDatas& inputs = device->GetInputDatas();
    auto* instance = static_cast<GFXMeshInstance*>(info.instance);
    GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    GFXMeshSubset* subset = mesh && info.index < mesh->GetSubsetCount() ? mesh->GetSubsetAt(info.index) : nullptr;
    if (!subset || !subset->GetVertexBuffer())
        return false;
    const Matrix44& global = info.object->GetTransform().GetGlobalMatrix();
    device->SetModelMatrix(global, nullptr);
    // The device takes each matrix as its texture-coordinate planes: one
    // row per output coordinate, the transpose of the row-vector matrix.
    for (uint32_t j = 0; j < source.sliceCount && j < GFXDevice::kShadowSlots; ++j)
    {
        Matrix44 texture;
        // The object's global matrix is folded in, so the device can go from model-space positions
        // straight to shadow texture coordinates. The product differs per object and cannot be
        // kept between receivers.
        Matrix44::Multiply(texture, source.sliceTextures[j], global);
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t c = 0; c < 4; ++c)
                inputs.shadowMatrices[j].m[r * 4 + c] = texture.m[c * 4 + r];
    }
    m_renderer->SetupSkinning(mesh, instance, subset);
    PutSubsetBuffers(device, subset, info.screenSize);
    const Sphere& sphere = info.object->GetBoundingSphere();
    const Vector3 offset = m_cameraPosition - sphere.center;
    // Distance to the far side of the bounding sphere, so the flag passed below is set as soon as
    // part of the sphere passes the fade distance. With a fade distance of 50, a centre 45 away
    // and radius 10 gives 55 and sets it; radius 3 gives 48 and does not.
    const float distance = std::sqrt(offset.Dot(offset)) + sphere.radius;
    const bool point = source.kind == kTypePoint;
    const float direction[3] = {source.viewDirection.x, source.viewDirection.y, source.viewDirection.z};
    const float position[3] = {source.viewPosition.x, source.viewPosition.y, source.viewPosition.z};
    // A point source passes its position and range; a directional one passes its direction and -1
    // in place of a range.
    device->DrawShadowReceiverPass(0, point ? nullptr : direction, point ? position : nullptr,
                                   point ? source.range : -1.0f, m_depthBias, distance > m_fadeDistance ? 1 : 0);
    return true;
}

} // namespace EngineCore
} // namespace Orrery
