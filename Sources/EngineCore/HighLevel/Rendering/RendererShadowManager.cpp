// The shadow manager's settings and GPU resources: defaults, the device's
// limits, the requests turned into applied values once per frame, the
// shadow buffer pool and the soft-shadow textures.
#include "RendererShadowManager.h"

#include "Renderer.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <initializer_list>

namespace Orrery {
namespace EngineCore {

namespace {

const uint32_t kShadowPolygonReserve = 32;
const uint32_t kMinShadowBufferSize = 128;
// Caps the applied size whenever more than one cascade is requested, and the requested size on
// driver type 4.
const uint32_t kMaxCascadedBufferSize = 1024;
// A right shift of the target's size, so 3 leaves an eighth of each side.
const uint8_t kMaxDownScale = 3;
// Texture usage of a shadow depth texture.
const uint32_t kShadowDepthUsage = 2;

// Takes the pointer by reference so that the caller's own slot ends up null. A second release of
// the same slot then does nothing, which lets the destroy methods run on partly filled sets.
template <typename T>
void ReleaseShadowSlot(T*& slot)
{
    if (slot)
        slot->Release();
    slot = nullptr;
}

// Hands back a texture object without storage; the caller must still run one of its Create
// methods. Null when there is no kernel or no resource factory, so each caller tests the result
// first.
GFXTexture* NewShadowTexture()
{
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr;
    return factory ? static_cast<GFXTexture*>(factory->CreateTemporaryResource(kResourceTypeTexture)) : nullptr;
}

bool IsDriverType(uint8_t type, std::initializer_list<uint8_t> types)
{
    for (uint8_t t : types)
    {
        if (type == t)
            return true;
    }
    return false;
}

} // namespace

// Gives a record defined values before any set-up has run. The clip rectangle covers the whole
// view from -1 to 1, and a buffer index of -1 means that AssignShadowBuffers has not yet given
// that slice a buffer.
RendererShadowManager::ShadowSource::ShadowSource()
    : light(nullptr), kind(0), sliceCount(0), range(0.0f), clipRectangle{-1.0f, -1.0f, 1.0f, 1.0f},
      bufferIndices{-1, -1, -1, -1}, splitDistances{}, rangeNear(0.0f), rangeFar(0.0f)
{
    Frustum* frustums[] = {&rectangleFrustum, &rangeFrustum};
    for (Frustum* f : frustums)
        for (Plane& p : f->planes)
            p = Plane(0.0f, 1.0f, 0.0f, 0.0f);
    for (uint32_t i = 0; i < kMaxSlices; ++i)
        for (uint32_t p = 0; p < Frustum::kPlaneCount; ++p)
            sliceLightFrustums[i].planes[p] = sliceCameraFrustums[i].planes[p] = Plane(0.0f, 1.0f, 0.0f, 0.0f);
}

RendererShadowManager::RendererShadowManager()
{
    for (uint32_t p = 0; p < Frustum::kPlaneCount; ++p)
        m_cameraFrustum.planes[p] = m_shadowFrustum.planes[p] = Plane(0.0f, 1.0f, 0.0f, 0.0f);
    // The box starts inside out, its first corner at +999999 and its second at -999999, so that it
    // holds no point. Growing it by minimum and maximum with a point at x = 5 then gives 5 for
    // both ends, with no special case for the first point.
    m_receiversBox = Box(Vector3(kEmptyBoxExtent, kEmptyBoxExtent, kEmptyBoxExtent),
                         Vector3(-kEmptyBoxExtent, -kEmptyBoxExtent, -kEmptyBoxExtent));
    m_castersBox = m_receiversBox;
    m_polygons[1].Grow(kShadowPolygonReserve);
    m_polygons[2].Grow(kShadowPolygonReserve);
}

// Framebuffers are destroyed through the renderer's device, so the renderer and its device must
// still exist when this runs.
RendererShadowManager::~RendererShadowManager()
{
    ReleaseShadowSlot(m_overrideMaterial);
    DestroyShadowBuffers();
    DestroySoftShadowTextures();
}

GFXDevice* RendererShadowManager::GetDevice() const
{
    return m_renderer ? m_renderer->GetDevice() : nullptr;
}

// Reports kDriverTypeNone when there is no renderer or device, so callers can compare types
// without a null check of their own.
uint8_t RendererShadowManager::GetDriverType() const
{
    GFXDevice* device = GetDevice();
    return device ? device->GetDriverType() : static_cast<uint8_t>(GFXDevice::kDriverTypeNone);
}

// Setting the same renderer again returns early and does not read the device's values again. Null
// only clears the pointer: the material, buffers and textures stay. A new renderer with a device
// overwrites the depth bias with the device's default, so a bias from the options has to be set
// after this call.
void RendererShadowManager::SetRenderer(Renderer* renderer)
{
    if (renderer == m_renderer)
        return;
    m_renderer = renderer;
    if (!renderer)
        return;
    if (!m_overrideMaterial)
        CreateMaterial();
    const uint8_t type = GetDriverType();
    // These driver types have clip depth from 0 to 1, the others from -1 to 1. The scale and
    // offset below bring either range to 0 to 1 in the texture: with 0.5 and 0.5, -1 becomes 0 and
    // 1 stays 1; with 1 and 0, depth passes through unchanged.
    m_zeroToOneDepth = IsDriverType(type, {4, 5, 9});
    const float zs = m_zeroToOneDepth ? 1.0f : 0.5f;
    const float zo = m_zeroToOneDepth ? 0.0f : 0.5f;
    m_textureBias.SetIdentity();
    m_textureBias.m[0] = 0.5f;
    m_textureBias.m[5] = 0.5f;
    m_textureBias.m[10] = zs;
    // Elements 12 to 14 hold the translation. Together with the 0.5 scales, x and y of -1 become
    // texture coordinate 0 and 1 stays 1.
    m_textureBias.m[12] = 0.5f;
    m_textureBias.m[13] = 0.5f;
    m_textureBias.m[14] = zo;
    if (GFXDevice* device = GetDevice())
    {
        m_depthBias = device->GetCapabilities().defaultShadowDepthBias;
        m_perSourceBuffers = device->GetCapabilities().perSourceShadowBuffers;
    }
}

// May be called again: an existing material is kept and only has its colours, flags and opacity
// set anew.
bool RendererShadowManager::CreateMaterial()
{
    if (!m_overrideMaterial)
    {
        Kernel* kernel = Kernel::GetInstance();
        ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr;
        m_overrideMaterial =
            factory ? static_cast<GFXMaterial*>(factory->CreateTemporaryResource(kResourceTypeMaterial)) : nullptr;
        if (!m_overrideMaterial)
            return false;
    }
    for (GFXMaterial::ColorSlot slot : {GFXMaterial::kColorEmissive, GFXMaterial::kColorAmbient,
                                        GFXMaterial::kColorDiffuse, GFXMaterial::kColorSpecular})
        m_overrideMaterial->SetColor(slot, 0x000000FF);
    // Changes just these two bits and keeps the material's other flags. Casters drawn with this
    // material must write depth, since that depth is what the shadow buffer is for.
    m_overrideMaterial->SetFlags((m_overrideMaterial->GetFlags() | GFXMaterial::kFlagDepthWrite) &
                                 ~GFXMaterial::kFlagReceivesFog);
    m_overrideMaterial->SetOpacity(255);
    return true;
}

void RendererShadowManager::ClearFrameLists()
{
    m_lights.RemoveAll(false);
    m_casters.RemoveAll(false);
    m_receivers.RemoveAll(false);
    m_receiverDraws.RemoveAll(false);
    // Only the count is reset. The records in m_sources stay in the array, so nothing may read a
    // record at or beyond m_sourceCount.
    m_sourceCount = 0;
}

// Turning shadows back on allocates nothing here; AssignShadowBuffers makes the buffers again when
// sources need them.
void RendererShadowManager::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (enabled)
        return;
    m_casters.RemoveAll(false);
    m_receivers.RemoveAll(false);
    m_lights.RemoveAll(false);
    DestroyShadowBuffers();
}

void RendererShadowManager::SetBufferCount(uint32_t count)
{
    if (count == 0)
    {
        m_requestedCascades = 1;
        return;
    }
    // The driver type is read at the time of the call, so without a device the limit is 2. A
    // request for 6 becomes 4 on type 5 and 2 on type 9. ApplySettings later clamps again to
    // m_maxCascades, which can be lower: type 4 may request 2 but gets 1.
    const uint32_t limit = IsDriverType(GetDriverType(), {1, 5, 8}) ? 4 : 2;
    m_requestedCascades = static_cast<uint8_t>(count < limit ? count : limit);
}

void RendererShadowManager::SetBufferSize(uint32_t size)
{
    if (size < kMinShadowBufferSize)
        size = kMinShadowBufferSize;
    if (GetDriverType() == 4 && size > kMaxCascadedBufferSize)
        size = kMaxCascadedBufferSize;
    // The request is kept in 16 bits, so larger sizes are held at 65535. A plain cast would turn
    // 70000 into 4464.
    m_requestedBufferSize = static_cast<uint16_t>(size > 0xFFFF ? 0xFFFF : size);
}

// Without an initialised device only soft support is withdrawn; the PCF and cascade maxima keep
// their last values.
bool RendererShadowManager::UpdateCapabilities()
{
    GFXDevice* device = GetDevice();
    if (!device || !device->IsInitialized())
    {
        m_softSupported = false;
        return false;
    }
    const GFXDevice::Capabilities& caps = device->GetCapabilities();
    const uint8_t type = device->GetDriverType();
    // Soft shadows need all of these together. Either form of non-power-of-two support will do,
    // and one is needed because the soft textures take their size from the render target, such as
    // 960x540 for a 1920x1080 target.
    m_softSupported = caps.framebufferObjects && (caps.npotTextures || caps.limitedNpotTextures) &&
                      caps.shadowRendering && caps.depthTextures && device->GetVertexProgramPath() &&
                      device->GetFragmentProgramPath() && IsDriverType(type, {1, 4, 5, 8});
    m_maxPCF = IsDriverType(type, {1, 3, 4, 5, 8, 9}) ? 8 : 0;
    if (IsDriverType(type, {1, 8}))
        m_maxCascades = 4;
    else if (type == 5)
        m_maxCascades = caps.depthTextures ? 4 : 1;
    else
        m_maxCascades = 1;
    return true;
}

// Each setting is compared twice: first the request with the applied value, then the clamped
// request with the applied value. The second test matters when a request is above its limit,
// because the two then differ on every call, and without it the buffers would be rebuilt and a
// line logged each time.
bool RendererShadowManager::ApplySettings()
{
    if (!UpdateCapabilities())
        return false;
    bool rebuildBuffers = false, updateSoft = false;
    const bool soft = m_softSupported && m_blurWanted;
    if (m_softActive && !soft)
    {
        Log::Message(kLogCategoryRendering, "Switching to hard shadows");
        m_softActive = false;
        updateSoft = true;
    }
    else
    {
        if (!m_softActive && soft)
        {
            Log::Message(kLogCategoryRendering, "Switching to soft shadows");
            m_softActive = true;
            updateSoft = true;
        }
        // Looked at only while soft shadows are active, so a down-scale change made under hard
        // shadows waits until they return. AdjustSoftShadowTextures reads the applied shifts when
        // it resizes the soft textures.
        if (m_softActive &&
            (m_requestedDownScaleU != m_appliedDownScaleU || m_requestedDownScaleV != m_appliedDownScaleV))
        {
            const uint8_t u = m_requestedDownScaleU < kMaxDownScale ? m_requestedDownScaleU : kMaxDownScale;
            const uint8_t v = m_requestedDownScaleV < kMaxDownScale ? m_requestedDownScaleV : kMaxDownScale;
            if (u != m_appliedDownScaleU || v != m_appliedDownScaleV)
            {
                Log::MessageF(kLogCategoryRendering, "Switching to %d-%d shadow blur downscale factors", u, v);
                m_appliedDownScaleU = u;
                m_appliedDownScaleV = v;
                rebuildBuffers = true;
            }
        }
    }
    if (m_requestedBufferSize != m_appliedBufferSize)
    {
        // A single cascade may be as large as the device's biggest texture; more than one are held
        // to 1024. A request for 2048 with 3 cascades therefore applies as 1024.
        const uint32_t limit =
            m_requestedCascades <= 1 ? GetDevice()->GetCapabilities().maxTextureSize : kMaxCascadedBufferSize;
        const uint32_t size = m_requestedBufferSize >= limit ? limit : m_requestedBufferSize;
        if (size != m_appliedBufferSize)
        {
            Log::MessageF(kLogCategoryRendering, "Switching to %dx%d shadow buffers", static_cast<int>(size),
                          static_cast<int>(size));
            m_appliedBufferSize = static_cast<uint16_t>(size);
            rebuildBuffers = true;
        }
    }
    if (m_requestedCascades != m_appliedCascades)
    {
        const uint8_t c = m_requestedCascades < m_maxCascades ? m_requestedCascades : m_maxCascades;
        if (c != m_appliedCascades)
        {
            Log::MessageF(kLogCategoryRendering, "Switching to %d shadow cascades", c);
            m_appliedCascades = c;
            rebuildBuffers = true;
        }
    }
    if (m_requestedPCF != m_appliedPCF)
    {
        // PCF changes no buffer's size or format, so the pool is kept.
        const uint8_t p = m_requestedPCF < m_maxPCF ? m_requestedPCF : m_maxPCF;
        if (p != m_appliedPCF)
        {
            Log::MessageF(kLogCategoryRendering, "Switching to PCF%d shadows", p);
            m_appliedPCF = p;
        }
    }
    // Done once after all the comparisons, so several changes together cost one rebuild.
    // AssignShadowBuffers refills the pool at the new size.
    if (rebuildBuffers)
        DestroyShadowBuffers();
    return updateSoft ? UpdateSoftShadowTextures() : true;
}

// Gives each slice of the current sources an index into the pool and grows the pool until that
// index exists. A source's sliceCount must not exceed kMaxSlices, the length of bufferIndices.
bool RendererShadowManager::AssignShadowBuffers()
{
    uint32_t base = 0;
    for (uint32_t s = 0; s < m_sourceCount; ++s)
    {
        ShadowSource& source = m_sources[s];
        for (uint32_t k = 0; k < source.sliceCount; ++k)
        {
            const uint32_t index = base + k;
            while (index >= m_buffers.GetCount())
            {
                if (!CreateShadowBuffer())
                {
                    // The whole pool goes, so indices already written to earlier slices point at
                    // nothing. After false the caller must not draw from them.
                    DestroyShadowBuffers();
                    return false;
                }
            }
            source.bufferIndices[k] = static_cast<int32_t>(index);
        }
        // With per-source buffers, sources of 3 and 1 slices get buffers 0 to 2 and 3. Otherwise
        // every source starts again at 0 and shares the same buffers, so one source's depth has to
        // be used before the next source's is drawn over it.
        base = m_perSourceBuffers ? base + source.sliceCount : 0;
    }
    return true;
}

// Adds an empty entry first and fills it in place, choosing by capability: a depth texture that
// can be sampled, or else a colour texture with a depth renderbuffer. A device that offers neither
// fails, and the entry is removed again.
bool RendererShadowManager::CreateShadowBuffer()
{
    GFXDevice* device = GetDevice();
    if (!device || m_buffers.Add(ShadowBuffer{nullptr, nullptr, 0}) < 0)
        return false;
    // This reference points into the array, so nothing may be added to or removed from m_buffers
    // while it is in use.
    ShadowBuffer& buffer = m_buffers[m_buffers.GetCount() - 1];
    const GFXDevice::Capabilities& caps = device->GetCapabilities();
    const uint32_t s = m_appliedBufferSize;
    bool made = false;
    if (caps.framebufferObjects && caps.depthTextures)
    {
        buffer.depth = NewShadowTexture();
        made = buffer.depth && buffer.depth->CreateDepth16(s, s, 1, GFXTexture::kKindAttachment, kShadowDepthUsage, 0,
                                                           nullptr, 0, 1);
        // The colour texture is only there to complete the framebuffer on devices that cannot
        // render to depth alone; elsewhere it stays null.
        if (made && !caps.depthOnlyFramebuffers)
        {
            buffer.color = NewShadowTexture();
            made = buffer.color &&
                   buffer.color->CreateRGBA(s, s, 1, GFXTexture::kKindAttachment, 0, 0, nullptr, 0, 1);
        }
        made = made && device->CreateTextureFBO(buffer.color, buffer.depth, 0, buffer.framebuffer);
        if (made)
            Log::MessageF(kLogCategoryRendering, "Created depth shadow texture : %dx%d", static_cast<int>(s),
                          static_cast<int>(s));
    }
    else if (caps.framebufferObjects && device->GetFragmentProgramPath())
    {
        // The depth here is a renderbuffer, which shaders cannot sample, so the shadow depth has
        // to be read from the colour texture.
        buffer.color = NewShadowTexture();
        buffer.depth = NewShadowTexture();
        made = buffer.color && buffer.depth &&
               buffer.color->CreateRGBA(s, s, 1, GFXTexture::kKindAttachment, 0, 0, nullptr, 0, 1) &&
               buffer.depth->CreateDepth24(s, s, 1, GFXTexture::kKindRenderbuffer, 0, 0, nullptr, 0, 1) &&
               device->CreateTextureFBO(buffer.color, buffer.depth, 0, buffer.framebuffer);
        if (made)
            Log::MessageF(kLogCategoryRendering, "Created packed depth shadow texture : %dx%d", static_cast<int>(s),
                          static_cast<int>(s));
    }
    if (made)
        return true;
    // Nothing half-made stays in the pool.
    DestroyShadowBuffer(m_buffers.GetCount() - 1);
    return false;
}

// Removing an entry can renumber the pool and leave bufferIndices in the sources out of date. The
// callers here remove the last entry, which moves no other.
void RendererShadowManager::DestroyShadowBuffer(uint32_t index)
{
    if (index >= m_buffers.GetCount())
        return;
    ShadowBuffer& buffer = m_buffers[index];
    // The framebuffer goes before the textures attached to it. Without a device its name is only
    // cleared.
    if (buffer.framebuffer)
    {
        if (GFXDevice* device = GetDevice())
            device->DestroyTextureFBO(buffer.framebuffer);
        buffer.framebuffer = 0;
    }
    ReleaseShadowSlot(buffer.color);
    ReleaseShadowSlot(buffer.depth);
    m_buffers.RemoveAt(index);
}

void RendererShadowManager::DestroyShadowBuffers()
{
    while (m_buffers.GetCount() > 0)
        DestroyShadowBuffer(m_buffers.GetCount() - 1);
}

// Brings the textures in line with m_softActive: makes the set when any of the three is missing,
// frees it when soft shadows are off, and otherwise leaves it alone, whatever its size. Size
// changes are the work of AdjustSoftShadowTextures.
bool RendererShadowManager::UpdateSoftShadowTextures()
{
    const bool missing = !m_softTextures[0] || !m_softTextures[1] || !m_softTextures[2];
    if (m_softActive && missing)
        return CreateSoftShadowTextures();
    if (!m_softActive)
        DestroySoftShadowTextures();
    return true;
}

// Half the current target's size: the first size before any down-scale is
// applied.
bool RendererShadowManager::CreateSoftShadowTextures()
{
    GFXDevice* device = GetDevice();
    GFXRenderTarget* target = device ? device->GetCurrentRenderTarget() : nullptr;
    if (!m_softActive || !target)
        return false;
    const uint32_t width = target->GetWidth() / 2, height = target->GetHeight() / 2;
    const GFXDevice::Capabilities& caps = device->GetCapabilities();
    // Returns true although nothing was made, so a device without these features does not make
    // ApplySettings report failure.
    if (!caps.framebufferObjects || !caps.shadowRendering)
        return true;
    if (!MakeSoftTextures(width, height))
        return false;
    Log::MessageF(kLogCategoryRendering, "Created Soft Shadow Textures : %dx%d", static_cast<int>(width),
                  static_cast<int>(height));
    return true;
}

// Follows changes of the window size and of the applied down-scale, but only for a set that
// already exists; a missing texture gives false. A 1920x1080 window with shifts of 1 and 2 asks
// for 960x270.
bool RendererShadowManager::AdjustSoftShadowTextures()
{
    GFXDevice* device = GetDevice();
    if (!m_softTextures[0] || !m_softTextures[1] || !m_softTextures[2] || !device)
        return false;
    GFXRenderTarget* window = device->GetDefaultRenderTarget();
    if (!window)
        return false;
    const uint32_t width = window->GetWidth() >> m_appliedDownScaleU;
    const uint32_t height = window->GetHeight() >> m_appliedDownScaleV;
    // Checking the first texture is enough, because MakeSoftTextures gives all three the same
    // size.
    if (m_softTextures[0]->GetWidth() == width && m_softTextures[0]->GetHeight() == height)
        return true;
    if (!MakeSoftTextures(width, height))
        return false;
    Log::MessageF(kLogCategoryRendering, "Adjusted Soft Shadow Textures : %dx%d", static_cast<int>(width),
                  static_cast<int>(height));
    return true;
}

// Two colour textures sharing one depth texture, each with its framebuffer;
// all destroyed on any failure.
bool RendererShadowManager::MakeSoftTextures(uint32_t width, uint32_t height)
{
    GFXDevice* device = GetDevice();
    DestroySoftShadowTextures();
    for (GFXTexture*& texture : m_softTextures)
        texture = NewShadowTexture();
    bool made = m_softTextures[0] && m_softTextures[1] && m_softTextures[2] &&
                m_softTextures[0]->CreateRGBA(width, height, 1, GFXTexture::kKindAttachment, 0, 0, nullptr, 0, 1) &&
                m_softTextures[1]->CreateRGBA(width, height, 1, GFXTexture::kKindAttachment, 0, 0, nullptr, 0, 1) &&
                m_softTextures[2]->CreateDepth24(width, height, 1, GFXTexture::kKindAttachment, 0, 0, nullptr, 0, 1);
    // Both framebuffers attach texture 2 as their depth, so depth left by drawing into one is also
    // there for the other. This works only while all three textures have equal sizes.
    made = made && device->CreateTextureFBO(m_softTextures[0], m_softTextures[2], 0, m_softFramebuffers[0]) &&
           device->CreateTextureFBO(m_softTextures[1], m_softTextures[2], 0, m_softFramebuffers[1]);
    if (!made)
        DestroySoftShadowTextures();
    return made;
}

// Copes with a partly made set, since zero framebuffers and null textures are skipped.
// Framebuffers are destroyed first because the textures are attached to them.
void RendererShadowManager::DestroySoftShadowTextures()
{
    GFXDevice* device = GetDevice();
    for (uint32_t& framebuffer : m_softFramebuffers)
    {
        if (framebuffer && device)
            device->DestroyTextureFBO(framebuffer);
        framebuffer = 0;
    }
    for (GFXTexture*& texture : m_softTextures)
        ReleaseShadowSlot(texture);
}

} // namespace EngineCore
} // namespace Orrery
