// Attributes that make an object's shape mesh static collision geometry of
// its scene's dynamics world: one triangle mesh per mesh subset, built, moved,
// switched and destroyed through the scene's SceneDynamicsManager. Object
// layer; owned by its object (type bit 0x80). It keeps the keys of its
// meshes and two switches that decide when they are disabled. Main thread.
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class SceneDynamicsManager;

class ObjectColliderAttributes : public ObjectAttributes
{
public:
    enum Flag : uint32_t
    {
        kFlagDisabledWhenObjectInactive = 0x1,
        kFlagAlwaysDisabled = 0x2
    };
    enum GeometryState : uint32_t
    {
        kGeometryEnabled = 0x1
    };
    // Records of older versions carry no flags.
    enum : uint8_t { kRecordVersionWithFlags = 43 };

    ObjectColliderAttributes() = default;
    // Takes the meshes out of the owner's scene.
    ~ObjectColliderAttributes() override;

    // Flags only from kRecordVersionWithFlags on; stored as read, nothing is
    // switched. False when the section cannot be opened.
    bool Load(File& file, uint8_t recordVersion) override;
    bool Save(File& file) override;
    // The source collider's switches, applied as setters would.
    bool Copy(const Object& source) override;
    void OnObjectSceneWillChange() override;
    void OnObjectSceneChanged() override;
    void OnObjectUpdate() override;
    void OnObjectChanged() override;
    void OnObjectActivate() override;
    void OnObjectDeactivate() override;
    // An all-zero box and true, as the camera's: the object never asks it.
    bool GetBoundingBox(Box& box) override;

    uint32_t GetFlags() const { return m_flags; }
    uint32_t GetGeometryState() const { return m_geometryState; }
    bool IsDisabledWhenObjectInactive() const { return (m_flags & kFlagDisabledWhenObjectInactive) != 0; }
    bool IsAlwaysDisabled() const { return (m_flags & kFlagAlwaysDisabled) != 0; }
    void SetDisabledWhenObjectInactive(bool disabled);
    void SetAlwaysDisabled(bool disabled);
    // Switches every mesh when the owner is in a scene and the state
    // differs; outside a scene nothing changes.
    void UpdateGeometryEnabled(bool enable);

    // Kept by the scene's manager: keys of its collider records. A key
    // already listed, or one that cannot be stored, is not added (false).
    bool AddStaticGeomKey(uintptr_t key);
    void RemoveStaticGeomKey(uintptr_t key);
    uint32_t GetStaticGeomKeyCount() const { return m_staticGeomKeys.GetCount(); }
    uintptr_t GetStaticGeomKeyAt(uint32_t index) const { return m_staticGeomKeys[index]; }

private:
    // The owner's scene's manager; null outside a scene.
    SceneDynamicsManager* GetManager() const;
    bool IsOwnerActive() const;
    // Builds the meshes and gives them the state the switches ask for.
    void BuildMeshes(SceneDynamicsManager* manager);

    uint32_t m_flags = 0;
    uint32_t m_geometryState = kGeometryEnabled;
    Array<uintptr_t, kMemCategoryNone> m_staticGeomKeys;
};

} // namespace EngineCore
} // namespace Orrery
