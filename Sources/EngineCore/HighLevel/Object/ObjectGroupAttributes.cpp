#include "ObjectGroupAttributes.h"

#include "Object.h"
#include "ObjectFactory.h"

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Box.h"

namespace Orrery {
namespace EngineCore {

namespace {
// The old parent's list may still hold the child: it leaves it there too,
// so that no list keeps a pointer without a reference.
void DetachFromParent(Object* child, bool keepGlobalTransform)
{
    Object* parent = child->GetParent();
    if (!parent)
        return;
    if (ObjectGroupAttributes* group = parent->GetGroupAttributes())
    {
        for (uint32_t i = 0; i < group->GetChildCount(); ++i)
        {
            if (group->GetChildAt(i) == child)
            {
                group->RemoveChildAt(i, keepGlobalTransform);
                return;
            }
        }
    }
    child->SetParent(nullptr, keepGlobalTransform);
}

void MoveToScene(Object* child, Scene* scene)
{
    Scene* current = child->GetScene();
    if (scene == current)
        return;
    if (current)
        current->RemoveObject(child, true);
    if (scene)
        scene->AddObject(child);
}
} // namespace

ObjectGroupAttributes::~ObjectGroupAttributes() { RemoveAllChildren(true); }

bool ObjectGroupAttributes::Load(File&, uint8_t) { return false; }

bool ObjectGroupAttributes::Save(File&) { return false; }

bool ObjectGroupAttributes::AddChild(Object* child, bool keepGlobalTransform, int32_t index)
{
    Object* owner = GetOwner();
    if (!child || !owner || child == owner)
        return false;
    if (child->GetParent() == owner)
        return true;
    for (const Object* ancestor = owner->GetParent(); ancestor; ancestor = ancestor->GetParent())
    {
        if (ancestor == child)
            return false;
    }
    // Room first: a child that cannot be listed is refused before anything
    // about it changes.
    if (m_children.GetCount() == m_children.GetCapacity() && !m_children.Grow(0))
        return false;
    child->AddRef();
    MoveToScene(child, owner->GetScene());
    DetachFromParent(child, keepGlobalTransform);
    child->SetParent(owner, keepGlobalTransform);
    const uint32_t count = m_children.GetCount();
    if (index < 0 || static_cast<uint32_t>(index) >= count)
        m_children.Add(child);
    else
        m_children.InsertAt(static_cast<uint32_t>(index), child);
    owner->InvalidateBoundingVolumesInternal(true, false);
    child->Release();
    return true;
}

bool ObjectGroupAttributes::RemoveChild(Object* child)
{
    for (uint32_t i = 0; i < m_children.GetCount(); ++i)
    {
        if (m_children[i] == child)
            return RemoveChildAt(i, true);
    }
    return false;
}

bool ObjectGroupAttributes::RemoveChildAt(uint32_t index, bool keepGlobalTransform)
{
    if (index >= m_children.GetCount())
        return false;
    Object* child = m_children[index];
    // Out of the list first: dropping the parent reference may destroy it.
    m_children.RemoveAt(index);
    child->SetParent(nullptr, keepGlobalTransform);
    if (Object* owner = GetOwner())
        owner->InvalidateBoundingVolumesInternal(true, false);
    return true;
}

void ObjectGroupAttributes::RemoveAllChildren(bool keepGlobalTransform)
{
    if (m_children.GetCount() == 0)
        return;
    for (uint32_t i = 0; i < m_children.GetCount(); ++i)
        m_children[i]->SetParent(nullptr, keepGlobalTransform);
    m_children.RemoveAll(true);
    if (Object* owner = GetOwner())
        owner->InvalidateBoundingVolumesInternal(true, false);
}

bool ObjectGroupAttributes::GetBoundingBox(Box& box)
{
    if (m_children.GetCount() == 0)
        return false;
    box = m_children[0]->GetBoundingBox();
    for (uint32_t i = 1; i < m_children.GetCount(); ++i)
        box.Extend(m_children[i]->GetBoundingBox());
    return true;
}

bool ObjectGroupAttributes::Copy(const Object& source)
{
    RemoveAllChildren(true);
    const ObjectGroupAttributes* group = source.GetGroupAttributes();
    ObjectFactory* factory = Kernel::GetInstance()->GetObjectFactory();
    if (!group || group == this || !factory)
        return true;
    for (uint32_t i = 0; i < group->GetChildCount(); ++i)
    {
        Object* copy = factory->CreateObjectCopy(group->GetChildAt(i), 0);
        if (!copy)
            continue;
        AddChild(copy, false, -1);
        // Held by its parent link alone; a copy that could not be added goes.
        copy->Release();
    }
    return true;
}

bool ObjectGroupAttributes::SearchReferencedResources(uint32_t type, ResourceRefList& out, bool modifiedOnly,
                                                      bool skipModel)
{
    bool added = false;
    for (uint32_t i = 0; i < m_children.GetCount(); ++i)
        added |= m_children[i]->SearchReferencedResources(type, out, modifiedOnly, skipModel);
    return added;
}

bool ObjectGroupAttributes::SearchReferencedObjectModels(uint32_t type, ObjectModelList& out)
{
    bool added = false;
    for (uint32_t i = 0; i < m_children.GetCount(); ++i)
        added |= m_children[i]->SearchReferencedObjectModels(type, out);
    return added;
}

} // namespace EngineCore
} // namespace Orrery
