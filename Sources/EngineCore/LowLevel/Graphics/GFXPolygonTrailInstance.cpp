#include "GFXPolygonTrailInstance.h"

#include "GFXPolygonTrail.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"

namespace Orrery {
namespace EngineCore {

namespace {
const uint8_t kTrailRecordTag = 1;
} // namespace

GFXPolygonTrailInstance::GFXPolygonTrailInstance(Transform* transform) : m_transform(transform) {}

GFXPolygonTrailInstance::~GFXPolygonTrailInstance() { ReplaceReference(m_trail, nullptr); }

void GFXPolygonTrailInstance::SetPolygonTrail(GFXPolygonTrail* trail) { ReplaceReference(m_trail, trail); }

bool GFXPolygonTrailInstance::RunOneFrame(float) { return m_count != 0; }

void GFXPolygonTrailInstance::Reset() { m_count = 0; }

bool GFXPolygonTrailInstance::Load(File& file)
{
    if (!file.BeginReadSection())
        return false;
    uint8_t tag = 0;
    String name;
    Vector3 a, b;
    file.ReadUInt8(tag).ReadString(name).ReadVector3(a).ReadVector3(b);
    const bool complete = !file.HasOverrun();
    file.EndReadSection();
    if (!complete)
        return false;
    SetEdgePoints(a, b);
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    if (name.IsEmpty() || !factory)
        return false;
    String path(Kernel::GetInstance()->GetResourceLoadingPath());
    path += name;
    GFXPolygonTrail* trail =
        static_cast<GFXPolygonTrail*>(factory->GetResource(kResourceTypePolygonTrail, path, String(), false));
    if (!trail)
        return false;
    SetPolygonTrail(trail);
    trail->Release();
    return true;
}

bool GFXPolygonTrailInstance::Save(File& file) const
{
    file.BeginWriteSection();
    file.WriteUInt8(kTrailRecordTag);
    file.WriteString(m_trail ? m_trail->GetName() : String());
    file.WriteVector3(m_edgePointA).WriteVector3(m_edgePointB);
    return file.EndWriteSection();
}

bool GFXPolygonTrailInstance::GetReferencedResources(uint32_t typeFilter, ResourceRefList& list,
                                                     bool modifiedOnly) const
{
    if (!m_trail)
        return false;
    bool added = false;
    if ((typeFilter == kResourceTypePolygonTrail || typeFilter == kResourceTypeAll) &&
        (!modifiedOnly || m_trail->IsModified()))
        added = AddUniqueResourceRef(list, kResourceTypePolygonTrail, m_trail->GetName());
    added = m_trail->GetReferencedResources(typeFilter, list, modifiedOnly) || added;
    return added;
}

} // namespace EngineCore
} // namespace Orrery
