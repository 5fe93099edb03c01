// The renderer's dynamic shadows: whether they are drawn, and their buffers,
// filtering and bias. Rendering layer; owned by the Renderer. The settings are
// kept while no back-end draws and bound where they are applied.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Object;
class Renderer;

class RendererShadowManager
{
public:
    enum CasterKind : uint8_t
    {
        kCasterShape = 0,
        kCasterTerrainChunk = 1
    };
    // One object that casts this frame, with the lights it answers to.
    struct Caster
    {
        Object* object;
        uint32_t lightMask;
        uint8_t kind;
    };

    // The owner, not owned.
    void SetRenderer(Renderer* renderer) { m_renderer = renderer; }
    Renderer* GetRenderer() const { return m_renderer; }

    // This frame's receivers, casters and shadow lights, gathered by the
    // camera pass; a list that cannot grow drops the entry.
    void EmptyLists()
    {
        m_receivers.RemoveAll(false);
        m_casters.RemoveAll(false);
        m_lights.RemoveAll(false);
    }
    void AddReceiver(Object* object) { m_receivers.Add(object); }
    void AddCaster(Object* object, uint32_t lightMask, uint8_t kind) { m_casters.Add(Caster{object, lightMask, kind}); }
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
    float GetFadeDistance() const { return m_fadeDistance; }
    float GetMaxDistance() const { return m_maxDistance; }
    bool IsEnabled() const { return m_enabled; }
    // False also frees the shadow buffers.
    void SetEnabled(bool enabled) { m_enabled = enabled; }

    // 1 up to what the device supports.
    void SetBufferCount(uint32_t count);
    uint32_t GetBufferCount() const { return m_bufferCount; }
    // The device's limit on shadow buffers; 4 until a back-end reports less.
    void SetMaxBufferCount(uint32_t count) { m_maxBufferCount = count < 1 ? 1 : count; }
    // At least 128 texels a side.
    void SetBufferSize(uint32_t size) { m_bufferSize = size < 128 ? 128 : size; }
    uint32_t GetBufferSize() const { return m_bufferSize; }
    // Rounded down to 0, 4 or 8.
    void SetPCFSampleCount(uint32_t count) { m_pcfSampleCount = count < 4 ? 0 : (count < 8 ? 4 : 8); }
    uint32_t GetPCFSampleCount() const { return m_pcfSampleCount; }
    // At most 8.
    void SetBlurPassCount(uint32_t count) { m_blurPassCount = count < 8 ? count : 8; }
    uint32_t GetBlurPassCount() const { return m_blurPassCount; }
    // Down-scale levels of the blur buffer, at most 3.
    void SetBlurDownScaleU(uint32_t level) { m_blurDownScaleU = level < 3 ? level : 3; }
    void SetBlurDownScaleV(uint32_t level) { m_blurDownScaleV = level < 3 ? level : 3; }
    uint32_t GetBlurDownScaleU() const { return m_blurDownScaleU; }
    uint32_t GetBlurDownScaleV() const { return m_blurDownScaleV; }

    bool IsScreenSpaceBlurEnabled() const { return m_screenSpaceBlur; }
    void SetScreenSpaceBlurEnabled(bool enabled) { m_screenSpaceBlur = enabled; }
    bool IsConstantSamplingEnabled() const { return m_constantSampling; }
    void SetConstantSamplingEnabled(bool enabled) { m_constantSampling = enabled; }
    float GetDepthBias() const { return m_depthBias; }
    void SetDepthBias(float bias) { m_depthBias = bias; }

private:
    bool m_enabled = true;
    bool m_screenSpaceBlur = false;
    bool m_constantSampling = false;
    uint32_t m_maxBufferCount = 4;
    uint32_t m_bufferCount = 1;
    uint32_t m_bufferSize = 1024;
    uint32_t m_pcfSampleCount = 0;
    uint32_t m_blurPassCount = 0;
    uint32_t m_blurDownScaleU = 0;
    uint32_t m_blurDownScaleV = 0;
    float m_depthBias = 0.0f;
    Renderer* m_renderer = nullptr;
    Array<Object*, 0> m_receivers;
    Array<Caster, 0> m_casters;
    Array<Object*, 0> m_lights;
    float m_minCasterScreenSize = 0.0f;
    float m_fadeDistance = 0.0f;
    float m_maxDistance = 0.0f;
};

inline void RendererShadowManager::SetBufferCount(uint32_t count)
{
    m_bufferCount = count < 1 ? 1 : (count < m_maxBufferCount ? count : m_maxBufferCount);
}

} // namespace EngineCore
} // namespace Orrery
