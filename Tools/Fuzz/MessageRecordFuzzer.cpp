// libFuzzer target of the AI message record reader: each input is a run of
// records as a peer would send it. The queue takes what it accepts, and
// every record it then holds must read back whole through every walk of the
// queues (ageing, scrubbing, re-addressing, parking and restoring); the same
// bytes are also offered as a parked buffer.
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/AI/MessageRecord.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdint>
#include <cstdlib>
#include <new>

using namespace Orrery::EngineCore;

namespace {

// Every record of the queue parses and its arguments decode inside it;
// records pushed from the network name no local object.
void CheckQueue(const Buffer& queue, uint32_t entryHead, bool pushed)
{
    uint32_t offset = 0;
    while (offset < queue.GetSize())
    {
        MessageRecord record;
        if (offset + entryHead > queue.GetSize() ||
            !record.Parse(queue.GetData() + offset + entryHead, queue.GetSize() - offset - entryHead))
            abort();
        uint32_t argument = record.GetFirstArgumentOffset();
        for (uint32_t i = 0; i < record.GetArgumentCount(); ++i)
        {
            MessageRecord::Argument value;
            record.ReadArgument(argument, value);
            if (pushed && value.type == MessageRecord::kArgumentObject && value.serial != 0)
                abort();
        }
        if (argument != record.GetTotalSize())
            abort();
        offset += entryHead + record.GetTotalSize();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MessageManager* messages = [] {
        Log::SetEnabled(0);
        return new (LUMO_ALLOC(sizeof(MessageManager), kMemCategoryMessages)) MessageManager();
    }();
    static Object* object = new (LUMO_ALLOC(sizeof(Object), kMemCategoryObjects)) Object();
    if (size > (1u << 20))
        return 0;
    messages->Reset();
    object->SetID(0x80000010);

    Buffer network;
    network.AddData(static_cast<uint32_t>(size), data);
    messages->PushMessages(network);
    CheckQueue(messages->GetImmediateQueue(), 0, true);

    // Some of it delayed, then every walk over both queues.
    messages->PushMessageArgumentString("onLater");
    messages->PostAIMessage(object, "M", MessageRecord::kKindObjectEvent, 0.5f);
    messages->ChangeUserID(7, 9);
    messages->RemoveObjectReferences(object);
    messages->UpdateDelayedMessages(0.25f);
    CheckQueue(messages->GetImmediateQueue(), 0, true);
    CheckQueue(messages->GetDelayedQueue(), 4, false);
    Buffer parked;
    messages->ParkObjectMessages(parked);
    CheckQueue(parked, 4, false);
    CheckQueue(messages->GetImmediateQueue(), 0, true);
    messages->RestoreParkedMessages(parked);

    // The raw bytes as parked entries: the bad ones go, the rest stay whole.
    Buffer raw;
    raw.AddData(static_cast<uint32_t>(size), data);
    messages->RestoreParkedMessages(raw);
    CheckQueue(messages->GetDelayedQueue(), 4, false);
    messages->UpdateDelayedMessages(1e30f);
    CheckQueue(messages->GetDelayedQueue(), 4, false);
    CheckQueue(messages->GetImmediateQueue(), 0, false);
    return 0;
}
