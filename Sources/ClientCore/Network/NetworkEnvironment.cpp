#include "NetworkEnvironment.h"
#include "ClientCore/Engine/ClientLogCategories.h"

#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/MessageRecord.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstdlib>
#include <cstring>

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
const char* const kDummyVariableName = "__Dummy__";

// Head of a user or scene event: size field, kind, 32-bit target.
enum : uint32_t
{
    kKindOffset = 2,
    kTargetOffset = 3,
    kEventHeadSize = 7
};

// The first attribute of the two that holds a value; null when neither does.
const char* EitherAttribute(const XMLNode* node, const char* first, const char* second)
{
    const char* value = node->GetAttributeValue(first);
    if (value && value[0])
        return value;
    value = node->GetAttributeValue(second);
    return value && value[0] ? value : nullptr;
}

bool IsText(const char* text, const char* a, const char* b)
{
    return std::strcmp(text, a) == 0 || std::strcmp(text, b) == 0;
}

// Bytes of the record at the read position, bounded by its size field; null
// when the size field or the record runs past the buffer.
const uint8_t* RecordAtReadPosition(const CommandBuffer& buffer, uint32_t& recordSize)
{
    const uint32_t at = buffer.GetReadPosition();
    const uint32_t size = buffer.GetSize();
    if (at > size || size - at < MessageRecord::kSizeFieldBytes)
        return nullptr;
    const uint8_t* bytes = buffer.GetData() + at;
    recordSize = MessageRecord::kSizeFieldBytes + MessageRecord::ReadUInt16(bytes);
    return recordSize <= size - at ? bytes : nullptr;
}
} // namespace

String ReadVariable(AIVariable& value, const XMLNode* element)
{
    if (!element || element->GetType() != kXMLNodeElement)
        return String();
    const char* tag = element->GetName().GetBuffer();
    if (std::strcmp(tag, "V") != 0 && std::strcmp(tag, "Var") != 0)
        return String();
    const char* type = EitherAttribute(element, "t", "type");
    const char* text = element->GetValue().GetBuffer();
    if (type && IsText(type, "1", "NUMBER"))
        value.SetNumberValue(static_cast<float>(std::strtod(text, nullptr)));
    else if (type && IsText(type, "2", "STRING"))
        value.SetStringValue(text);
    else if (type && IsText(type, "3", "BOOLEAN"))
        value.SetBooleanValue(IsText(text, "1", "true"));
    const char* name = EitherAttribute(element, "n", "name");
    return String(name ? name : "");
}

bool ReadEnvironment(const XMLNode* element, Game* game)
{
    if (!element || !game)
        return false;
    const char* identifier = EitherAttribute(element, "i", "userId");
    uint32_t userID = 0;
    // A malformed identifier would otherwise read as user 0 and hand one
    // user's environment to another.
    if (!identifier || !String(identifier).ToUInt(&userID))
    {
        Log::WarningF(kLogCategoryTransfers, "Environment without a valid user identifier ( '%s' ) ignored",
                      identifier ? identifier : "");
        return false;
    }
    GamePlayer* user = game->FindPlayer(userID);
    if (!user)
        return false;
    GamePlayer::Environment& environment = user->GetEnvironment();
    if (const char* name = EitherAttribute(element, "n", "name"))
        environment.name = name;
    uint32_t read = 0;
    for (uint32_t i = 0; i < element->GetChildCount(); ++i)
    {
        const XMLNode* child = element->GetChildAt(i);
        if (!child || child->GetType() != kXMLNodeElement)
            continue;
        ++read;
        AIVariable value;
        String name = ReadVariable(value, child);
        // Untyped or unnamed variables carry nothing a script could read.
        if (value.GetType() != AIVariable::kTypeNil && !name.IsEmpty())
            user->SetEnvironmentVariable(name, value);
    }
    if (read == 0)
        user->SetEnvironmentVariable(String(kDummyVariableName), AIVariable());
    environment.status = GamePlayer::kStatusReady;
    return true;
}

int32_t NetworkConfigurationCallback(const char* data, int32_t count, int32_t, bool complete, const char*, void*,
                                     void* networkManager)
{
    NetworkManager* network = static_cast<NetworkManager*>(networkManager);
    GameManager* games = network ? network->GetGameManager() : nullptr;
    if (!games || count == kReplyAbandoned)
    {
        if (network && network->GetState() == NetworkManager::kStatePending)
            network->SetState(NetworkManager::kStateNone);
        return kReplyAbandoned;
    }
    if (!complete || count < 0)
        return kReplyKeepAccumulating;
    if (count == 0 || !data)
        return kReplyFinished;
    String text;
    text.AppendBuffer(static_cast<uint32_t>(count), data);
    text.DecodeURL();
    Log::Message(kLogCategoryTransfers, "Network Environement");
    Log::Message(kLogCategoryTransfers, text.GetBuffer());
    XMLObject& document = games->GetEnvironmentDocument();
    if (!document.IsEmpty())
        document.Clear();
    if (!document.ParseString(text.GetBuffer()))
    {
        String status(document.GetParseInfo().errorText);
        document.Clear();
        Log::WarningF(kLogCategoryTransfers, "incomplete XML : %s", status.GetBuffer());
        return count;
    }
    return kReplyFinished;
}

bool GetMessageTarget(const CommandBuffer& record, uint32_t& user, uint32_t& scene)
{
    uint32_t size = 0;
    const uint8_t* bytes = RecordAtReadPosition(record, size);
    if (!bytes || size < kEventHeadSize)
        return false;
    const uint32_t target = MessageRecord::ReadUInt32(bytes + kTargetOffset);
    switch (bytes[kKindOffset])
    {
    case MessageRecord::kKindUserEvent: user = target; return true;
    case MessageRecord::kKindSceneEvent: scene = target; return true;
    default: return false;
    }
}

uint32_t GetMessageName(const CommandBuffer& record, String& name, uint8_t& count)
{
    uint32_t size = 0;
    const uint8_t* bytes = RecordAtReadPosition(record, size);
    MessageRecord view;
    // The whole record is checked, so that no length it carries reads past it.
    if (!bytes || !view.Parse(bytes, size) || view.GetKind() != MessageRecord::kKindUserEvent)
        return 0;
    uint32_t offset = view.GetFirstArgumentOffset();
    MessageRecord::Argument first;
    view.ReadArgument(offset, first);
    name = view.GetModelName();
    if (first.text)
        name += first.text;
    count = view.GetArgumentCount();
    return offset;
}

} // namespace ClientCore
} // namespace Orrery
