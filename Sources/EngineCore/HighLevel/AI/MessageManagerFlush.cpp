// Delivery of the immediate queue: the flush, its bounce limit and nesting,
// and the decoding of a record into a handler call, a state change or a
// variable set.
#include "MessageManager.h"

#include "AIController.h"
#include "AIInstance.h"
#include "AIModel.h"
#include "API/AIScriptAPIElements.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// The first instance whose model's short name is the message's; a disabled
// one ends the search.
AIInstance* MatchInstance(const AIController* controller, const MessageRecord& record)
{
    if (!controller)
        return nullptr;
    const uint32_t length = record.GetModelNameLength();
    for (uint32_t i = 0; i < controller->GetAIInstanceCount(); ++i)
    {
        AIInstance* instance = controller->GetAIInstanceAt(i);
        const AIModel* model = instance->GetModel();
        if (!model)
            continue;
        const String& name = model->GetShortName();
        if (name.GetCharCount() == length &&
            (length == 0 || std::memcmp(name.GetBuffer(), record.GetModelName(), length) == 0))
            return instance->IsEnabled() ? instance : nullptr;
    }
    return nullptr;
}
} // namespace

AIInstance* MessageManager::FindTargetInstance(Game* game, const MessageRecord& record) const
{
    const uint8_t kind = record.GetKind();
    if (MessageRecord::IsObjectKind(kind))
    {
        Object* object = game->FindObject(record.GetTargetWord1(), record.GetTargetWord0());
        if (!object || object->GetID() == 0)
            return nullptr;
        if ((object->GetState() & Object::kStateActive) == 0 &&
            (object->GetFlags() & Object::kFlagReceivesEventsWhenInactive) == 0)
            return nullptr;
        if ((object->GetFlags() & Object::kFlagHasAIController) == 0)
            return nullptr;
        return MatchInstance(object->GetAIController(), record);
    }
    if ((kind & MessageRecord::kKindUserTarget) != 0)
    {
        GamePlayer* user = game->FindPlayer(record.GetTargetWord0());
        return user ? MatchInstance(user->GetAIController(), record) : nullptr;
    }
    return nullptr;
}

// Nil is written too, so that a handler never sees an earlier message's value.
void MessageManager::ReadArgumentInto(const MessageRecord& record, uint32_t& offset, AIVariable& slot) const
{
    MessageRecord::Argument value;
    record.ReadArgument(offset, value);
    switch (value.type)
    {
    case MessageRecord::kArgumentNil:
        slot.SetType(AIVariable::kTypeNil);
        break;
    case MessageRecord::kArgumentBoolean:
        slot.SetBooleanValue(value.number != 0.0f);
        break;
    case MessageRecord::kArgumentString:
        slot.SetStringValue(String(value.text ? value.text : ""));
        break;
    case MessageRecord::kArgumentObject:
    {
        const Object* object = Object::FindBySerialNumber(value.serial);
        if (object)
            slot.SetObjectReference(object->GetScene() ? object->GetScene()->GetID() : 0, object->GetID());
        else
            slot.SetObjectReference(0, 0);
        break;
    }
    default:
        slot.SetNumberValue(value.number);
        break;
    }
}

// Everything is decoded into the level's slots before any script runs: a
// handler may grow the queue and move its bytes.
void MessageManager::DeliverAt(Game* game, uint32_t position, uint32_t level)
{
    MessageRecord record;
    if (!record.Parse(m_immediate.GetData() + position, m_immediate.GetSize() - position))
        return;
    m_immediate.SetReadPosition(position + record.GetTotalSize());
    AIInstance* instance = FindTargetInstance(game, record);
    const uint8_t kind = record.GetKind();
    if (!instance || !MessageRecord::IsNamedKind(kind) || kind == MessageRecord::kKindSceneEvent)
        return;
    uint32_t offset = record.GetFirstArgumentOffset();
    MessageRecord::Argument name;
    record.ReadArgument(offset, name);
    char* nameBuffer = m_names[level];
    std::memcpy(nameBuffer, name.text, name.textSize);
    AIVariable* slots = m_slots[level];
    const uint32_t count = record.GetArgumentCount();
    switch (kind & MessageRecord::kKindActionMask)
    {
    case MessageRecord::kKindObjectEvent:
        for (uint32_t i = 1; i < count; ++i)
            ReadArgumentInto(record, offset, slots[i - 1]);
        instance->CallHandler(nameBuffer, count - 1, slots);
        break;
    case MessageRecord::kKindObjectStateChange:
        instance->ChangeState(nameBuffer);
        break;
    case MessageRecord::kKindObjectVariableSet:
    {
        if (count < 2 || m_immediate.GetData()[position + offset] == MessageRecord::kArgumentNil)
            break;
        AIVariable* variable = instance->GetVariable(String(nameBuffer));
        if (!variable)
            break;
        ReadArgumentInto(record, offset, slots[0]);
        // A script may hold handles into the table or document replaced.
        AIScriptAPIElements::Forget(*variable);
        *variable = slots[0];
        break;
    }
    default:
        break;
    }
}

// Offers the message at position to the hook; when the hook takes it the
// read position goes behind it whatever the hook left there. What the hook
// sends in prioritised mode goes behind the message, not in front of it
// (where it would be offered in its place), and stays ahead of what the
// message's handler sends.
bool MessageManager::FilterAt(uint32_t position, uint32_t recordEnd)
{
    m_immediate.SetReadPosition(position);
    const int32_t recordSize = static_cast<int32_t>(recordEnd - position);
    m_insertionOffset = recordSize;
    const bool consumed = m_filterHook(this, m_filterUserData) != 0;
    // A flush nested in the hook may have reset the offset.
    m_insertionOffset = m_insertionOffset > recordSize ? m_insertionOffset - recordSize : 0;
    const uint32_t size = m_immediate.GetSize();
    m_immediate.SetReadPosition(consumed ? (recordEnd < size ? recordEnd : size) : position);
    return consumed;
}

int MessageManager::FlushMessages()
{
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    if (!game)
        return 0;
    if (++m_nestingLevel > static_cast<int16_t>(kMaxNestingLevels - 1))
    {
        Log::WarningF(kLogCategoryScripting, "Too many recursive events flushing calls (max %d), ignored.",
                      static_cast<int>(kMaxNestingLevels));
        --m_nestingLevel;
        return 1;
    }
    const uint32_t level = static_cast<uint32_t>(m_nestingLevel);
    const bool wasFlushing = IsFlushing();
    const uint32_t start = wasFlushing ? m_immediate.GetReadPosition() : 0;
    const uint32_t generation = m_generation;
    m_flags |= kFlagFlushing;
    m_immediate.SetReadPosition(start);
    const uint32_t end0 = m_immediate.GetSize();
    uint32_t bounces = 0;
    bool limitReached = false;
    while (generation == m_generation && m_immediate.GetReadPosition() < m_immediate.GetSize())
    {
        const uint32_t position = m_immediate.GetReadPosition();
        if (position > end0 && ++bounces >= m_maxBounces)
        {
            limitReached = true;
            break;
        }
        m_insertionOffset = 0;
        MessageRecord record;
        if (!record.Parse(m_immediate.GetData() + position, m_immediate.GetSize() - position))
        {
            // Only checked records enter the queue; should one not read, it is
            // stepped over, or everything behind it dropped when its size lies.
            const uint32_t left = m_immediate.GetSize() - position;
            const uint32_t size = left >= MessageRecord::kSizeFieldBytes
                                      ? MessageRecord::kSizeFieldBytes +
                                            MessageRecord::ReadUInt16(m_immediate.GetData() + position)
                                      : left + 1;
            Log::Warning(kLogCategoryScripting, "Dropped an unreadable AI message");
            if (size > left)
            {
                m_immediate.SetSize(position);
                break;
            }
            m_immediate.SetReadPosition(position + size);
            continue;
        }
        if (m_filterHook && FilterAt(position, position + record.GetTotalSize()))
            continue;
        DeliverAt(game, position, level);
    }
    if (generation != m_generation)
    {
        // The queue was reset under this flush: what was sent since stays.
        m_immediate.SetReadPosition(0);
        if (!wasFlushing)
            m_flags &= static_cast<uint8_t>(~kFlagFlushing);
    }
    else
    {
        const uint32_t size = m_immediate.GetSize();
        if (!limitReached)
            m_immediate.SetSize(start < size ? start : size);
        else
        {
            const uint32_t read = m_immediate.GetReadPosition();
            if (start == 0)
                m_immediate.RemoveLeft(read);
            else
                m_immediate.MoveTail(start, read);
            LUMO_WARNING_ONCE(kLogCategoryScripting,
                              "New messages limit per frame reached, delaying some messages to next frame");
        }
        m_immediate.SetReadPosition(start < m_immediate.GetSize() ? start : m_immediate.GetSize());
        if (wasFlushing)
            m_flags |= kFlagFlushing;
        else
            m_flags &= static_cast<uint8_t>(~kFlagFlushing);
    }
    --m_nestingLevel;
    return 1;
}

} // namespace EngineCore
} // namespace Orrery
