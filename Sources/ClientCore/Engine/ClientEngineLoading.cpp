// ClientEngine: the loading state machine. Every pack goes through the
// download cache; once the cache has it whole, the pack and its
// continuations are opened, the game is created, given its home folder,
// options and hooks, and handed to the game manager.
#include "ClientEngine.h"
#include "ClientCore/Engine/ClientLogCategories.h"

#include "ClientCore/Cache/CacheFileEntry.h"
#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/ClientLocalizedStrings.h"
#include "ClientCore/Engine/ClientOptions.h"
#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Engine/ClientPlatform.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/Kernel/INPDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/PakFile.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <cstring>

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
// Text that holds this anywhere counts as an address already: MakeAddress leaves it alone, and
// OpenPacks uses it to find where the path starts.
const char* const kAddressSchemeSeparator = "://";
const char* const kLocalFileScheme = "file://";
const char* const kNoConfiguration = "none";
// A launch configuration that begins with this is parsed on the spot as the environment document;
// any other text goes to LoadConfiguration.
const char* const kInlineEnvironment = "<Env>";
const char* const kConfigurationFileBesidePack = "LumoClient.cfg";
const char* const kErrorTable = "ClientCore_Error";
const char* const kPackGameFileExtension = "gam";
// Continuations 1 to 9 take a zero before their number.
enum : uint32_t { kFirstTwoDigitContinuation = 10 };

bool IsEmptyText(const char* text) { return !text || !text[0]; }

// An exact comparison on purpose: only the constant itself counts, so a status of any other value
// means the pack may not be opened yet.
bool IsComplete(float status) { return status == CacheFileEntry::kStatusComplete; }

// The part of a path after its last "/" or "\".
String FileNameOf(const String& path)
{
    // For "a/Main.pak" the separator is at 1 and the name starts at 2. The index is signed, so a
    // result of -1 for no separator would start the copy at 0 and give the whole path.
    int32_t separator = path.ReverseFindFirstOf("/\\");
    return String(path.GetBuffer() + separator + 1);
}

// The text up to and with the last "/" or "\"; "./" without one.
String FolderOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    // The later of the two separators ends the folder, so mixed paths work: "a/b\c.pak" gives
    // "a/b\".
    const char* last = slash > backslash ? slash : backslash;
    if (!last)
        return String("./");
    String folder;
    // The length counts the separator itself: in "packs/Main.pak" it stands at 5, so 6 characters
    // are copied and callers can append a file name directly.
    folder.AppendBuffer(static_cast<uint32_t>(last - path + 1), path);
    return folder;
}

// The value as element text: a path holding "&" or "<" would otherwise
// leave the start-up game a document that does not parse.
void AppendXMLText(String& text, const String& value)
{
    for (const char* c = value.GetBuffer(); *c; ++c)
    {
        const XMLEntity* entity = nullptr;
        // The scan runs through the whole table without stopping at a match; a candidate that does
        // not match keeps the entity found before it.
        for (const XMLEntity& candidate : kXMLEntities)
            entity = candidate.character == *c ? &candidate : entity;
        if (entity)
            text += entity->reference;
        else
            text += *c;
    }
}

// One <V> of the start-up options: the address built from path, or "none".
void AppendStartUpVariable(String& text, const char* name, const char* path)
{
    // Only the value is escaped. The name goes into the attribute as it stands, so it must hold no
    // character that XML reserves.
    text += "<V t=\"2\" n=\"";
    text += name;
    text += "\">";
    AppendXMLText(text, path ? ClientEngine::MakeAddress(path) : String(kNoConfiguration));
    text += "</V>";
}
} // namespace

// ---------------------------------------------------------------------------
// What the host asks to load

String ClientEngine::MakeAddress(const char* path)
{
    // Engine strings: a path of any length makes its whole address.
    if (!path)
        return String();
    if (std::strstr(path, kAddressSchemeSeparator))
        return String(path);
    String address(kLocalFileScheme);
    address += path;
    return address;
}

// The text is kept in m_loadingConfiguration until the start-up pack is loaded, then parsed into
// the game manager's environment document. The configuration may be null, which is written as
// "none".
String ClientEngine::BuildStartUpOptions(const char* mainPack, const char* configuration)
{
    String text("<LumoStartUp><VE i=\"0\" n=\"Startup\">");
    AppendStartUpVariable(text, "LumoStartUpOptions.PackURI", mainPack);
    AppendStartUpVariable(text, "LumoStartUpOptions.ConfigURI", configuration);
    text += "</VE></LumoStartUp>";
    return text;
}

// Overwrites the end of the previous name instead of appending to it: "Main.pak" with 1 gives
// "Main.s01", that with 2 gives "Main.s02", and "Main.s09" with 10 gives "Main.s10".
String ClientEngine::ContinuationName(const String& previous, uint32_t n)
{
    String suffix(n < kFirstTwoDigitContinuation ? "s0" : "s");
    suffix += String(n, 10);
    const uint32_t count = previous.GetCharCount();
    // Limited to the length of the previous name, because the unsigned subtraction below would
    // wrap for a name shorter than the suffix. Such a name is replaced whole.
    const uint32_t replaced = suffix.GetCharCount() < count ? suffix.GetCharCount() : count;
    String name;
    name.AppendBuffer(count - replaced, previous.GetBuffer());
    name += suffix;
    return name;
}

// Chooses between two routes. A player without a start-up pack launches the main pack directly;
// otherwise the start-up pack is remembered for BeginLoading, and the main pack travels to it
// inside the start-up options.
void ClientEngine::OpenPacks(const char* startupPack, const char* mainPack, const char* configuration)
{
    // The main pack is tested for null only. An empty one still takes this route and launches an
    // empty address, while null falls through to the return below.
    if (m_standaloneMode == kStandalonePlayer && IsEmptyText(startupPack) && mainPack)
    {
        String packAddress = mainPack[0] ? MakeAddress(mainPack) : String();
        if (mainPack[0] && m_clientOptions)
        {
            // The configuration file beside the pack, by the text after the scheme.
            const char* afterScheme = std::strstr(packAddress.GetBuffer(), kAddressSchemeSeparator);
            String path = FolderOf(afterScheme ? afterScheme + std::strlen(kAddressSchemeSeparator) : "");
            path += kConfigurationFileBesidePack;
            m_clientOptions->SetConfigurationPath(path);
        }
        String configurationAddress = configuration ? MakeAddress(configuration) : String(kNoConfiguration);
        // With this empty, BeginLoading skips the start-up pack and goes straight to waiting for
        // the launched one.
        m_loadingPackAddress.Empty();
        LaunchPack(packAddress, configurationAddress, this);
        return;
    }
    if (IsEmptyText(startupPack))
        return;
    // Kept exactly as the host gave it, without MakeAddress; the same text is later the key for
    // the download and for every status query.
    m_loadingPackAddress = startupPack;
    if (!IsEmptyText(mainPack))
        m_loadingConfiguration = BuildStartUpOptions(mainPack, configuration);
}

// ---------------------------------------------------------------------------
// The state machine

bool ClientEngine::BeginLoading()
{
    // Both flags are cleared before the kernel check, so the request is used up even when this
    // returns false.
    m_quitFlag = 0;
    m_beginLoadingRequest = 0;
    if (!m_kernel)
        return false;
    // Plug-ins in packs need a valid certificate only when the player runs
    // inside another application; the options and about modes keep the flag.
    if (m_standaloneMode == kStandalonePlayer)
        m_kernel->SetEmbeddedFlag(0);
    else if (m_standaloneMode == kStandaloneHosted)
        m_kernel->SetEmbeddedFlag(1);
    // Having no start-up pack is not an error: the machine starts in the state that waits for
    // m_launchPackAddress.
    if (m_loadingPackAddress.IsEmpty())
    {
        Log::Message(kLogCategoryTransfers, "No Loading Pack");
        m_loadingState = kLoadingStatePackLaunchPending;
        return true;
    }
    if (m_cacheManager && m_networkManager)
    {
        // SetupLoadedGame sets this to 1 when the game of a launched pack is set up; the start-up
        // game keeps it at 0.
        m_cacheManager->SetOpenPacks(0);
        m_networkManager->SetSourcePage(m_loadingPackAddress);
        String url = m_networkManager->BuildURL(m_loadingPackAddress, String());
        m_cacheManager->Download(m_loadingPackAddress, url, String(), String(), false, false);
    }
    m_loadingState = kLoadingStateWaitingForLoadingPack;
    return true;
}

// Runs one step of the state machine. The result is 0 after a failed load, 1 while a launch
// configuration is still being applied, and -1 otherwise, including in states that have no work
// here.
int ClientEngine::UpdateLoadingState()
{
    ClientPlatform::OnLoadingStep();
    switch (m_loadingState)
    {
    case kLoadingStateWaitingForLoadingPack: return UpdateWaitingForLoadingPack();
    case kLoadingStatePackLaunchPending:
    {
        const int launched = UpdateLaunchPending();
        // A launch that just succeeded returns -1 but has changed the state. Its configuration
        // step then runs within this same call, since returning that -1 would report nothing to
        // wait for before the configuration is applied.
        if (launched >= 0 || m_loadingState != kLoadingStateWaitingForLaunchConfiguration)
            return launched;
        return UpdateWaitingForLaunchConfiguration();
    }
    case kLoadingStateWaitingForLaunchConfiguration: return UpdateWaitingForLaunchConfiguration();
    default: return -1;
    }
}

// Shared end of both loading routes. It finishes with the same OnGameQuit that a game's own quit
// callback reaches, and returns 0 so that callers can pass the result straight on.
int ClientEngine::FailLoading()
{
    Stop();
    OnGameQuit();
    return 0;
}

int ClientEngine::UpdateWaitingForLoadingPack()
{
    // Polled on each step: until the cache has the whole pack, nothing changes and the state stays
    // as it is.
    if (!m_cacheManager || !IsComplete(m_cacheManager->GetStatus(m_loadingPackAddress, true)))
        return -1;
    if (!UpdateLoading(m_loadingPackAddress))
        return FailLoading();
    // The options and about modes write their option variables instead of
    // handing over the start-up options.
    if (IsOptionsMode())
        WriteOptionVariables();
    else if (!m_loadingConfiguration.IsEmpty() && m_gameManager)
    {
        Log::Message(kLogCategoryStartUp, m_loadingConfiguration);
        XMLObject& document = m_gameManager->GetEnvironmentDocument();
        if (!document.ParseString(m_loadingConfiguration.GetBuffer()))
            Log::Warning(kLogCategoryStartUp, "The start-up options do not parse");
        // Emptied even when parsing failed, so the start-up options are handed over at most once.
        m_loadingConfiguration.Empty();
    }
    // Changed only after UpdateLoading, because SetupLoadedGame reads the old state to tell a
    // start-up game from a launched one.
    m_loadingState = kLoadingStateStartupGameLoaded;
    return -1;
}

int ClientEngine::UpdateLaunchPending()
{
    // Asking the cache for an address it does not hold starts its download.
    if (m_launchPackAddress.IsEmpty() || !m_cacheManager ||
        !IsComplete(m_cacheManager->GetStatus(m_launchPackAddress, false)))
        return -1;
    // Done only once the new pack is whole in the cache, so the current game stays in place during
    // the download.
    ReleaseCurrentGame();
    if (!UpdateLoading(m_launchPackAddress))
        return FailLoading();
    if (!m_launchConfiguration.IsEmpty() && m_gameManager)
    {
        if (m_launchConfiguration.BeginsWith(String(kInlineEnvironment)))
        {
            if (!m_gameManager->GetEnvironmentDocument().ParseString(m_launchConfiguration.GetBuffer()))
                Log::Warning(kLogCategoryStartUp, "The launch configuration does not parse");
        }
        else
            m_gameManager->LoadConfiguration(m_launchConfiguration);
    }
    // Set even when there is no configuration; the next handler sees the empty text and moves on
    // to the running state at once.
    m_loadingState = kLoadingStateWaitingForLaunchConfiguration;
    return -1;
}

// Applies the launch configuration over as many steps as it needs. The environment document serves
// as the signal: it fills when the configuration arrives and is empty again once the game manager
// has used it up.
int ClientEngine::UpdateWaitingForLaunchConfiguration()
{
    if (m_launchConfiguration.IsEmpty() || !m_gameManager)
    {
        m_loadingState = kLoadingStateGameRunning;
        return -1;
    }
    // The game does not run until its configuration is applied.
    if (m_gameManager->GetEnvironmentDocument().IsEmpty())
        return 1;
    m_gameManager->Update();
    // The same test now means the opposite: before Update an empty document has not arrived yet,
    // after Update it has been consumed.
    if (m_gameManager->GetEnvironmentDocument().IsEmpty())
    {
        m_launchConfiguration.Empty();
        m_loadingState = kLoadingStateGameRunning;
    }
    // Also returned on the step that finishes the work, so -1 comes back at the earliest on the
    // step after.
    return 1;
}

// The order matters: the game is stopped first, then detached from the game manager and its hooks,
// and released last, because the release may destroy it. Without a current game this does nothing,
// so it may be called twice.
void ClientEngine::ReleaseCurrentGame()
{
    Game* game = m_currentGame;
    if (!game)
        return;
    if (game->IsRunning() || game->IsPaused())
        game->Stop();
    if (m_gameManager)
    {
        m_gameManager->SetGame(nullptr, String());
        m_gameManager->RemoveHooks(game);
    }
    m_currentGame = nullptr;
    game->Release();
}

// ---------------------------------------------------------------------------
// Loading one pack

bool ClientEngine::StartDevices()
{
    // Runs for each pack, but creates or initialises a device only if that has not happened yet.
    // The kernel must exist; UpdateLoading checks it before calling.
    GFXDevice* device = m_kernel->GetGFXDevice();
    if (!device || !device->IsInitialized())
    {
        if (!CreateGraphicsDevice(m_viewHandle))
        {
            String text = GetLocalizedString(kErrorTable, "Cannot create Graphics Device");
            Log::ErrorF(kLogCategoryDeviceCreation, "%s[HTTP]VENDOR=%s", text.GetBuffer(),
                        GFXDevice::GetAdapterName());
            // Only a missing graphics device stops the load. Absent input or sound devices are
            // skipped and the result is still true.
            return false;
        }
        ApplyDisplaySettings();
    }
    if (INPDevice* input = m_kernel->GetINPDevice())
    {
        if (!input->IsInitialized())
            input->InitPlatform();
        // Repeated on every load, unlike InitPlatform above, which runs only while the device is
        // uninitialised.
        input->InitPlatformInputs();
    }
    SNDDevice* sound = m_kernel->GetSNDDevice();
    if (sound && !sound->IsInitialized())
    {
        sound->Init();
        ApplySoundLevels();
    }
    return true;
}

String ClientEngine::CachedPathOf(const String& address) const
{
    if (!m_cacheManager)
        return address;
    // A local file used in place keeps its own path in its entry.
    const CacheFileEntry* entry = m_cacheManager->FindEntry(address);
    // The entry's own path wins if it has one; otherwise the cache manager works out the path from
    // the address.
    return entry && !entry->GetLocalPath().IsEmpty() ? entry->GetLocalPath() : m_cacheManager->GetLocalPath(address);
}

String ClientEngine::PluginFolderFor(const String& cachedPath) const
{
    // Without external plug-ins the kernel's current home directory is used. On the way through
    // UpdateLoading that is the one in force before SetGameHomeFolder changes it.
    if (!PakFile::GetExternalPlugins())
        return m_kernel->GetHomeDirectory();
    String path(cachedPath);
    path.ReplaceChar('\\', '/');
    return FolderOf(path.GetBuffer());
}

// Opens one pack and lists it with the file manager, which holds the reader from then on; a reader
// that could not be opened or listed is deleted here. The game name may be null, as it is for
// continuations, and pluginFolder is overwritten with a starting value that Open receives by
// pointer.
ClientEngine::PackOpenResult ClientEngine::OpenPack(const String& address, const String& logName, String* gameName,
                                                    String& pluginFolder)
{
    PakFile* pack = Memory::New<PakFile>(kMemCategoryNone);
    if (!pack)
        return kPackNoReader;
    String cachedPath = CachedPathOf(address);
    // The pack's data is read from behind the header that the cache reports for this address;
    // without a cache manager the file is read from its start.
    const uint32_t offset = m_cacheManager ? m_cacheManager->GetHeaderLength(address) : 0;
    pluginFolder = PluginFolderFor(cachedPath);
    FileManager* files = m_kernel->GetFileManager();
    if (pack->Open(cachedPath, gameName, String(kPackGameFileExtension), offset, &pluginFolder))
    {
        // The device preloads a pack's programs only for drivers this
        // platform never selects: nothing to do here.
        // Mounted before it is listed: the file manager's thread may read it
        // as soon as it is.
        pack->SetMounted(true);
        // Opening alone is not enough: a pack that cannot be listed, or has no file manager to
        // list it, takes the failure path below.
        if (files && files->AddPakFile(pack))
        {
            Log::MessageF(kLogCategoryTransfers, "%s loaded", logName.GetBuffer());
            return kPackOpened;
        }
    }
    Log::MessageF(kLogCategoryTransfers, "%s failed to load", logName.GetBuffer());
    ContentDamage::Record(ContentDamage::kPackUnreadable, cachedPath.GetBuffer(), "");
    Memory::Delete(pack);
    m_kernel->NotifyCorruptedFile();
    return kPackFailed;
}

// Opens the numbered continuations in order and stops at the first that is not whole in the cache
// or does not open. Neither case is reported to the caller, and the main pack stays open.
void ClientEngine::OpenContinuationPacks(const String& address)
{
    String base;
    const String cachedName = FileNameOf(CachedPathOf(address));
    if (m_clientOptions && !m_clientOptions->GetUpdatePath().IsEmpty() && !cachedName.IsEmpty())
    {
        base = m_clientOptions->GetUpdatePath();
        // No separator is put in between, so the update path has to end with its own.
        base += cachedName;
    }
    else
        base = address;
    for (uint32_t n = 1; !base.IsEmpty(); ++n)
    {
        // Each name is built from the one before, so the chain cannot skip a number.
        base = ContinuationName(base, n);
        if (!m_cacheManager || !IsComplete(m_cacheManager->GetStatus(base, false)))
            return;
        // Filled by OpenPack but dropped afterwards; only the main pack's plug-in folder reaches
        // the game.
        String pluginFolder;
        // Each continuation is listed after the pack before it, so its
        // entries are found first.
        if (OpenPack(base, CachedPathOf(base), nullptr, pluginFolder) != kPackOpened)
            return;
    }
}

Game* ClientEngine::CreateLoadedGame(const String& gameName)
{
    GameFactory* games = m_kernel->GetGameFactory();
    Game* game = games ? games->CreateGame(gameName) : nullptr;
    if (!game)
    {
        String text = GetLocalizedString(kErrorTable, "Cannot load Application");
        Log::ErrorF(kLogCategoryStartUp, "%s : %s", text.GetBuffer(), gameName.GetBuffer());
        return nullptr;
    }
    // The factory's reference becomes the engine's.
    if (m_currentGame)
        m_currentGame->Release();
    // On the launch route ReleaseCurrentGame has already cleared this member. A start-up load has
    // not done so, which is why an older game is released just above, and only after the new one
    // exists.
    m_currentGame = game;
    return game;
}

void ClientEngine::SetGameHomeFolder(Game* game, const String& address)
{
    String home;
    // A hosted player ignores m_homeDirectory even when it is set and builds on the kernel's
    // directory.
    if (m_homeDirectory.IsEmpty() || m_standaloneMode == kStandaloneHosted)
        home = m_kernel->GetHomeDirectory();
    else
        home = m_homeDirectory;
    if (!home.EndsWith(String("/")))
        home += '/';
    // Each game keeps its saves and files in a folder of its own.
    uint32_t identifier = game->GetGameID();
    // A game without an identifier gets one from its address, so the same address leads to the
    // same folder every time.
    if (identifier == 0)
        identifier = ComputeCRC32OfString(address.GetBuffer(), 0);
    String folder;
    // Always eight hexadecimal digits: identifier 6699 gives the folder "00001a2b/".
    folder.Format("%.8x/", identifier);
    home += folder;
    m_kernel->SetHomeDirectory(home);
}

// Loads a pack that is already whole in the cache, in a fixed order: devices, pack, continuations,
// game, then options, home folder and hooks. On false both callers end in FailLoading.
bool ClientEngine::UpdateLoading(const String& address)
{
    Log::MessageF(kLogCategoryTransfers, "Loading %s", address.GetBuffer());
    if (m_networkManager)
        m_networkManager->SetSourcePage(m_loadingPackAddress);
    if (!m_kernel || !StartDevices())
        return false;

    GameFactory* games = m_kernel->GetGameFactory();
    // Goes into OpenPack holding the factory's folder, and is the name the game is created by
    // afterwards.
    String gameName = games ? games->GetFolder() : String();
    String pluginFolder;
    const PackOpenResult opened = OpenPack(address, address, &gameName, pluginFolder);
    if (opened == kPackFailed)
    {
        // Matters for the start-up route; on the launch route the old game is already gone and
        // this returns at once.
        ReleaseCurrentGame();
        return false;
    }
    // Opened before the game is created, so that entries in the continuations can already take the
    // place of those in the main pack.
    if (m_standaloneMode == kStandalonePlayer)
        OpenContinuationPacks(address);

    Game* game = CreateLoadedGame(gameName);
    if (!game)
    {
        ContentDamage::Record(ContentDamage::kPackWithoutGame, CachedPathOf(address).GetBuffer(), "");
        return false;
    }
    // A game with an identifier has its plug-ins extracted into a folder of
    // its own, which the game must look in when it starts.
    if (!pluginFolder.IsEmpty())
        game->GetPluginSet().SetFolder(pluginFolder);
    ApplyGameOptions();
    SetGameHomeFolder(game, address);
    SetupLoadedGame(game, address);
    if (m_clientOptions)
        m_clientOptions->ForwardClientOptions(String());
    return true;
}

void ClientEngine::SetupLoadedGame(Game* game, const String& address)
{
    // The start-up game is registered with an empty address in the cache and the game manager, a
    // launched game with its own.
    const bool startUp = m_loadingState == kLoadingStateWaitingForLoadingPack;
    if (m_cacheManager)
        m_cacheManager->SelectRoot(startUp ? String() : address);
    const bool hosted = m_standaloneMode == kStandaloneHosted;
    // These options are set before the changed callback is installed, so OnGameOptionChanged does
    // not hear of them. That is why the browser setting is also passed to the HTTP manager by hand
    // below.
    game->SetOption(kOptionFullscreen, IsEffectiveFullScreen() ? 1 : 0, 0);
    game->SetOption(kOptionNetworkStreamsUseBrowser, hosted ? 1 : 0, 0);
    HTTPConnectionManager* http = m_networkManager ? m_networkManager->GetHTTPManager() : nullptr;
    if (http)
        http->SetUseBrowser(hosted);
    game->SetOptionChangedCallback(OnGameOptionChanged, this);
    game->SetGameFilePath(CachedPathOf(address));
    // The adapter is installed only if the host supplied a callback; otherwise the game is given
    // null.
    game->SetPlayOverlayMovieCallback(m_movieStartCallback ? PlayMovieAdapter : nullptr, this);
    game->SetStopOverlayMovieCallback(m_movieStopCallback ? StopMovieAdapter : nullptr, this);
    ApplyNetworkSettings();
    if (m_cacheManager)
        m_cacheManager->SetOpenPacks(startUp ? 0 : 1);
    game->SetQuitCallback(QuitAdapter, this);
    // Comes last, so the game manager receives a game whose options, file path and callbacks are
    // already in place.
    if (m_gameManager)
        m_gameManager->SetGame(game, startUp ? String() : address);
}

// The user data is the engine that SetupLoadedGame registered, so the engine must outlive the
// callbacks of the game. The same holds for the two adapters below.
int ClientEngine::PlayMovieAdapter(Game*, const String& moviePath, void* userData)
{
    return static_cast<ClientEngine*>(userData)->StartMovie(moviePath.GetBuffer());
}

void ClientEngine::StopMovieAdapter(Game*, void* userData) { static_cast<ClientEngine*>(userData)->StopMovie(); }

void ClientEngine::QuitAdapter(Game*, void* userData) { static_cast<ClientEngine*>(userData)->OnGameQuit(); }

} // namespace ClientCore
} // namespace Orrery
