// The game's native plug-ins: the names its game file references, and those
// registered (the statically linked ones and shared libraries loaded from
// the plug-ins folder by their manifests), with the engine events they take.
// Game layer; owned by its Game as a member, registered when the game starts
// and unregistered when it resets or goes. Main thread only.
#pragma once

#include "EngineCore/HighLevel/Scripting/SharedLibrary.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

#include <cstdint>

namespace LumoX {
class Plugin;
}

namespace Orrery {
namespace EngineCore {

class AIScriptHost;

class GamePluginSet
{
public:
    struct PluginInfo
    {
        // Closed by UnregisterAll; none for a statically linked plug-in.
        SharedLibrary library;
        // Not owned: the plug-in's code made it and the engine never deletes it.
        LumoX::Plugin* plugin = nullptr;
        // From the manifest, or the identifier of a statically linked plug-in.
        String name;
    };

    GamePluginSet() = default;
    GamePluginSet(const GamePluginSet&) = delete;
    GamePluginSet& operator=(const GamePluginSet&) = delete;

    // Where the plug-in folders are: the Kernel's home folder followed by
    // "Plugins/" unless the loader names the folder its pack extracted them to.
    void SetFolder(const String& folder) { m_folder = folder; }
    const String& GetFolder() const { return m_folder; }

    // The script host plug-ins register their packages with; not owned.
    // Without one every registration fails.
    void SetScriptHost(AIScriptHost* host) { m_scriptHost = host; }

    // Plug-ins the game uses by name, unique; registered by RegisterAll.
    bool AddReference(const String& name);
    void RemoveAllReferences() { m_references.RemoveAll(); }
    uint32_t GetReferenceCount() const { return m_references.GetCount(); }
    const String& GetReferenceAt(uint32_t index) const { return m_references[index]; }

    // Every statically linked plug-in, then every referenced one; a failure
    // does not stop the others. True when all registered.
    bool RegisterAll();
    bool RegisterStatic(uint32_t index);
    // Loads the plug-in from its folder under the plug-ins folder; true at
    // once when one of that name is registered. A failure logs its warning
    // and leaves nothing registered or open.
    bool Register(const String& name);
    // Reads and checks a manifest; false, with its warning, when the plug-in
    // cannot be used on this platform.
    static bool ParseManifest(const String& path, String& name, String& library);
    // Forgets every plug-in and closes the libraries; the plug-ins' audio
    // back-ends and script packages go too.
    void UnregisterAll();
    // Forwards one of the Game::NativePluginEvent identifiers to every
    // plug-in that takes events; other identifiers are dropped.
    void SendEvent(uint32_t event);
    uint32_t GetCount() const { return m_plugins.GetCount(); }
    // Whether a plug-in of that name (exact bytes) is registered.
    bool IsRegistered(const String& name) const
    {
        uint32_t index;
        return m_plugins.SearchIndex(name, index);
    }

private:
    static String MakeFolder();

    StringHashTable<PluginInfo, kMemCategoryMisc> m_plugins;
    // The Kernel's home folder at construction followed by "Plugins/".
    String m_folder = MakeFolder();
    Array<String, kMemCategoryMisc> m_references;
    AIScriptHost* m_scriptHost = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
