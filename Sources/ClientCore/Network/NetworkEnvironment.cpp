/*
 * Converts between XML and the client's per-player environment variables, applies the network
 * configuration received over HTTP, and inspects binary message records. The writers build one
 * element per user holding one child per variable, in the short attribute form that the readers
 * accept next to a longer one. The configuration callback waits for the complete reply, parses it
 * into the game manager's document, then handles the network part before the users part, because
 * the user step looks at the servers already registered. The message functions only peek at the
 * record at the buffer's read position and check its bounds before decoding it.
 */
#include "NetworkEnvironment.h"
#include "ClientCore/Engine/ClientLogCategories.h"

#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/GameOption.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/HighLevel/AI/MessageRecord.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
// Stored with a nil value when an environment arrives without child elements, so that even an
// empty environment leaves one entry in the user's table.
const char* const kDummyVariableName = "__Dummy__";
// Room reserved ahead of each written variable.
const uint32_t kVariableReserve = 100;
const uint32_t kInvalidUserID = 0xFFFFFFFFu;

// Head of a user or scene event: size field, kind, 32-bit target.
enum : uint32_t
{
    // A user or scene event needs 2 bytes of size field, 1 of kind and 4 of target, hence the head
    // size of 7.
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
    // Testing at > size first keeps the unsigned subtraction from wrapping round; the bound at the
    // end of the function relies on the same test.
    if (at > size || size - at < MessageRecord::kSizeFieldBytes)
        return nullptr;
    const uint8_t* bytes = buffer.GetData() + at;
    recordSize = MessageRecord::kSizeFieldBytes + MessageRecord::ReadUInt16(bytes);
    return recordSize <= size - at ? bytes : nullptr;
}
} // namespace

// Fills value from a V or Var element and returns its name, or an empty string for another node or
// a nameless variable. When the type attribute is missing or unknown, value keeps what the caller
// passed in, so callers should hand over a fresh variable and check its type.
String ReadVariable(AIVariable& value, const XMLNode* element)
{
    if (!element || element->GetType() != kXMLNodeElement)
        return String();
    const char* tag = element->GetName().GetBuffer();
    if (std::strcmp(tag, "V") != 0 && std::strcmp(tag, "Var") != 0)
        return String();
    const char* type = EitherAttribute(element, "t", "type");
    const char* text = element->GetValue().GetBuffer();
    // Types match as a digit or an upper-case word, case-sensitively. Any boolean text other than
    // 1 or true reads as false.
    if (type && IsText(type, "1", "NUMBER"))
        value.SetNumberValue(static_cast<float>(std::strtod(text, nullptr)));
    else if (type && IsText(type, "2", "STRING"))
        value.SetStringValue(text);
    else if (type && IsText(type, "3", "BOOLEAN"))
        value.SetBooleanValue(IsText(text, "1", "true"));
    const char* name = EitherAttribute(element, "n", "name");
    return String(name ? name : "");
}

// Merges the element's variables into the player it identifies and marks that environment ready.
// It returns false, changing nothing, when the identifier is malformed or no such player is in the
// game. The element's own tag is not checked.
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
    // An absent or empty name keeps the one the environment already has.
    if (const char* name = EitherAttribute(element, "n", "name"))
        environment.name = name;
    uint32_t read = 0;
    for (uint32_t i = 0; i < element->GetChildCount(); ++i)
    {
        const XMLNode* child = element->GetChildAt(i);
        if (!child || child->GetType() != kXMLNodeElement)
            continue;
        // Counts child elements, not stored variables: an environment whose children are all
        // skipped below does not get the dummy entry.
        ++read;
        // Declared inside the loop so that a child without a usable type stays nil instead of
        // inheriting the previous child's value.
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

// ---------------------------------------------------------------------------
// Writers

namespace {
void AppendText(Buffer& output, const char* text) { output.AddData(static_cast<uint32_t>(std::strlen(text)), text); }

// The reader decodes these five entities: escaping them lets any text
// round-trip.
void AppendEscaped(Buffer& output, const String& text)
{
    const char* bytes = text.GetBuffer();
    for (uint32_t i = 0, n = text.GetCharCount(); i < n; ++i)
    {
        // Works byte by byte, so the bytes of multi-byte UTF-8 characters pass through unchanged.
        // Apostrophes need no escaping because the attributes written here are delimited by double
        // quotes.
        switch (bytes[i])
        {
        case '&': AppendText(output, "&amp;"); break;
        case '<': AppendText(output, "&lt;"); break;
        case '>': AppendText(output, "&gt;"); break;
        case '"': AppendText(output, "&quot;"); break;
        default: output.AddData(1, bytes + i); break;
        }
    }
}

// Reserve is given a total rather than an increment, so the current size is added: a 40-byte
// buffer expecting three variables asks for 340.
void ReserveMore(Buffer& output, uint32_t bytes) { output.Reserve(output.GetSize() + bytes); }

// Shared body of the two public writers. A null pattern writes every variable; otherwise only the
// matching keys are written. The enclosing element is written even if nothing matches, and a null
// user returns false with output untouched.
bool WriteEnvironmentOf(const GamePlayer* user, const String& name, const String* pattern, Buffer& output)
{
    if (!user)
        return false;
    const GamePlayer::VariableTable& variables = user->GetEnvironment().variables;
    ReserveMore(output, kVariableReserve * variables.GetCount());
    // The largest 32-bit id, 4294967295, takes 10 characters plus the terminator, which fits.
    char identifier[16];
    snprintf(identifier, sizeof(identifier), "%u", user->GetID());
    AppendText(output, "<VE i=\"");
    AppendText(output, identifier);
    AppendText(output, "\" n=\"");
    AppendEscaped(output, name);
    AppendText(output, "\">");
    // Only a pattern containing an asterisk goes through MatchWildcard. A plain one such as score
    // must equal the whole key, so it does not select score2.
    const bool wildcard = pattern && pattern->Find("*") >= 0;
    for (uint32_t i = 0; i < variables.GetCount(); ++i)
    {
        const String& key = variables.GetKeyAt(i);
        if (pattern && !(wildcard ? key.MatchWildcard(pattern->GetBuffer()) : key == *pattern))
            continue;
        WriteVariable(variables.GetValueAt(i), key, output);
    }
    AppendText(output, "</VE>");
    return true;
}
} // namespace

bool WriteEnvironment(const GamePlayer* user, const String& name, Buffer& output)
{
    return WriteEnvironmentOf(user, name, nullptr, output);
}

bool WriteEnvironmentFiltered(const GamePlayer* user, const String& name, const String& pattern, Buffer& output)
{
    return WriteEnvironmentOf(user, name, &pattern, output);
}

// Appends one V element, recursing for tables. The type goes out as its enum number, so those
// values have to stay in step with the digits ReadVariable compares against.
void WriteVariable(const AIVariable& value, const String& name, Buffer& output)
{
    ReserveMore(output, kVariableReserve);
    // Holds the opening text and later the number. The longest finite float printed with %f has a
    // sign, 39 digits, a point and 6 decimals, 47 characters in all, so 64 is enough.
    char number[64];
    snprintf(number, sizeof(number), "<V t=\"%u\" ", static_cast<unsigned>(value.GetType()));
    AppendText(output, number);
    if (!name.IsEmpty())
    {
        AppendText(output, "n=\"");
        AppendEscaped(output, name);
        AppendText(output, "\" ");
    }
    AppendText(output, ">");
    switch (value.GetType())
    {
    case AIVariable::kTypeNumber:
        snprintf(number, sizeof(number), "%f", static_cast<double>(value.GetNumberValue()));
        AppendText(output, number);
        break;
    case AIVariable::kTypeString: AppendEscaped(output, value.GetStringValue()); break;
    case AIVariable::kTypeBoolean: AppendText(output, value.GetBooleanValue() ? "true" : "false"); break;
    case AIVariable::kTypeTable:
        if (const AIVariable::Table* table = value.GetTableValue())
        {
            // Entries are written without a name, so only their order identifies them. Each one
            // may itself be a table.
            for (uint32_t i = 0; i < table->GetCount(); ++i)
                WriteVariable((*table)[i], String(), output);
        }
        break;
    default: break;
    }
    AppendText(output, "</V>");
}

// ---------------------------------------------------------------------------
// Network configuration

namespace {
// Returns an empty string rather than null when no attribute has a value, so callers can test the
// first character or compare the result directly.
const char* FirstAttribute(const XMLNode* node, const char* a, const char* b, const char* c = nullptr)
{
    for (const char* name : {a, b, c})
    {
        const char* value = name ? node->GetAttributeValue(name) : nullptr;
        if (value && value[0])
            return value;
    }
    return "";
}

const XMLNode* FirstChildOf(const XMLNode* node, const char* a, const char* b)
{
    const XMLNode* found = node->GetFirstChild(a);
    return found ? found : node->GetFirstChild(b);
}

bool NameIs(const char* name, const char* a, const char* b, const char* c = nullptr)
{
    return std::strcmp(name, a) == 0 || std::strcmp(name, b) == 0 || (c && std::strcmp(name, c) == 0);
}

uint32_t CRCOf(const char* text) { return ComputeCRC32OfString(text, 0); }

// Registers a game server under the CRC of its name, whereas the services below are identified by
// the CRC of their address. An entry without an address is dropped without a warning.
void ReadGameServer(const XMLNode* node, NetworkInfos& infos)
{
    const char* address = FirstAttribute(node, "u", "url");
    if (!address[0])
        return;
    const char* name = FirstAttribute(node, "n", "name");
    const char* session = FirstAttribute(node, "s", "session", "ids");
    ServerInfos* server = infos.AddServer(CRCOf(name));
    if (!server)
        return;
    NetworkManager::SplitHostPort(String(address), server->url, server->port);
    server->name = name;
    server->sessionText = session;
    if (!session[0])
        return;
    const uint32_t key = CRCOf(session);
    uint32_t index = 0;
    // A session already listed under the same key keeps its existing record, so reading the same
    // configuration again does not replace it.
    if (server->sessions.SearchIndex(key, index))
        return;
    SessionInfos record;
    record.name = session;
    server->sessions.Add(key, record);
}

void SetService(ServerInfos* record, const char* address, const char* session)
{
    if (!record)
        return;
    record->url = address;
    record->sessionText = session;
}

// Sets the environment server id, the send method and the address the kernel sees. The address
// LOCAL, in any case, means id 0 and leaves the service record and kernel address as they were.
void ReadEnvironmentServer(const XMLNode* node, NetworkManager& network, NetworkInfos& infos)
{
    const char* address = FirstAttribute(node, "u", "url");
    if (!address[0])
    {
        Log::Warning(kLogCategoryMalformedConfiguration,
                     "Malformed network configuration (Environnement Server address missing).");
        return;
    }
    if (Game* game = network.GetGameManager()->GetGame())
    {
        // A missing method attribute gives option value 0, like any method other than POST. This
        // runs before the LOCAL test, so the option is set for a local environment too.
        const bool post = strcasecmp(FirstAttribute(node, "m", "method"), "POST") == 0;
        game->SetOption(kOptionDistantEnvironmentSendMethod, post ? 1 : 0, 1);
    }
    if (strcasecmp(address, "LOCAL") == 0)
    {
        infos.environmentServerId = 0;
        return;
    }
    infos.environmentServerId = CRCOf(address);
    // The environment server doubles as data server while none is set. A data server element read
    // later still replaces this id, or puts it back to 0 if its address is LOCAL.
    if (infos.dataServerId == 0)
        infos.dataServerId = infos.environmentServerId;
    SetService(infos.GetEnvironmentServer(), address, FirstAttribute(node, "s", "session", "ids"));
    if (Kernel* kernel = network.GetKernel())
    {
        if (Kernel::NetworkInfos* k = kernel->GetNetworkInfos())
            k->environmentServerAddress = address;
    }
}

// Handles both the authentication and the data server element. LOCAL is special only for the data
// server; an authentication address is always hashed as it stands.
void ReadService(const XMLNode* node, NetworkInfos& infos, bool authentication)
{
    const char* address = FirstAttribute(node, "u", "url");
    if (!address[0])
    {
        Log::Warning(kLogCategoryMalformedConfiguration,
                     authentication ? "Malformed network configuration (Authenticate Server address missing)."
                                    : "Malformed network configuration (Data Server address missing).");
        return;
    }
    const char* session = FirstAttribute(node, "s", "session", "ids");
    if (authentication)
    {
        infos.authenticationServerId = CRCOf(address);
        SetService(infos.GetAuthenticationServer(), address, session);
        return;
    }
    if (strcasecmp(address, "LOCAL") == 0)
    {
        infos.dataServerId = 0;
        return;
    }
    infos.dataServerId = CRCOf(address);
    SetService(infos.GetDataServer(), address, session);
}

// Applies the direct children in document order and ignores unknown names. Order matters between
// the environment and data server entries, since the first may fill in the id of the second.
void ReadNetworkElement(const XMLNode* network, NetworkManager& manager, NetworkInfos& infos)
{
    for (uint32_t i = 0; i < network->GetChildCount(); ++i)
    {
        const XMLNode* child = network->GetChildAt(i);
        if (!child || child->GetType() != kXMLNodeElement || child->GetName().IsEmpty())
            continue;
        const char* name = child->GetName().GetBuffer();
        if (NameIs(name, "S", "SS", "LumoServer"))
            ReadGameServer(child, infos);
        else if (NameIs(name, "I", "ES", "EnvServer"))
            ReadEnvironmentServer(child, manager, infos);
        else if (NameIs(name, "AS", "AuthServer"))
            ReadService(child, infos, true);
        else if (NameIs(name, "DS", "DataServer"))
            ReadService(child, infos, false);
    }
}

// Applies each local user entry: an accepted id moves the state to authenticated and renames the
// game's current local user to it.
void ReadUsersElement(const XMLNode* users, NetworkManager& manager, NetworkInfos& infos)
{
    for (uint32_t i = 0; i < users->GetChildCount(); ++i)
    {
        const XMLNode* child = users->GetChildAt(i);
        if (!child || child->GetType() != kXMLNodeElement || !NameIs(child->GetName().GetBuffer(), "L", "Local"))
            continue;
        const char* identifier = FirstAttribute(child, "idu", "userId");
        if (strcasecmp(identifier, "INVALID") == 0)
        {
            // Leaving the pending state here keeps the callback's last step from turning a refused
            // user into an authenticated one.
            if (infos.state == NetworkInfos::kStatusPending)
                infos.state = NetworkInfos::kStatusNone;
            continue;
        }
        if (!identifier[0])
        {
            Log::Warning(kLogCategoryMalformedConfiguration, "Malformed network configuration (User id missing).");
            continue;
        }
        const uint32_t id = static_cast<uint32_t>(std::strtoul(identifier, nullptr, 10));
        // Catches the invalid id written as a number: both 4294967295 and -1 become 0xFFFFFFFF
        // after the cast.
        if (id == kInvalidUserID)
        {
            if (infos.state == NetworkInfos::kStatusPending)
                infos.state = NetworkInfos::kStatusNone;
            continue;
        }
        // From the none state, a valid id authenticates only if some server or service is known.
        // After an INVALID entry, for instance, a later entry with id 12 succeeds only under that
        // condition.
        const bool known = infos.GetServers().GetCount() > 0 || infos.GetServices().GetCount() > 0;
        if (infos.state == NetworkInfos::kStatusPending || (infos.state == NetworkInfos::kStatusNone && known))
            infos.state = NetworkInfos::kStatusAuthenticated;
        GameManager* games = manager.GetGameManager();
        if (Game* game = games->GetGame())
        {
            Log::MessageF(kLogCategoryTransfers, "Local User : %i", static_cast<int>(id));
            games->ChangeUserID(game->GetLocalUserID(), id);
        }
    }
}
} // namespace

HTTPDataCallback GetNetworkConfigurationCallback() { return NetworkConfigurationCallback; }

// The last argument must be the NetworkManager given as user data with the request, as it is cast
// back without a check. The return value tells the HTTP layer whether to keep accumulating, finish
// or abandon.
int32_t NetworkConfigurationCallback(const uint8_t* data, int32_t count, uint32_t, uint8_t complete, const char*,
                                     void*, void* networkManager)
{
    NetworkManager* network = static_cast<NetworkManager*>(networkManager);
    GameManager* games = network ? network->GetGameManager() : nullptr;
    if (!games || count == kReplyAbandoned)
    {
        // Only a pending state is reset, so an abandoned request does not undo a state the manager
        // has already reached.
        if (network && network->GetState() == NetworkManager::kStatePending)
            network->SetState(NetworkManager::kStateNone);
        return kReplyAbandoned;
    }
    // Partial data is left to accumulate, because the parser below needs the whole document at
    // once.
    if (!complete || count < 0)
        return kReplyKeepAccumulating;
    if (count == 0 || !data)
        return kReplyFinished;
    String text;
    text.AppendBuffer(static_cast<uint32_t>(count), reinterpret_cast<const char*>(data));
    text.DecodeURL();
    Log::Message(kLogCategoryTransfers, "Network Environement");
    Log::Message(kLogCategoryTransfers, text.GetBuffer());
    XMLObject& document = games->GetEnvironmentDocument();
    if (!document.IsEmpty())
        document.Clear();
    if (!document.ParseString(text.GetBuffer()))
    {
        // The error text is copied before the document is cleared, so the warning does not depend
        // on what Clear leaves in the parse info.
        String status(document.GetParseInfo().errorText);
        document.Clear();
        Log::WarningF(kLogCategoryTransfers, "incomplete XML : %s", status.GetBuffer());
        return count;
    }
    NetworkInfos* infos = network->GetNetworkInfos();
    const XMLNode* root = document.GetRootElement();
    if (!infos || !root)
        return kReplyFinished;
    // Must come before the users element, whose state change depends on the servers and services
    // registered here.
    if (const XMLNode* element = FirstChildOf(root, "N", "Network"))
        ReadNetworkElement(element, *network, *infos);
    if (const XMLNode* element = FirstChildOf(root, "U", "Users"))
        ReadUsersElement(element, *network, *infos);
    // Covers a configuration that names no local user: still pending at this point means that no
    // entry was refused, so the client counts as authenticated.
    if (infos->state == NetworkInfos::kStatusPending)
        infos->state = NetworkInfos::kStatusAuthenticated;
    return kReplyFinished;
}

// Sets user or scene according to the record's kind and leaves the other untouched, so callers
// should initialise both to tell which was found. On false, neither is written.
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

// Builds the name of a user event from the model name followed by the text of the first argument,
// if it has any. Returns the offset held after reading that argument, or 0 with name and count
// untouched when the record is invalid or of another kind.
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
    // This is the record's own count, not reduced for the argument whose text was joined to the
    // name.
    count = view.GetArgumentCount();
    return offset;
}

} // namespace ClientCore
} // namespace Orrery
