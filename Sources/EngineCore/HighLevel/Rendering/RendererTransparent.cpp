// The Renderer's transparent pass: the transparent draw list back to front,
// blended over what the opaque pass left, with the opaque pass's per-record
// inputs and batching, and an optional depth pre-pass for big subsets whose
// material writes depth.
#include "Renderer.h"
#include "RendererRecordSteps.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {

const float kTransparentEpsilon = 1e-6f;
const float kTransparentByteScale = 255.0f;
// Smaller subsets are cheaper to blend than to draw twice.
const uint32_t kTransparentPrePassMinVertices = 8;

float TransparentInstanceOpacity(const RenderInfo& info)
{
    return static_cast<const GFXMeshInstance*>(info.instance)->GetOpacity() / kTransparentByteScale;
}

} // namespace

bool Renderer::NeedsDepthPrePass(const RenderInfo& info) const
{
    const GFXVertexBuffer* vertices = GetDrawableVertices(info);
    return m_device && m_device->GetCapabilities().blendedDepthPrePass && vertices &&
           vertices->vertexCount >= kTransparentPrePassMinVertices &&
           (info.material->GetFlags() & GFXMaterial::kFlagDepthWrite) &&
           (info.material->GetFlags2() & GFXMaterial::kFlag2Default);
}

bool Renderer::RenderTransparent(Object* camera)
{
    if (!m_device)
        return true;
    m_device->SetColorWrite(true);
    m_device->SetDepthTest(true, false);
    GFXDevice::InputDatas& inputs = m_device->GetInputDatas();
    const RenderInfoArray& list = m_drawLists[kListTransparent];
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        const RenderInfo& info = list[i];
        SubsetDraw draw;
        if (!PrepareSubsetDraw(info, draw))
            continue;
        draw.instance->MarkRendered();
        SetModelMatrix(camera, draw.object, draw.instance);
        // An unskinned mesh finds the device's joint list as it would leave it: empty.
        if (draw.mesh->IsSkinned() || inputs.jointMatrices.GetCount())
            SetupSkinning(draw.mesh, draw.instance, draw.subset);
        const bool projected = SetupDrawLightsAndProjectors(info, draw);
        SetupDrawFog(info, draw);
        const float opacity = TransparentInstanceOpacity(info) * info.fade;
        const bool prePass = NeedsDepthPrePass(info);
        if (prePass)
        {
            m_device->SetColorWrite(false);
            m_device->SetDepthTest(true, true);
            inputs.projectorPass = 0;
            // Only the subset itself: an outline's shell in the depth buffer
            // would hide the blended subset behind it.
            DrawSubset(info, draw, opacity, false);
            inputs.projectorPass = projected ? 1 : 0;
            m_device->SetColorWrite(true);
        }
        m_device->SetDepthTest(true, !prePass && (info.material->GetFlags() & GFXMaterial::kFlagDepthWrite));
        // A run also ends where the opacity changes, since a batch is drawn
        // at one opacity; a pre-pass subset is drawn alone.
        const RenderInfo* next = nullptr;
        if (i + 1 < list.GetCount())
        {
            const RenderInfo& candidate = list[i + 1];
            if (GetDrawableVertices(candidate) && !NeedsDepthPrePass(candidate) &&
                std::fabs(TransparentInstanceOpacity(candidate) - TransparentInstanceOpacity(info)) <
                    kTransparentEpsilon)
                next = &candidate;
        }
        if (prePass)
            DrawSubset(info, draw, opacity);
        else
            BatchOrDraw(camera, info, next, draw, projected, opacity);
    }
    ResetBatch();
    m_device->SetDepthTest(true, false);
    EndOpaquePass();
    return true;
}

} // namespace EngineCore
} // namespace Orrery
