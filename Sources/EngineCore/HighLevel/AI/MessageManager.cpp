/*
 * Builds AI messages from typed arguments and keeps them as flat byte records in two queues, one
 * awaiting the next flush and one sorted by remaining delay. The push methods collect encoded
 * arguments in m_pending; a send or post has CloseMessage check them and write the head into
 * m_header, then copies both parts into a queue and drops the pending arguments whatever the
 * outcome. UpdateDelayedMessages moves due entries over to the immediate queue. The remaining
 * functions patch queued records in place or carry them in and out as byte buffers. Walks step by
 * the record's own size, so an entry has to enter a queue whole.
 */
#include "MessageManager.h"

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// A delayed entry's remaining delay precedes its record.
const uint32_t kDelayBytes = 4;

// Queues grow exactly by the Buffer's rule; bursts of sends would copy the
// whole queue on every message, so the manager doubles ahead of them.
bool EnsureRoom(Buffer& buffer, uint32_t extra)
{
    // Summed in 64 bits: in 32 bits a large extra could wrap to a small number and pass the
    // capacity test.
    const uint64_t needed = static_cast<uint64_t>(buffer.GetSize()) + extra;
    if (needed > UINT32_MAX)
        return false;
    if (needed <= buffer.GetCapacity())
        return true;
    // With capacity 8192, size 8000 and 300 extra bytes, 8300 are needed and 16384 get reserved.
    // Where doubling falls short or exceeds 32 bits, exactly the needed size is reserved.
    uint64_t grown = static_cast<uint64_t>(buffer.GetCapacity()) * 2;
    if (grown < needed || grown > UINT32_MAX)
        grown = needed;
    return buffer.Reserve(static_cast<uint32_t>(grown));
}

// The bits go through the record's integer helper, so a float shares the byte order of the other
// fields. The memcpy converts bits to a float without breaking aliasing rules.
float ReadFloat(const uint8_t* bytes)
{
    uint32_t bits = MessageRecord::ReadUInt32(bytes);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

void WriteFloat(uint8_t* bytes, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    MessageRecord::WriteUInt32(bytes, bits);
}

// Decides both which kinds a user target accepts and which records the re-addressing walks change,
// so the two stay in step.
bool IsUserKind(uint8_t kind)
{
    return kind == MessageRecord::kKindUserEvent || kind == MessageRecord::kKindUserStateChange ||
           kind == MessageRecord::kKindUserVariableSet;
}

// Returns a pointer into the caller's string, not a copy: "a/b/Door" gives "Door", and a name
// ending in a slash gives an empty text.
const char* ShortModelName(const char* name)
{
    if (!name)
        return "";
    const char* slash = std::strrchr(name, '/');
    return slash ? slash + 1 : name;
}
} // namespace

MessageManager::MessageManager()
{
    // Nothing relies on these reserves succeeding, since the code that adds bytes asks for its
    // room again and handles a failure.
    m_immediate.Reserve(kQueueReserve);
    m_delayed.Reserve(kQueueReserve);
    m_pending.Reserve(kScratchReserve);
    m_header.Reserve(kScratchReserve);
    std::memset(m_names, 0, sizeof(m_names));
}

MessageManager::~MessageManager()
{
    for (uint32_t level = 0; level < kMaxNestingLevels; ++level)
    {
        for (uint32_t i = 0; i < MessageRecord::kMaxArguments; ++i)
            m_slots[level][i].SetType(AIVariable::kTypeNil);
    }
}

// ---------------------------------------------------------------------------
// Building a message

bool MessageManager::PushArgumentBytes(uint8_t type, const void* payload, uint32_t payloadSize, const void* extra,
                                       uint32_t extraSize)
{
    // After one refused argument, further pushes do nothing until DropPending clears the flag, so
    // the message is refused whole instead of going out with shifted arguments.
    if (m_pendingRefused)
        return false;
    // Unlike the memory failure below, this leaves m_pendingRefused alone: the message can still
    // go out with its first 255 arguments. One more would wrap the 8-bit count to 0.
    if (m_pendingCount >= MessageRecord::kMaxArguments)
    {
        Log::Warning(kLogCategoryScripting, "Too many message arguments (max 255)");
        return false;
    }
    // Room for the type byte and both parts is secured at once, so that a failure cannot leave
    // half an argument in m_pending.
    if (!EnsureRoom(m_pending, 1 + payloadSize + extraSize))
    {
        // Sent without this argument, its handler would read altered data.
        Log::Error(kLogCategoryScripting, "Could not store an AI message argument: out of memory, message refused");
        m_pendingRefused = true;
        return false;
    }
    m_pending.AddData(1, &type);
    m_pending.AddData(payloadSize, payload);
    m_pending.AddData(extraSize, extra);
    ++m_pendingCount;
    return true;
}

void MessageManager::PushMessageArgumentNil()
{
    // Nil is a type byte without payload, yet it counts as an argument and so holds its place in
    // the list.
    PushArgumentBytes(MessageRecord::kArgumentNil, nullptr, 0, nullptr, 0);
}

void MessageManager::PushMessageArgumentBoolean(bool value)
{
    uint8_t byte = value ? 1 : 0;
    PushArgumentBytes(MessageRecord::kArgumentBoolean, &byte, 1, nullptr, 0);
}

void MessageManager::PushMessageArgumentNumber(float value)
{
    uint8_t bytes[4];
    WriteFloat(bytes, value);
    PushArgumentBytes(MessageRecord::kArgumentFloat, bytes, 4, nullptr, 0);
}

void MessageManager::PushMessageArgumentString(const char* text)
{
    const size_t length = text ? std::strlen(text) : 0;
    // The terminator takes one more byte, hence >=. Testing the full size_t before the cast below
    // keeps a huge length from being cut to a small one.
    if (length >= MessageRecord::kMaxPayloadSize)
    {
        // Could never fit a record; no handler gets the message with altered data.
        Log::WarningF(kLogCategoryScripting, "Message argument text too long (%llu bytes), message refused",
                      static_cast<unsigned long long>(length));
        m_pendingRefused = true;
        return;
    }
    uint8_t size[4];
    // The stored size includes the terminator: "Door" has size 5 and takes 1 + 4 + 5 = 10 bytes. A
    // null text has size 0, which keeps it distinct from an empty text of size 1.
    const uint32_t textSize = text ? static_cast<uint32_t>(length) + 1 : 0;
    MessageRecord::WriteUInt32(size, textSize);
    PushArgumentBytes(MessageRecord::kArgumentString, size, 4, text, textSize);
}

void MessageManager::PushMessageArgumentObject(const Object* object)
{
    // A number instead of a pointer lets the record outlive the object. RemoveObjectReferences
    // writes the same 0 that stands for no object here.
    uint8_t bytes[4];
    MessageRecord::WriteUInt32(bytes, object ? object->GetSerialNumber() : 0);
    PushArgumentBytes(MessageRecord::kArgumentObject, bytes, 4, nullptr, 0);
}

void MessageManager::DropPending()
{
    // The three belong together: a count without its bytes would make the next record unreadable,
    // and a flag left set would refuse the next message.
    m_pending.SetSize(0);
    m_pendingCount = 0;
    m_pendingRefused = false;
}

// Whether the pending arguments start with a text that fits a name buffer,
// as the delivery needs of every kind the engine sends.
bool MessageManager::HasNameArgument() const
{
    const uint8_t* data = m_pending.GetData();
    // Five bytes are the type and the text's size field, so the read below stays inside the
    // buffer.
    if (m_pendingCount == 0 || m_pending.GetSize() < 5 || data[0] != MessageRecord::kArgumentString)
        return false;
    const uint32_t size = MessageRecord::ReadUInt32(data + 1);
    // A null text, stored with size 0, is no name, but an empty text with size 1 passes. The upper
    // limit counts the terminator.
    return size >= 1 && size <= MessageRecord::kMaxNameSize;
}

// The head goes into the header scratch: size, kind, target, model name
// length and name, argument count.
bool MessageManager::CloseMessage(const Target& target, const char* modelName, uint8_t kind)
{
    // Its argument push has warned already.
    if (m_pendingRefused)
        return false;
    // The record stores no target size, so a reader can tell eight target bytes from four only by
    // the kind. A kind that did not fit its target would shift the fields behind it.
    const bool fits = target.kind == kTargetObject ? MessageRecord::IsObjectKind(kind)
                      : target.kind == kTargetUser ? IsUserKind(kind)
                                                   : kind == MessageRecord::kKindSceneEvent;
    if (!fits)
    {
        Log::WarningF(kLogCategoryScripting, "Refused AI message of kind %u: wrong kind of target",
                      static_cast<unsigned>(kind));
        return false;
    }
    if (MessageRecord::IsNamedKind(kind) && !HasNameArgument())
    {
        Log::WarningF(kLogCategoryScripting,
                      "Refused AI message of kind %u: its first argument is not a name of at most %u bytes",
                      static_cast<unsigned>(kind), static_cast<unsigned>(MessageRecord::kMaxNameSize - 1));
        return false;
    }
    const char* name = ShortModelName(modelName);
    const uint32_t nameSize = static_cast<uint32_t>(std::strlen(name)) + 1;
    // Counts what follows the size field: kind, target, name length, name, argument count and
    // arguments. For an object, model "Door" and the single argument "Open" that is 1 + 8 + 4 + 5
    // + 1 + 10 = 29. The 64-bit sum cannot wrap before the limit is tested.
    const uint64_t size =
        1ull + target.size + 4 + static_cast<uint64_t>(nameSize) + 1 + static_cast<uint64_t>(m_pending.GetSize());
    if (size > MessageRecord::kMaxPayloadSize)
    {
        Log::WarningF(kLogCategoryScripting, "Refused AI message for '%s': %llu bytes, more than a record holds",
                      name, static_cast<unsigned long long>(size));
        return false;
    }
    // Covers the record up to its argument count; the arguments stay in m_pending and are copied
    // separately. In the example above the head has 2 + 1 + 8 + 4 + 5 + 1 = 21 bytes and the
    // record 31.
    const uint32_t headSize = MessageRecord::kSizeFieldBytes + 1 + target.size + 4 + nameSize + 1;
    m_header.SetSize(0);
    if (!m_header.Reserve(headSize))
        return false;
    uint8_t* head = m_header.GetData();
    MessageRecord::WriteUInt16(head, static_cast<uint16_t>(size));
    // The kind follows the two size bytes, so the target starts at 3 and its second word, which
    // only object targets have, at 7.
    head[2] = kind;
    MessageRecord::WriteUInt32(head + 3, target.words[0]);
    if (target.size == 8)
        MessageRecord::WriteUInt32(head + 7, target.words[1]);
    uint8_t* p = head + 3 + target.size;
    MessageRecord::WriteUInt32(p, nameSize);
    std::memcpy(p + 4, name, nameSize);
    p[4 + nameSize] = m_pendingCount;
    // The bytes were written into reserved room beyond the buffer's size. Send and Post take the
    // head's length from GetSize, so it has to be set before returning.
    m_header.SetSize(headSize);
    return true;
}

// Returns 1 only once the record is in the queue. DropPending runs on failure too, or the
// arguments of a refused message would lead the next one.
int MessageManager::Send(const Target& target, const char* modelName, uint8_t kind)
{
    int result = 0;
    if (CloseMessage(target, modelName, kind))
    {
        const uint32_t headSize = m_header.GetSize();
        const uint32_t length = headSize + m_pending.GetSize();
        if (EnsureRoom(m_immediate, length))
        {
            // Both flags must be set, because the insertion offset counts from the read position
            // of a running flush. Otherwise the record goes to the end.
            if ((m_flags & (kFlagFlushing | kFlagPrioritizeBounces)) == (kFlagFlushing | kFlagPrioritizeBounces))
            {
                // Behind the message being delivered and what its handler sent before.
                uint32_t at = m_immediate.GetReadPosition() + static_cast<uint32_t>(m_insertionOffset);
                if (at > m_immediate.GetSize())
                    at = m_immediate.GetSize();
                m_immediate.InsertEmpty(length, at);
                m_immediate.WriteDataAt(headSize, m_header.GetData(), at);
                m_immediate.WriteDataAt(m_pending.GetSize(), m_pending.GetData(), at + headSize);
                // Moving the offset past the new record keeps a handler's sends in order: with
                // offset 40, a 31-byte record goes in at 40 and the next one at 71.
                m_insertionOffset += static_cast<int32_t>(length);
            }
            else
            {
                m_immediate.AddData(headSize, m_header.GetData());
                m_immediate.AddData(m_pending.GetSize(), m_pending.GetData());
            }
            result = 1;
        }
    }
    DropPending();
    return result;
}

// Finds the first entry with a strictly larger delay, so equal delays keep their posting order:
// among 1, 2 and 3 seconds, a new 2 goes right before the 3.
uint32_t MessageManager::FindDelayedInsertionOffset(float delay) const
{
    const uint32_t size = m_delayed.GetSize();
    // m_lastDueTime is an upper bound on the queued delays. When it is not above the new delay,
    // the entry belongs at the end and no walk is needed.
    if (!(m_lastDueTime > delay))
        return size;
    const uint8_t* data = m_delayed.GetData();
    uint32_t offset = 0;
    while (offset + kDelayBytes + MessageRecord::kSizeFieldBytes <= size)
    {
        if (ReadFloat(data + offset) > delay)
            return offset;
        // A step covers the delay, the size field and the payload: 4 + 2 + 29 = 35 bytes for a
        // payload of 29.
        offset += kDelayBytes + MessageRecord::kSizeFieldBytes + MessageRecord::ReadUInt16(data + offset + kDelayBytes);
    }
    return size;
}

int MessageManager::Post(const Target& target, const char* modelName, uint8_t kind, float delay)
{
    int result = 0;
    // A delay that is not a number would break the queue's order.
    if (std::isnan(delay))
        delay = 0.0f;
    if (CloseMessage(target, modelName, kind))
    {
        const uint32_t headSize = m_header.GetSize();
        const uint32_t length = kDelayBytes + headSize + m_pending.GetSize();
        if (EnsureRoom(m_delayed, length))
        {
            const uint32_t at = FindDelayedInsertionOffset(delay);
            // Raises the bound for a new latest entry. If the walk reached the end below a larger
            // bound, as can happen after later entries were parked, the old bound still holds and
            // stays.
            if (at == m_delayed.GetSize() && !(m_lastDueTime > delay))
                m_lastDueTime = delay;
            uint8_t delayBytes[kDelayBytes];
            WriteFloat(delayBytes, delay);
            // Opens one gap for the whole entry; the three writes below must fill exactly these
            // length bytes, or later walks would lose their step.
            m_delayed.InsertEmpty(length, at);
            m_delayed.WriteDataAt(kDelayBytes, delayBytes, at);
            m_delayed.WriteDataAt(headSize, m_header.GetData(), at + kDelayBytes);
            m_delayed.WriteDataAt(m_pending.GetSize(), m_pending.GetData(), at + kDelayBytes + headSize);
            result = 1;
        }
    }
    DropPending();
    return result;
}

int MessageManager::SendAIMessage(const Object* target, const char* modelName, uint8_t kind)
{
    // A null target is not refused: the message is queued for {0, 0}. An object is addressed by
    // scene ID and object ID, in the order the scene filter of ParkObjectMessages relies on.
    Target t = {{0, 0}, 8, kTargetObject};
    if (target)
    {
        t.words[0] = target->GetScene() ? target->GetScene()->GetID() : 0;
        t.words[1] = target->GetID();
    }
    return Send(t, modelName, kind);
}

int MessageManager::SendAIMessage(const GamePlayer* target, const char* modelName, uint8_t kind)
{
    // A null user is written as 0xFFFFFFFF, where objects and scenes use 0. With size 4 the second
    // word does not enter the record.
    Target t = {{target ? target->GetID() : 0xFFFFFFFFu, 0}, 4, kTargetUser};
    return Send(t, modelName, kind);
}

int MessageManager::SendAIMessage(const Scene* target, const char* modelName, uint8_t kind)
{
    Target t = {{target ? target->GetID() : 0, 0}, 4, kTargetScene};
    return Send(t, modelName, kind);
}

int MessageManager::PostAIMessage(const Object* target, const char* modelName, uint8_t kind, float delay)
{
    // The identifiers are taken now, not when the message falls due. An object that changes its
    // scene meanwhile is still addressed under the old scene ID.
    Target t = {{0, 0}, 8, kTargetObject};
    if (target)
    {
        t.words[0] = target->GetScene() ? target->GetScene()->GetID() : 0;
        t.words[1] = target->GetID();
    }
    return Post(t, modelName, kind, delay);
}

int MessageManager::PostAIMessage(const GamePlayer* target, const char* modelName, uint8_t kind, float delay)
{
    // The user ID waits in the queue with the entry; ChangeUserID and ChangeUserIDs patch it there
    // if it changes before the message is due.
    Target t = {{target ? target->GetID() : 0xFFFFFFFFu, 0}, 4, kTargetUser};
    return Post(t, modelName, kind, delay);
}

int MessageManager::PostAIMessage(const Scene* target, const char* modelName, uint8_t kind, float delay)
{
    Target t = {{target ? target->GetID() : 0, 0}, 4, kTargetScene};
    return Post(t, modelName, kind, delay);
}

// ---------------------------------------------------------------------------
// Upkeep

int MessageManager::UpdateDelayedMessages(float elapsed)
{
    // This pointer stays valid through the loop, since only m_immediate may grow there while the
    // delayed queue is compacted in place.
    uint8_t* data = m_delayed.GetData();
    const uint32_t size = m_delayed.GetSize();
    // offset reads and kept writes. kept cannot pass offset, so closing a gap does not overwrite
    // an entry still to be read.
    uint32_t offset = 0, kept = 0;
    while (offset + kDelayBytes + MessageRecord::kSizeFieldBytes <= size)
    {
        const uint32_t recordSize =
            MessageRecord::kSizeFieldBytes + MessageRecord::ReadUInt16(data + offset + kDelayBytes);
        const uint32_t entrySize = kDelayBytes + recordSize;
        if (entrySize > size - offset)
            break;
        const float remaining = ReadFloat(data + offset) - elapsed;
        // A remainder of exactly 0 is not due: a delay of 0.5 with two frames of 0.25 waits for
        // the third. The negated test also makes a remainder that is not a number due, instead of
        // keeping it forever.
        bool due = !(remaining >= 0.0f);
        // Due records are appended in delay order, so earlier ones also come first in the
        // immediate queue. The delay bytes are left behind.
        if (due && EnsureRoom(m_immediate, recordSize))
            m_immediate.AddData(recordSize, data + offset + kDelayBytes);
        else
        {
            // Not due, or no room to move it: it stays, due again next time.
            WriteFloat(data + offset, remaining);
            if (kept != offset)
                std::memmove(data + kept, data + offset, entrySize);
            kept += entrySize;
        }
        offset += entrySize;
    }
    m_delayed.SetSize(kept);
    // The bound ages with the entries, or later posts would walk the queue needlessly; it stops at
    // 0.
    const float last = m_lastDueTime - elapsed;
    m_lastDueTime = last > 0.0f ? last : 0.0f;
    return 1;
}

int MessageManager::PushMessages(Buffer& buffer)
{
    const uint8_t* data = buffer.GetData();
    const uint32_t size = buffer.GetSize();
    uint32_t offset = 0;
    while (offset < size)
    {
        MessageRecord record;
        // Parse gets only the bytes that are left, so a record claiming more than the buffer holds
        // is rejected before it is copied.
        if (!record.Parse(data + offset, size - offset))
        {
            // A damaged size field may point into the record's own text, where
            // a record could hide: nothing behind a bad record is trusted.
            Log::WarningF(kLogCategoryScripting,
                          "Dropped malformed AI message records from offset %u of %u bytes",
                          static_cast<unsigned>(offset), static_cast<unsigned>(size));
            break;
        }
        const uint32_t total = record.GetTotalSize();
        if (EnsureRoom(m_immediate, total))
        {
            // Kept as an offset because the queue's memory may move; the pointer is fetched after
            // the append. The record still reads from the source buffer, whose offsets apply
            // equally to the copy.
            const uint32_t at = m_immediate.GetSize();
            m_immediate.AddData(total, data + offset);
            // Serial numbers of another device's objects mean nothing here.
            uint8_t* copy = m_immediate.GetData() + at;
            uint32_t argument = record.GetFirstArgumentOffset();
            for (uint32_t i = 0; i < record.GetArgumentCount(); ++i)
            {
                MessageRecord::Argument value;
                // Read for every argument, not just for objects, because nothing else in the loop
                // moves the offset on.
                record.ReadArgument(argument, value);
                if (value.type == MessageRecord::kArgumentObject)
                    MessageRecord::WriteUInt32(copy + value.payloadOffset, 0);
            }
        }
        else
            Log::ErrorF(kLogCategoryScripting, "Dropped the AI message record at offset %u of %u bytes: out of memory",
                        static_cast<unsigned>(offset), static_cast<unsigned>(size));
        // Also reached when memory ran out, so a smaller record further on still gets its chance.
        offset += total;
    }
    // Emptied even after an early stop, so the same bad bytes are not parsed and reported again on
    // the next call.
    buffer.SetSize(0);
    return 1;
}

void MessageManager::SetFilterHook(FilterHook hook, void* userData)
{
    m_filterHook = hook;
    // Kept as a bare pointer, so the caller has to keep the data alive while the hook is set.
    // Removing the hook forgets it.
    m_filterUserData = hook ? userData : nullptr;
}

void MessageManager::SetPrioritizeEventBounces(bool on)
{
    if (on)
        m_flags |= kFlagPrioritizeBounces;
    else
        m_flags &= static_cast<uint8_t>(~kFlagPrioritizeBounces);
}

void MessageManager::Reset()
{
    // The read position goes back together with the size, as it would otherwise point past the end
    // of the emptied queue. Clearing the flushing flag makes later sends append again and permits
    // parking.
    m_immediate.SetSize(0);
    m_immediate.SetReadPosition(0);
    m_delayed.SetSize(0);
    DropPending();
    m_lastDueTime = 0.0f;
    m_insertionOffset = 0;
    m_flags &= static_cast<uint8_t>(~kFlagFlushing);
    ++m_generation;
}

// The visitor gets the record's first byte, behind the delay if there is one, and may overwrite
// fields in place. It must not resize a record or the queue: the bytes point into the queue, and
// the step is taken after the visit. The walk starts at offset 0 whatever the read position is.
template <typename Visit>
void MessageManager::ForEachRecord(CommandBuffer& queue, uint32_t entryHead, Visit visit)
{
    uint32_t offset = 0;
    while (offset + entryHead < queue.GetSize())
    {
        MessageRecord record;
        uint8_t* bytes = queue.GetData() + offset + entryHead;
        if (!record.Parse(bytes, queue.GetSize() - offset - entryHead))
            return; // only whole records ever enter a queue
        visit(bytes, record);
        offset += entryHead + record.GetTotalSize();
    }
}

void MessageManager::RemoveObjectReferences(const Object* object)
{
    if (!object)
        return;
    // The match needs both scene and object ID, so the object must still be alive and in the scene
    // it was addressed under when this is called.
    const uint32_t sceneID = object->GetScene() ? object->GetScene()->GetID() : 0xFFFFFFFFu;
    const uint32_t objectID = object->GetID();
    const uint32_t serial = object->GetSerialNumber();
    auto scrub = [&](uint8_t* bytes, const MessageRecord& record) {
        const uint8_t kind = record.GetKind();
        if (MessageRecord::IsObjectKind(kind) && record.GetTargetWord0() == sceneID &&
            record.GetTargetWord1() == objectID)
        {
            // The target is blanked and the record kept, so that no offset in the queue shifts,
            // not even during a flush.
            MessageRecord::WriteUInt32(bytes + record.GetTargetOffset(), 0);
            MessageRecord::WriteUInt32(bytes + record.GetTargetOffset() + 4, 0);
        }
        // State changes carry only their name.
        if (kind == MessageRecord::kKindObjectStateChange || kind == MessageRecord::kKindUserStateChange)
            return;
        uint32_t offset = record.GetFirstArgumentOffset();
        for (uint32_t i = 0; i < record.GetArgumentCount(); ++i)
        {
            MessageRecord::Argument value;
            record.ReadArgument(offset, value);
            // The first argument is passed over because it is the place of the name. A serial of 0
            // already means no object, so there is nothing to clear.
            if (i > 0 && value.type == MessageRecord::kArgumentObject && value.serial == serial && serial != 0)
                MessageRecord::WriteUInt32(bytes + value.payloadOffset, 0);
        }
    };
    ForEachRecord(m_immediate, 0, scrub);
    ForEachRecord(m_delayed, kDelayBytes, scrub);
}

// Scene events name a scene, not a user: their target stays.
void MessageManager::ChangeUserID(uint32_t oldID, uint32_t newID)
{
    ++m_readdressWalks;
    auto readdress = [&](uint8_t* bytes, const MessageRecord& record) {
        const uint8_t kind = record.GetKind();
        if (IsUserKind(kind) && record.GetTargetWord0() == oldID)
            MessageRecord::WriteUInt32(bytes + record.GetTargetOffset(), newID);
    };
    ForEachRecord(m_immediate, 0, readdress);
    ForEachRecord(m_delayed, kDelayBytes, readdress);
}

// sortedIDs must be in ascending order for the binary search. The result counts messages, not
// users: with {3, 7, 9} and two messages for user 7, both are readdressed and 2 is returned, while
// one for user 8 stays.
uint32_t MessageManager::ChangeUserIDs(const uint32_t* sortedIDs, uint32_t count, uint32_t newID)
{
    ++m_readdressWalks;
    uint32_t changed = 0;
    auto readdress = [&](uint8_t* bytes, const MessageRecord& record) {
        if (!IsUserKind(record.GetKind()) || !std::binary_search(sortedIDs, sortedIDs + count, record.GetTargetWord0()))
            return;
        MessageRecord::WriteUInt32(bytes + record.GetTargetOffset(), newID);
        ++changed;
    };
    if (count)
    {
        ForEachRecord(m_immediate, 0, readdress);
        ForEachRecord(m_delayed, kDelayBytes, readdress);
    }
    return changed;
}

namespace {
// Names the three kinds exactly, so user messages, scene events and anything else stay queued when
// objects are parked.
bool IsParkedKind(uint8_t kind)
{
    return kind == MessageRecord::kKindObjectEvent || kind == MessageRecord::kKindObjectStateChange ||
           kind == MessageRecord::kKindObjectVariableSet;
}

// Moves the object messages of a queue (those of one scene when sceneID is
// given) to out, closing the gaps; entryHead is 4 when the entries carry
// their delay, else 0 and a delay of 0 is written.
void MoveObjectMessages(CommandBuffer& queue, uint32_t entryHead, Buffer& out, const uint32_t* sceneID)
{
    // The pointer stays valid only while the queue does not grow, so out has to be a different
    // buffer.
    uint8_t* data = queue.GetData();
    const uint32_t size = queue.GetSize();
    uint32_t offset = 0, kept = 0;
    while (offset + entryHead < size)
    {
        MessageRecord record;
        if (!record.Parse(data + offset + entryHead, size - offset - entryHead))
            break;
        const uint32_t entrySize = entryHead + record.GetTotalSize();
        bool moved = false;
        const bool selected = IsParkedKind(record.GetKind()) && (!sceneID || record.GetTargetWord0() == *sceneID);
        // The room covers delay and record before either is written, so a failure leaves out
        // unchanged and the message in its queue.
        if (selected && EnsureRoom(out, kDelayBytes + record.GetTotalSize()))
        {
            // With the zero delay in front, entries of both queues look alike in out, which lets
            // RestoreParkedMessages read them with one loop.
            if (entryHead == 0)
            {
                uint8_t zero[kDelayBytes];
                WriteFloat(zero, 0.0f);
                out.AddData(kDelayBytes, zero);
            }
            out.AddData(entrySize, data + offset);
            moved = true;
        }
        if (!moved)
        {
            if (kept != offset)
                std::memmove(data + kept, data + offset, entrySize);
            kept += entrySize;
        }
        offset += entrySize;
    }
    // Anything unreadable behind the last record stays where it was.
    if (offset < size && kept != offset)
        std::memmove(data + kept, data + offset, size - offset);
    // When all records were readable, offset equals size and this is just kept: of records of 30,
    // 40 and 50 bytes with the 40 moved out, 80 bytes remain. Otherwise the unread tail is added.
    queue.SetSize(kept + (size - offset));
}
} // namespace

// Appends to what out holds: messages parked earlier and not yet restored
// (a scene resumed without a game) would otherwise be lost.
int MessageManager::ParkObjectMessages(Buffer& out)
{
    // A running flush holds positions in the immediate queue, and closing gaps would shift records
    // under it.
    if (IsFlushing())
        return 0;
    MoveObjectMessages(m_immediate, 0, out, nullptr);
    MoveObjectMessages(m_delayed, kDelayBytes, out, nullptr);
    return 1;
}

int MessageManager::ParkObjectMessages(Buffer& out, uint32_t sceneID)
{
    if (IsFlushing())
        return 0;
    // The scene is compared with the first target word. Messages scrubbed to {0, 0} therefore
    // match only a sceneID of 0.
    MoveObjectMessages(m_immediate, 0, out, &sceneID);
    MoveObjectMessages(m_delayed, kDelayBytes, out, &sceneID);
    return 1;
}

int MessageManager::RestoreParkedMessages(Buffer& buffer)
{
    const uint8_t* data = buffer.GetData();
    const uint32_t size = buffer.GetSize();
    uint32_t offset = 0;
    while (offset < size)
    {
        // An entry cut inside its delay or its record ends the restore, once.
        MessageRecord record;
        // The length test comes first, so the subtraction passed to Parse cannot wrap below zero.
        if (size - offset <= kDelayBytes || !record.Parse(data + offset + kDelayBytes, size - offset - kDelayBytes))
        {
            Log::WarningF(kLogCategoryScripting, "Dropped malformed parked AI messages (offset %u of %u bytes)",
                          static_cast<unsigned>(offset), static_cast<unsigned>(size));
            break;
        }
        const uint32_t entrySize = kDelayBytes + record.GetTotalSize();
        float delay = ReadFloat(data + offset);
        if (std::isnan(delay))
            delay = 0.0f;
        if (EnsureRoom(m_delayed, entrySize))
        {
            uint32_t at;
            // Same order rule as in Post: with 1 and 3 queued, a parked 2 goes between them, while
            // a parked 4 goes to the end and raises the bound to 4. Equal delays line up behind
            // those already queued.
            if (!(m_lastDueTime > delay))
            {
                at = m_delayed.GetSize();
                m_lastDueTime = delay;
            }
            else
                at = FindDelayedInsertionOffset(delay);
            m_delayed.InsertData(entrySize, data + offset, at);
            // InsertData copied the delay as the buffer had it. Writing it again stores the 0 that
            // replaced a value that was not a number, which keeps the queue sorted.
            WriteFloat(m_delayed.GetData() + at, delay);
        }
        offset += entrySize;
    }
    buffer.SetSize(0);
    return 1;
}

} // namespace EngineCore
} // namespace Orrery
