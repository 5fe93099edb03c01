// ClientOptions: the configuration file operations.
#include "ClientCore/Engine/ClientConfigFile.h"
#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/ClientOptions.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/PakFile.h"

#include <cstring>

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
// 0..highest as read, anything else the fallback.
int32_t InRange(int32_t value, int32_t highest, int32_t fallback)
{
    // A value out of range is replaced, not moved to the nearest limit: with highest 3 and
    // fallback 0, a 7 gives 0 and not 3.
    return value >= 0 && value <= highest ? value : fallback;
}

// A volume in percent: a negative number is taken as its magnitude.
int32_t Volume(int32_t value)
{
    // Widened to 64 bits before the sign changes, because the lowest int32_t has no positive
    // counterpart in 32 bits. So -30 gives 30 and -250 gives 100.
    int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
    return magnitude > 100 ? 100 : static_cast<int32_t>(magnitude);
}

// One key the options read from the file: its number (rule 8) or its text
// goes through the key's rule into its setter.
struct ConfigurationKey
{
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing. Each
    // receives both forms of the value and uses the one its key needs.
    void (*apply)(ClientOptions& options, int32_t number, const String& text);
};

const ConfigurationKey kConfigurationKeys[] = {
    {"ResWidth", [](ClientOptions& o, int32_t n, const String&) { o.SetResWidth(n); }},
    {"ResHeight", [](ClientOptions& o, int32_t n, const String&) { o.SetResHeight(n); }},
    {"RenderLevel", [](ClientOptions& o, int32_t n, const String&) { o.SetRenderLevel(InRange(n, 2, 2)); }},
    {"AALevel", [](ClientOptions& o, int32_t n, const String&) { o.SetAALevel(InRange(n, 3, 0)); }},
    {"ShadowLevel", [](ClientOptions& o, int32_t n, const String&) { o.SetShadowLevel(InRange(n, 1, 0)); }},
    {"PostRELevel", [](ClientOptions& o, int32_t n, const String&) { o.SetPostRELevel(InRange(n, 1, 0)); }},
    {"ReflectLevel", [](ClientOptions& o, int32_t n, const String&) { o.SetReflectLevel(InRange(n, 1, 0)); }},
    {"MusicLevel", [](ClientOptions& o, int32_t n, const String&) { o.SetMusicLevel(Volume(n)); }},
    {"SoundLevel", [](ClientOptions& o, int32_t n, const String&) { o.SetSoundLevel(Volume(n)); }},
    {"EmptyCacheOnQuit", [](ClientOptions& o, int32_t n, const String&) { o.SetEmptyCacheOnQuit(n == 1); }},
    {"ShowLog", [](ClientOptions& o, int32_t n, const String&) { o.SetShowLog(n > 0); }},
    {"UpdatePath", [](ClientOptions& o, int32_t, const String& text) { o.SetUpdatePath(text); }},
    {"AllowExperimentalRenderer",
     [](ClientOptions& o, int32_t n, const String&) { o.SetAllowExperimentalRenderer(n == 1); }},
    {"ExternalPlugins", [](ClientOptions&, int32_t n, const String&) { PakFile::SetExternalPlugins(n == 1); }},
    {"ExtractPlugins", [](ClientOptions&, int32_t n, const String&) { PakFile::SetExtractPlugins(n == 1); }},
};

// Keys the client keeps for itself; every other key reaches the game.
const char* const kClientOnlyKeys[] = {"ResWidth",    "ResHeight",        "RenderLevel",    "AALevel",
                                       "ShadowLevel", "PostRELevel",      "ReflectLevel",   "SoundLevel",
                                       "MusicLevel",  "ShowLog",          "EmptyCacheOnQuit", "WindowResWidth",
                                       "WindowResHeight", "Fullscreen",   "UpdatePath",     "ExtractPlugins"};

// The match is exact and case-sensitive, so "reswidth" is not found. The result points into the
// constant table, or is null for a key the options do not read.
const ConfigurationKey* FindConfigurationKey(const String& key)
{
    for (const ConfigurationKey& entry : kConfigurationKeys)
    {
        if (std::strcmp(entry.name, key.GetBuffer()) == 0)
            return &entry;
    }
    return nullptr;
}

// This list is separate from kConfigurationKeys, and the two differ. ExternalPlugins and
// AllowExperimentalRenderer are applied on load and also forwarded, while Fullscreen and the
// WindowRes keys are held back without being applied. Check both lists when adding a key.
bool IsClientOnlyKey(const String& key)
{
    for (const char* name : kClientOnlyKeys)
    {
        if (std::strcmp(name, key.GetBuffer()) == 0)
            return true;
    }
    return false;
}
} // namespace

void ClientOptions::SetConfigurationPath(const String& path)
{
    m_configurationPath = path;
    // An empty path is stored but loads nothing, so the current settings stay as they are.
    if (!m_configurationPath.IsEmpty())
        LoadConfiguration(m_configurationPath);
}

bool ClientOptions::LoadConfiguration(const String& path)
{
    ClientConfigFile file(path.IsEmpty() ? m_configurationPath : path);
    // A named file without entries is not treated as a failure: the loop is skipped, the log is
    // still opened and the result is true.
    if (file.GetCount() == 0 && path.IsEmpty())
        return false;
    for (uint32_t i = 0; i < file.GetCount(); ++i)
    {
        const String& key = file.GetKeyAt(i);
        // Unknown and empty keys are passed over, so one file can also carry options meant for the
        // game.
        const ConfigurationKey* entry = key.IsEmpty() ? nullptr : FindConfigurationKey(key);
        if (!entry)
            continue;
        // A repeated key applies its first entry's value again.
        int32_t number = 0;
        String text;
        file.GetInteger(key, number);
        file.GetString(key, text);
        entry->apply(*this, number, text);
    }
    // Comes after the loop because ShowLog may stand anywhere in the file and Open tests that
    // flag. Open is the left operand, so the log starts even with no engine bound; only the
    // notification needs one.
    if (m_logFile.Open(m_logFile.GetLogPath()) && m_engine)
        m_engine->OnLogFileStarted();
    return true;
}

void ClientOptions::ForwardClientOptions(const String& path)
{
    ClientConfigFile file(path.IsEmpty() ? m_configurationPath : path);
    if (file.GetCount() == 0 && path.IsEmpty())
        return;
    Kernel* kernel = Kernel::GetInstance();
    for (uint32_t i = 0; i < file.GetCount(); ++i)
    {
        // The value is taken by index and not looked up by key, so each entry is handed over with
        // its own value, as text.
        if (!IsClientOnlyKey(file.GetKeyAt(i)))
            kernel->SetClientOption(file.GetKeyAt(i), file.GetValueAt(i));
    }
}

void ClientOptions::Save(const String& path, bool create)
{
    if (!create && path.IsEmpty())
        return;
    // An empty path gets this far only with create set, and then stands for the configuration
    // path.
    ClientConfigFile file(create && path.IsEmpty() ? m_configurationPath : path);
    if (!create && file.GetCount() == 0)
        return;
    // The size written is the bounded one: a stored width of 0 on a display 1920 wide is saved as
    // 1920.
    file.SetInteger(String("ResWidth"), static_cast<int32_t>(GetFullScreenWidth()));
    file.SetInteger(String("ResHeight"), static_cast<int32_t>(GetFullScreenHeight()));
    // While fail-safe rendering is forced this writes 0, not the stored level.
    file.SetInteger(String("RenderLevel"), GetEffectiveRenderLevel());
    file.SetInteger(String("AALevel"), m_aaLevel);
    file.SetInteger(String("ShadowLevel"), m_shadowLevel);
    file.SetInteger(String("PostRELevel"), m_postRELevel);
    file.SetInteger(String("ReflectLevel"), m_reflectLevel);
    file.SetInteger(String("MusicLevel"), m_musicLevel);
    file.SetInteger(String("SoundLevel"), m_soundLevel);
    file.SetInteger(String("EmptyCacheOnQuit"), GetEmptyCacheOnQuit() ? 1 : 0);
    file.SetInteger(String("CacheSize"), m_cacheSize);
    file.Write();
}

} // namespace ClientCore
} // namespace Orrery
