/*
 * Holds an object's particle system instances, polygon trail instances and particle fields, steps
 * them each frame and stores the instances in records. The lists own the instances, while fields
 * are reference counted and shared with the particle systems. In a frame the fields get their
 * world positions first, because the particle systems copy those values when they queue a step;
 * the trails run last. Instances that did something in the step set m_visible and may invalidate
 * the owner's bounding volumes. Records and copies carry instances but no fields.
 */
#include "ObjectSfxAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleAttractorField.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleTurbulenceField.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleVortexField.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// NaN becomes 0.
float SfxClampToUnit(float value) { return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; }

// The first part replaces the box and later ones extend it, so the caller's old box content never
// leaks into the result.
void SfxExtendBox(Box& box, bool& started, const Box& part)
{
    if (started)
        box.Extend(part);
    else
        box = part;
    started = true;
}

// A null result for a bad index lets the setters below ignore it. Field cannot be deduced from the
// arguments, so callers have to name it.
template <typename Field, typename List>
Field* SfxFieldAt(List& list, uint32_t index)
{
    return index < list.GetCount() ? list[index] : nullptr;
}

// Keeps a new field and hands it to every instance; -1 if it could not be kept.
template <typename Field, typename List, typename Instances>
int32_t SfxAddField(Field* field, List& list, Instances& instances)
{
    if (!field)
        return -1;
    // The list takes the field before the instances see it, so a failure here needs one Release
    // and no detaching.
    const int32_t index = list.Add(field);
    if (index < 0)
    {
        field->Release();
        return -1;
    }
    // Reaches the instances that are in the list at the time of this call.
    for (uint32_t i = 0; i < instances.GetCount(); ++i)
        instances[i]->AddField(field);
    return index;
}
} // namespace

// Fields go first, while the instances still exist, so that each field is detached from them
// before its reference is dropped.
ObjectSfxAttributes::~ObjectSfxAttributes()
{
    RemoveAllParticleAttractorFields();
    RemoveAllParticleVortexFields();
    RemoveAllParticleTurbulenceFields();
    DestroyAllInstances();
}

// Null while there is no owner; GetBoundingBox then uses points as they are.
Transform* ObjectSfxAttributes::OwnerTransform() const { return GetOwner() ? &GetOwner()->GetTransform() : nullptr; }

void ObjectSfxAttributes::DestroyAllInstances()
{
    // An instance waits for its own step in flight before it goes.
    for (uint32_t i = m_particleSystems.GetCount(); i > 0; --i)
        Memory::Delete(m_particleSystems[i - 1]);
    // Until this call the list still holds pointers to deleted instances, so nothing may read it
    // in between.
    m_particleSystems.RemoveAll();
    for (uint32_t i = 0; i < m_trails.GetCount(); ++i)
        Memory::Delete(m_trails[i]);
    m_trails.RemoveAll();
}

// Instances.

GFXParticleSystemInstance* ObjectSfxAttributes::CreateParticleSystemInstance(GFXParticleSystem* system)
{
    GFXParticleSystemInstance* instance = Memory::New<GFXParticleSystemInstance>(kMemCategoryParticles, OwnerTransform());
    if (!instance)
        return nullptr;
    // The system may be null: Load creates an empty instance this way and then fills it from the
    // file.
    instance->SetParticleSystem(system);
    // An instance the list could not take has no owner and is deleted at once. On success the list
    // owns it and the caller must not delete the returned pointer.
    if (m_particleSystems.Add(instance) < 0)
    {
        Memory::Delete(instance);
        return nullptr;
    }
    return instance;
}

void ObjectSfxAttributes::DestroyParticleSystemInstanceAt(uint32_t index)
{
    if (index >= m_particleSystems.GetCount())
        return;
    // Deleted before the entry goes, since the list holds the owning pointer.
    Memory::Delete(m_particleSystems[index]);
    m_particleSystems.RemoveAt(index);
}

// Follows the same ownership rules as CreateParticleSystemInstance, including the null trail
// passed by Load.
GFXPolygonTrailInstance* ObjectSfxAttributes::CreatePolygonTrailInstance(GFXPolygonTrail* trail)
{
    GFXPolygonTrailInstance* instance = Memory::New<GFXPolygonTrailInstance>(kMemCategoryTrails, OwnerTransform());
    if (!instance)
        return nullptr;
    instance->SetTrail(trail);
    if (m_trails.Add(instance) < 0)
    {
        Memory::Delete(instance);
        return nullptr;
    }
    return instance;
}

void ObjectSfxAttributes::DestroyPolygonTrailInstanceAt(uint32_t index)
{
    if (index >= m_trails.GetCount())
        return;
    Memory::Delete(m_trails[index]);
    m_trails.RemoveAt(index);
}

// Fields.

void ObjectSfxAttributes::DetachAndRelease(GFXParticleField* field)
{
    // An instance with a step in flight defers the detach and keeps its own
    // reference until then; the step reads only its copy of the values.
    for (uint32_t i = 0; i < m_particleSystems.GetCount(); ++i)
        m_particleSystems[i]->RemoveField(field);
    // Gives up the list's own reference, which may be the last one. The caller must remove the
    // list entry straight afterwards and not use the field again.
    field->Release();
}

// The result is the index in the attractor list alone; attractors, vortices and turbulences are
// numbered separately. A null from Create comes back as -1.
int32_t ObjectSfxAttributes::AddParticleAttractorField(int32_t shapeType)
{
    return SfxAddField(GFXParticleAttractorField::Create(static_cast<uint8_t>(shapeType)), m_attractors,
                       m_particleSystems);
}

int32_t ObjectSfxAttributes::AddParticleVortexField()
{
    return SfxAddField(GFXParticleVortexField::Create(), m_vortices, m_particleSystems);
}

int32_t ObjectSfxAttributes::AddParticleTurbulenceField()
{
    return SfxAddField(GFXParticleTurbulenceField::Create(), m_turbulences, m_particleSystems);
}

void ObjectSfxAttributes::RemoveParticleAttractorFieldAt(uint32_t index)
{
    if (index >= m_attractors.GetCount())
        return;
    // The entry is needed to find the field, so it is removed only after the detach.
    DetachAndRelease(m_attractors[index]);
    m_attractors.RemoveAt(index);
}

void ObjectSfxAttributes::RemoveParticleVortexFieldAt(uint32_t index)
{
    if (index >= m_vortices.GetCount())
        return;
    DetachAndRelease(m_vortices[index]);
    m_vortices.RemoveAt(index);
}

void ObjectSfxAttributes::RemoveParticleTurbulenceFieldAt(uint32_t index)
{
    if (index >= m_turbulences.GetCount())
        return;
    DetachAndRelease(m_turbulences[index]);
    m_turbulences.RemoveAt(index);
}

void ObjectSfxAttributes::RemoveAllParticleAttractorFields()
{
    // Removing the last entry each time keeps the index valid while the list shrinks.
    while (m_attractors.GetCount() > 0)
        RemoveParticleAttractorFieldAt(m_attractors.GetCount() - 1);
    m_attractors.RemoveAll();
}

void ObjectSfxAttributes::RemoveAllParticleVortexFields()
{
    while (m_vortices.GetCount() > 0)
        RemoveParticleVortexFieldAt(m_vortices.GetCount() - 1);
    m_vortices.RemoveAll();
}

void ObjectSfxAttributes::RemoveAllParticleTurbulenceFields()
{
    while (m_turbulences.GetCount() > 0)
        RemoveParticleTurbulenceFieldAt(m_turbulences.GetCount() - 1);
    m_turbulences.RemoveAll();
}

// An index out of range is ignored, as in the other field setters.
void ObjectSfxAttributes::SetParticleAttractorFieldStrength(uint32_t index, float value)
{
    if (GFXParticleField* field = SfxFieldAt<GFXParticleAttractorField>(m_attractors, index))
        field->SetStrength(value);
}

void ObjectSfxAttributes::SetParticleAttractorFieldPointPosition(uint32_t index, const Vector3& position)
{
    // The setter takes the local and the global position together, so the old global one is passed
    // back in. It catches up with the new local position in the next OnObjectRunOneFrame.
    if (GFXParticleField* field = SfxFieldAt<GFXParticleAttractorField>(m_attractors, index))
        field->SetPosition(position, field->GetValues().globalPosition);
}

void ObjectSfxAttributes::SetParticleVortexFieldStrength(uint32_t index, float value)
{
    if (GFXParticleField* field = SfxFieldAt<GFXParticleVortexField>(m_vortices, index))
        field->SetStrength(value);
}

void ObjectSfxAttributes::SetParticleVortexFieldPosition(uint32_t index, const Vector3& position)
{
    // As with attractors, the global position stays as it was until the next frame step.
    if (GFXParticleField* field = SfxFieldAt<GFXParticleVortexField>(m_vortices, index))
        field->SetPosition(position, field->GetValues().globalPosition);
}

namespace {
// Rewrites one of the six vortex values through the field's one setter.
template <typename Edit>
void SfxEditVortex(GFXParticleField* field, Edit edit)
{
    if (!field)
        return;
    // Works on a copy: the edit changes one value and the other five go back unchanged, because
    // SetVortex takes all six at once. The argument order pairs each force with its damping.
    GFXParticleField::Values v = field->GetValues();
    edit(v);
    field->SetVortex(v.radialPull, v.radialDamping, v.axialDrop, v.axialDamping, v.orbitalSpeed, v.orbitalDamping);
}
} // namespace

void ObjectSfxAttributes::SetParticleVortexFieldOrbitalSpeed(uint32_t index, float value)
{
    SfxEditVortex(SfxFieldAt<GFXParticleVortexField>(m_vortices, index),
                  [value](GFXParticleField::Values& v) { v.orbitalSpeed = value; });
}

void ObjectSfxAttributes::SetParticleVortexFieldRadialPull(uint32_t index, float value)
{
    SfxEditVortex(SfxFieldAt<GFXParticleVortexField>(m_vortices, index),
                  [value](GFXParticleField::Values& v) { v.radialPull = value; });
}

void ObjectSfxAttributes::SetParticleVortexFieldAxialDrop(uint32_t index, float value)
{
    SfxEditVortex(SfxFieldAt<GFXParticleVortexField>(m_vortices, index),
                  [value](GFXParticleField::Values& v) { v.axialDrop = value; });
}

// The three damping setters limit their value to 0..1, so 1.7 is stored as 1 and -0.2 as 0. The
// speed, pull and drop setters take the value as it is.
void ObjectSfxAttributes::SetParticleVortexFieldOrbitalSpeedDamping(uint32_t index, float value)
{
    SfxEditVortex(SfxFieldAt<GFXParticleVortexField>(m_vortices, index),
                  [value](GFXParticleField::Values& v) { v.orbitalDamping = SfxClampToUnit(value); });
}

void ObjectSfxAttributes::SetParticleVortexFieldRadialPullDamping(uint32_t index, float value)
{
    SfxEditVortex(SfxFieldAt<GFXParticleVortexField>(m_vortices, index),
                  [value](GFXParticleField::Values& v) { v.radialDamping = SfxClampToUnit(value); });
}

void ObjectSfxAttributes::SetParticleVortexFieldAxialDropDamping(uint32_t index, float value)
{
    SfxEditVortex(SfxFieldAt<GFXParticleVortexField>(m_vortices, index),
                  [value](GFXParticleField::Values& v) { v.axialDamping = SfxClampToUnit(value); });
}

void ObjectSfxAttributes::SetParticleTurbulenceFieldStrength(uint32_t index, float value)
{
    if (GFXParticleField* field = SfxFieldAt<GFXParticleTurbulenceField>(m_turbulences, index))
        field->SetStrength(value);
}

void ObjectSfxAttributes::SetParticleTurbulenceFieldFrequency(uint32_t index, float value)
{
    if (GFXParticleField* field = SfxFieldAt<GFXParticleTurbulenceField>(m_turbulences, index))
        field->SetFrequency(value);
}

// The frame step.

void ObjectSfxAttributes::OnObjectRunOneFrame(float dt)
{
    // Rebuilt from nothing each frame; it stays false unless an instance reports a step below, and
    // also when there is no owner.
    m_visible = false;
    Object* owner = GetOwner();
    if (!owner)
        return;
    const Transform& transform = owner->GetTransform();
    // The point is taken by value because LocalToGlobal overwrites its argument, and the local
    // position must survive.
    auto globalPoint = [&transform](Vector3 v) {
        transform.LocalToGlobal(v, true, true, true, true);
        return v;
    };
    // Instances copy these when they queue a step, never reading them later.
    for (uint32_t i = 0; i < m_attractors.GetCount(); ++i)
    {
        // The global position is derived from the stored local one each time, so no error builds
        // up over the frames.
        const Vector3 local = m_attractors[i]->GetValues().localPosition;
        m_attractors[i]->SetPosition(local, globalPoint(local));
    }
    for (uint32_t i = 0; i < m_vortices.GetCount(); ++i)
    {
        GFXParticleVortexField* field = m_vortices[i];
        const Vector3 local = field->GetValues().localPosition;
        field->SetPosition(local, globalPoint(local));
        const Vector3 localAxis = field->GetValues().localAxis;
        Vector3 axis = localAxis;
        // The first argument is false here, unlike for points: an axis is a direction and must not
        // pick up the owner's translation.
        transform.LocalToGlobal(axis, false, true, true, true);
        // The particle step projects on the axis: it must stay a unit vector under scale.
        const float length = axis.Length();
        // An axis of length 2, as from an owner scaled by 2, is multiplied by 0.5. One scaled down
        // to nearly nothing is left alone, which avoids dividing by zero.
        if (length > 1e-12f)
            axis = axis * (1.0f / length);
        // The local axis goes back unchanged, so the scaling and normalising never alter the
        // stored direction.
        field->SetAxis(localAxis, axis);
    }
    for (uint32_t i = 0; i < m_turbulences.GetCount(); ++i)
    {
        const Vector3 local = m_turbulences[i]->GetValues().localPosition;
        m_turbulences[i]->SetPosition(local, globalPoint(local));
    }

    Scene* scene = owner->GetScene();
    if (m_particleSystems.GetCount() > 0)
    {
        // The scene can slow down or speed up particles: a dt of 0.02 with a factor of 0.5 steps
        // by 0.01. Without a scene dt is used as it is.
        const float step = scene ? dt * scene->GetParticleFrameTimeFactor() : dt;
        for (uint32_t i = 0; i < m_particleSystems.GetCount(); ++i)
        {
            GFXParticleSystemInstance* instance = m_particleSystems[i];
            // An instance that returns false neither makes the object visible nor touches its
            // bounding volumes.
            if (!instance->RunOneFrame(step, false, scene))
                continue;
            // Particle systems invalidate the volumes only in frames where this flag is set; other
            // frames still count as visible.
            if (instance->HasFlag(GFXParticleSystemInstance::kFlagFrontRefreshed))
                owner->InvalidateBoundingVolumesInternal(true, false);
            m_visible = true;
        }
    }
    if (m_trails.GetCount() > 0)
    {
        // Trails have a time factor of their own, apart from the one for particles.
        const float step = scene ? dt * scene->GetRenderSettings().trailsFrameTimeFactor : dt;
        for (uint32_t i = 0; i < m_trails.GetCount(); ++i)
        {
            if (!m_trails[i]->RunOneFrame(step))
                continue;
            // Unlike particle systems, a trail invalidates the volumes in every frame in which it
            // runs.
            owner->InvalidateBoundingVolumesInternal(true, false);
            m_visible = true;
        }
    }
}

// Resets the instances but keeps them and the fields; m_visible stays false until the next frame
// step finds something running.
void ObjectSfxAttributes::OnObjectReinit()
{
    for (uint32_t i = 0; i < m_particleSystems.GetCount(); ++i)
        m_particleSystems[i]->Reset();
    for (uint32_t i = 0; i < m_trails.GetCount(); ++i)
        m_trails[i]->Reset();
    m_visible = false;
}

// Encloses the emitters and trail edges, even of idle instances, so an object whose effects have
// not started still has a box. The result is false, with the box untouched, when there are no
// instances.
bool ObjectSfxAttributes::GetBoundingBox(Box& box)
{
    const Transform* transform = OwnerTransform();
    auto globalPoint = [transform](Vector3 v) {
        if (transform)
            transform->LocalToGlobal(v, true, true, true, true);
        return Box(v, v);
    };
    bool started = false;
    for (uint32_t i = 0; i < m_particleSystems.GetCount(); ++i)
    {
        const GFXParticleSystemInstance* instance = m_particleSystems[i];
        SfxExtendBox(box, started, globalPoint(instance->GetEmitterPosition()));
        // The instance's own box is merged without a transform, whereas the emitter position is
        // local and goes through the owner's. With no particles there is nothing more to enclose.
        if (instance->GetParticleCount() > 0)
            SfxExtendBox(box, started, instance->GetBoundingBox());
    }
    for (uint32_t i = 0; i < m_trails.GetCount(); ++i)
    {
        const GFXPolygonTrailInstance* trail = m_trails[i];
        // Both edge points count even before the trail has any points, as the emitter does for a
        // particle system.
        SfxExtendBox(box, started, globalPoint(trail->GetEdgePointA()));
        SfxExtendBox(box, started, globalPoint(trail->GetEdgePointB()));
        if (trail->GetPointCount() > 0)
            SfxExtendBox(box, started, trail->GetBoundingBox());
    }
    return started;
}

// Records.

bool ObjectSfxAttributes::Load(File& file, uint8_t recordVersion)
{
    // The section is ended even when opening it failed, and nothing is added.
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    bool dropped = false;
    uint8_t count = 0;
    file.ReadUInt8(count);
    for (uint32_t i = 0; i < count && !file.HasOverrun(); ++i)
    {
        // Appended to the instances already there; Load does not clear the lists first.
        GFXParticleSystemInstance* instance = CreateParticleSystemInstance(nullptr);
        if (!instance)
        {
            // Out of memory: the record still has to be passed over.
            file.BeginReadSection();
            // Opening and closing the nested section moves past this instance, so the next one is
            // read from the right place.
            file.EndReadSection();
            dropped = true;
            continue;
        }
        if (!instance->Load(file))
        {
            // The failed instance was appended just above, so it is the last in the list.
            DestroyParticleSystemInstanceAt(m_particleSystems.GetCount() - 1);
            dropped = true;
        }
    }
    // Records from before trails end after the particle systems, so reading a trail count from
    // them would run past their data.
    if (recordVersion >= kFirstRecordVersionWithTrails && !file.HasOverrun())
    {
        // Cleared so that a failed read cannot leave the particle system count to drive the trail
        // loop.
        count = 0;
        file.ReadUInt8(count);
        for (uint32_t i = 0; i < count && !file.HasOverrun(); ++i)
        {
            GFXPolygonTrailInstance* trail = CreatePolygonTrailInstance(nullptr);
            if (!trail)
            {
                file.BeginReadSection();
                file.EndReadSection();
                dropped = true;
                continue;
            }
            if (!trail->Load(file))
            {
                DestroyPolygonTrailInstanceAt(m_trails.GetCount() - 1);
                dropped = true;
            }
        }
    }
    // Taken before the section is closed, so that an overrun inside it is counted in the result.
    const bool whole = !file.HasOverrun();
    file.EndReadSection();
    // A rewrite of this record would lose what was dropped.
    if (dropped && GetOwner())
        GetOwner()->NoteLoadProblem();
    // A dropped instance alone does not make the result false; it is reported to the owner
    // instead.
    return whole && !file.HasOverrun();
}

bool ObjectSfxAttributes::Save(File& file)
{
    const uint32_t systems = m_particleSystems.GetCount();
    const uint32_t trails = m_trails.GetCount();
    // The count is stored in one byte, so the number of instances is capped before it is written.
    // The first ones in the list are kept and the rest are named in the warning.
    const uint32_t savedSystems = systems < kMaxSavedInstances ? systems : kMaxSavedInstances;
    const uint32_t savedTrails = trails < kMaxSavedInstances ? trails : kMaxSavedInstances;
    const uint32_t id = GetOwner() ? GetOwner()->GetID() : 0;
    if (savedSystems < systems)
        Log::WarningF(kLogCategoryLoadSave, "Object %u: only %u of %u particle systems saved, %u left out", id,
                      savedSystems, systems, systems - savedSystems);
    if (savedTrails < trails)
        Log::WarningF(kLogCategoryLoadSave, "Object %u: only %u of %u polygon trails saved, %u left out", id,
                      savedTrails, trails, trails - savedTrails);
    bool result = file.BeginWriteSection();
    file.WriteUInt8(static_cast<uint8_t>(savedSystems));
    // Save stands before the && so that it runs for every instance even after a failure; otherwise
    // fewer instances would follow than the count says.
    for (uint32_t i = 0; i < savedSystems; ++i)
        result = m_particleSystems[i]->Save(file) && result;
    // Written even when it is zero, because Load expects a trail count in each record new enough
    // to have trails.
    file.WriteUInt8(static_cast<uint8_t>(savedTrails));
    for (uint32_t i = 0; i < savedTrails; ++i)
        result = m_trails[i]->Save(file) && result;
    return file.EndWriteSection() && result;
}

bool ObjectSfxAttributes::Copy(const Object& source)
{
    const ObjectSfxAttributes* from = static_cast<const ObjectSfxAttributes*>(source.GetAttributes(Object::kTypeSfx));
    // Without this check, copying onto itself would destroy the instances it is about to read.
    if (from == this)
        return true;
    DestroyAllInstances();
    // A source without these attributes leaves this object with no instances, which counts as
    // success.
    if (!from)
        return true;
    for (uint32_t i = 0; i < from->m_particleSystems.GetCount(); ++i)
    {
        const GFXParticleSystemInstance* original = from->m_particleSystems[i];
        // The new instance shares the original's particle system and gets its emitter placement;
        // the particles alive in the original are not carried over.
        GFXParticleSystemInstance* instance = CreateParticleSystemInstance(original->GetParticleSystem());
        if (!instance)
            continue;
        instance->SetEmitterPosition(original->GetEmitterPosition());
        instance->SetEmitterRotation(original->GetEmitterRotation());
    }
    for (uint32_t i = 0; i < from->m_trails.GetCount(); ++i)
    {
        const GFXPolygonTrailInstance* original = from->m_trails[i];
        GFXPolygonTrailInstance* trail = CreatePolygonTrailInstance(original->GetPolygonTrail());
        // Only the trail resource and the two edge points are taken over, not the points already
        // laid down.
        if (trail)
            trail->SetEdgePoints(original->GetEdgePointA(), original->GetEdgePointB());
    }
    return true;
}

bool ObjectSfxAttributes::SearchReferencedResources(uint32_t type, ResourceRefList& out, bool modifiedOnly, bool)
{
    bool added = false;
    for (uint32_t i = 0; i < m_particleSystems.GetCount(); ++i)
        added = m_particleSystems[i]->GetReferencedResources(type, out, modifiedOnly) || added;
    for (uint32_t i = 0; i < m_trails.GetCount(); ++i)
        added = m_trails[i]->GetReferencedResources(type, out, modifiedOnly) || added;
    return added;
}

} // namespace EngineCore
} // namespace Orrery
