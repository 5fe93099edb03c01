/*
 * Keeps an object's static collision meshes in step with the object. The scene's
 * SceneDynamicsManager builds, moves, switches and destroys the meshes, while this class holds
 * their keys and decides when they collide. Entering a scene builds them, updates move them, and
 * leaving the scene or destruction removes them. Two switches and the owner's active state combine
 * into one wanted state, which reaches the meshes through UpdateGeometryEnabled. Without a scene
 * there is no manager, so the switches are only remembered until BuildMeshes applies them.
 */
#include "ObjectColliderAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"

namespace Orrery {
namespace EngineCore {

ObjectColliderAttributes::~ObjectColliderAttributes()
{
    if (SceneDynamicsManager* manager = GetManager())
    {
        if (m_staticGeomKeys.GetCount() != 0)
            manager->DestroyStaticCollisionMeshes(GetOwner());
    }
}

SceneDynamicsManager* ObjectColliderAttributes::GetManager() const
{
    Scene* scene = GetOwner() ? GetOwner()->GetScene() : nullptr;
    return scene ? scene->GetDynamicsManager() : nullptr;
}

bool ObjectColliderAttributes::IsOwnerActive() const
{
    // A collider without an owner counts as active, so the inactive switch alone never asks for
    // its meshes to be disabled.
    return !GetOwner() || (GetOwner()->GetState() & Object::kStateActive) != 0;
}

bool ObjectColliderAttributes::GetBoundingBox(Box& box)
{
    box = Box(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
    return true;
}

void ObjectColliderAttributes::UpdateGeometryEnabled(bool enable)
{
    const bool enabled = (m_geometryState & kGeometryEnabled) != 0;
    SceneDynamicsManager* manager = GetManager();
    // Returning before the state bit changes keeps that bit a record of what the manager was last
    // told, not of what was asked for outside a scene.
    if (!manager || enable == enabled)
        return;
    for (uint32_t i = 0; i < m_staticGeomKeys.GetCount(); ++i)
        manager->EnableStaticGeom(m_staticGeomKeys[i], enable);
    m_geometryState = enable ? (m_geometryState | kGeometryEnabled) : (m_geometryState & ~kGeometryEnabled);
}

void ObjectColliderAttributes::SetDisabledWhenObjectInactive(bool disabled)
{
    if (IsDisabledWhenObjectInactive() == disabled)
        return;
    m_flags = disabled ? (m_flags | kFlagDisabledWhenObjectInactive) : (m_flags & ~kFlagDisabledWhenObjectInactive);
    // The always-disabled switch wins. Otherwise, turning this switch on disables the meshes only
    // if the owner is inactive now, and turning it off enables them whatever the owner's state.
    if (IsAlwaysDisabled())
        UpdateGeometryEnabled(false);
    else
        UpdateGeometryEnabled(!disabled || IsOwnerActive());
}

void ObjectColliderAttributes::SetAlwaysDisabled(bool disabled)
{
    if (IsAlwaysDisabled() == disabled)
        return;
    if (disabled)
    {
        m_flags |= kFlagAlwaysDisabled;
        UpdateGeometryEnabled(false);
        return;
    }
    m_flags &= ~kFlagAlwaysDisabled;
    // Clearing this switch does not by itself enable the meshes: with an inactive owner and the
    // other switch set, they stay disabled.
    if (GetOwner())
        UpdateGeometryEnabled(!(IsDisabledWhenObjectInactive() && !IsOwnerActive()));
}

bool ObjectColliderAttributes::AddStaticGeomKey(uintptr_t key)
{
    for (uint32_t i = 0; i < m_staticGeomKeys.GetCount(); ++i)
    {
        if (m_staticGeomKeys[i] == key)
            return false;
    }
    // A negative result from Add means the key was not stored, which the caller sees as false,
    // just as for a duplicate.
    return m_staticGeomKeys.Add(key) >= 0;
}

void ObjectColliderAttributes::RemoveStaticGeomKey(uintptr_t key)
{
    for (uint32_t i = 0; i < m_staticGeomKeys.GetCount(); ++i)
    {
        if (m_staticGeomKeys[i] == key)
        {
            // AddStaticGeomKey refuses duplicates, so the first match is the only one and the loop
            // can stop before the shifted indices matter.
            m_staticGeomKeys.RemoveAt(i);
            return;
        }
    }
}

void ObjectColliderAttributes::BuildMeshes(SceneDynamicsManager* manager)
{
    manager->BuildStaticCollisionMesh(GetOwner());
    // New meshes start enabled; a collider switched off outside a scene, or
    // loaded switched off, must not collide once it enters one.
    const bool wanted = !IsAlwaysDisabled() && !(IsDisabledWhenObjectInactive() && !IsOwnerActive());
    // Set the bit first to match the freshly built meshes. If it were still clear from an earlier
    // disable and wanted were false, UpdateGeometryEnabled would see no difference and leave the
    // new meshes colliding.
    m_geometryState |= kGeometryEnabled;
    UpdateGeometryEnabled(wanted);
}

void ObjectColliderAttributes::OnObjectChanged()
{
    SceneDynamicsManager* manager = GetManager();
    // Listed keys mean the meshes exist already, so a change notice does not build a second set.
    if (manager && m_staticGeomKeys.GetCount() == 0)
        BuildMeshes(manager);
}

void ObjectColliderAttributes::OnObjectSceneChanged()
{
    if (SceneDynamicsManager* manager = GetManager())
        BuildMeshes(manager);
}

void ObjectColliderAttributes::OnObjectSceneWillChange()
{
    // This has to run while the owner still points at the old scene, because GetManager finds the
    // manager through it.
    SceneDynamicsManager* manager = GetManager();
    if (manager && m_staticGeomKeys.GetCount() != 0)
        manager->DestroyStaticCollisionMeshes(GetOwner());
}

void ObjectColliderAttributes::OnObjectUpdate()
{
    SceneDynamicsManager* manager = GetManager();
    for (uint32_t i = 0; manager && i < m_staticGeomKeys.GetCount(); ++i)
        manager->UpdateStaticGeomTransform(m_staticGeomKeys[i]);
}

void ObjectColliderAttributes::OnObjectActivate()
{
    // Activation matters only when the inactive switch is set; even then an always-disabled
    // collider stays off.
    if (GetOwner() && IsDisabledWhenObjectInactive())
        UpdateGeometryEnabled(!IsAlwaysDisabled());
}

void ObjectColliderAttributes::OnObjectDeactivate()
{
    if (GetOwner() && IsDisabledWhenObjectInactive())
        UpdateGeometryEnabled(false);
}

bool ObjectColliderAttributes::Copy(const Object& source)
{
    const ObjectAttributes* other = source.GetAttributes(Object::kTypeCollider);
    if (!other)
        return true;
    const uint32_t flags = static_cast<const ObjectColliderAttributes*>(other)->m_flags;
    // Going through the setters instead of assigning the flags also switches meshes this object
    // already has. Keys and geometry state are not copied, as they belong to this object's own
    // meshes.
    SetDisabledWhenObjectInactive((flags & kFlagDisabledWhenObjectInactive) != 0);
    SetAlwaysDisabled((flags & kFlagAlwaysDisabled) != 0);
    return true;
}

bool ObjectColliderAttributes::Load(File& file, uint8_t recordVersion)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    uint32_t flags = 0;
    // Reading into a local keeps the current flags when the record ends early; records before
    // version 43 leave them alone too.
    if (recordVersion >= kRecordVersionWithFlags && !file.ReadUInt32(flags).HasOverrun())
        m_flags = flags;
    file.EndReadSection();
    return true;
}

bool ObjectColliderAttributes::Save(File& file)
{
    bool result = file.BeginWriteSection();
    file.WriteUInt32(m_flags);
    return file.EndWriteSection() && result;
}

} // namespace EngineCore
} // namespace Orrery
