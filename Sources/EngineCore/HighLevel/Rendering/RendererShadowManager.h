// The renderer's dynamic shadows: the requested and applied settings, the
// shadow buffers and soft-shadow textures, and the shadow frame that turns
// shadow-casting lights into sources, fits their light views and draws the
// casters' depth and the receivers' shadows. Rendering layer; owned by the
// Renderer (made with it, deleted with it). Main thread only.
#pragma once

#include "RenderInfo.h"

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable64.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXDevice;
class GFXMaterial;
class GFXTexture;
class Object;
class Renderer;

class RendererShadowManager
{
public:
    // The material flags of subsets that throw dynamic shadows and of those
    // that catch them.
    static constexpr uint32_t kMaterialCastsShadows = GFXMaterial::kFlagBit13;
    static constexpr uint32_t kMaterialReceivesShadows = GFXMaterial::kFlagBit14;
    enum CasterKind : uint8_t
    {
        kCasterShape = 0,
        kCasterTerrainChunk = 1
    };
    enum SourceKind : uint8_t
    {
        kTypePoint = 1,
        kTypeDirectional = 2
    };
    static const uint32_t kMaxSlices = 4;
    static const uint32_t kPointFaceCount = 6;
    // The receivers box is reset to this each frame before it grows.
    static constexpr float kEmptyBoxExtent = 999999.0f;

    // One object that casts this frame, with the lights it answers to.
    struct Caster
    {
        Object* object;
        float screenSize;
        uint16_t lightMask;
        uint8_t kind;
    };
    // One depth render target; colour is null for a depth-only framebuffer.
    struct ShadowBuffer
    {
        GFXTexture* color;
        GFXTexture* depth;
        uint32_t framebuffer;
    };
    // One directional light, or one face of a point light.
    struct ShadowSource
    {
        ShadowSource();
        Object* light;
        uint8_t kind;
        uint8_t sliceCount;
        float range;
        Vector3 position;
        Vector3 viewPosition;
        Quaternion rotation;
        Vector3 direction;
        Vector3 viewDirection;
        float clipRectangle[4];
        Frustum rectangleFrustum;
        Matrix44 sliceViews[kMaxSlices];
        Matrix44 sliceProjections[kMaxSlices];
        Matrix44 sliceTextures[kMaxSlices];
        Frustum sliceLightFrustums[kMaxSlices];
        Frustum sliceCameraFrustums[kMaxSlices];
        Vector3 sliceCorners[kMaxSlices][8];
        Box sliceBoxes[kMaxSlices];
        int32_t bufferIndices[kMaxSlices];
        float splitDistances[kMaxSlices];
        float rangeNear, rangeFar;
        Frustum rangeFrustum;
        // Keys of this source's entries in the receiver-draw table.
        Array<uint64_t, 0> receiverDraws;
        Array<Object*, 0> casters;
    };
    typedef IntegerHashTable64<RenderInfo, 0> ReceiverDrawTable;

    RendererShadowManager();
    ~RendererShadowManager();
    RendererShadowManager(const RendererShadowManager&) = delete;
    RendererShadowManager& operator=(const RendererShadowManager&) = delete;

    // The owner, not owned. A new renderer makes the override material and
    // takes the device's depth range, default depth bias and buffer policy.
    void SetRenderer(Renderer* renderer);
    Renderer* GetRenderer() const { return m_renderer; }
    // The black material forced on casters; false when it cannot be made.
    bool CreateMaterial();
    GFXMaterial* GetOverrideMaterial() const { return m_overrideMaterial; }

    // This frame's receivers, casters and shadow lights, gathered by the
    // camera pass; a list that cannot grow drops the entry.
    void ClearFrameLists();
    void AddReceiver(Object* object) { m_receivers.Add(object); }
    void AddCaster(Object* object, uint16_t lightMask, uint8_t kind)
    {
        m_casters.Add(Caster{object, 0.0f, lightMask, kind});
    }
    void AddLight(Object* object) { m_lights.Add(object); }
    const Array<Object*, 0>& GetReceivers() const { return m_receivers; }
    const Array<Caster, 0>& GetCasters() const { return m_casters; }
    const Array<Object*, 0>& GetLights() const { return m_lights; }
    // Copied from the scene by each main camera pass.
    void SetSceneValues(float minCasterScreenSize, float fadeDistance, float maxDistance)
    {
        m_minCasterScreenSize = minCasterScreenSize;
        m_fadeDistance = fadeDistance;
        m_maxDistance = maxDistance;
    }
    float GetMinCasterScreenSize() const { return m_minCasterScreenSize; }
    float GetFadeDistance() const { return m_fadeDistance; }
    float GetMaxDistance() const { return m_maxDistance; }

    bool IsEnabled() const { return m_enabled; }
    // False also empties the frame lists and frees the shadow buffers; the
    // soft textures and the source records stay.
    void SetEnabled(bool enabled);

    // Requested settings (game options); applied by ApplySettings.
    // Cascades: 0 asks for 1; at most 4 on driver types 1, 5 and 8, else 2.
    void SetBufferCount(uint32_t count);
    uint32_t GetBufferCount() const { return m_requestedCascades; }
    // At least 128 texels a side (at most 1024 on driver type 4).
    void SetBufferSize(uint32_t size);
    uint32_t GetBufferSize() const { return m_requestedBufferSize; }
    // Rounded down to 0, 4 or 8.
    void SetPCFSampleCount(uint32_t count)
    {
        m_requestedPCF = static_cast<uint8_t>(count > 7 ? 8 : (count >= 4 ? 4 : 0));
    }
    uint32_t GetPCFSampleCount() const { return m_requestedPCF; }
    void SetBlurPassCount(uint32_t count) { m_blurPassCount = static_cast<uint8_t>(count < 8 ? count : 8); }
    uint32_t GetBlurPassCount() const { return m_blurPassCount; }
    // Shifts of the render target's size for the blur buffers, at most 3.
    void SetBlurDownScaleU(uint32_t level) { m_requestedDownScaleU = static_cast<uint8_t>(level < 3 ? level : 3); }
    void SetBlurDownScaleV(uint32_t level) { m_requestedDownScaleV = static_cast<uint8_t>(level < 3 ? level : 3); }
    uint32_t GetBlurDownScaleU() const { return m_requestedDownScaleU; }
    uint32_t GetBlurDownScaleV() const { return m_requestedDownScaleV; }
    void SetScreenSpaceBlur(bool wanted) { m_blurWanted = wanted; }
    bool IsScreenSpaceBlurEnabled() const { return m_blurWanted; }
    void SetConstantSampling(bool constant) { m_constantSampling = constant; }
    bool IsConstantSamplingEnabled() const { return m_constantSampling; }
    // The option's raw value, handed to the receiver programs unchanged.
    void SetDepthBias(float bias) { m_depthBias = bias; }
    float GetDepthBias() const { return m_depthBias; }
    void SetReceiverProgramVariant(bool variant) { m_receiverVariant = variant; }

    // What ApplySettings made of the requests.
    uint32_t GetAppliedCascades() const { return m_appliedCascades; }
    uint32_t GetAppliedPCF() const { return m_appliedPCF; }
    uint32_t GetAppliedBufferSize() const { return m_appliedBufferSize; }
    uint32_t GetMaxCascades() const { return m_maxCascades; }
    uint32_t GetMaxPCF() const { return m_maxPCF; }
    bool IsSoftSupported() const { return m_softSupported; }
    bool IsSoftActive() const { return m_softActive; }
    bool HasPerSourceBuffers() const { return m_perSourceBuffers; }
    bool IsZeroToOneDepth() const { return m_zeroToOneDepth; }
    const Matrix44& GetTextureBiasMatrix() const { return m_textureBias; }

    // Device limits into max PCF, max cascades and soft supported; false
    // without an initialised device.
    bool UpdateCapabilities();
    // Requests into applied values, one log line per change; buffers made
    // for other values are destroyed. False when the frame must go without
    // shadows.
    bool ApplySettings();

    // The buffer pool, made on demand at the applied size.
    bool AssignShadowBuffers();
    bool CreateShadowBuffer();
    void DestroyShadowBuffer(uint32_t index);
    void DestroyShadowBuffers();
    uint32_t GetShadowBufferCount() const { return m_buffers.GetCount(); }
    const ShadowBuffer& GetShadowBuffer(uint32_t index) const { return m_buffers[index]; }
    // Soft-shadow textures and their framebuffers.
    bool UpdateSoftShadowTextures();
    bool CreateSoftShadowTextures();
    bool AdjustSoftShadowTextures();
    void DestroySoftShadowTextures();
    GFXTexture* GetSoftTexture(uint32_t index) const { return index < 3 ? m_softTextures[index] : nullptr; }

    // The shadow frame of a main-view camera; false when nothing was drawn.
    bool Render(Object* camera);
    // The camera's position, view direction and frustum, and the shadow
    // frustum cut at the shadow distance; false without camera attributes.
    bool SetupShadowFrame(Object* camera);
    bool ComputeReceiversBox();
    bool ComputeCasterScreenSizes();
    bool CullLights();
    bool BuildSources();
    bool SelectCasters(ShadowSource& source);
    bool CasterReachesView(const ShadowSource& source, Object* object);
    bool ComputeCastersBox(const ShadowSource& source);
    bool CollectReceiverDraws();
    // The light's rectangle as stored for a viewport turned by rotation
    // degrees.
    static void RotateClipRectangle(const float in[4], int32_t rotation, float out[4]);
    // The shadow frustum's sides moved in to the view-space rectangle.
    static void ComputeRectangleFrustum(const float rectangle[4], const Vector3& cameraPosition,
                                        const Frustum& shadowFrustum, float nearDepth,
                                        const Matrix44& inverseViewProjection, Frustum& out);
    // Inward planes with normal through point; a zero normal stays zero.
    static Plane MakePlane(const Vector3& normal, const Vector3& point);

    // Slices and light matrices.
    bool SetUpDirectionalSource(ShadowSource& source);
    bool SetUpPointFace(ShadowSource& source);
    void ComputeDepthRange(ShadowSource& source);
    void ComputeSplits(ShadowSource& source);
    bool SetUpSlice(ShadowSource& source, uint32_t slice);
    void ComputeSliceFrustum(ShadowSource& source, uint32_t slice);
    void ComputeSliceCorners(ShadowSource& source, uint32_t slice);
    void ComputeSliceBox(ShadowSource& source, uint32_t slice);
    bool SetUpPerspectiveSlice(ShadowSource& source);
    // Texel snapping of constant sampling; h of 0 (a degenerate slice)
    // leaves v as it is.
    static float SnapToTexel(float v, float h);

    // Passes.
    bool ClearShadowMask();
    bool BlurShadowMask();
    bool DrawSourceSlices(ShadowSource& source);
    bool DrawShadowBuffer(ShadowSource& source, uint32_t slice);
    bool DrawCaster(ShadowSource& source, uint32_t slice, Object* object);
    bool DrawReceivers(ShadowSource& source);
    bool DrawReceiverSubset(ShadowSource& source, uint64_t key);

    // Frame state, for the slice set-up and for tests.
    void SetCameraState(const Vector3& position, const Vector3& viewDirection, const Frustum& frustum, float nearClip,
                        float farClip);
    void SetReceiversBox(const Box& box) { m_receiversBox = box; }
    void SetCastersBox(const Box& box) { m_castersBox = box; }
    const Box& GetReceiversBox() const { return m_receiversBox; }
    const Box& GetCastersBox() const { return m_castersBox; }
    const Frustum& GetShadowFrustum() const { return m_shadowFrustum; }
    // Tests set the applied values without a device.
    void SetAppliedValues(uint32_t cascades, uint32_t bufferSize)
    {
        m_appliedCascades = static_cast<uint8_t>(cascades);
        m_appliedBufferSize = static_cast<uint16_t>(bufferSize);
    }
    uint32_t GetSourceCount() const { return m_sourceCount; }
    ShadowSource& GetSource(uint32_t index) { return m_sources[index]; }
    const ReceiverDrawTable& GetReceiverDraws() const { return m_receiverDraws; }
    // Receiver-draw keys: 64 bits, so that no receiver or subset index wraps
    // into another's key.
    static uint64_t MakeReceiverKey(uint32_t receiver, uint32_t subset)
    {
        return (static_cast<uint64_t>(receiver) << 32) | subset;
    }

private:
    GFXDevice* GetDevice() const;
    uint8_t GetDriverType() const;
    bool MakeSoftTextures(uint32_t width, uint32_t height);
    void SortCasters(ShadowSource& source);
    bool PassesCasterFilters(const ShadowSource& source, const Caster& caster) const;
    bool DrawSources();
    void SetupShadowFog();
    void RestoreShadowFog();

    Renderer* m_renderer = nullptr;
    GFXMaterial* m_overrideMaterial = nullptr;
    Array<ShadowBuffer, 0> m_buffers;
    GFXTexture* m_softTextures[3] = {};
    uint32_t m_softFramebuffers[2] = {};
    Object* m_camera = nullptr;
    Vector3 m_cameraPosition;
    Vector3 m_viewDirection;
    Frustum m_cameraFrustum;
    Frustum m_shadowFrustum;
    float m_cameraNear = 1.0f;
    float m_cameraFar = 1000.0f;
    Array<Caster, 0> m_casters;
    Array<Object*, 0> m_receivers;
    ReceiverDrawTable m_receiverDraws;
    Array<Object*, 0> m_lights;
    Array<ShadowSource, 0> m_sources;
    uint32_t m_sourceCount = 0;
    Matrix44 m_textureBias;
    float m_maxDistance = 1000.0f;
    float m_fadeDistance = 700.0f;
    float m_depthBias = 0.0f;
    Box m_castersBox;
    Box m_receiversBox;
    float m_minCasterScreenSize = 0.03f;
    Array<Vector3, 0> m_polygons[3];
    bool m_enabled = true;
    bool m_softSupported = false;
    bool m_blurWanted = true;
    bool m_boundToFramebuffer = false;
    bool m_softActive = true;
    bool m_constantSampling = false;
    bool m_receiverVariant = false;
    uint8_t m_maxCascades = 4;
    uint8_t m_maxPCF = 8;
    uint8_t m_appliedCascades = 0;
    uint8_t m_appliedPCF = 0;
    uint16_t m_appliedBufferSize = 0;
    uint8_t m_requestedCascades = 3;
    uint8_t m_requestedPCF = 4;
    uint16_t m_requestedBufferSize = 1024;
    uint8_t m_requestedDownScaleU = 1, m_requestedDownScaleV = 1;
    uint8_t m_appliedDownScaleU = 0, m_appliedDownScaleV = 0;
    uint8_t m_blurPassCount = 1;
    bool m_perSourceBuffers = false;
    bool m_zeroToOneDepth = false;
};

} // namespace EngineCore
} // namespace Orrery
