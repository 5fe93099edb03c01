// The renderer's hardware occlusion queries: each frame the candidates the
// camera pass offers have their bounding box drawn inside a device query,
// and a later frame reads the results into the camera's table of how many
// rounds in a row each object drew no pixel; the renderer culls objects
// whose count exceeds the threshold. Rendering layer; owned by the
// Renderer. The box mesh and volume material are temporary resources made
// on first use and released with the manager. Without device queries (the
// OpenGL ES back-ends have none) it only keeps the candidates empty. Main
// thread only.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXMaterial;
class GFXMesh;
class Object;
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
    static constexpr float kDefaultMaximumObjectSize = 9999.0f;
    static constexpr uint32_t kVolumeColor = 0x203040FF;

    RendererOcclusionManager() = default;
    ~RendererOcclusionManager();
    RendererOcclusionManager(const RendererOcclusionManager&) = delete;
    RendererOcclusionManager& operator=(const RendererOcclusionManager&) = delete;

    // The owner, not owned.
    void SetRenderer(Renderer* renderer) { m_renderer = renderer; }
    Renderer* GetRenderer() const { return m_renderer; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    // Whether the query volumes are drawn visibly (the volume material
    // then writes depth, and the pass colour).
    bool IsDisplayingVolumes() const { return m_displayVolumes; }
    void SetDisplayingVolumes(bool display);
    // Objects whose bounding sphere is wider than this are never queried.
    void SetMaximumObjectSize(float size) { m_maximumObjectSize = size; }
    float GetMaximumObjectSize() const { return m_maximumObjectSize; }
    // An object found occluded in more rounds than this is culled.
    uint32_t GetOccludedFramesThreshold() const { return m_occludedFramesThreshold; }
    void SetOccludedFramesThreshold(uint32_t frames) { m_occludedFramesThreshold = frames; }
    // Whether the candidates are shuffled before a round, spreading long
    // lists over time; off unless a host asks.
    bool IsRandomQueryOrder() const { return m_randomQueryOrder; }
    void SetRandomQueryOrder(bool random) { m_randomQueryOrder = random; }

    // Reads what the device has of the camera's last round into its table;
    // results not yet available leave the round pending, to be resumed
    // where it stopped in a later frame.
    void ReadQueryResults(Object* camera);
    // Issues the round of the camera's pass, one box draw per query, and
    // empties the candidates (they stay while a round is pending).
    void IssueQueries(Object* camera);
    // How many rounds were asked for (issued or not).
    uint32_t GetQueryRequestCount() const { return m_queryRequests; }

    // The queries and box matrices of the last issued round, in issue order.
    const Array<uint32_t, kMemCategoryNone>& GetQueries() const { return m_queries; }
    const Array<Matrix44, kMemCategoryNone>& GetBoxMatrices() const { return m_boxMatrices; }
    // Null until the first round with device queries, or when they cannot
    // be made.
    GFXMesh* GetBoxMesh() const { return m_boxMesh; }
    GFXMaterial* GetVolumeMaterial() const { return m_volumeMaterial; }

private:
    bool EnsureResources();

    Renderer* m_renderer = nullptr;
    bool m_enabled = true;
    bool m_displayVolumes = false;
    bool m_randomQueryOrder = false;
    uint32_t m_occludedFramesThreshold = 1;
    float m_maximumObjectSize = kDefaultMaximumObjectSize;
    uint32_t m_queryRequests = 0;
    GFXMesh* m_boxMesh = nullptr;
    GFXMaterial* m_volumeMaterial = nullptr;
    Array<uint32_t, kMemCategoryNone> m_queries;
    Array<Matrix44, kMemCategoryNone> m_boxMatrices;
};

} // namespace EngineCore
} // namespace Orrery
