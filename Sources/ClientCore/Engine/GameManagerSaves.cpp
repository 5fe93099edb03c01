// GameManager: the local player saves. Environments live in compressed
// ".kvs" files in the game's save folder (older locations are searched when
// reading); player files are written there too. An environment server, when
// the configuration names one, takes the environments instead.
#include "GameManager.h"
#include "ClientCore/Engine/ClientLogCategories.h"

#include "ClientCore/Engine/LocalEnvironmentFile.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
const char* const kEnvironmentExtension = ".kvs";
// Stored by LoadEnvironment when a save was read but held no variables.
const char* const kDummyVariable = "__Dummy__";
const char* const kHomeSavesFolder = ".saves/";
const char* const kOldSaveFolder = ".save/";

// One '*' anywhere makes the name a pattern; Find gives a negative index when there is none.
bool IsPattern(const String& variable) { return variable.Find("*") >= 0; }

// The one selection rule behind loading, saving and status changes. With hp, hpMax and mp in a
// table, "hp" takes hp alone by plain comparison, while "hp*" reaches hpMax as well.
bool Selects(const String& variable, const String& name)
{
    return IsPattern(variable) ? name.MatchWildcard(variable.GetBuffer(), 0, true) : name == variable;
}

// Gives the status "to" to each selected variable or, when anyStatus is false, just to those whose
// status is "from". The whole table is walked because a pattern can select several. With anyStatus
// true, "from" is not looked at, so callers pass 0.
void SetStatus(GamePlayer* user, const String& variable, uint16_t from, bool anyStatus, uint16_t to)
{
    GamePlayer::VariableTable& variables = user->GetEnvironment().variables;
    for (uint32_t i = 0; i < variables.GetCount(); ++i)
    {
        AIVariable& value = variables.GetValueAt(i);
        if (Selects(variable, variables.GetKeyAt(i)) && (anyStatus || value.GetStatusWord() == from))
            value.SetStatusWord(to);
    }
}

// Works byte by byte up to the terminating zero, so a two-byte UTF-8 character becomes two
// escapes: C3 A9 gives "%C3%A9". Bytes are read as unsigned because a negative char, shifted
// right, would index before the start of kHex.
void AppendPercentEncoded(String& form, const char* text)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
    {
        // The asterisk stays plain, so a selection such as "hp*" appears unchanged in the VAR
        // field.
        const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                           *c == '-' || *c == '_' || *c == '.' || *c == '~' || *c == '*';
        if (plain)
        {
            form += static_cast<char>(*c);
            continue;
        }
        form += '%';
        // High half first: '&' is 0x26, which gives "%26".
        form += kHex[*c >> 4];
        form += kHex[*c & 0xF];
    }
}

// Numbers get the six decimals of %f, so 1.5 becomes "1.500000". A type without a case, such as
// nil, gives an empty text; BuildSaveForm still sends its name, followed by a bare "=".
String ValueText(const AIVariable& value)
{
    String text;
    switch (value.GetType())
    {
    case AIVariable::kTypeNumber: text.Format("%f", static_cast<double>(value.GetNumberValue())); break;
    case AIVariable::kTypeString: text = value.GetStringValue(); break;
    case AIVariable::kTypeBoolean: text = value.GetBooleanValue() ? "true" : "false"; break;
    default: break;
    }
    return text;
}

// The parts are bare pointers, read before the call returns. A temporary String may supply one if
// it is made in the same full expression, since it lives until that expression ends.
String Join(std::initializer_list<const char*> parts)
{
    String text;
    for (const char* part : parts)
        text += part;
    return text;
}

String DecimalText(uint32_t value)
{
    // The largest value, 4294967295, needs ten digits and a zero.
    char text[16];
    std::snprintf(text, sizeof(text), "%u", value);
    return String(text);
}
} // namespace

// ---------------------------------------------------------------------------
// Hooks: each returns 1 when the operation succeeded.

int GameManager::LoadEnvironmentHook(GamePlayer* user, const String& name, void* userData)
{
    // userData is the manager registered by InstallSaveHooks. && binds tighter than ?:, so a null
    // manager gives 0 without the method being called; the other hooks follow the same rule.
    GameManager* self = static_cast<GameManager*>(userData);
    return self && self->LoadEnvironment(user, name) ? 1 : 0;
}

int GameManager::SaveEnvironmentHook(GamePlayer* user, const String& name, void* userData)
{
    GameManager* self = static_cast<GameManager*>(userData);
    return self && self->SaveEnvironment(user, name) ? 1 : 0;
}

// The player goes unnamed because DeleteEnvironment builds its path from the save name alone.
int GameManager::DeleteEnvironmentHook(GamePlayer*, const String& name, void* userData)
{
    GameManager* self = static_cast<GameManager*>(userData);
    return self && self->DeleteEnvironment(name) ? 1 : 0;
}

int GameManager::LoadEnvironmentVariableHook(GamePlayer* user, const String& name, const String& variable,
                                             void* userData)
{
    GameManager* self = static_cast<GameManager*>(userData);
    return self && self->LoadEnvironmentVariable(user, name, variable) ? 1 : 0;
}

int GameManager::SaveEnvironmentVariableHook(GamePlayer* user, const String& name, const String& variable,
                                             void* userData)
{
    GameManager* self = static_cast<GameManager*>(userData);
    return self && self->SaveEnvironmentVariable(user, name, variable) ? 1 : 0;
}

int GameManager::WritePlayerFileHook(const String& name, const Buffer& bytes, void* userData)
{
    GameManager* self = static_cast<GameManager*>(userData);
    return self && self->WritePlayerFile(name, bytes) ? 1 : 0;
}

// Sets or clears all six callbacks together, and the user data with them. The user data is this
// manager's bare address, so the hooks must be taken off, with on false, before the manager is
// destroyed if the game can still call them. game must not be null.
void GameManager::InstallSaveHooks(Game* game, bool on)
{
    void* self = on ? this : nullptr;
    game->SetLoadEnvironmentCallback(on ? LoadEnvironmentHook : nullptr, self);
    game->SetSaveEnvironmentCallback(on ? SaveEnvironmentHook : nullptr, self);
    game->SetDeleteEnvironmentCallback(on ? DeleteEnvironmentHook : nullptr, self);
    game->SetLoadEnvironmentVariableCallback(on ? LoadEnvironmentVariableHook : nullptr, self);
    game->SetSaveEnvironmentVariableCallback(on ? SaveEnvironmentVariableHook : nullptr, self);
    game->SetWritePlayerFileCallback(on ? WritePlayerFileHook : nullptr, self);
}

// ---------------------------------------------------------------------------
// Environment server

bool GameManager::UsesEnvironmentServer() const
{
    if (!m_networkManager)
        return false;
    const NetworkManager::ServerRecord& server = m_networkManager->GetEnvironmentServer();
    // Both tests are needed: a record can be present without an address, a case LoadEnvironment
    // handles separately.
    return server.present && !server.address.IsEmpty();
}

// Adds one name=value pair, with '&' before it unless the form is still empty. The pair VAR and
// "a&b" becomes "VAR=a%26b". A null name or value counts as empty text.
void GameManager::AppendFormField(String& form, const char* name, const char* value)
{
    // A value holding "&" or "=" would otherwise split or merge fields.
    if (!form.IsEmpty())
        form += '&';
    AppendPercentEncoded(form, name ? name : "");
    form += '=';
    AppendPercentEncoded(form, value ? value : "");
}

// Replaces whatever the form held. A null pattern sends every variable, whereas an empty one is an
// ordinary name that selects just a variable called "". Name "slot", player 7 and hp at 5 give
// "SAVE_ENVNAME=slot&SAVE_PLAYER=7&hp=5.000000".
void GameManager::BuildSaveForm(GamePlayer* user, const String& name, const char* pattern, String& form) const
{
    const GamePlayer::VariableTable& variables = user->GetEnvironment().variables;
    form.Empty();
    AppendFormField(form, "SAVE_ENVNAME", name.GetBuffer());
    AppendFormField(form, "SAVE_PLAYER", DecimalText(user->GetID()).GetBuffer());
    const String selection(pattern ? pattern : "");
    for (uint32_t i = 0; i < variables.GetCount(); ++i)
    {
        if (!pattern || Selects(selection, variables.GetKeyAt(i)))
            AppendFormField(form, variables.GetKeyAt(i).GetBuffer(), ValueText(variables.GetValueAt(i)).GetBuffer());
    }
}

bool GameManager::PostToEnvironmentServer(const String& form)
{
    // The HTTP client is not part of this build: nothing can be sent, and
    // saying so is better than reporting a request that never leaves.
    (void)form;
    // m_networkManager is used without a test, so call this only after UsesEnvironmentServer has
    // returned true.
    Log::WarningF(kLogCategoryTransfers, "Cannot reach the environment server %s: no HTTP client",
                  m_networkManager->GetEnvironmentServer().address.GetBuffer());
    return false;
}

// ---------------------------------------------------------------------------
// Environments

void GameManager::TakeLoadedVariables(GamePlayer* user, const String& name, const String* selection) const
{
    // Copies from m_loadedEnvironment, so a ReadLocalEnvironment that returned true must come
    // first. The environment takes the name even when the selection matches nothing. Variables the
    // player has but the save lacks are not touched here.
    user->GetEnvironment().name = name;
    for (uint32_t i = 0; i < m_loadedEnvironment.GetCount(); ++i)
    {
        if (selection && !Selects(*selection, m_loadedEnvironment.GetKeyAt(i)))
            continue;
        // The entry may be null, so the status is set only on one that was really stored.
        AIVariable* value =
            user->SetEnvironmentVariable(m_loadedEnvironment.GetKeyAt(i), m_loadedEnvironment.GetValueAt(i));
        if (value)
            value->SetStatusWord(kStatusReady);
    }
}

// Replaces the player's whole environment with the named save. The old variables are cleared
// before anything is read, so a failed load does not bring them back.
bool GameManager::LoadEnvironment(GamePlayer* user, const String& name)
{
    if (!user)
        return false;
    user->ClearEnvironment();
    if (m_networkManager && m_networkManager->GetEnvironmentServer().present)
    {
        // A server record without an address counts as a successful load of an empty environment;
        // no local file is read.
        if (!UsesEnvironmentServer())
            return true;
        String form;
        AppendFormField(form, "ENVNAME", name.GetBuffer());
        AppendFormField(form, "PLAYER", DecimalText(user->GetID()).GetBuffer());
        return PostToEnvironmentServer(form);
    }
    const bool loaded = ReadLocalEnvironment(name);
    if (loaded)
    {
        TakeLoadedVariables(user, name, nullptr);
        // A save can be valid and hold nothing, for instance when SaveEnvironmentVariable selected
        // no variable and found no older file. The dummy entry keeps the player's table from being
        // empty after such a load.
        if (m_loadedEnvironment.GetCount() == 0)
            user->SetEnvironmentVariable(String(kDummyVariable), AIVariable());
    }
    // Variables that arrived are kStatusReady by now, so this resets only those still marked as
    // loading.
    SetStatus(user, String("*"), kStatusLoading, false, kStatusNone);
    return loaded;
}

// Loads the selected variables over the present ones and leaves the rest of the environment alone.
// The status tells the outcome of a local read: the selection is first marked as loading, what the
// file holds becomes ready, and what it lacks drops back to none. A variable the player does not
// have yet cannot be marked beforehand but is still added.
bool GameManager::LoadEnvironmentVariable(GamePlayer* user, const String& name, const String& variable)
{
    if (!user)
        return false;
    SetStatus(user, variable, 0, true, kStatusLoading);
    if (UsesEnvironmentServer())
    {
        String form;
        AppendFormField(form, "ENVNAME", name.GetBuffer());
        AppendFormField(form, "PLAYER", DecimalText(user->GetID()).GetBuffer());
        AppendFormField(form, "VAR", variable.GetBuffer());
        return PostToEnvironmentServer(form);
    }
    // On false, m_loadedEnvironment may still hold an earlier save, so nothing is taken from it.
    const bool loaded = ReadLocalEnvironment(name);
    if (loaded)
        TakeLoadedVariables(user, name, &variable);
    SetStatus(user, variable, kStatusLoading, false, kStatusNone);
    return loaded;
}

// Writes the whole environment, replacing the earlier file instead of merging with it.
bool GameManager::SaveEnvironment(GamePlayer* user, const String& name)
{
    if (!user)
        return false;
    if (UsesEnvironmentServer())
    {
        String form;
        BuildSaveForm(user, name, nullptr, form);
        return PostToEnvironmentServer(form);
    }
    Buffer body;
    // BuildBody writes a four-byte count even for no variables. Skipping it leaves the body at
    // size 0, which WriteLocalEnvironment takes as a request to delete the file.
    if (user->GetEnvironment().variables.GetCount() > 0 &&
        !LocalEnvironmentFile::BuildBody(user->GetEnvironment().variables, body))
    {
        Log::WarningF(kLogCategoryTransfers, "Failed to write local player environment %s.", name.GetBuffer());
        return false;
    }
    return WriteLocalEnvironment(name, body);
}

// Changes part of a save by reading it, merging the selection and writing everything back. If the
// file holds hp 3 and mp 9 and the player has hp 5, saving "hp" writes hp 5 and mp 9. The read may
// find the save in an older location, but the write goes to the save folder.
bool GameManager::SaveEnvironmentVariable(GamePlayer* user, const String& name, const String& variable)
{
    if (!user)
        return false;
    SetStatus(user, variable, 0, true, kStatusSaving);
    if (UsesEnvironmentServer())
    {
        String form;
        BuildSaveForm(user, name, variable.GetBuffer(), form);
        return PostToEnvironmentServer(form);
    }
    // ReadLocalEnvironment returns without clearing the table when it finds no file. Without this
    // line, variables of the environment read before would be written into this one.
    m_loadedEnvironment.RemoveAll();
    // A missing file leaves the table empty; a damaged one is replaced.
    ReadLocalEnvironment(name);
    GamePlayer::VariableTable& variables = user->GetEnvironment().variables;
    for (uint32_t i = 0; i < variables.GetCount(); ++i)
    {
        const String& key = variables.GetKeyAt(i);
        if (!Selects(variable, key))
            continue;
        uint32_t index;
        // Overwriting a known name keeps one entry per variable; index is set only when the search
        // succeeds.
        if (m_loadedEnvironment.SearchIndex(key, index))
            m_loadedEnvironment.GetValueAt(index) = variables.GetValueAt(i);
        else
            m_loadedEnvironment.Add(key, variables.GetValueAt(i));
        variables.GetValueAt(i).SetStatusWord(kStatusReady);
    }
    Buffer body;
    if (!LocalEnvironmentFile::BuildBody(m_loadedEnvironment, body))
    {
        Log::WarningF(kLogCategoryTransfers, "Failed to write local player environment %s.", name.GetBuffer());
        return false;
    }
    return WriteLocalEnvironment(name, body);
}

bool GameManager::DeleteEnvironment(const String& name)
{
    // A configured data server rules out local deletion. The environment server is not consulted
    // here.
    if (m_networkManager && !m_networkManager->GetDataServer().address.IsEmpty())
        return false;
    String path;
    // The name check comes first, so a refused name deletes nothing. A failed deletion also
    // returns false, without a log line.
    if (!MakeSavePath(name, kEnvironmentExtension, path) || !FileUtils::DeleteFile(path))
        return false;
    Log::MessageF(kLogCategoryTransfers, "Deleted local player environment %s.", path.GetBuffer());
    return true;
}

// Writes the bytes as they are, without the compression or header that environments get. A data
// server address turns the local write off.
bool GameManager::WritePlayerFile(const String& name, const Buffer& bytes)
{
    if (m_networkManager && !m_networkManager->GetDataServer().address.IsEmpty())
    {
        Log::WarningF(kLogCategoryTransfers, "Cannot upload the player file %s: no HTTP client", name.GetBuffer());
        return false;
    }
    String path;
    // No extension is added: the name must already carry its own.
    if (!MakeSavePath(name, "", path))
        return false;
    EnsureSaveFolder();
    if (!FileUtils::WriteFile(FileUtils::kLocationPlayerSaves, path, bytes))
    {
        Log::WarningF(kLogCategoryTransfers, "Failed to write local GamePlayerFile %s: %s.", path.GetBuffer(),
                      std::strerror(errno));
        return false;
    }
    Log::MessageF(kLogCategoryTransfers, "Write local GamePlayerFile %s.", path.GetBuffer());
    return true;
}

// ---------------------------------------------------------------------------
// Local files

bool GameManager::MakeSavePath(const String& name, const char* extension, String& path) const
{
    // Names come from scripts: joined to the folder, these would leave it.
    if (name.IsEmpty() || name.FindFirstOf("/\\") >= 0 || name.Find("..") >= 0)
    {
        Log::WarningF(kLogCategoryTransfers, "Refused the player save name '%s': it would leave the save folder",
                      name.GetBuffer());
        return false;
    }
    // A refused name leaves path as it was. Otherwise folder "saves", name "slot1" and ".kvs" give
    // "saves/slot1.kvs".
    path = m_saveFolder;
    path += "/";
    path += name;
    path += extension;
    return true;
}

// Tries to create the folder once per manager and does not look at the result; if creation failed,
// the later write reports it. The flag is not tied to the path, so code that changes m_saveFolder
// afterwards must also clear it.
void GameManager::EnsureSaveFolder()
{
    if (m_saveFolderCreated & 1)
        return;
    FileUtils::CreateDirectoryRecursive(m_saveFolder);
    m_saveFolderCreated = 1;
}

bool GameManager::WriteLocalEnvironment(const String& name, const Buffer& body)
{
    String path;
    if (!MakeSavePath(name, kEnvironmentExtension, path))
        return false;
    EnsureSaveFolder();
    // An empty body means there is nothing to keep. The result of the deletion is ignored because
    // a file that never existed is just as good an outcome.
    if (body.GetSize() == 0)
    {
        FileUtils::DeleteFile(path);
        return true;
    }
    Buffer file;
    // Compression is finished in memory before the file is touched, so a failure here leaves the
    // earlier save in place.
    if (!LocalEnvironmentFile::Encode(body, file))
    {
        Log::WarningF(kLogCategoryTransfers, "Failed to compress local player environment %s.", path.GetBuffer());
        return false;
    }
    // The older save stays whole when this one cannot be written.
    if (!FileUtils::WriteFile(FileUtils::kLocationPlayerSaves, path, file))
    {
        Log::WarningF(kLogCategoryTransfers, "Failed to write local player environment %s: %s.", path.GetBuffer(),
                      std::strerror(errno));
        return false;
    }
    Log::MessageF(kLogCategoryTransfers, "Wrote local player environment %s.", path.GetBuffer());
    return true;
}

// Looks for fileName in each folder directly under the old save folder and keeps the one modified
// last. path is not changed when none has it.
bool GameManager::FindNewestSave(const String& fileName, String& path) const
{
    FileUtils::NameArray folders;
    FileUtils::FindDirectories(String(kOldSaveFolder), folders);
    bool found = false;
    FileUtils::FileDate newest{};
    for (uint32_t i = 0; i < folders.GetCount(); ++i)
    {
        String candidate(kOldSaveFolder);
        candidate += folders[i];
        candidate += "/";
        candidate += fileName;
        FileUtils::FileDate date;
        if (!FileUtils::GetFileModificationDate(candidate, date))
            continue;
        // newest holds no real date until found is true, so the first hit is taken without
        // comparing. On equal dates the earlier folder in the list stays.
        if (!found || FileUtils::CompareFileDates(date, newest) > 0)
        {
            newest = date;
            path = candidate;
            found = true;
        }
    }
    return found;
}

// Tries the fixed locations in order, then the old save folders. name is joined to paths without a
// check, so the caller must have passed it through MakeSavePath. path tells the caller which file
// was tried, for its log line.
bool GameManager::FindLocalEnvironment(const String& name, Buffer& bytes, String& path)
{
    String fileName(name);
    fileName += kEnvironmentExtension;
    EnsureSaveFolder();
    const char* file = fileName.GetBuffer();
    const char* id = m_gameIDText.GetBuffer();
    const char* pack = m_packCacheName.GetBuffer();
    char user[16];
    // Hexadecimal without padding: user 26 gives "1a", and no game gives "0". Eight digits are the
    // most a 32-bit ID needs.
    std::snprintf(user, sizeof(user), "%x", m_game ? m_game->GetLocalUserID() : 0u);
    const String candidates[] = {
        Join({m_saveFolder.GetBuffer(), "/", file}),
        Join({Kernel::GetInstance()->GetHomeDirectory().GetBuffer(), "/", kHomeSavesFolder, id, "/", file}),
        Join({kHomeSavesFolder, id, "/", file}),
        Join({kOldSaveFolder, pack, "0/", file}),
        Join({kOldSaveFolder, pack, "0/", user, "/", file}),
    };
    // The first save found is the one read, even when it cannot be: an older
    // one elsewhere would silently undo the player's later progress.
    for (const String& candidate : candidates)
    {
        if (!FileUtils::FileExists(candidate))
            continue;
        path = candidate;
        // Cleared so that ReadLocalEnvironment can tell a system error from a file that is merely
        // empty.
        errno = 0;
        return bytes.LoadFromFile(candidate.GetBuffer(), 0, 0);
    }
    // Only a standalone player looks among the old save folders.
    String newest;
    if (m_networkManager && m_networkManager->GetStandaloneMode() != 0 && FindNewestSave(fileName, newest))
    {
        path = newest;
        errno = 0;
        return bytes.LoadFromFile(newest.GetBuffer(), 0, 0);
    }
    // No candidate existed, so the path in the save folder is reported, and ReadLocalEnvironment
    // logs a first run.
    path = candidates[0];
    return false;
}

// Fills m_loadedEnvironment, the table shared by loading and partial saving. Only a true result
// says that it holds this save: a refused name or a failed search leaves the former contents, and
// a failed decode leaves it empty.
bool GameManager::ReadLocalEnvironment(const String& name)
{
    String path;
    // Serves mainly as the check on the name; FindLocalEnvironment then sets path to the file it
    // tried.
    if (!MakeSavePath(name, kEnvironmentExtension, path))
        return false;
    Buffer bytes;
    if (!FindLocalEnvironment(name, bytes, path))
    {
        // No save yet is a first run, not a failure.
        if (!FileUtils::FileExists(path))
            Log::MessageF(kLogCategoryTransfers, "No local player environment %s yet.", path.GetBuffer());
        else
            Log::WarningF(kLogCategoryTransfers, "Failed to load local player environment %s: %s.", path.GetBuffer(),
                          errno ? std::strerror(errno) : "the file is empty");
        return false;
    }
    // Decode adds to the table it is given, so the previous environment has to go first.
    m_loadedEnvironment.RemoveAll();
    if (!LocalEnvironmentFile::Decode(bytes.GetData(), bytes.GetSize(), m_loadedEnvironment))
    {
        // Decoding can fail after some variables were added; half a save must not stay behind.
        m_loadedEnvironment.RemoveAll();
        Log::WarningF(kLogCategoryTransfers, "Corrupted local player environment %s.", path.GetBuffer());
        return false;
    }
    Log::MessageF(kLogCategoryTransfers, "Loaded local player environment %s.", path.GetBuffer());
    return true;
}

} // namespace ClientCore
} // namespace Orrery
