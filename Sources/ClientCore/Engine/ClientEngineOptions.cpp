// ClientEngine: the option exchange with a game run in options or about
// mode (its local user's "LumoOption." variables), and the game options the
// engine follows in every mode.
#include "ClientEngine.h"

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/ClientOptions.h"
#include "ClientCore/Engine/ClientPlatform.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <cstdio>

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
// A fixed value: the language variable does not depend on the system the client runs on.
const char* const kOptionLanguage = "US";
const char* const kBlanks = " \t";
// A device of this driver type always renders in fail-safe.
enum : uint8_t { kFailSafeDriverType = 4 };
// Upper limit for the channels that a game can ask for through its network streams option.
enum : int32_t { kMaxChannelsInUse = 8 };

void SetString(GamePlayer* user, const char* name, const char* text)
{
    AIVariable value;
    value.SetStringValue(String(text));
    user->SetEnvironmentVariable(String(name), value);
}

// The cast to unsigned comes first, so a negative option turns into a large positive number: -1
// becomes 4294967295, which a float holds as 4294967296.
void SetNumber(GamePlayer* user, const char* name, int32_t option)
{
    AIVariable value;
    value.SetNumberValue(static_cast<float>(static_cast<uint32_t>(option)));
    user->SetEnvironmentVariable(String(name), value);
}

void SetBoolean(GamePlayer* user, const char* name, bool flag)
{
    AIVariable value;
    value.SetBooleanValue(flag);
    user->SetEnvironmentVariable(String(name), value);
}

// The variable when it holds the type asked for: a variable of another type
// is treated as missing (its payload is no value of that type).
AIVariable* Lookup(GamePlayer* user, const char* name, uint8_t type)
{
    GamePlayer::VariableTable& variables = user->GetEnvironment().variables;
    uint32_t index;
    if (!variables.SearchIndex(String(name), index))
        return nullptr;
    AIVariable& value = variables.GetValueAt(index);
    // The result points into the player's own table, so writing through it changes the game's
    // variable. Use it at once, before anything can add or remove variables.
    return value.GetType() == type ? &value : nullptr;
}

// True and the message lowered when the game raised it.
bool TakeMessage(GamePlayer* user, const char* name)
{
    // A message that is missing, false or not a boolean counts as not raised. Lowering it in place
    // makes each raise count once.
    AIVariable* message = Lookup(user, name, AIVariable::kTypeBoolean);
    if (!message || !message->GetBooleanValue())
        return false;
    message->SetBooleanValue(false);
    return true;
}

// The read-back of one number variable into an option setter.
struct NumberOption
{
    const char* name;
    void (ClientOptions::*set)(int32_t);
};

// The names must match those in WriteClientOptionVariables, or the read-back finds nothing and
// leaves the option as it was. EmptyCacheOnQuit is a boolean and is read separately; the
// resolution list and FailSafeForced are only written.
const NumberOption kReadBackNumbers[] = {
    {"LumoOption.FullWidth", &ClientOptions::SetResWidth},
    {"LumoOption.FullHeight", &ClientOptions::SetResHeight},
    {"LumoOption.RenderType", &ClientOptions::SetRenderLevel},
    {"LumoOption.AALevel", &ClientOptions::SetAALevel},
    {"LumoOption.ShadowLevel", &ClientOptions::SetShadowLevel},
    {"LumoOption.PostRELevel", &ClientOptions::SetPostRELevel},
    {"LumoOption.ReflectLevel", &ClientOptions::SetReflectLevel},
    {"LumoOption.MusicLevel", &ClientOptions::SetMusicLevel},
    {"LumoOption.SoundLevel", &ClientOptions::SetSoundLevel},
};
} // namespace

// Null without a game and also when the game has no player for its local user; both the writing
// and the reading of options then do nothing.
GamePlayer* ClientEngine::GetLocalUser() const
{
    return m_currentGame ? m_currentGame->FindPlayer(m_currentGame->GetLocalUserID()) : nullptr;
}

bool ClientEngine::IsOptionsMode() const
{
    return m_standaloneMode == kStandaloneOptions || m_standaloneMode == kStandaloneAbout;
}

// Called once the start-up pack is loaded, since the variables belong to the local user of the
// game that now exists.
void ClientEngine::WriteOptionVariables()
{
    GamePlayer* user = GetLocalUser();
    if (!user)
        return;
    SetString(user, "LumoOption.OS", ClientPlatform::GetOSVersion());
    SetString(user, "LumoOption.Language", kOptionLanguage);
    SetString(user, "LumoOption.Mode", m_standaloneMode == kStandaloneAbout ? "about" : "options");
    GFXDevice* device = m_kernel ? m_kernel->GetGFXDevice() : nullptr;
    if (device)
        SetString(user, "LumoOption.Video", GFXDevice::GetAdapterName());
    SetString(user, "LumoOption.Engine", ClientPlatform::kEngineVersion);
    SetString(user, "LumoOption.Memory", ClientPlatform::GetMemorySize());
    // Copied into a string because the trimming changes the text in place.
    String processor(ClientPlatform::GetProcessorType());
    processor.TrimLeft(kBlanks);
    processor.TrimRight(kBlanks);
    SetString(user, "LumoOption.Processor", processor.GetBuffer());
    if (m_clientOptions)
        WriteClientOptionVariables(user, device);
    // Both messages start lowered, so ReadOptionVariables reacts only to a raise by the game
    // itself.
    SetBoolean(user, "LumoOption.Message_QuitOnOK", false);
    SetBoolean(user, "LumoOption.Message_ClearCacheNow", false);
}

void ClientEngine::WriteClientOptionVariables(GamePlayer* user, const GFXDevice* device)
{
    const ClientOptions& options = *m_clientOptions;
    // The device may be null here; the fail-safe flag then depends on the options alone.
    const bool failSafeDriver = device && device->GetDriverType() == kFailSafeDriverType;
    SetBoolean(user, "LumoOption.FailSafeForced", failSafeDriver || options.IsFailSafeForced());
    SetNumber(user, "LumoOption.AALevel", options.GetAALevel());
    SetNumber(user, "LumoOption.PostRELevel", options.GetPostRELevel());
    SetNumber(user, "LumoOption.ShadowLevel", options.GetShadowLevel());
    SetNumber(user, "LumoOption.ReflectLevel", options.GetReflectLevel());
    // The effective level is written, but the read-back stores whatever the variable holds through
    // SetRenderLevel.
    SetNumber(user, "LumoOption.RenderType", options.GetEffectiveRenderLevel());
    SetNumber(user, "LumoOption.FullWidth", static_cast<int32_t>(options.GetFullScreenWidth()));
    SetNumber(user, "LumoOption.FullHeight", static_cast<int32_t>(options.GetFullScreenHeight()));
    const DisplayModeArray& modes = options.GetDisplayModes();
    for (uint32_t i = 0; i < modes.GetCount(); ++i)
    {
        // Both buffers are large enough: the name needs at most 14 characters, 10 digits and the
        // terminator, the size two numbers of 10 digits, an "x" and the terminator.
        char name[32], size[32];
        std::snprintf(name, sizeof(name), "LumoOption.Res%u", i);
        // A mode of 1920 by 1080 is written as "1920x1080". The variables are numbered from Res0
        // without gaps, and no count is written beside them.
        std::snprintf(size, sizeof(size), "%ux%u", static_cast<unsigned>(modes[i].width),
                      static_cast<unsigned>(modes[i].height));
        SetString(user, name, size);
    }
    SetNumber(user, "LumoOption.SoundLevel", options.GetSoundLevel());
    SetNumber(user, "LumoOption.MusicLevel", options.GetMusicLevel());
    SetBoolean(user, "LumoOption.EmptyCacheOnQuit", options.GetEmptyCacheOnQuit());
}

// Acts on the two messages that the game can raise. Clearing the cache works on its own; the
// options are taken over and saved only when the game confirms with QuitOnOK.
void ClientEngine::ReadOptionVariables()
{
    GamePlayer* user = GetLocalUser();
    if (!user || !m_cacheManager)
        return;
    if (TakeMessage(user, "LumoOption.Message_ClearCacheNow"))
        m_cacheManager->Purge(true);
    // The message is tested first, so it is lowered even when there are no client options to store
    // into.
    if (!TakeMessage(user, "LumoOption.Message_QuitOnOK") || !m_clientOptions)
        return;
    for (const NumberOption& option : kReadBackNumbers)
    {
        // Saturating: a NaN or huge number from a script has no integer.
        if (const AIVariable* value = Lookup(user, option.name, AIVariable::kTypeNumber))
            (m_clientOptions->*option.set)(Math::SaturateToInteger<int32_t>(value->GetNumberValue()));
    }
    if (const AIVariable* value = Lookup(user, "LumoOption.EmptyCacheOnQuit", AIVariable::kTypeBoolean))
        m_clientOptions->SetEmptyCacheOnQuit(value->GetBooleanValue() ? 1 : 0);
    // Takes effect at the next start of the client.
    m_clientOptions->Save(String(), true);
}

// One row per option the client follows; the others change nothing here.
void ClientEngine::OnGameOptionChanged(Game*, uint32_t index, uint32_t value, void* userData)
{
    // This is the engine that SetupLoadedGame passed when it installed the callback. The managers
    // and options reached through it may be null, so each case checks the ones it uses.
    ClientEngine* engine = static_cast<ClientEngine*>(userData);
    if (!engine)
        return;
    NetworkManager* network = engine->m_networkManager;
    HTTPConnectionManager* http = network ? network->GetHTTPManager() : nullptr;
    ClientOptions* options = engine->m_clientOptions;
    switch (index)
    {
    case kOptionFullscreen: engine->SetFullScreen(value != 0); break;
    case kOptionNetworkStreams:
    {
        // The low 16 bits are read as a signed number whose size gives the channel count and whose
        // sign controls revalidation. 0xFFFC is -4: four channels, revalidation off. 20 gives
        // eight channels with revalidation on, and 0 gives one channel with it off.
        const int32_t streams = static_cast<int16_t>(value & 0xFFFF);
        // Negated as a 32-bit number, so even -32768 has a positive counterpart, which the next
        // line limits to 8.
        int32_t channels = streams < 0 ? -streams : streams;
        channels = channels < 1 ? 1 : (channels > kMaxChannelsInUse ? kMaxChannelsInUse : channels);
        if (http)
            http->SetChannelsInUse(channels);
        if (engine->m_cacheManager)
            engine->m_cacheManager->SetRevalidate(streams > 0 ? 1 : 0);
        break;
    }
    case kOptionViewportRotation:
        if (options)
            options->SetOrientation(value);
        break;
    case kOptionFullscreenWidth:
        // Only the low 16 bits carry the width: 0x00010780 gives 1920. The height below is cut the
        // same way.
        if (options)
            options->SetResWidth(static_cast<int32_t>(value & 0xFFFF));
        break;
    case kOptionFullscreenHeight:
        if (options)
            options->SetResHeight(static_cast<int32_t>(value & 0xFFFF));
        break;
    case kOptionNetworkStreamsUseBrowser:
        if (http)
            http->SetUseBrowser(value != 0);
        break;
    case kOptionNetworkSocketTimeout:
        // Zero selects the default timeout and is not passed on as a timeout of zero.
        if (network)
            network->SetSocketTimeout(value != 0 ? value : NetworkManager::kDefaultSocketTimeout);
        break;
    default: break;
    }
}

} // namespace ClientCore
} // namespace Orrery
