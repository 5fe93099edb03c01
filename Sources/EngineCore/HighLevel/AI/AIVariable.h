// The engine's script value: nil, a number, a string, a boolean, a table, a
// reference to an object by scene and object identifier, a hash table or an
// XML value. AI layer; held by value in AI model declarations, AI instances,
// user environments and message arguments. A value owns its table, hash table
// or XML payload and copies them deep. Main thread only (string buffers come
// from the main thread's StringManager).
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/WorkStack.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;
class Object;
class XMLObject;

class AIVariable
{
public:
    enum Type : uint8_t
    {
        kTypeNil = 0,
        kTypeNumber = 1,
        kTypeString = 2,
        kTypeBoolean = 3,
        kTypeTable = 4,
        kTypeObject = 5,
        kTypeHashTable = 6,
        kTypeXML = 7,
        kTypeCount = 8
    };

    typedef Array<AIVariable, kMemCategoryAI> Table;
    typedef StringHashTable<AIVariable, kMemCategoryAI> HashTable;

    AIVariable();
    // Deep copy, as operator=.
    AIVariable(const AIVariable& other);
    ~AIVariable();
    // Deep copy. The source is copied before the old payload goes, so a value
    // may be assigned to itself or from an element of its own table.
    AIVariable& operator=(const AIVariable& source);

    uint8_t GetType() const { return m_type; }
    // A table, hash table or XML document: a payload of the value's own,
    // which script handles may point into.
    bool HoldsContainer() const { return m_type == kTypeTable || m_type == kTypeHashTable || m_type == kTypeXML; }
    // The same type keeps the payload. Another frees it and makes an empty
    // one: an empty table, hash table or XML document (null when memory ran
    // out), the empty string, 0, false, the empty reference.
    void SetType(uint8_t type);

    // The getters answer for the value's own type only (0, false, the empty
    // string or null otherwise); the setters change the type first.
    float GetNumberValue() const { return m_type == kTypeNumber ? m_number : 0.0f; }
    // Inline: script accessors store numbers on every call.
    void SetNumberValue(float value)
    {
        if (m_type != kTypeNumber)
            SetType(kTypeNumber);
        m_number = value;
    }
    bool GetBooleanValue() const { return m_type == kTypeBoolean && m_boolean != 0; }
    void SetBooleanValue(bool value);
    const String& GetStringValue() const;
    // A buffer of the same length is reused; when a new one cannot be had the
    // value stays the empty string.
    void SetStringValue(const String& text);
    // The same from bytes outside the engine (a script's string), without a
    // temporary String: a string of the same length is copied in place.
    void SetStringValue(const char* text);
    Table* GetTableValue() const { return m_type == kTypeTable ? m_table : nullptr; }
    // Deep copies of the source's elements; an element that finds no room is
    // skipped. The source may be this value's own table or lie inside it.
    void SetTableValue(const Table& source);
    HashTable* GetHashTableValue() const { return m_type == kTypeHashTable ? m_hashTable : nullptr; }
    XMLObject* GetXMLValue() const { return m_type == kTypeXML ? m_xml : nullptr; }

    uint32_t GetObjectSceneID() const { return m_type == kTypeObject ? m_reference.sceneID : 0; }
    uint32_t GetObjectID() const { return m_type == kTypeObject ? m_reference.objectID : 0; }
    void SetObjectReference(uint32_t sceneID, uint32_t objectID);
    // The object the reference names in the Kernel's current game; null for
    // the empty reference, without a current game, when the object is not
    // found or is being destroyed. Resolved anew on every call.
    Object* GetObjectValue() const;
    // Empties every reference to the object inside this value, nested tables
    // and hash tables included. A runtime object (high bit set) matches by
    // its identifier alone; another object also by its scene's identifier.
    void ClearObjectReferences(const Object* object);

    // The 16-bit word beside the type, copied with the value and otherwise
    // left alone here: an environment variable keeps its save/load status in
    // it (0 ready, 1 none, 2 loading, 3 saving).
    uint16_t GetStatusWord() const { return m_reserved16; }
    void SetStatusWord(uint16_t word) { m_reserved16 = word; }

    // The file form: the type byte, then the value. Object references and
    // hash tables write the type byte only and load back empty. Tables of
    // any depth are written and read without recursion. False when memory
    // ran out for the walk: a nested table was then written empty.
    bool Save(File& file) const;
    // False, leaving nil, for an unknown type byte, a count or string longer
    // than the bytes left, or data that ends early. A table already held keeps its elements and the loaded
    // ones are appended. Bytes that a newer writer put after an element in
    // its section are skipped.
    bool Load(File& file);

private:
    struct Reference
    {
        uint32_t sceneID;
        uint32_t objectID;
    };

    // A table or hash table payload on a work list.
    struct Container
    {
        uint8_t type;
        void* payload;
    };
    // A container whose elements are still to be copied into another.
    struct CopyPair
    {
        uint8_t type;
        const void* source;
        void* target;
    };

    // Frees the payload and leaves zeroed payload words. Nested tables and
    // hash tables go from a work list, never by recursion.
    void FreePayload();
    void FreeContainers();
    // Moves a table or hash table payload onto the list, leaving nil.
    void DetachContainer(WorkStack<Container, kMemCategoryAI>& pending);
    // Deep, with the containers' elements copied from a work list.
    void CopyFrom(const AIVariable& source);
    void CopyShallow(const AIVariable& source, WorkStack<CopyPair, kMemCategoryAI>& pending);
    static void CopyTable(Table& target, const Table& source, WorkStack<CopyPair, kMemCategoryAI>& pending);
    static void CopyHashTable(HashTable& target, const HashTable& source,
                              WorkStack<CopyPair, kMemCategoryAI>& pending);
    // Clears this value when it refers to the object; a table or hash table
    // goes onto the list instead.
    void ClearObjectReference(const Object* object, WorkStack<AIVariable*, kMemCategoryAI>& pending);
    // Exchanges whole records; values move by their bytes (Array relocates
    // them so as well).
    void Swap(AIVariable& other);
    // The type byte and the value; for a table its count, whose elements
    // the caller reads. walk false writes a table as empty.
    void SaveHead(File& file, bool walk) const;
    bool LoadNested(File& file);
    bool LoadHead(File& file, uint32_t& count);
    bool LoadTableHead(File& file, uint32_t& count);
    bool LoadXML(File& file);

    uint8_t m_type;
    // Never interpreted; copied with the value.
    uint8_t m_reserved8;
    uint16_t m_reserved16;
    // Widened to hold a String or a pointer on 64-bit platforms; the file
    // form keeps its sizes.
    union
    {
        uint64_t m_words[2];
        float m_number;
        uint8_t m_boolean;
        Reference m_reference;
        Table* m_table;
        HashTable* m_hashTable;
        XMLObject* m_xml;
        String m_string;
    };
};

} // namespace EngineCore
} // namespace Orrery
