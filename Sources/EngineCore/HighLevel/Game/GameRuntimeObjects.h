// The game's runtime objects: those made while it runs, with identifiers
// that carry the top bit, each held by one reference of this table, and the
// destructions deferred to the end of the frame. Game layer; owned by its
// Game as a member; an object that leaves is first forgotten by the game's
// message queue and users (Game::ClearObjectReferences). Main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Game;
class Object;
class ObjectModel;
class Scene;

class GameRuntimeObjects
{
public:
    enum : uint32_t
    {
        kIDFlag = 0x80000000u, // as an ID to create: the next free one
        kFirstID = 0x80000008u
    };

    explicit GameRuntimeObjects(Game& game) : m_game(game) {}
    GameRuntimeObjects(const GameRuntimeObjects&) = delete;
    GameRuntimeObjects& operator=(const GameRuntimeObjects&) = delete;

    // The created object is held by this table only; null on refusal
    // (logged), a null model included ("model not found").
    Object* Create(ObjectModel* model, uint32_t objectID);
    // The same for an object without a model: empty, of no kind.
    Object* CreateEmpty(uint32_t objectID);
    // Takes a reference; a group's children get the next identifiers and
    // are registered too. False (logged) for null or an identifier in use.
    bool Register(uint32_t objectID, Object* object);
    // Recursive, a group's children go first, the same way; otherwise they
    // are detached where they stand and stay registered. Deferred: marked
    // being destroyed and destroyed by DestroyPending.
    // False for an identifier without the runtime flag (logged) or, not
    // deferred, one not in the table.
    bool Destroy(uint32_t objectID, bool deferred, bool recursive);
    // First entry first, each through its topmost runtime ancestor.
    void DestroyAll();
    // The deferred destructions, last queued first, including those they queue.
    void DestroyPending();
    // Every object of the table in that scene.
    void DestroyAllOf(Scene* scene);
    // One past the highest identifier in the table or pending destruction.
    void RecomputeNextID();

    // Null when none.
    Object* Find(uint32_t objectID) const;
    uint32_t GetNextID() const { return m_nextID; }
    uint32_t GetCount() const { return m_objects.GetCount(); }
    const Array<uint32_t, kMemCategoryMisc>& GetPendingDestructions() const { return m_pendingDestructions; }

    static bool IsRuntimeID(uint32_t id) { return (id & kIDFlag) != 0; }

private:
    // empty: a null model asks for an empty object rather than being refused.
    Object* MakeObject(ObjectModel* model, uint32_t objectID, bool empty);
    // Register and Destroy for one object, its children apart.
    bool AddToTable(uint32_t objectID, Object* object);
    Object* BeginDestroy(uint32_t objectID, bool deferred, bool& result);
    void EndDestroy(Object* object, uint32_t objectID, bool deferred, bool recursive);
    // Immediate and not recursive, as the bulk destructions ask.
    bool DestroyWithAncestors(uint32_t objectID);

    Game& m_game;
    IntegerHashTable<Object*, kMemCategoryObjects> m_objects;
    uint32_t m_nextID = kFirstID;
    Array<uint32_t, kMemCategoryMisc> m_pendingDestructions;
    // While DestroyAll walks the table, destroyed entries are emptied in
    // place (null) rather than removed.
    bool m_emptyingEntries = false;
};

} // namespace EngineCore
} // namespace Orrery
