// The game's native plug-ins: manifests, loading and registration, engine
// events and unloading.
#include "GamePluginSet.h"

#include "Game.h"

#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/NativePluginRegistry.h"
#include "EngineCore/HighLevel/XML/XMLAttr.h"
#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/PluginCertificate.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/ScopeGuard.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LumoX/LumoX.h"

namespace Orrery {
namespace EngineCore {

namespace {

// The folder under "Contents" that holds this platform's libraries; the
// pack reader skips the other platforms' folders.
const char kPlatformFolder[] = "Linux";

// The type the library's GetPlugin symbol is cast to. Nothing checks the match at run time, so it
// must agree with what plug-ins export.
typedef LumoX::Plugin* (*GetPluginFunction)();

// SendEvent drops whatever is not listed here, so a new engine event must be added to this switch
// before plug-ins can receive it.
bool IsEngineEvent(uint32_t event)
{
    switch (event)
    {
    case Game::kNativePluginEventStart:
    case Game::kNativePluginEventFrameBegin:
    case Game::kNativePluginEventFrameEnd:
    case Game::kNativePluginEventPause:
    case Game::kNativePluginEventResume:
    case Game::kNativePluginEventStop:
    case Game::kNativePluginEventRenderBegin:
    case Game::kNativePluginEventRenderEnd:
        return true;
    default:
        return false;
    }
}

// The contents folder and the platform handles, each only from the
// interface version that has it; the handles are null on this platform.
void HandOverFolderAndHandles(LumoX::Plugin* plugin, uint32_t version, const String& contents)
{
    plugin->SetContentsDirectory(contents.GetBuffer());
    // A plug-in built against an older interface does not have the later methods, so each call
    // must stay behind its version test.
    if (version >= LumoX::Plugin::kVersionSystemHandle)
        plugin->SetSystemHandle(nullptr);
    // This is the same version from which SendEvent calls OnEngineEvent.
    if (version >= LumoX::Plugin::kVersionEngineEvents)
    {
        plugin->SetGraphicsHandle(nullptr);
        plugin->SetSoundHandle(nullptr);
    }
    if (version >= LumoX::Plugin::kVersionSystemHandle2)
        plugin->SetSystemHandle2(nullptr);
}

bool LoadXMLFile(const String& path, XMLDoc& document)
{
    File file;
    if (!file.OpenForLoad(path.GetBuffer(), false, " ", true, 0, false))
        return false;
    String text;
    // The length is passed along, so the file's data need not end in a zero. The text is copied
    // before Close, after which the data may no longer be used.
    text.AppendBuffer(file.GetSize(), reinterpret_cast<const char*>(file.GetData()));
    file.Close();
    return document.ParseString(text.GetBuffer());
}

// Looks at direct children only and returns the first match. The parent is used unchecked, so
// callers must not pass null; the node found belongs to the document and is not to be kept beyond
// it.
XMLNode* FindElement(const XMLNode* parent, const char* name)
{
    for (uint32_t i = 0; i < parent->GetChildCount(); ++i)
    {
        XMLNode* child = parent->GetChildAt(i);
        if (child->GetType() == kXMLNodeElement && child->GetName() == String(name))
            return child;
    }
    return nullptr;
}

// The first platform element of exactly this platform without a toolset.
XMLNode* FindPlatform(const XMLNode* files)
{
    for (uint32_t i = 0; i < files->GetChildCount(); ++i)
    {
        XMLNode* child = files->GetChildAt(i);
        if (child->GetType() != kXMLNodeElement || child->GetName() != String("platform"))
            continue;
        // The attribute may be missing, so the pointer is tested before a String is made from it.
        // An entry for this platform that names a toolset is passed over and the search goes on.
        const char* type = child->GetAttributeValue("type");
        if (type && String(type) == String(kPlatformFolder) && !child->GetAttribute("toolset"))
            return child;
    }
    return nullptr;
}

// The first arch element with a type, whatever its value: the library
// folder has no architecture level.
XMLNode* FindArch(const XMLNode* platform)
{
    for (uint32_t i = 0; i < platform->GetChildCount(); ++i)
    {
        XMLNode* child = platform->GetChildAt(i);
        if (child->GetType() == kXMLNodeElement && child->GetName() == String("arch") && child->GetAttribute("type"))
            return child;
    }
    return nullptr;
}

// True when the plug-in may load: always unless the player runs embedded,
// which needs a valid certificate.
bool CheckManifestCertificate(const XMLNode* plugin, const String& path)
{
    // When not strict, each path below returns true, so the certificate then affects only the log.
    const bool strict = Kernel::GetInstance()->GetEmbeddedFlag() == 1;
    XMLNode* certificate = FindElement(plugin, "certificate");
    if (!certificate)
    {
        // A missing certificate is logged in both modes; an empty or invalid one is logged only
        // when strict.
        Log::WarningF(kLogCategoryLoadSave, "No certificate found in native plugin manifest file : %s",
                      path.GetBuffer());
        return !strict;
    }
    String body(certificate->GetValue());
    if (body.IsEmpty())
    {
        if (strict)
            Log::WarningF(kLogCategoryLoadSave, "Empty certificate found in native plugin manifest file : %s",
                          path.GetBuffer());
        return !strict;
    }
    // Spaces that indent the text in the manifest would otherwise end up inside the certificate's
    // lines. Line breaks are kept: "  AB\n  CD\n" becomes "AB\nCD\n" and needs no further break,
    // while "AB" gets one below.
    body.Replace(" ", "");
    String pem("-----BEGIN CERTIFICATE-----\n");
    pem += body;
    // One line break before the end line, as the pack reader frames it: PEM
    // readers refuse an empty line there, and manifests often end the text
    // with one.
    if (!body.EndsWith(String("\n")))
        pem += "\n";
    pem += "-----END CERTIFICATE-----";
    if (PluginCertificate::VerifyPluginCertificate(pem, true, false))
    {
        Log::MessageF(kLogCategoryLoadSave, "Valid certificate found in native plugin manifest file : %s",
                      path.GetBuffer());
        return true;
    }
    if (strict)
        Log::WarningF(kLogCategoryLoadSave, "Invalid certificate found in native plugin manifest file : %s",
                      path.GetBuffer());
    return !strict;
}

} // namespace

String GamePluginSet::MakeFolder()
{
    String folder(Kernel::GetInstance()->GetHomeDirectory());
    // Appended without a separator, so the home directory must already end in one. The trailing
    // slash matters too, since plug-in names are added straight after it.
    folder += "Plugins/";
    return folder;
}

// False means either that the name is already listed or that the array could not take it; a caller
// cannot tell which.
bool GamePluginSet::AddReference(const String& name)
{
    for (uint32_t i = 0; i < m_references.GetCount(); ++i)
    {
        if (m_references[i] == name)
            return false;
    }
    return m_references.Add(name) >= 0;
}

bool GamePluginSet::RegisterAll()
{
    const uint32_t staticCount = NativePluginRegistry::GetCount();
    Log::MessageF(kLogCategoryLoadSave, "Found %d statically linked native plugin", static_cast<int>(staticCount));
    bool result = true;
    // The call stands before "&& result" so that it runs even after an earlier failure; the other
    // way round, the first failure would skip the rest.
    for (uint32_t i = 0; i < staticCount; ++i)
        result = RegisterStatic(i) && result;
    // The count is read again on each pass, so a reference that a plug-in's code adds at the end
    // is registered in the same run.
    for (uint32_t i = 0; i < m_references.GetCount(); ++i)
    {
        // A copy: the plug-in's code may change the references while it registers.
        String name(m_references[i]);
        result = Register(name) && result;
    }
    return result;
}

bool GamePluginSet::RegisterStatic(uint32_t index)
{
    const int number = static_cast<int>(index);
    const char* identifier = NativePluginRegistry::GetIdentifierAt(index);
    LumoX::Plugin* plugin = NativePluginRegistry::GetInstanceAt(index);
    // The identifier is tested before the instance because the next warning prints it.
    if (!identifier)
    {
        Log::WarningF(kLogCategoryLoadSave,
                      "Failed to register statically linked native plugin %d : no identifier found.", number);
        return false;
    }
    if (!plugin)
    {
        Log::WarningF(kLogCategoryLoadSave,
                      "Failed to register statically linked native plugin %d (%s) : no instance found.", number,
                      identifier);
        return false;
    }
    // With the folder "P/" and the identifier "a" this gives "P/a/Contents". No manifest is read
    // for a statically linked plug-in.
    String contents(m_folder);
    contents += identifier;
    contents += "/Contents";
    bool registered = false;
    // The plug-in's code is guarded as a library's is: what it throws fails
    // this registration, not the game's start.
    try
    {
        const uint32_t version = plugin->GetVersion();
        // A newer version only causes a warning; registration goes on.
        if (version > LumoX::Plugin::kVersionCurrent)
            Log::WarningF(
                kLogCategoryLoadSave,
                "Statically linked native plugin file %d (%s) has been compiled with a more recent SDK version", number,
                identifier);
        HandOverFolderAndHandles(plugin, version, contents);
        // Without a script host this is false, and the plug-in is reported as not registered.
        registered = m_scriptHost && m_scriptHost->RegisterPlugin(plugin);
    }
    catch (...)
    {
        registered = false;
    }
    if (registered)
    {
        PluginInfo info;
        info.plugin = plugin;
        info.name = identifier;
        // The identifier is the key, so a later Register call with the same name finds this entry
        // and returns true without opening a library.
        registered = m_plugins.Add(String(identifier), info);
    }
    if (registered)
        Log::MessageF(kLogCategoryLoadSave, "Registered statically linked native plugin %d (%s)", number, identifier);
    else
        Log::WarningF(kLogCategoryLoadSave, "Could not register statically linked native plugin %d (%s)", number,
                      identifier);
    return registered;
}

bool GamePluginSet::Register(const String& name)
{
    uint32_t index;
    // The entry found may be the empty one of a registration still running, so true does not
    // promise that its plug-in pointer is set. SendEvent needs its null test for this.
    if (m_plugins.SearchIndex(name, index))
        return true;
    // The name comes from the game file and becomes a folder under the
    // plug-ins folder: it must name one, and may not lead out of it.
    if (name.IsEmpty())
    {
        Log::Warning(kLogCategoryLoadSave, "Refused empty native plugin name");
        return false;
    }
    if (FileUtils::EscapesFolder(name))
    {
        Log::WarningF(kLogCategoryLoadSave, "Refused native plugin name outside the plugins folder : %s",
                      name.GetBuffer());
        return false;
    }
    // Holds the name while the plug-in's code runs, so that registering it
    // again from there does nothing.
    if (!m_plugins.AddEmpty(name))
        return false;
    // Frees the held name on each failing return below, so a later attempt can start afresh. It
    // uses name by reference, so the caller's string must stay alive throughout, which the copy in
    // RegisterAll ensures.
    ScopeGuard releaseName([&] { m_plugins.Remove(name); });

    // With the plug-ins folder "P/", the name "a" and the library file "b.so", the manifest is
    // "P/a/Manifest.xml" and the library "P/a/Contents/Linux/b.so".
    String folder(m_folder);
    folder += name;
    folder += "/";
    String contents(folder);
    contents += "Contents";
    String manifest(folder);
    manifest += "Manifest.xml";
    String pluginName, libraryFile;
    // Comes before the library is opened, because opening it can already run its code; a manifest
    // that fails, its certificate check included, stops the plug-in before that.
    if (!ParseManifest(manifest, pluginName, libraryFile))
        return false;
    String libraryPath(contents);
    libraryPath += "/";
    libraryPath += kPlatformFolder;
    libraryPath += "/";
    libraryPath += libraryFile;

    SharedLibrary library;
    if (!library.Open(libraryPath.GetBuffer()))
    {
        Log::WarningF(kLogCategoryLoadSave, "Could not open native plugin file : %s", libraryPath.GetBuffer());
        return false;
    }
    // Guards run in reverse order of declaration, so on failure the library closes first and the
    // name is freed after it.
    ScopeGuard closeLibrary([&] { library.Close(); });
    GetPluginFunction getPlugin = reinterpret_cast<GetPluginFunction>(library.GetSymbol("GetPlugin"));
    if (!getPlugin)
    {
        Log::WarningF(kLogCategoryLoadSave, "Could not find valid entry point in native plugin file : %s",
                      libraryPath.GetBuffer());
        return false;
    }

    LumoX::Plugin* plugin = nullptr;
    bool registered = false;
    // Set once the script host or the sound device may keep pointers into the
    // plug-in's code: an exception from then on leaves the library open.
    bool handedOver = false;
    bool threw = false;
    try
    {
        // A null plug-in is not an exception: registered stays false and the common failure path
        // below closes the library.
        plugin = getPlugin();
        if (plugin)
        {
            const uint32_t version = plugin->GetVersion();
            if (version > LumoX::Plugin::kVersionCurrent)
                Log::WarningF(kLogCategoryLoadSave,
                              "Native plugin file has been compiled with a more recent SDK version : %s",
                              libraryPath.GetBuffer());
            HandOverFolderAndHandles(plugin, version, contents);
            // Set before RegisterPlugin and not after it, because that call may throw when it has
            // already stored pointers.
            handedOver = true;
            registered = m_scriptHost && m_scriptHost->RegisterPlugin(plugin);
            SNDDevice* sound = Kernel::GetInstance()->GetSNDDevice();
            // Back-ends are offered only after the script host has accepted the plug-in. Having no
            // sound device is not a failure.
            if (registered && version >= LumoX::Plugin::kVersionAudioBackends && sound)
                sound->RegisterBackends(plugin);
        }
    }
    catch (...)
    {
        // Needed because RegisterBackends may throw when registered is already true; the plug-in
        // then counts as failed.
        registered = false;
        threw = true;
    }

    if (!registered)
    {
        Log::WarningF(kLogCategoryLoadSave, "Could not register native plugin : %s", pluginName.GetBuffer());
        // A plain refusal, or an exception before the hand-over, still closes the library. Only an
        // exception after it keeps the library loaded, since closing would leave stored pointers
        // leading into unmapped code. The name is freed in each case.
        if (threw && handedOver)
            closeLibrary.Dismiss();
        return false;
    }
    // From here on the library must stay open and the name must stay in the table, so both guards
    // are switched off before the entry is filled. UnregisterAll then closes the library through
    // the table's copy.
    closeLibrary.Dismiss();
    releaseName.Dismiss();
    PluginInfo info;
    info.library = library;
    info.plugin = plugin;
    // The manifest's name serves the log messages; the table's key remains the folder name that
    // was passed in.
    info.name = pluginName;
    // Looked up again: the plug-in's code may have changed the table meanwhile.
    if (m_plugins.SearchIndex(name, index))
        m_plugins.GetValueAt(index) = info;
    else
        m_plugins.Add(name, info);
    Log::MessageF(kLogCategoryLoadSave, "Registered native plugin : %s", pluginName.GetBuffer());
    return true;
}

// The outputs are written only once the library file name has passed its checks. The certificate
// is checked last, so they may be set even when the result is false; callers must go by the return
// value.
bool GamePluginSet::ParseManifest(const String& path, String& name, String& library)
{
    XMLDoc document;
    if (!LoadXMLFile(path, document))
    {
        Log::WarningF(kLogCategoryLoadSave, "Could not open or parse native plugin manifest file : %s",
                      path.GetBuffer());
        return false;
    }
    // Expects manifest, plugin and files nested in that order. A missing level leaves the lower
    // pointers null, so the single test below covers them all.
    XMLNode* manifest = FindElement(&document.GetDocumentNode(), "manifest");
    XMLNode* plugin = manifest ? FindElement(manifest, "plugin") : nullptr;
    XMLNode* files = plugin ? FindElement(plugin, "files") : nullptr;
    // Points to text held by the document, so it is copied into name before the document goes out
    // of scope.
    const char* pluginName = plugin ? plugin->GetAttributeValue("name") : nullptr;
    if (!files || !pluginName)
    {
        Log::WarningF(kLogCategoryLoadSave, "Malformed native plugin manifest file : %s", path.GetBuffer());
        return false;
    }
    XMLNode* platform = FindPlatform(files);
    if (!platform)
    {
        Log::WarningF(kLogCategoryLoadSave,
                      "No native library file found for this platform in native plugin manifest file : %s",
                      path.GetBuffer());
        return false;
    }
    XMLNode* arch = FindArch(platform);
    if (!arch)
    {
        Log::WarningF(kLogCategoryLoadSave,
                      "No native library file found for this architecture in native plugin manifest file : %s",
                      path.GetBuffer());
        return false;
    }
    if (arch->GetValue().IsEmpty())
    {
        Log::WarningF(kLogCategoryLoadSave,
                      "Empty library file name for this platform/architecture in native plugin manifest file : %s",
                      path.GetBuffer());
        return false;
    }
    // Register joins this text to the library path, so it is held to the same rule as the
    // plug-in's name. A plain "b.so" stays inside the platform folder.
    if (FileUtils::EscapesFolder(arch->GetValue()))
    {
        Log::WarningF(kLogCategoryLoadSave,
                      "Refused library file name outside the plugin folder in native plugin manifest file : %s",
                      path.GetBuffer());
        return false;
    }
    library = arch->GetValue();
    name = pluginName;
    return CheckManifestCertificate(plugin, path);
}

void GamePluginSet::UnregisterAll()
{
    // The sound device and the script host must let go first: what they hold may lead into the
    // libraries' code, which is gone once the loop below closes them.
    if (SNDDevice* sound = Kernel::GetInstance()->GetSNDDevice())
        sound->UnregisterBackends();
    if (m_scriptHost)
        m_scriptHost->ClearPlugins();
    for (uint32_t i = 0; i < m_plugins.GetCount(); ++i)
    {
        PluginInfo& info = m_plugins.GetValueAt(i);
        // Called for statically linked plug-ins too, whose entry holds a library that was never
        // opened.
        info.library.Close();
        Log::MessageF(kLogCategoryLoadSave, "Unregistered native plugin file : %s", info.name.GetBuffer());
    }
    // Comes after the loop, which needs the entries to reach the libraries. The references are
    // kept, so RegisterAll can register the same plug-ins again.
    m_plugins.RemoveAll();
}

void GamePluginSet::SendEvent(uint32_t event)
{
    if (!IsEngineEvent(event))
        return;
    for (uint32_t i = 0; i < m_plugins.GetCount(); ++i)
    {
        // Null for a name that Register is still holding, which can happen when an event is sent
        // while a plug-in's code is registering.
        LumoX::Plugin* plugin = m_plugins.GetValueAt(i).plugin;
        // Older plug-ins do not have OnEngineEvent, so they are skipped without a message and the
        // loop goes on to the next one.
        if (plugin && plugin->GetVersion() >= LumoX::Plugin::kVersionEngineEvents)
            plugin->OnEngineEvent(event, nullptr, nullptr);
    }
}

} // namespace EngineCore
} // namespace Orrery
