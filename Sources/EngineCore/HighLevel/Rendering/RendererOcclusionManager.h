// The renderer's hardware occlusion queries: whether hidden objects are
// tested before they are drawn. Rendering layer; owned by the Renderer. The
// device offers no occlusion queries here, so a request for them only
// counts the passes that asked.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Object;
class Renderer;

class RendererOcclusionManager
{
public:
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
    // Issues the queries of the camera's pass: nothing to query without
    // device support; the request is counted.
    void IssueQueries(Object*) { ++m_queryRequests; }
    uint32_t GetQueryRequestCount() const { return m_queryRequests; }

private:
    bool m_enabled = true;
    bool m_displayVolumes = false;
    float m_maximumObjectSize = 0.0f;
    uint32_t m_queryRequests = 0;
    Renderer* m_renderer = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
