#include "AIVariable.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/HighLevel/XML/XMLTemplate.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/WorkStack.h"

#include <cstring>
#include <new>
#include <utility>

namespace Orrery {
namespace EngineCore {

namespace {
// The least bytes an element of a saved table takes: its section size and
// its type byte.
const uint32_t kMinSavedElementSize = 5;

bool ContainsOpeningBracket(const String& text) { return text.Find("<") >= 0; }
} // namespace

AIVariable::AIVariable() : m_type(kTypeNil), m_reserved8(0), m_reserved16(0), m_words{0, 0} {}

AIVariable::AIVariable(const AIVariable& other) : AIVariable() { CopyFrom(other); }

AIVariable::~AIVariable() { FreePayload(); }

AIVariable& AIVariable::operator=(const AIVariable& source)
{
    if (&source == this)
        return *this;
    uint8_t reserved8 = source.m_reserved8;
    uint16_t reserved16 = source.m_reserved16;
    // The source may live inside the payload about to be freed.
    AIVariable copy(source);
    Swap(copy);
    m_reserved8 = reserved8;
    m_reserved16 = reserved16;
    return *this;
}

void AIVariable::Swap(AIVariable& other)
{
    uint8_t type = m_type;
    uint64_t words[2];
    std::memcpy(words, static_cast<const void*>(m_words), sizeof(words));
    m_type = other.m_type;
    std::memcpy(static_cast<void*>(m_words), static_cast<const void*>(other.m_words), sizeof(words));
    other.m_type = type;
    std::memcpy(static_cast<void*>(other.m_words), words, sizeof(words));
}

void AIVariable::FreePayload()
{
    switch (m_type)
    {
    case kTypeString:
        m_string.~String();
        break;
    case kTypeTable:
    case kTypeHashTable:
        FreeContainers();
        break;
    case kTypeXML:
        Memory::Delete(m_xml);
        break;
    default:
        break;
    }
    m_words[0] = 0;
    m_words[1] = 0;
    m_type = kTypeNil;
}

// Each container's nested containers are taken out of it (left nil) onto a
// work list before it is freed, so that freeing never recurses. Out of
// memory, a nested container stays and its own destructor frees it.
void AIVariable::FreeContainers()
{
    WorkStack<Container, kMemCategoryAI> pending;
    for (Container container{m_type, m_table};;)
    {
        if (container.type == kTypeTable)
        {
            Table* table = static_cast<Table*>(container.payload);
            for (uint32_t i = 0; table && i < table->GetCount(); ++i)
                (*table)[i].DetachContainer(pending);
            Memory::Delete(table);
        }
        else
        {
            HashTable* hash = static_cast<HashTable*>(container.payload);
            for (uint32_t i = 0; hash && i < hash->GetCount(); ++i)
                hash->GetValueAt(i).DetachContainer(pending);
            Memory::Delete(hash);
        }
        if (pending.IsEmpty())
            return;
        container = pending.Pop();
    }
}

void AIVariable::DetachContainer(WorkStack<Container, kMemCategoryAI>& pending)
{
    if ((m_type != kTypeTable && m_type != kTypeHashTable) || !m_table || !pending.Push(Container{m_type, m_table}))
        return;
    m_words[0] = 0;
    m_words[1] = 0;
    m_type = kTypeNil;
}

void AIVariable::SetType(uint8_t type)
{
    if (type == m_type)
        return;
    FreePayload();
    m_type = type;
    switch (type)
    {
    case kTypeString:
        new (&m_string) String();
        break;
    case kTypeTable:
        m_table = Memory::New<Table>(kMemCategoryAI);
        break;
    case kTypeHashTable:
        m_hashTable = Memory::New<HashTable>(kMemCategoryAI);
        break;
    case kTypeXML:
        m_xml = Memory::New<XMLObject>(kMemCategoryAI);
        break;
    default:
        break;
    }
}

void AIVariable::SetBooleanValue(bool value)
{
    SetType(kTypeBoolean);
    m_boolean = value ? 1 : 0;
}

const String& AIVariable::GetStringValue() const
{
    static const String kEmpty;
    return m_type == kTypeString ? m_string : kEmpty;
}

void AIVariable::SetStringValue(const String& text)
{
    if (HoldsContainer())
    {
        // The text may be an element of the payload that SetType frees.
        String copy(text);
        SetType(kTypeString);
        m_string = std::move(copy);
        return;
    }
    SetType(kTypeString);
    // A failed allocation must leave the empty string, not the old text.
    if (m_string.GetLength() != text.GetLength())
        m_string.Empty();
    m_string = text;
}

void AIVariable::SetStringValue(const char* text)
{
    if (HoldsContainer())
    {
        // The text may lie in the payload that SetType frees.
        SetStringValue(String(text));
        return;
    }
    SetType(kTypeString);
    const size_t count = text ? std::strlen(text) : 0;
    if (m_string.GetLength() != count + 1)
        m_string.Empty();
    m_string = text;
}

void AIVariable::SetTableValue(const Table& source)
{
    AIVariable copy;
    copy.SetType(kTypeTable);
    if (copy.m_table)
    {
        copy.m_table->Grow(source.GetCount());
        for (uint32_t i = 0; i < source.GetCount(); ++i)
            copy.m_table->Add(source[i]);
    }
    Swap(copy);
}

void AIVariable::SetObjectReference(uint32_t sceneID, uint32_t objectID)
{
    SetType(kTypeObject);
    m_reference.sceneID = sceneID;
    m_reference.objectID = objectID;
}

void AIVariable::CopyFrom(const AIVariable& source)
{
    WorkStack<CopyPair, kMemCategoryAI> pending;
    CopyShallow(source, pending);
    while (!pending.IsEmpty())
    {
        const CopyPair pair = pending.Pop();
        if (pair.type == kTypeTable)
            CopyTable(*static_cast<Table*>(pair.target), *static_cast<const Table*>(pair.source), pending);
        else
            CopyHashTable(*static_cast<HashTable*>(pair.target), *static_cast<const HashTable*>(pair.source), pending);
    }
}

// Everything but the elements of a table or hash table, which the copy's
// new, empty container gets from the work list.
void AIVariable::CopyShallow(const AIVariable& source, WorkStack<CopyPair, kMemCategoryAI>& pending)
{
    SetType(source.m_type);
    m_reserved8 = source.m_reserved8;
    m_reserved16 = source.m_reserved16;
    switch (source.m_type)
    {
    case kTypeNumber:
        m_number = source.m_number;
        break;
    case kTypeString:
        SetStringValue(source.m_string);
        break;
    case kTypeBoolean:
        m_boolean = source.m_boolean & 1;
        break;
    case kTypeTable:
    case kTypeHashTable:
        // A container that finds no room in the list stays empty.
        if (m_table && source.m_table)
            pending.Push(CopyPair{source.m_type, source.m_table, m_table});
        break;
    case kTypeObject:
        if (Object* object = source.GetObjectValue())
        {
            m_reference.sceneID = object->GetScene() ? object->GetScene()->GetID() : 0;
            m_reference.objectID = object->GetID();
        }
        break;
    case kTypeXML:
        if (m_xml && source.m_xml)
        {
            if (source.m_xml->GetTemplate())
                m_xml->LoadFromTemplate(source.m_xml->GetTemplate());
            else
                m_xml->CopyFrom(*source.m_xml);
        }
        break;
    default:
        break;
    }
}

// An element that finds no room is skipped.
void AIVariable::CopyTable(Table& target, const Table& source, WorkStack<CopyPair, kMemCategoryAI>& pending)
{
    target.Grow(source.GetCount());
    for (uint32_t i = 0; i < source.GetCount(); ++i)
    {
        const int32_t index = target.AddEmpty(1, true);
        if (index >= 0)
            target[static_cast<uint32_t>(index)].CopyShallow(source[i], pending);
    }
}

// All or nothing, as the table's own Copy.
void AIVariable::CopyHashTable(HashTable& target, const HashTable& source, WorkStack<CopyPair, kMemCategoryAI>& pending)
{
    if (!target.Reserve(source.GetCount()))
        return;
    for (uint32_t i = 0; i < source.GetCount(); ++i)
    {
        uint32_t index = 0;
        if (!target.AddEmpty(source.GetKeyAt(i)) || !target.SearchIndex(source.GetKeyAt(i), index))
        {
            target.RemoveAll();
            return;
        }
        target.GetValueAt(index).CopyShallow(source.GetValueAt(i), pending);
    }
}

Object* AIVariable::GetObjectValue() const
{
    if (m_type != kTypeObject || m_reference.objectID == 0)
        return nullptr;
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    if (!game)
        return nullptr;
    Object* object = game->FindObject(m_reference.objectID, m_reference.sceneID);
    return object && !object->IsBeingDestroyed() ? object : nullptr;
}

void AIVariable::ClearObjectReferences(const Object* object)
{
    if (!object)
        return;
    // Nested tables are visited from a work list; one that finds no room in
    // it is left as it is.
    WorkStack<AIVariable*, kMemCategoryAI> pending;
    for (AIVariable* value = this; value; value = pending.IsEmpty() ? nullptr : pending.Pop())
    {
        if (Table* table = value->GetTableValue())
        {
            for (uint32_t i = 0; i < table->GetCount(); ++i)
                (*table)[i].ClearObjectReference(object, pending);
        }
        else if (HashTable* hash = value->GetHashTableValue())
        {
            for (uint32_t i = 0; i < hash->GetCount(); ++i)
                hash->GetValueAt(i).ClearObjectReference(object, pending);
        }
        else
            value->ClearObjectReference(object, pending);
    }
}

void AIVariable::ClearObjectReference(const Object* object, WorkStack<AIVariable*, kMemCategoryAI>& pending)
{
    if (m_type == kTypeTable || m_type == kTypeHashTable)
    {
        pending.Push(this);
        return;
    }
    if (m_type != kTypeObject || m_reference.objectID != object->GetID())
        return;
    // Runtime identifiers are unique in the game; others only in their scene.
    bool runtime = (m_reference.objectID & 0x80000000u) != 0;
    const Scene* scene = object->GetScene();
    if (runtime || (scene && scene->GetID() == m_reference.sceneID))
        m_reference = Reference{0, 0};
}

bool AIVariable::Save(File& file) const
{
    struct Frame
    {
        const Table* table;
        uint32_t next;
    };
    // The tables whose elements are being written, each element in a section
    // of its own; a nested table opens a frame rather than a call. One that
    // finds no room in the list is written empty, and the save is incomplete.
    WorkStack<Frame, kMemCategoryAI> open;
    bool complete = true;
    const auto begin = [&open, &complete](const AIVariable& value) {
        const Table* table = value.GetTableValue();
        if (!table || !table->GetCount())
            return false;
        const bool pushed = open.Push(Frame{table, 0});
        complete = complete && pushed;
        return pushed;
    };
    SaveHead(file, begin(*this));
    while (!open.IsEmpty())
    {
        Frame& top = open.Top();
        if (top.next == top.table->GetCount())
        {
            open.Pop();
            // The element that held the finished table ends here.
            if (!open.IsEmpty())
                file.EndWriteSection();
            continue;
        }
        const AIVariable& element = (*top.table)[top.next++];
        file.BeginWriteSection();
        const bool walk = begin(element);
        element.SaveHead(file, walk);
        if (!walk)
            file.EndWriteSection();
    }
    return complete;
}

void AIVariable::SaveHead(File& file, bool walk) const
{
    file.WriteUInt8(m_type);
    switch (m_type)
    {
    case kTypeNumber:
        file.WriteFloat(m_number);
        break;
    case kTypeString:
        file.WriteString(m_string);
        break;
    case kTypeBoolean:
        file.WriteUInt8(m_boolean ? 1 : 0);
        break;
    case kTypeTable:
        file.WriteUInt32(m_table && walk ? m_table->GetCount() : 0);
        break;
    case kTypeXML:
    {
        String text;
        if (m_xml && m_xml->GetTemplate())
            text = m_xml->GetTemplate()->GetName();
        else if (m_xml)
            m_xml->ToString(text);
        file.WriteString(text);
        break;
    }
    default:
        break;
    }
}

bool AIVariable::Load(File& file)
{
    if (LoadNested(file))
        return true;
    SetType(kTypeNil);
    return false;
}

bool AIVariable::LoadNested(File& file)
{
    struct Frame
    {
        Table* table;
        uint32_t left;
        // Where the section of the element that holds the table ends.
        uint64_t end;
    };
    // The tables whose elements are being read; nested ones open a frame
    // rather than a call, so that no file nests deeper than the stack allows.
    // Every frame but the first sits in its element's section, which a
    // failure closes, as it does the element being read: the caller reads on.
    WorkStack<Frame, kMemCategoryAI> open;
    const auto fail = [&open, &file](bool inElement) {
        if (inElement)
            file.EndReadSection();
        for (; open.GetCount() > 1; open.Pop())
            file.EndReadSection();
        return false;
    };
    uint32_t count = 0;
    if (!LoadHead(file, count))
        return false;
    if (count && !open.Push(Frame{m_table, count, 0}))
        return false;
    while (!open.IsEmpty())
    {
        if (open.Top().left == 0)
        {
            const Frame done = open.Pop();
            if (open.IsEmpty())
                break;
            const bool inside = file.GetCursor() <= done.end;
            file.EndReadSection();
            if (!inside)
                return fail(false);
            continue;
        }
        Table& table = *open.Top().table;
        --open.Top().left;
        const bool opened = file.BeginReadSection();
        const uint64_t end = static_cast<uint64_t>(file.GetCursor()) + file.GetCurrentSectionSize();
        // No room: the element is skipped. An element read past its section's
        // end is corrupt.
        const int32_t index = opened ? table.AddEmpty(1, true) : -1;
        if (index < 0)
        {
            if (!opened)
                return fail(true);
            file.EndReadSection();
            continue;
        }
        AIVariable& element = table[static_cast<uint32_t>(index)];
        uint32_t inner = 0;
        const bool loaded = element.LoadHead(file, inner);
        if (loaded && inner)
        {
            if (!open.Push(Frame{element.m_table, inner, end}))
                return fail(true);
            continue;
        }
        const bool inside = file.GetCursor() <= end;
        if (!loaded || !inside)
            return fail(true);
        file.EndReadSection();
    }
    return true;
}

bool AIVariable::LoadHead(File& file, uint32_t& count)
{
    count = 0;
    uint8_t type = kTypeNil;
    file.ReadUInt8(type);
    if (file.HasOverrun() || type >= kTypeCount)
        return false;
    SetType(type);
    switch (type)
    {
    case kTypeNumber:
        file.ReadFloat(m_number);
        break;
    case kTypeString:
    {
        String text;
        file.ReadString(text);
        SetStringValue(text);
        break;
    }
    case kTypeBoolean:
    {
        uint8_t byte = 0;
        file.ReadUInt8(byte);
        m_boolean = byte ? 1 : 0;
        break;
    }
    case kTypeTable:
        return LoadTableHead(file, count);
    case kTypeXML:
        return LoadXML(file);
    default:
        break;
    }
    return !file.HasOverrun();
}

bool AIVariable::LoadTableHead(File& file, uint32_t& count)
{
    file.ReadUInt32(count);
    uint32_t left = file.GetSize() > file.GetCursor() ? file.GetSize() - file.GetCursor() : 0;
    if (file.HasOverrun() || !m_table || count > left / kMinSavedElementSize)
        return false;
    uint32_t room = m_table->GetCapacity() - m_table->GetCount();
    if (count > room)
        m_table->Grow(count - room);
    return true;
}

bool AIVariable::LoadXML(File& file)
{
    String text;
    file.ReadString(text);
    if (file.HasOverrun())
        return false;
    // A document held before, and its template, make way for the loaded one.
    SetType(kTypeNil);
    SetType(kTypeXML);
    if (!m_xml || text.IsEmpty())
        return true;
    if (ContainsOpeningBracket(text))
    {
        // A parse error leaves what the parser produced.
        m_xml->ParseString(text.GetBuffer());
        return true;
    }
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    Resource* resource = factory ? factory->GetResource(kResourceTypeXMLTemplate, text, String(), false) : nullptr;
    if (resource)
    {
        m_xml->LoadFromTemplate(resource);
        resource->Release();
    }
    return true;
}

} // namespace EngineCore
} // namespace Orrery
