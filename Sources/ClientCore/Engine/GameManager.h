// The client-side companion of the running game: it names the game (its
// identifier, save folder and pack cache name), installs the host's hooks in
// it, applies environment documents to its users, posts host events into it,
// hands user events to native host hooks, keeps remote users in step,
// sends the local users' microphone voice to those it is diffused to, and
// keeps the users' environment saves and player files.
// Client host layer; created by the client engine at its initialisation,
// handed each game the loading creates, and deleted at the engine's
// shutdown. Main thread only.
#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LumoX/LumoX.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {
class Game;
class GamePlayer;
class MessageManager;
} // namespace EngineCore

namespace ClientCore {

class KVBINConnectionManager;
class NetworkManager;

class GameManager
{
public:
    // A native host hook: the arguments of a user event after its handler
    // name. String arguments point into the message and live for the call.
    typedef void (*HookFunction)(uint8_t argumentCount, const LumoX::AIVariable* arguments, void* userData);

    enum : uint32_t
    {
        // Arguments a hook receives at most; later ones are dropped.
        kMaxHookArguments = 64,
        // XORed into the CRC-32 of a game's name when its game file carries
        // no identifier. The identifier names the game's save folders, so
        // this value may never change.
        kGameIdentifierMask = 0x4C55
    };
    // The 16-bit status word of each environment variable (the application
    // package's constants). Apart from the network states, whose "none"
    // differs.
    enum EnvironmentVariableStatus : uint16_t
    {
        kStatusReady = 0,
        kStatusNone = 1,
        kStatusLoading = 2,
        kStatusSaving = 3
    };
    typedef EngineCore::StringHashTable<EngineCore::AIVariable, EngineCore::kMemCategoryMisc> VariableTable;

    GameManager();
    // Unlinks itself from the network manager, takes its hooks out of the
    // game and removes the game's remote users.
    ~GameManager();
    GameManager(const GameManager&) = delete;
    GameManager& operator=(const GameManager&) = delete;

    void SetNetworkManager(NetworkManager* manager) { m_networkManager = manager; }
    NetworkManager* GetNetworkManager() const { return m_networkManager; }

    // Attaches the game (null detaches): computes its identifier, save
    // folder and pack cache name, installs the hooks, then stops and starts
    // it. The caller keeps the game alive while it is attached. Detaching
    // leaves the hooks in the game (its stop still saves through them): the
    // caller removes them with RemoveHooks before it releases the game.
    void SetGame(EngineCore::Game* game, const EngineCore::String& packAddress);
    // Takes this manager's hooks and message filter out of the game.
    void RemoveHooks(EngineCore::Game* game);
    EngineCore::Game* GetGame() const { return m_game; }
    uint32_t GetGameID() const { return m_gameID; }
    const EngineCore::String& GetGameIDText() const { return m_gameIDText; }
    const EngineCore::String& GetSaveFolder() const { return m_saveFolder; }
    const EngineCore::String& GetPackCacheName() const { return m_packCacheName; }
    bool IsSaveFolderCreated() const { return (m_saveFolderCreated & 1) != 0; }

    // Once per client frame, with a game: applies a pending environment
    // document and delivers the events posted since the last frame.
    void Update();

    // Waiting to be applied; empty when nothing is pending.
    EngineCore::XMLObject& GetEnvironmentDocument() { return m_environmentDocument; }
    // A "file:" address is read at once into the environment document;
    // remote addresses wait for the HTTP client. False for an empty address,
    // a remote one, and a file that was read but does not parse.
    bool LoadConfiguration(const EngineCore::String& address);

    // False when the key (model name followed by handler name) is taken or
    // the function is null.
    bool AddHook(const char* modelName, const char* handlerName, HookFunction function, void* userData);
    uint32_t GetHookCount() const { return m_hookFunctions.GetCount(); }

    // Posts a user event (kind 17) to user; the game receives it at the
    // latest one frame later, in posting order. Arguments are numbers,
    // strings and booleans. False, after a warning, for a null name, another
    // argument type, more arguments than a message holds, or a message
    // larger than its 16-bit size.
    bool SendEvent(uint32_t userID, const char* modelName, const char* handlerName, uint32_t argumentCount,
                   const LumoX::AIVariable* arguments);
    // Bytes of the posted events not yet delivered.
    uint32_t GetPostedEventBytes() const { return m_postedEventsA.GetSize() + m_postedEventsB.GetSize(); }

    // Local player saves (GameManagerSaves.cpp). Each returns true when the
    // request was carried out (or, for an environment server, sent) and
    // logs its own failure. A variable name holding "*" is a case-sensitive
    // pattern. Environment and file names holding "/", "\\" or ".." are
    // refused with a warning: they would leave the save folder.
    bool LoadEnvironment(EngineCore::GamePlayer* user, const EngineCore::String& name);
    bool LoadEnvironmentVariable(EngineCore::GamePlayer* user, const EngineCore::String& name,
                                 const EngineCore::String& variable);
    bool SaveEnvironment(EngineCore::GamePlayer* user, const EngineCore::String& name);
    bool SaveEnvironmentVariable(EngineCore::GamePlayer* user, const EngineCore::String& name,
                                 const EngineCore::String& variable);
    // False while an environment server is configured: the local file stays.
    bool DeleteEnvironment(const EngineCore::String& name);
    bool WritePlayerFile(const EngineCore::String& name, const EngineCore::Buffer& bytes);
    // Fills the loaded table from the first local file found; false, after
    // "Failed to load ..." or "Corrupted ...", when none can be used.
    bool ReadLocalEnvironment(const EngineCore::String& name);
    // An empty body deletes the file.
    bool WriteLocalEnvironment(const EngineCore::String& name, const EngineCore::Buffer& body);
    const VariableTable& GetLoadedEnvironment() const { return m_loadedEnvironment; }
    // Appends "name=value" with both percent-encoded, after a "&" unless the
    // form is empty.
    static void AppendFormField(EngineCore::String& form, const char* name, const char* value);

    // Remote users (another device's users) as the network layer reports them.
    void AddRemoteUser(uint32_t userID, uint32_t sceneID);
    void RemoveUser(uint32_t userID);
    // The same for many (a connection that carried them went), the remote
    // ones leaving the game in one batch.
    void RemoveUsers(const uint32_t* userIDs, uint32_t count);
    // False, with nothing changed, when the game refuses the new ID (taken).
    bool ChangeUserID(uint32_t oldID, uint32_t newID);
    // The next user ID a server hands out: the counter's next one that no
    // user holds and no route names (a user may keep an ID another host
    // gave it, which the count reaches later).
    uint32_t TakeNextUserID();
    // Drops the remote users, resets the network layer and deletes the
    // packs registered with the file manager.
    void Disconnect(int32_t mode);

private:
    // Saves (GameManagerSaves.cpp).
    static int LoadEnvironmentHook(EngineCore::GamePlayer* user, const EngineCore::String& name, void* userData);
    static int SaveEnvironmentHook(EngineCore::GamePlayer* user, const EngineCore::String& name, void* userData);
    static int DeleteEnvironmentHook(EngineCore::GamePlayer* user, const EngineCore::String& name, void* userData);
    static int LoadEnvironmentVariableHook(EngineCore::GamePlayer* user, const EngineCore::String& name,
                                           const EngineCore::String& variable, void* userData);
    static int SaveEnvironmentVariableHook(EngineCore::GamePlayer* user, const EngineCore::String& name,
                                           const EngineCore::String& variable, void* userData);
    static int WritePlayerFileHook(const EngineCore::String& name, const EngineCore::Buffer& bytes, void* userData);
    void InstallSaveHooks(EngineCore::Game* game, bool on);
    // The loaded table's variables (those selected, when a selection is
    // given) set on the user, ready, under the environment name.
    void TakeLoadedVariables(EngineCore::GamePlayer* user, const EngineCore::String& name,
                             const EngineCore::String* selection) const;
    // Save folder + "/" + name + extension; false, after a warning, for a
    // name that would leave the folder.
    bool MakeSavePath(const EngineCore::String& name, const char* extension, EngineCore::String& path) const;
    void EnsureSaveFolder();
    // The first file found of the six locations into bytes; false when it
    // cannot be read (path names it, errno says why) or when there is none
    // (path names where saves go).
    bool FindLocalEnvironment(const EngineCore::String& name, EngineCore::Buffer& bytes, EngineCore::String& path);
    bool FindNewestSave(const EngineCore::String& fileName, EngineCore::String& path) const;
    // The environment server's address when it has one; the data server's.
    bool UsesEnvironmentServer() const;
    bool PostToEnvironmentServer(const EngineCore::String& form);
    void BuildSaveForm(EngineCore::GamePlayer* user, const EngineCore::String& name, const char* pattern,
                       EngineCore::String& form) const;

    void InstallHooks(EngineCore::Game* game);
    void RemoveRemoteUsers();
    void FlushPostedEvents();
    enum EventWrite
    {
        kEventWritten,
        // Logged where it was found.
        kEventBadArgument,
        kEventTooLarge
    };
    // The handler name and the arguments into the event scratch.
    EventWrite WriteEventArguments(const char* handlerName, uint32_t argumentCount,
                                   const LumoX::AIVariable* arguments);
    // The game's message filter: sends user events for remote users and
    // scene broadcasts over the binary protocol while connected (a user
    // event sent there is consumed), and hands user events to the native
    // hooks.
    static int FilterMessage(EngineCore::MessageManager* manager, void* userData);
    // True when the message at the queue's position left over the network
    // and is not to be delivered here.
    bool RouteMessage(EngineCore::MessageManager& manager);
    void CallHook(EngineCore::MessageManager& manager);
    static void OnUserSceneChanged(EngineCore::GamePlayer* user, void* userData);
    // The binary-protocol manager while the kernel reports a connected
    // server; null otherwise.
    KVBINConnectionManager* GetConnectedKVBINManager() const;
    // Each further local user without a route greets the server on the
    // message channel with the additional user hello.
    void SendAdditionalUserHellos();
    // Each local user's diffused microphone voice, as one voice frame to the
    // users of its diffusion list (through the server, or to each of them
    // when this device serves).
    void SendVoice();

    EngineCore::XMLObject m_environmentDocument;
    EngineCore::CommandBuffer m_frameScratch;
    // The microphone bytes of the current frame, then their voice frame.
    EngineCore::Buffer m_voiceBuffer;
    // A routed message's frame.
    EngineCore::Buffer m_routedFrame;
    NetworkManager* m_networkManager = nullptr;
    EngineCore::Game* m_game = nullptr;
    uint32_t m_gameID = 0;
    EngineCore::String m_saveFolder;
    EngineCore::String m_gameIDText;
    EngineCore::String m_packCacheName;
    uint8_t m_saveFolderCreated = 0;
    // Scratch: the variables of the last local read or variable save.
    VariableTable m_loadedEnvironment;
    EngineCore::StringHashTable<HookFunction, EngineCore::kMemCategoryNone> m_hookFunctions;
    EngineCore::StringHashTable<void*, EngineCore::kMemCategoryNone> m_hookUserData;
    LumoX::AIVariable m_hookArguments[kMaxHookArguments];
    EngineCore::CommandBuffer m_eventScratch;
    EngineCore::CommandBuffer m_postedEventsA;
    EngineCore::CommandBuffer m_postedEventsB;
    // Set: new events go to B and A is delivered next; clear: the reverse.
    uint8_t m_bufferSelector = 0;
    // RemoveUsers' remote users.
    EngineCore::Array<uint32_t, EngineCore::kMemCategoryNetwork> m_departingUsers;
    // Starts above the IDs 0 to 4 that first-level clients give up.
    uint32_t m_userIDCounter = 4;
};

} // namespace ClientCore
} // namespace Orrery
