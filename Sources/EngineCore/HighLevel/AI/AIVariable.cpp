#include "AIVariable.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/HighLevel/XML/XMLTemplate.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"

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
        Memory::Delete(m_table);
        break;
    case kTypeHashTable:
        Memory::Delete(m_hashTable);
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
    if (m_type == kTypeTable || m_type == kTypeHashTable || m_type == kTypeXML)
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
    if (m_type == kTypeTable || m_type == kTypeHashTable || m_type == kTypeXML)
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
        if (m_table && source.m_table)
        {
            m_table->Grow(source.m_table->GetCount());
            for (uint32_t i = 0; i < source.m_table->GetCount(); ++i)
                m_table->Add((*source.m_table)[i]);
        }
        break;
    case kTypeObject:
        if (Object* object = source.GetObjectValue())
        {
            m_reference.sceneID = object->GetScene() ? object->GetScene()->GetID() : 0;
            m_reference.objectID = object->GetID();
        }
        break;
    case kTypeHashTable:
        if (m_hashTable && source.m_hashTable)
            m_hashTable->Copy(*source.m_hashTable);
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
    switch (m_type)
    {
    case kTypeTable:
        for (uint32_t i = 0; m_table && i < m_table->GetCount(); ++i)
            (*m_table)[i].ClearObjectReferences(object);
        break;
    case kTypeHashTable:
        for (uint32_t i = 0; m_hashTable && i < m_hashTable->GetCount(); ++i)
            m_hashTable->GetValueAt(i).ClearObjectReferences(object);
        break;
    case kTypeObject:
        if (m_reference.objectID == object->GetID())
        {
            // Runtime identifiers are unique in the game; others only in their scene.
            bool runtime = (m_reference.objectID & 0x80000000u) != 0;
            const Scene* scene = object->GetScene();
            if (runtime || (scene && scene->GetID() == m_reference.sceneID))
                m_reference = Reference{0, 0};
        }
        break;
    default:
        break;
    }
}

bool AIVariable::Save(File& file) const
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
    {
        uint32_t count = m_table ? m_table->GetCount() : 0;
        file.WriteUInt32(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            file.BeginWriteSection();
            (*m_table)[i].Save(file);
            file.EndWriteSection();
        }
        break;
    }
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
    return true;
}

bool AIVariable::Load(File& file)
{
    if (LoadAtDepth(file, 0))
        return true;
    SetType(kTypeNil);
    return false;
}

bool AIVariable::LoadAtDepth(File& file, uint32_t depth)
{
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
        return LoadTable(file, depth);
    case kTypeXML:
        return LoadXML(file);
    default:
        break;
    }
    return !file.HasOverrun();
}

bool AIVariable::LoadTable(File& file, uint32_t depth)
{
    uint32_t count = 0;
    file.ReadUInt32(count);
    uint32_t left = file.GetSize() > file.GetCursor() ? file.GetSize() - file.GetCursor() : 0;
    if (file.HasOverrun() || depth >= kMaxLoadDepth || !m_table || count > left / kMinSavedElementSize)
        return false;
    uint32_t room = m_table->GetCapacity() - m_table->GetCount();
    if (count > room)
        m_table->Grow(count - room);
    for (uint32_t i = 0; i < count; ++i)
    {
        bool opened = file.BeginReadSection();
        uint64_t end = static_cast<uint64_t>(file.GetCursor()) + file.GetCurrentSectionSize();
        bool loaded = opened;
        if (opened)
        {
            int32_t index = m_table->AddEmpty(1, true);
            // No room: the element is skipped. An element read past its
            // section's end is corrupt.
            if (index >= 0)
            {
                AIVariable& element = (*m_table)[static_cast<uint32_t>(index)];
                loaded = element.LoadAtDepth(file, depth + 1) && file.GetCursor() <= end;
            }
        }
        file.EndReadSection();
        if (!loaded)
            return false;
    }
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
