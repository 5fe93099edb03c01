// The renderer's hardware occlusion queries: whether hidden objects are
// tested before they are drawn. Rendering layer; owned by the Renderer. The
// device offers no occlusion queries here, so a request for them only
// counts the passes that asked.
#pragma once

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Renderer;

class RendererOcclusionManager
{
public:
    // Indices into a camera's occlusion flags.
    enum OcclusionFlag : uint32_t
    {
        kOcclusionActive = 0, // the pass asked for queries this round
        kOcclusionPending = 1 // the last round's results are not all read
    };

    // The owner, not owned.
    void SetRenderer(Renderer* renderer) { m_renderer = renderer; }
    Renderer* GetRenderer() const { return m_renderer; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    // Whether the query volumes are drawn visibly (colour and depth writes
    // while the queries run).
    bool IsDisplayingVolumes() const { return m_displayVolumes; }
    void SetDisplayingVolumes(bool display) { m_displayVolumes = display; }
    // Objects larger than this are never queried.
    void SetMaximumObjectSize(float size) { m_maximumObjectSize = size; }
    float GetMaximumObjectSize() const { return m_maximumObjectSize; }
    // An object found occluded in more rounds than this is culled.
    uint32_t GetOccludedFramesThreshold() const { return m_occludedFramesThreshold; }
    void SetOccludedFramesThreshold(uint32_t frames) { m_occludedFramesThreshold = frames; }
    // Reads the last round's results into the camera's table: without
    // device queries there is nothing to read.
    void ReadQueryResults(Object*) {}
    // Issues the queries of the camera's pass: nothing to query without
    // device support, so the candidates are dropped (else they would pile
    // up frame after frame); the request is counted.
    void IssueQueries(Object* camera)
    {
        ++m_queryRequests;
        auto* attributes =
            camera ? static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera)) : nullptr;
        if (attributes)
            attributes->GetOcclusionData().objects.RemoveAll(false);
    }
    uint32_t GetQueryRequestCount() const { return m_queryRequests; }

private:
    bool m_enabled = true;
    bool m_displayVolumes = false;
    float m_maximumObjectSize = 0.0f;
    uint32_t m_queryRequests = 0;
    uint32_t m_occludedFramesThreshold = 1;
    Renderer* m_renderer = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
