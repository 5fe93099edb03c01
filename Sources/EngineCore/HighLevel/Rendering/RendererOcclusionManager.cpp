/*
 * Finds hidden objects by drawing their bounding boxes inside device queries, in rounds kept per
 * camera. IssueQueries turns the camera's candidates into queries and records object and query id
 * in objectData; ReadQueryResults later turns the sample counts into objectResults, the number of
 * hidden rounds in a row. Until all results of a round are read, the pending flag makes
 * IssueQueries leave that camera's lists alone. The state of a round lives in the camera's
 * occlusion data, while the box mesh, the material and the two scratch lists here are shared by
 * all cameras.
 */
#include "RendererOcclusionManager.h"

#include "Renderer.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include <cmath>
#include <cstdint>

namespace Orrery {
namespace EngineCore {

namespace {

ObjectCameraAttributes* OcclusionCameraOf(Object* camera)
{
    return camera ? static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera)) : nullptr;
}

GFXDevice* OcclusionDeviceOf(const Renderer* renderer)
{
    return renderer ? renderer->GetDevice() : nullptr;
}

} // namespace

RendererOcclusionManager::~RendererOcclusionManager()
{
    if (m_boxMesh)
        m_boxMesh->Release();
    if (m_volumeMaterial)
        m_volumeMaterial->Release();
    m_boxMesh = nullptr;
    m_volumeMaterial = nullptr;
}

void RendererOcclusionManager::SetDisplayingVolumes(bool display)
{
    if (display == m_displayVolumes)
        return;
    m_displayVolumes = display;
    if (m_volumeMaterial)
    {
        // The bit is cleared first and then set on demand, which leaves the other flags alone.
        // Before the material exists only the member changes, and EnsureResources reads it when it
        // makes the material.
        const uint32_t flags = m_volumeMaterial->GetFlags() & ~static_cast<uint32_t>(GFXMaterial::kFlagDepthWrite);
        m_volumeMaterial->SetFlags(flags | (display ? GFXMaterial::kFlagDepthWrite : 0u));
    }
}

// Made on the first round the device can query: the mesh generator keeps
// scratch memory for the process once it has run. A failure is tried
// again next round.
bool RendererOcclusionManager::EnsureResources()
{
    if (m_boxMesh && m_volumeMaterial)
        return true;
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr;
    if (!factory)
        return false;
    if (!m_boxMesh)
    {
        m_boxMesh = static_cast<GFXMesh*>(factory->CreateTemporaryResource(kResourceTypeMesh));
        if (m_boxMesh && !GFXMeshGenerator::GetInstance().GenerateBox(m_boxMesh, Vector3(1.0f, 1.0f, 1.0f)))
        {
            // A mesh without its box must not stay in the member, or the test at the top would
            // take it for ready and generation would not be tried again.
            m_boxMesh->Release();
            m_boxMesh = nullptr;
        }
    }
    if (!m_volumeMaterial)
    {
        m_volumeMaterial = static_cast<GFXMaterial*>(factory->CreateTemporaryResource(kResourceTypeMaterial));
        if (m_volumeMaterial)
        {
            m_volumeMaterial->SetColor(GFXMaterial::kColorEmissive, kVolumeColor);
            m_volumeMaterial->SetColor(GFXMaterial::kColorAmbient, 0x000000FF);
            // Without depth writes one query box cannot hide another and falsify its count.
            // Two-sided drawing keeps the box producing samples when the camera is inside it and
            // sees only back faces.
            uint32_t flags = (m_volumeMaterial->GetFlags() & ~static_cast<uint32_t>(GFXMaterial::kFlagDepthWrite)) |
                             GFXMaterial::kFlagTwoSided;
            if (m_displayVolumes)
                flags |= GFXMaterial::kFlagDepthWrite;
            m_volumeMaterial->SetFlags(flags);
        }
    }
    return m_boxMesh && m_volumeMaterial && m_boxMesh->GetSubsetCount() > 0;
}

void RendererOcclusionManager::IssueQueries(Object* cameraObject)
{
    // Counted before any test, so rounds that issue nothing are included.
    ++m_queryRequests;
    ObjectCameraAttributes* camera = OcclusionCameraOf(cameraObject);
    GFXDevice* device = OcclusionDeviceOf(m_renderer);
    if (!camera)
        return;
    ObjectCameraAttributes::OcclusionData& data = camera->GetOcclusionData();
    if (!device || !device->GetCapabilities().occlusionQueries || !EnsureResources())
    {
        // Else the candidates would pile up frame after frame.
        data.objects.RemoveAll(false);
        return;
    }
    // The query ids are reused from round to round, so issuing now would overwrite results not yet
    // read. The candidates wait.
    if (data.flags[kOcclusionPending])
        return;
    if (!m_enabled || !data.flags[kOcclusionActive] || data.objects.GetCount() == 0)
    {
        // With no round to issue, old counts would keep objects hidden with nothing to correct
        // them, so they are dropped too.
        data.objectResults.RemoveAll(false);
        data.objects.RemoveAll(false);
        return;
    }
    Array<Object*, kMemCategoryObjects>& candidates = data.objects;
    const uint32_t count = candidates.GetCount();
    if (m_randomQueryOrder)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            // With 8 candidates a random value of 0.5 gives 3. For counts such as 100 the 1e-6 is
            // lost in float rounding, so a random value of 1 would give j equal to count; the test
            // below rejects that.
            const uint32_t j = static_cast<uint32_t>((static_cast<float>(count) - 1e-6f) * Math::RandomFloat());
            if (j != i && j < count)
            {
                Object* swapped = candidates[i];
                candidates[i] = candidates[j];
                candidates[j] = swapped;
            }
        }
    }

    m_renderer->ClearDrawLightsAndProjectors();
    device->ResetMaterialOverrides();
    GFXMeshSubset* box = m_boxMesh->GetSubsetAt(0);
    device->SetVertexBuffer(box->GetVertexBuffer());
    device->SetIndexBuffer(box->GetIndexBuffer());
    device->SetMaterial(m_volumeMaterial);
    // Remembered here because the box draws may switch the shader paths; they are set again after
    // the last query.
    const bool vertexPrograms = device->GetVertexProgramPath();
    const bool fragmentPrograms = device->GetFragmentProgramPath();
    const bool fixedFunction = device->IsFixedFunctionOnly();
    if (fixedFunction)
        device->SetShaderPaths(!fixedFunction, !fixedFunction);

    m_queries.RemoveAll(false);
    m_boxMatrices.RemoveAll(false);
    for (uint32_t i = 0; i < count; ++i)
    {
        Object* object = candidates[i];
        // The limit is a diameter: with a maximum of 100, objects of radius above 50 are skipped.
        if (m_maximumObjectSize * 0.5f < object->GetBoundingSphere().radius)
            continue;
        uint32_t index = 0;
        // A candidate offered twice already has its query id in objectData and gets no second
        // query.
        if (data.objectData.SearchIndex(object, index) && data.objectData.GetValueAt(index) != nullptr)
            continue;
        uint32_t query = 0;
        // The number of queries recorded so far picks the next id from the camera's pool. With 3
        // ids and 5 objects, three are reused and two are requested from the device and kept. If
        // that fails, the round goes on with what it has.
        if (m_queries.GetCount() < data.queryIds.GetCount())
            query = data.queryIds[m_queries.GetCount()];
        else if (!device->BeginOcclusionQuery(query) || data.queryIds.Add(query) < 0)
            break;
        const Box& bounds = object->GetBoundingBox();
        Matrix44 matrix;
        // Scale and centre fit the box mesh to the bounds: a minimum of 2 and a maximum of 6 give
        // scale 4 and centre 4. The box is axis-aligned, so no rotation is needed.
        matrix.m[0] = std::fabs(bounds.max.x - bounds.min.x);
        matrix.m[5] = std::fabs(bounds.max.y - bounds.min.y);
        matrix.m[10] = std::fabs(bounds.max.z - bounds.min.z);
        matrix.m[12] = (bounds.min.x + bounds.max.x) * 0.5f;
        matrix.m[13] = (bounds.min.y + bounds.max.y) * 0.5f;
        matrix.m[14] = (bounds.min.z + bounds.max.z) * 0.5f;
        matrix.m[15] = 1.0f;
        // The three lists stay parallel: a round that cannot record a query
        // ends there.
        if (!data.objectData.Add(object, reinterpret_cast<void*>(static_cast<uintptr_t>(query))))
            break;
        // A failure here or below undoes the additions already made for this object, so that no
        // result is awaited for a box that was not drawn.
        if (m_queries.Add(query) < 0)
        {
            data.objectData.Remove(object);
            break;
        }
        if (m_boxMatrices.Add(matrix) < 0)
        {
            data.objectData.Remove(object);
            m_queries.RemoveAt(m_queries.GetCount() - 1);
            break;
        }
    }
    for (uint32_t i = 0; i < m_queries.GetCount(); ++i)
        device->DrawOccluders(m_queries[i], nullptr, &m_boxMatrices[i]);

    device->SetShaderPaths(vertexPrograms ? device->CanUseVertexPrograms() : !fixedFunction,
                           fragmentPrograms ? device->CanUseFragmentPrograms() : !fixedFunction);
    // Objects no longer queried are no longer known to be hidden.
    for (uint32_t i = data.objectResults.GetCount(); i-- > 0;)
    {
        // Walked from the end, so a removal shifts only entries already looked at.
        uint32_t index = 0;
        if (!data.objectData.SearchIndex(data.objectResults.GetKeyAt(i), index))
            data.objectResults.RemoveAt(i);
    }
    candidates.RemoveAll(false);
}

void RendererOcclusionManager::ReadQueryResults(Object* cameraObject)
{
    ObjectCameraAttributes* camera = OcclusionCameraOf(cameraObject);
    if (!camera)
        return;
    ObjectCameraAttributes::OcclusionData& data = camera->GetOcclusionData();
    GFXDevice* device = OcclusionDeviceOf(m_renderer);
    if (device && device->GetCapabilities().occlusionQueries && data.objectData.GetCount() > 0)
    {
        // Pushes the recorded commands to the device, so that waiting results can become
        // available.
        device->Flush(0);
        // Starts where the last call stopped. If the third of 5 results is late, count becomes 2
        // and the next call goes on there; starting from 0 would count the first two hidden
        // objects twice.
        for (uint32_t i = data.count; i < data.objectData.GetCount(); ++i)
        {
            const uint32_t query = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data.objectData.GetValueAt(i)));
            uint64_t samples = 0;
            if (!device->GetOcclusionQueryResult(query, samples))
            {
                data.count = i;
                data.flags[kOcclusionPending] = 1;
                return;
            }
            const Object* object = static_cast<const Object*>(data.objectData.GetKeyAt(i));
            if (!object)
                continue;
            uint32_t index = 0;
            const bool known = data.objectResults.SearchIndex(object, index);
            // A single visible sample removes the entry and so restarts the count: two hidden
            // rounds give 2, a visible one removes it, and the next hidden one gives 1.
            if (samples != 0)
            {
                if (known)
                    data.objectResults.RemoveAt(index);
            }
            else if (known)
                ++data.objectResults.GetValueAt(index);
            else
                data.objectResults.Add(object, 1u);
        }
    }
    // Reached when all results are read or there was nothing to read. The query ids stay for the
    // next round, but the active flag must be set again before IssueQueries issues one.
    data.objectData.RemoveAll(false);
    data.flags[kOcclusionActive] = 0;
    data.flags[kOcclusionPending] = 0;
    data.count = 0;
}

} // namespace EngineCore
} // namespace Orrery
