/*
 * Stores the descriptions of a HUD template in three tables by tag and manages their lifetime and
 * that of the resources they name. Descriptions enter through the Add methods or the file loader,
 * are found by tag, and leave through the Remove methods, which the destructor also uses. The
 * tables hold plain pointers, so whatever takes a description out of its table must also free it.
 * An element description needs ReleaseResources before it is deleted, because it has no destructor
 * that gives its references back.
 */
#include "HUDTemplate.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

namespace Orrery {
namespace EngineCore {

// The slots without a case are the images. With ten named slots before the scroll bar's eight,
// kSlotCount is 18: slot 17 is a texture and slot 18 has no type. A new slot of another type needs
// its own case, or GetTexture would cast its resource to a texture.
uint32_t HUDTemplate::GetSlotType(uint8_t slot)
{
    switch (slot)
    {
    case kSlotFont:
        return kResourceTypeFont;
    case kSlotMovie:
        return kResourceTypeMovie;
    case kSlotRenderMap:
        return kResourceTypeRenderMap;
    case kSlotPixelMap:
        return kResourceTypePixelMap;
    default:
        return slot < kSlotCount ? kResourceTypeTexture : kResourceTypeNone;
    }
}

// ---------------------------------------------------------------------------
// Element descriptions

GFXTexture* HUDTemplate::ElementDesc::GetTexture(uint8_t slot) const
{
    // The type test keeps the cast valid: a font or movie slot gives null here instead of a
    // wrongly typed pointer.
    return slot < kSlotCount && GetSlotType(slot) == kResourceTypeTexture ? static_cast<GFXTexture*>(resources[slot])
                                                                          : nullptr;
}

GFXFont* HUDTemplate::ElementDesc::GetFont() const { return static_cast<GFXFont*>(resources[kSlotFont]); }
MOVMovie* HUDTemplate::ElementDesc::GetMovie() const { return static_cast<MOVMovie*>(resources[kSlotMovie]); }

GFXRenderMap* HUDTemplate::ElementDesc::GetRenderMap() const
{
    return static_cast<GFXRenderMap*>(resources[kSlotRenderMap]);
}

GFXPixelMap* HUDTemplate::ElementDesc::GetPixelMap() const
{
    return static_cast<GFXPixelMap*>(resources[kSlotPixelMap]);
}

// The type is not checked against the slot, yet the getters cast by slot alone, so the caller must
// pass a resource of the type GetSlotType names.
void HUDTemplate::ElementDesc::SetResource(uint8_t slot, Resource* resource)
{
    if (slot >= kSlotCount || resources[slot] == resource)
        return;
    // The new resource is retained before the old one is released, in case the old one was all
    // that kept it alive.
    if (resource)
        resource->AddRef();
    if (resources[slot])
        resources[slot]->Release();
    resources[slot] = resource;
    missingNames[slot].Empty();
}

String HUDTemplate::ElementDesc::GetResourceName(uint8_t slot) const
{
    if (slot >= kSlotCount)
        return String();
    return resources[slot] ? resources[slot]->GetName() : missingNames[slot];
}

// Leaves each slot null and nameless, so a second call releases nothing twice.
void HUDTemplate::ElementDesc::ReleaseResources()
{
    for (uint8_t slot = 0; slot < kSlotCount; ++slot)
    {
        if (resources[slot])
            resources[slot]->Release();
        resources[slot] = nullptr;
        missingNames[slot].Empty();
    }
}

// ---------------------------------------------------------------------------
// The template

HUDTemplate::HUDTemplate() : Resource(kResourceTypeHUDTemplate) { SetFlag(kResourceFlagSavable); }

HUDTemplate::~HUDTemplate()
{
    RemoveAllElementDescs();
    RemoveAllActionDescs();
    RemoveAllTimerDescs();
}

bool HUDTemplate::Create(HUDTemplate*& out)
{
    out = Memory::New<HUDTemplate>(kMemCategoryHUD);
    if (!out)
        Log::Error(kLogCategoryNone, "Not enough memory to allocate hud template");
    return out != nullptr;
}

// Memory::Delete matches the Memory::New in Create; it runs only when DropReference reports that
// the last reference is gone.
void HUDTemplate::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

namespace {

// Shared by the three Add methods. The tag is checked before anything is allocated, and a
// description the table could not take is deleted again, so a null result leaves the table and
// memory as they were.
template <typename Desc, typename Table>
Desc* HUDTemplateAddDesc(Table& table, const String& tag)
{
    uint32_t index;
    if (tag.IsEmpty() || table.SearchIndex(tag, index))
        return nullptr;
    Desc* desc = Memory::New<Desc>(kMemCategoryHUD);
    if (desc && !table.Add(tag, desc))
        Memory::DeleteAndClear(desc);
    return desc;
}

template <typename Desc, typename Table>
Desc* HUDTemplateFindDesc(const Table& table, const String& tag)
{
    uint32_t index;
    return table.SearchIndex(tag, index) ? table.GetValueAt(index) : nullptr;
}

} // namespace

HUDTemplate::ElementDesc* HUDTemplate::AddElementDesc(const String& tag, uint8_t kind)
{
    ElementDesc* desc = HUDTemplateAddDesc<ElementDesc>(m_elements, tag);
    if (desc)
        desc->kind = kind;
    return desc;
}

HUDTemplate::ActionDesc* HUDTemplate::AddActionDesc(const String& tag)
{
    return HUDTemplateAddDesc<ActionDesc>(m_actions, tag);
}

HUDTemplate::TimerDesc* HUDTemplate::AddTimerDesc(const String& tag)
{
    return HUDTemplateAddDesc<TimerDesc>(m_timers, tag);
}

HUDTemplate::ElementDesc* HUDTemplate::GetElementDesc(const String& tag) const
{
    return HUDTemplateFindDesc<ElementDesc>(m_elements, tag);
}

HUDTemplate::ActionDesc* HUDTemplate::GetActionDesc(const String& tag) const
{
    return HUDTemplateFindDesc<ActionDesc>(m_actions, tag);
}

HUDTemplate::TimerDesc* HUDTemplate::GetTimerDesc(const String& tag) const
{
    return HUDTemplateFindDesc<TimerDesc>(m_timers, tag);
}

void HUDTemplate::RemoveElementDesc(const String& tag)
{
    // A worklist rather than recursion: parent tags come from files, so a
    // chain may be long and may loop back. Each description leaves the table
    // when its tag is taken, which ends any loop; descendants are freed first.
    Array<String, kMemCategoryHUD> pending;
    // Filled from parent to child and freed from the back. With b under a and c under b, removing
    // a lists a, b, c and frees c, b, a.
    Array<ElementDesc*, kMemCategoryHUD> doomed;
    if (pending.Add(tag) < 0)
        return;
    while (pending.GetCount() > 0)
    {
        const String parent = pending[pending.GetCount() - 1];
        pending.RemoveAt(pending.GetCount() - 1);
        uint32_t index;
        if (m_elements.SearchIndex(parent, index))
        {
            ElementDesc* desc = m_elements.GetValueAt(index);
            m_elements.RemoveAt(index);
            // A description that cannot be listed is already out of the table, so it is freed at
            // once; only the order is lost.
            if (doomed.Add(desc) < 0)
            {
                desc->ReleaseResources();
                Memory::Delete(desc);
            }
        }
        // The scan runs even when the tag itself had no description, so elements that name an
        // absent parent are removed with it.
        for (uint32_t i = 0; i < m_elements.GetCount(); ++i)
        {
            if (m_elements.GetValueAt(i)->parentTag == parent)
                pending.Add(m_elements.GetKeyAt(i));
        }
    }
    for (uint32_t i = doomed.GetCount(); i-- > 0;)
    {
        doomed[i]->ReleaseResources();
        Memory::Delete(doomed[i]);
    }
}

void HUDTemplate::RemoveActionDesc(const String& tag)
{
    uint32_t index;
    if (!m_actions.SearchIndex(tag, index))
        return;
    ActionDesc* desc = m_actions.GetValueAt(index);
    m_actions.RemoveAt(index);
    Memory::Delete(desc);
}

void HUDTemplate::RemoveTimerDesc(const String& tag)
{
    uint32_t index;
    if (!m_timers.SearchIndex(tag, index))
        return;
    TimerDesc* desc = m_timers.GetValueAt(index);
    m_timers.RemoveAt(index);
    Memory::Delete(desc);
}

// Everything goes, so no parent chain is followed and the table's own order will do.
void HUDTemplate::RemoveAllElementDescs()
{
    while (m_elements.GetCount() > 0)
    {
        ElementDesc* desc = m_elements.GetValueAt(0);
        m_elements.RemoveAt(0);
        desc->ReleaseResources();
        Memory::Delete(desc);
    }
}

void HUDTemplate::RemoveAllActionDescs()
{
    // The key is copied because RemoveActionDesc takes its tag by reference and removes the entry
    // that owns the key.
    while (m_actions.GetCount() > 0)
        RemoveActionDesc(String(m_actions.GetKeyAt(0)));
}

void HUDTemplate::RemoveAllTimerDescs()
{
    while (m_timers.GetCount() > 0)
        RemoveTimerDesc(String(m_timers.GetKeyAt(0)));
}

// Walks every slot of every element description; actions and timers hold no resources. A name that
// could not be loaded has no resource behind it and is not listed. The result tells whether
// AddUniqueResourceRef reported an addition at least once.
bool HUDTemplate::GetReferencedResources(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const
{
    bool added = false;
    for (uint32_t i = 0; i < m_elements.GetCount(); ++i)
    {
        const ElementDesc* desc = m_elements.GetValueAt(i);
        for (uint8_t slot = 0; slot < kSlotCount; ++slot)
        {
            const Resource* resource = desc->resources[slot];
            if (!resource || (typeFilter != kResourceTypeAll && resource->GetType() != typeFilter))
                continue;
            if (modifiedOnly && !resource->IsModified())
                continue;
            added |= AddUniqueResourceRef(list, static_cast<uint8_t>(resource->GetType()), resource->GetName());
        }
    }
    return added;
}

} // namespace EngineCore
} // namespace Orrery
