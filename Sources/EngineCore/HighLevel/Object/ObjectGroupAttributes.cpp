#include "ObjectGroupAttributes.h"

#include "Object.h"
#include "ObjectFactory.h"

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/WorkStack.h"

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

bool ObjectGroupAttributes::Load(File& file, uint8_t)
{
    const bool overrunBefore = file.HasOverrun();
    const bool placed = file.BeginReadSection();
    uint32_t count = 0;
    file.ReadUInt32(count);
    // Each child is a section of at least its size field, so a forged count
    // ends with the bytes; a forged depth ends at the cap.
    const bool tooDeep = s_loadDepth >= kMaxLoadDepth;
    Object* owner = GetOwner();
    if (tooDeep && count != 0)
    {
        Log::WarningF(kLogCategoryLoadSave, "Group records nested deeper than %u levels: children skipped",
                      static_cast<unsigned>(kMaxLoadDepth));
        if (owner)
            owner->NoteLoadProblem();
    }
    ++s_loadDepth;
    uint32_t read = 0;
    bool damaged = false;
    for (; read < count && !file.HasOverrun() && file.GetReadableSize() >= 4; ++read)
        damaged |= !LoadChild(file, tooDeep);
    --s_loadDepth;
    damaged |= read < count || file.HasOverrun();
    file.EndReadSection();
    // The group's own section places what follows: damage inside it (a
    // count past its children, a damaged child) ends the group, not the
    // record around it.
    if (placed && damaged && !overrunBefore)
    {
        file.ClearOverrun();
        Log::Warning(kLogCategoryLoadSave, "A group record is damaged: the children read before the damage are kept");
        ContentDamage::RecordFile(file.GetPath(), "a damaged group record was cut");
        if (owner)
            owner->NoteLoadProblem();
    }
    return placed && !file.HasOverrun();
}

// One child section; false when the child's record is damaged (it is then
// dropped; when its section could not be placed the overrun stays set and
// the children end there).
bool ObjectGroupAttributes::LoadChild(File& file, bool skip)
{
    ObjectFactory* factory = Kernel::GetInstance()->GetObjectFactory();
    Object* owner = GetOwner();
    const bool placed = file.BeginReadSection();
    const uint32_t end = file.GetCursor() + file.GetCurrentSectionSize();
    Object* child = placed && !skip && file.GetCurrentSectionSize() != 0 && factory ? factory->CreateObject(0, 0)
                                                                                   : nullptr;
    bool whole = placed;
    if (child)
    {
        whole = child->LoadWithHeader(file) && !file.HasOverrun() && file.GetCursor() <= end;
        if (child->HasLoadProblem() && owner)
            owner->NoteLoadProblem();
        if (whole)
            AddChild(child, false, -1);
        child->Release();
    }
    file.EndReadSection();
    // The child's section places the next one.
    if (placed && !whole)
        file.ClearOverrun();
    return whole;
}

bool ObjectGroupAttributes::Save(File& file)
{
    const Object* owner = GetOwner();
    uint32_t count = 0;
    for (uint32_t i = 0; i < m_children.GetCount(); ++i)
        count += IsSaved(m_children[i]) ? 1 : 0;
    bool result = file.BeginWriteSection();
    file.WriteUInt32(count);
    for (uint32_t i = 0; i < m_children.GetCount() && owner; ++i)
    {
        if (!IsSaved(m_children[i]))
            continue;
        result = file.BeginWriteSection() && result;
        result = m_children[i]->Save(file) && result;
        result = file.EndWriteSection() && result;
    }
    return file.EndWriteSection() && result;
}

bool ObjectGroupAttributes::IsSaved(const Object* child) const
{
    return !(child->GetFlags() & Object::kFlagTransient) && static_cast<int32_t>(child->GetID()) >= 0 &&
           child->GetParent() == GetOwner() && GetOwner();
}

bool ObjectGroupAttributes::AddChild(Object* child, bool keepGlobalTransform, int32_t index)
{
    Object* owner = GetOwner();
    if (!child || !owner || child == owner)
        return false;
    if (child->GetParent() == owner)
        return true;
    uint32_t level = 0;
    for (const Object* ancestor = owner->GetParent(); ancestor; ancestor = ancestor->GetParent(), ++level)
    {
        if (ancestor == child)
            return false;
    }
    const auto childAt = [](const Object* object, uint32_t i) {
        const ObjectGroupAttributes* group = object->GetGroupAttributes();
        return group && i < group->GetChildCount() ? group->GetChildAt(i) : nullptr;
    };
    if (level + MeasureSubtreeHeight<kMemCategoryNone>(child, kMaxLoadDepth, childAt) > kMaxLoadDepth)
    {
        Log::WarningF(kLogCategoryNone, "Trying to nest objects deeper than %u levels",
                      static_cast<unsigned>(kMaxLoadDepth));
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

bool ObjectGroupAttributes::RemoveChild(Object* child, bool keepGlobalTransform)
{
    for (uint32_t i = 0; i < m_children.GetCount(); ++i)
    {
        if (m_children[i] == child)
            return RemoveChildAt(i, keepGlobalTransform);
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
    // One block for every child rather than doubling through the loop; when
    // it cannot be had, AddChild grows the list as usual.
    const uint32_t count = group->GetChildCount();
    if (m_children.GetCapacity() < count)
        m_children.Grow(count - m_children.GetCapacity());
    for (uint32_t i = 0; i < count; ++i)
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
