// Attributes of an object's visual effects: its particle system instances,
// its polygon trail instances and the particle force fields that scripts add
// at run time. Object layer; owned by its object (the sfx Type bit), which
// steps it after the AI update. Instances are saved with the object record;
// fields are run-time only.
//
// Fields are attached only to the instances that exist when the field is
// added. Particle steps may run on the updater thread: an instance keeps its
// own reference on each attached field and steps from copies of the field
// values, so the main thread may move, detach and release fields at any time.
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Orrery {
namespace EngineCore {

class GFXParticleAttractorField;
class GFXParticleField;
class GFXParticleSystem;
class GFXParticleSystemInstance;
class GFXParticleTurbulenceField;
class GFXParticleVortexField;
class GFXPolygonTrail;
class GFXPolygonTrailInstance;
class Transform;

class ObjectSfxAttributes : public ObjectAttributes
{
public:
    // Each count is stored in one byte.
    enum : uint32_t { kMaxSavedInstances = 255 };
    // Object record version from which the section holds trails.
    enum : uint8_t { kFirstRecordVersionWithTrails = 25 };

    ObjectSfxAttributes() = default;
    // Removes the fields, destroys the particle instances (last first), then
    // the trails (first first).
    ~ObjectSfxAttributes() override;

    // Appends the section's instances; one whose resource is missing is dropped.
    bool Load(File& file, uint8_t recordVersion) override;
    // At most kMaxSavedInstances of each kind; the rest are left out with a warning.
    bool Save(File& file) override;
    // Replaces the instances by new ones of the source's resources and
    // placements; fields are not copied.
    bool Copy(const Object& source) override;
    bool SearchReferencedResources(uint32_t type, ResourceRefList& out, bool modifiedOnly, bool skipModel) override;
    void OnObjectReinit() override;
    void OnObjectRunOneFrame(float dt) override;
    // Around the emitters and trail edge points, and what is alive; false
    // (box untouched) without any instance.
    bool GetBoundingBox(Box& box) override;

    // Whether the last frame left anything alive to draw.
    bool IsVisible() const { return m_visible; }

    // Null when the instance cannot be made. A null resource gives an empty instance.
    GFXParticleSystemInstance* CreateParticleSystemInstance(GFXParticleSystem* system);
    void DestroyParticleSystemInstanceAt(uint32_t index);
    uint32_t GetParticleSystemInstanceCount() const { return m_particleSystems.GetCount(); }
    GFXParticleSystemInstance* GetParticleSystemInstanceAt(uint32_t index) const { return m_particleSystems[index]; }
    GFXPolygonTrailInstance* CreatePolygonTrailInstance(GFXPolygonTrail* trail);
    void DestroyPolygonTrailInstanceAt(uint32_t index);
    uint32_t GetPolygonTrailInstanceCount() const { return m_trails.GetCount(); }
    GFXPolygonTrailInstance* GetPolygonTrailInstanceAt(uint32_t index) const { return m_trails[index]; }

    // The new field's index, or -1 when it cannot be made or stored.
    int32_t AddParticleAttractorField(int32_t shapeType);
    int32_t AddParticleVortexField();
    int32_t AddParticleTurbulenceField();
    // An index past the list does nothing, here and in the setters.
    void RemoveParticleAttractorFieldAt(uint32_t index);
    void RemoveParticleVortexFieldAt(uint32_t index);
    void RemoveParticleTurbulenceFieldAt(uint32_t index);
    void RemoveAllParticleAttractorFields();
    void RemoveAllParticleVortexFields();
    void RemoveAllParticleTurbulenceFields();
    uint32_t GetParticleAttractorFieldCount() const { return m_attractors.GetCount(); }
    uint32_t GetParticleVortexFieldCount() const { return m_vortices.GetCount(); }
    uint32_t GetParticleTurbulenceFieldCount() const { return m_turbulences.GetCount(); }
    GFXParticleAttractorField* GetParticleAttractorFieldAt(uint32_t index) const { return m_attractors[index]; }
    GFXParticleVortexField* GetParticleVortexFieldAt(uint32_t index) const { return m_vortices[index]; }
    GFXParticleTurbulenceField* GetParticleTurbulenceFieldAt(uint32_t index) const { return m_turbulences[index]; }

    void SetParticleAttractorFieldStrength(uint32_t index, float value);
    void SetParticleAttractorFieldPointPosition(uint32_t index, const Vector3& position);
    void SetParticleVortexFieldStrength(uint32_t index, float value);
    void SetParticleVortexFieldPosition(uint32_t index, const Vector3& position);
    void SetParticleVortexFieldOrbitalSpeed(uint32_t index, float value);
    void SetParticleVortexFieldRadialPull(uint32_t index, float value);
    void SetParticleVortexFieldAxialDrop(uint32_t index, float value);
    // Dampings are kept within 0..1.
    void SetParticleVortexFieldOrbitalSpeedDamping(uint32_t index, float value);
    void SetParticleVortexFieldRadialPullDamping(uint32_t index, float value);
    void SetParticleVortexFieldAxialDropDamping(uint32_t index, float value);
    void SetParticleTurbulenceFieldStrength(uint32_t index, float value);
    // Not below 0.000001.
    void SetParticleTurbulenceFieldFrequency(uint32_t index, float value);

private:
    Transform* OwnerTransform() const;
    void DestroyAllInstances();
    // Detaches the field from every particle instance and drops the list's reference.
    void DetachAndRelease(GFXParticleField* field);

    bool m_visible = false;
    Array<GFXParticleSystemInstance*, kMemCategoryParticles> m_particleSystems;
    Array<GFXParticleAttractorField*, kMemCategoryParticles> m_attractors;
    Array<GFXParticleVortexField*, kMemCategoryParticles> m_vortices;
    Array<GFXParticleTurbulenceField*, kMemCategoryParticles> m_turbulences;
    Array<GFXPolygonTrailInstance*, kMemCategoryTrails> m_trails;
};

} // namespace EngineCore
} // namespace Orrery
