// The game's queue of AI messages: events, state changes and variable sets
// addressed by AI model name to an object, a user or every user of a scene.
// A sender pushes typed arguments, then sends (next flush) or posts (after a
// delay) them as one flat record (MessageRecord); the game frame ages the
// delayed queue and flushes the immediate one into handler calls, state
// changes and variable sets. AI layer; owned by the Game, created by its
// constructor (memory category "Messages") and deleted with it. Main thread.
#pragma once

#include "AIVariable.h"
#include "MessageRecord.h"

#include "EngineCore/LowLevel/Core/CommandBuffer.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class AIInstance;
class Game;
class GamePlayer;
class Object;
class Scene;

class MessageManager
{
public:
    enum : uint32_t
    {
        kMaxNestingLevels = 32,
        kDefaultMaxBouncesPerFrame = 512,
        kQueueReserve = 8192,
        kScratchReserve = 128
    };
    enum Flag : uint8_t
    {
        kFlagFlushing = 0x1,
        kFlagPrioritizeBounces = 0x2
    };
    // Offered every message before delivery, with the immediate queue's read
    // position at its start: non-zero when it consumed the message.
    typedef int (*FilterHook)(MessageManager* manager, void* userData);

    MessageManager();
    // Sets every argument slot back to nil.
    ~MessageManager();
    MessageManager(const MessageManager&) = delete;
    MessageManager& operator=(const MessageManager&) = delete;

    // Arguments of the message being built, the name argument first. Past
    // 255 pending arguments a push appends nothing and warns.
    void PushMessageArgumentNil();
    void PushMessageArgumentBoolean(bool value);
    void PushMessageArgumentNumber(float value);
    // Null is written as a null text. A text that could never fit a record,
    // or any argument that finds no memory, is not pushed, and the message is
    // refused when it is closed.
    void PushMessageArgumentString(const char* text);
    // The object's serial number, resolved again at delivery; null for none.
    void PushMessageArgumentObject(const Object* object);

    // Close the pending arguments into a message for the target: an object
    // takes the object kinds (no target bit; the engine sends the three
    // MessageRecord::kKindObject kinds), a user the three kKindUser kinds, a
    // scene only kKindSceneEvent. Only the part of the model name after
    // its last '/' is kept. 1; 0 when the message was refused (a kind that
    // does not fit the target, a first argument that is not a name of at
    // most 254 bytes, an argument that could not be pushed, or a record larger
    // than its 16-bit size), with the pending arguments dropped.
    int SendAIMessage(const Object* target, const char* modelName, uint8_t kind);
    int SendAIMessage(const GamePlayer* target, const char* modelName, uint8_t kind);
    int SendAIMessage(const Scene* target, const char* modelName, uint8_t kind);
    // The same into the delayed queue, due once frame times adding up to
    // more than delay seconds have passed (0: the next frame).
    int PostAIMessage(const Object* target, const char* modelName, uint8_t kind, float delay);
    int PostAIMessage(const GamePlayer* target, const char* modelName, uint8_t kind, float delay);
    int PostAIMessage(const Scene* target, const char* modelName, uint8_t kind, float delay);

    // Ages the delayed queue by elapsed seconds and moves due messages to the
    // immediate queue. 1.
    int UpdateDelayedMessages(float elapsed);
    // Delivers the immediate queue; nests when a handler flushes. 0 without a
    // current game, else 1.
    int FlushMessages();
    // Appends the complete records of a network buffer to the immediate
    // queue and empties the buffer. Each record is checked first; the first
    // bad one and everything behind it are dropped with one warning, the
    // whole records before it kept. Object arguments from elsewhere name no
    // local object and arrive as none. A record the queue has no memory for
    // is dropped with an error. 1.
    int PushMessages(Buffer& buffer);

    void SetFilterHook(FilterHook hook, void* userData);
    void SetMaxEventBouncesPerFrame(uint32_t count) { m_maxBounces = count; }
    uint32_t GetMaxEventBouncesPerFrame() const { return m_maxBounces; }
    void SetPrioritizeEventBounces(bool on);
    bool IsPrioritizingEventBounces() const { return (m_flags & kFlagPrioritizeBounces) != 0; }

    // Empties both queues and the pending arguments; keeps the options, the
    // hook and the argument slots.
    void Reset();
    // Scrubs a destroyed object from both queues: messages to it get target
    // {0, 0}, object arguments naming it become none.
    void RemoveObjectReferences(const Object* object);
    // Re-addresses queued user messages.
    void ChangeUserID(uint32_t oldID, uint32_t newID);
    // Re-addresses to newID the queued user messages of every ID of a sorted
    // list, in one walk of the queues; how many.
    uint32_t ChangeUserIDs(const uint32_t* sortedIDs, uint32_t count, uint32_t newID);
    // Walks of the queues to re-address user messages since the manager was
    // made: tests bound what users that leave together cost.
    uint64_t GetReaddressWalkCount() const { return m_readdressWalks; }
    // Moves every object message of both queues to the end of out (each
    // behind its remaining delay, 0 for the immediate ones); what out held
    // stays. 0, moving nothing, while a flush runs; else 1.
    int ParkObjectMessages(Buffer& out);
    // The same for the object messages addressed to one scene's objects
    // (their scene identifier); the others stay queued.
    int ParkObjectMessages(Buffer& out, uint32_t sceneID);
    // Puts parked entries back into the delayed queue in delay order and
    // empties the buffer. 1.
    int RestoreParkedMessages(Buffer& buffer);

    // For the filter hook: the message at the read position.
    CommandBuffer& GetImmediateQueue() { return m_immediate; }
    const CommandBuffer& GetDelayedQueue() const { return m_delayed; }
    uint8_t GetPendingArgumentCount() const { return m_pendingCount; }
    bool IsFlushing() const { return (m_flags & kFlagFlushing) != 0; }
    float GetLastDueTime() const { return m_lastDueTime; }

private:
    // What a message is addressed to; each takes its own kinds.
    enum TargetKind : uint8_t
    {
        kTargetObject,
        kTargetUser,
        kTargetScene
    };
    // Head fields in a fixed scratch; the name is appended after them.
    struct Target
    {
        uint32_t words[2];
        uint32_t size;
        TargetKind kind;
    };

    bool PushArgumentBytes(uint8_t type, const void* payload, uint32_t payloadSize, const void* extra,
                           uint32_t extraSize);
    bool CloseMessage(const Target& target, const char* modelName, uint8_t kind);
    int Send(const Target& target, const char* modelName, uint8_t kind);
    int Post(const Target& target, const char* modelName, uint8_t kind, float delay);
    void DropPending();
    bool HasNameArgument() const;
    uint32_t FindDelayedInsertionOffset(float delay) const;

    // Delivery (MessageManagerFlush.cpp).
    void DeliverAt(Game* game, uint32_t position, uint32_t level);
    AIInstance* FindTargetInstance(Game* game, const MessageRecord& record) const;
    void ReadArgumentInto(const MessageRecord& record, uint32_t& offset, AIVariable& slot) const;
    bool FilterAt(uint32_t position, uint32_t recordEnd);

    // Record walks over a queue; entryHead is 4 for the delayed queue.
    template <typename Visit>
    static void ForEachRecord(CommandBuffer& queue, uint32_t entryHead, Visit visit);

    CommandBuffer m_immediate;
    CommandBuffer m_delayed;
    CommandBuffer m_pending;
    CommandBuffer m_header;
    uint64_t m_readdressWalks = 0;
    uint32_t m_maxBounces = kDefaultMaxBouncesPerFrame;
    AIVariable m_slots[kMaxNestingLevels][MessageRecord::kMaxArguments];
    char m_names[kMaxNestingLevels][MessageRecord::kMaxNameSize];
    float m_lastDueTime = 0.0f;
    uint8_t m_pendingCount = 0;
    // An argument could not be pushed as given: the message is refused.
    bool m_pendingRefused = false;
    uint8_t m_flags = 0;
    int16_t m_nestingLevel = -1;
    int32_t m_insertionOffset = 0;
    FilterHook m_filterHook = nullptr;
    void* m_filterUserData = nullptr;
    // Bumped by Reset, so that a flush under way notices that its queue went.
    uint32_t m_generation = 0;
};

} // namespace EngineCore
} // namespace Orrery
