// The Kernel's host services: delegate registration and the fronts that
// scripts and engine parts call, client options and client functions.
#include "Kernel.h"

#include "KernelNetworkInfos.h"
#include "ResourceFactory.h"

#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/System.h"

#include <cctype>

namespace Orrery {
namespace EngineCore {

namespace {
const char* const kNoCache = "Cache system not available...";
// The pack fronts log this even when the missing delegate is one of the cache's, since installing
// a pack and asking its status go through the cache's add and status functions.
const char* const kNoPackInstall = "Pack install system not available...";
const char* const kNoNetwork = "Networking system not available...";

// "name.ext": more than four characters with the point fourth from the end.
// Names come from scripts and are joined to folders: none may leave them.
bool IsCacheName(const String& name)
{
    // The length test must come first: the count is unsigned, so subtracting 4 from a shorter name
    // would wrap to a huge index. "a.ogg" passes with 5 characters and its point at index 1;
    // ".ogg" has nothing before the point and fails, and so does "clip.jpeg", whose fourth
    // character from the end is "j".
    uint32_t count = name.GetCharCount();
    return count > 4 && name.GetBuffer()[count - 4] == '.' && !FileUtils::EscapesFolder(name);
}

// The last three characters, lower-cased; only the comparisons use it.
String LowerExtension(const String& name)
{
    uint32_t count = name.GetCharCount();
    // The fourth zero ends the text after three copied characters. A name shorter than three
    // leaves the array all zero and gives an empty string. The cast to unsigned char below is
    // needed because tolower is undefined for negative char values.
    char extension[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < 3 && count >= 3; ++i)
        extension[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name.GetBuffer()[count - 3 + i])));
    return String(extension);
}

void WarnInvalidCacheName(const String& name)
{
    Log::WarningF(kLogCategoryDebug, "Cache : invalid file name ( '%s' ) : format must be 'filename.ext'",
                  name.GetBuffer());
}

// Adds no separator of its own, so the prefix has to bring its final "/".
String Prefixed(const char* prefix, const String& name)
{
    String result(prefix);
    result += name;
    return result;
}
} // namespace

// ---------------------------------------------------------------------------
// Delegates

void Kernel::SetCacheAddFileCallback(CacheAddFileCallback f, void* data) { m_cacheAddFile.Set(f, data); }
void Kernel::SetCacheGetFileStatusCallback(CacheGetFileStatusCallback f, void* data) { m_cacheGetFileStatus.Set(f, data); }
void Kernel::SetCachePauseFileCallback(CacheFileCallback f, void* data) { m_cachePauseFile.Set(f, data); }
void Kernel::SetCacheResumeFileCallback(CacheFileCallback f, void* data) { m_cacheResumeFile.Set(f, data); }
// Has the same function type as the download status but a slot of its own, so a host can offer one
// without the other.
void Kernel::SetCacheGetFileSendStatusCallback(CacheGetFileStatusCallback f, void* data)
{
    m_cacheGetFileSendStatus.Set(f, data);
}
void Kernel::SetCacheWriteFileCallback(CacheWriteFileCallback f, void* data) { m_cacheWriteFile.Set(f, data); }
void Kernel::SetCacheRemoveFileCallback(CacheRemoveFileCallback f, void* data) { m_cacheRemoveFile.Set(f, data); }
void Kernel::SetCacheSendFileCallback(CacheSendFileCallback f, void* data) { m_cacheSendFile.Set(f, data); }
void Kernel::SetCacheEmptyCallback(CacheEmptyCallback f, void* data) { m_cacheEmpty.Set(f, data); }
void Kernel::SetPackLaunchCallback(PackLaunchCallback f, void* data) { m_packLaunch.Set(f, data); }
void Kernel::SetOpenURLCallback(OpenURLCallback f, void* data) { m_openURL.Set(f, data); }
void Kernel::SetNetworkCreateServerCallback(NetworkPortCallback f, void* data) { m_networkCreateServer.Set(f, data); }
// The search front also demands a non-null user data word, so a function registered here with null
// data counts as missing.
void Kernel::SetNetworkSearchServersCallback(NetworkPortCallback f, void* data) { m_networkSearchServers.Set(f, data); }
void Kernel::SetNetworkAuthenticateCallback(NetworkAuthenticateCallback f, void* data)
{
    m_networkAuthenticate.Set(f, data);
}
void Kernel::SetNetworkDisconnectCallback(NetworkDisconnectCallback f, void* data) { m_networkDisconnect.Set(f, data); }

// ---------------------------------------------------------------------------
// Packs

void Kernel::InstallPack(const String& uri)
{
    // There is no separate installer: a pack is installed by asking the cache to download its URI.
    if (!m_cacheAddFile.function)
    {
        Log::Warning(kLogCategoryNone, kNoPackInstall);
        return;
    }
    // The cache name and the header go out empty and streaming is off. The URI is handed over as
    // it is, without passing through GetCacheFileName.
    m_cacheAddFile.function(String(), uri, String(), false, m_cacheAddFile.userData);
}

bool Kernel::IsPackInstalled(const String& uri)
{
    if (!m_cacheGetFileStatus.function)
    {
        Log::Warning(kLogCategoryNone, kNoPackInstall);
        return false;
    }
    // The cache is asked under the URI itself, not under a cache name. A status of 0.5 (still
    // downloading) or -1.0 (not held) both answer false.
    return m_cacheGetFileStatus.function(uri, m_cacheGetFileStatus.userData) >= 1.0f;
}

float Kernel::GetPackInstallationStatus(const String& uri)
{
    if (!m_cacheGetFileStatus.function)
    {
        Log::Warning(kLogCategoryNone, kNoPackInstall);
        return 0.0f;
    }
    // The delegate's number is returned unchanged, so a caller can see -1.0 for a pack the cache
    // does not hold, as distinct from the 0.0 given when there is no cache.
    return m_cacheGetFileStatus.function(uri, m_cacheGetFileStatus.userData);
}

uint32_t Kernel::LaunchPack(const String& packURI, const String& configurationURI)
{
    if (!m_packLaunch.function)
    {
        Log::Warning(kLogCategoryNone, kNoPackInstall);
        return 0;
    }
    return m_packLaunch.function(packURI, configurationURI, m_packLaunch.userData);
}

// ---------------------------------------------------------------------------
// Download cache

String Kernel::GetCacheFileName(const String& fileName)
{
    const String temporary(kTemporaryCacheName);
    // Tested before the format check, which the bare temporary name would fail because it has no
    // extension. Names below it, such as the temporary name followed by "/a.xml", get no such
    // exemption and must pass the check.
    if (fileName == temporary)
        return fileName;
    if (!IsCacheName(fileName))
    {
        // The empty string is the failure signal: the cache fronts test for it and then leave
        // their delegate uncalled, so the warning is logged here and not by them.
        WarnInvalidCacheName(fileName);
        return String();
    }
    // The XML transfers' files under the temporary name stay where the cache
    // keeps them in memory and serves them: prefixed by the XML folder, the
    // parse of a received value looked for a file that was never there.
    if (fileName.BeginsWith(temporary) && fileName.GetBuffer()[temporary.GetCharCount()] == '/')
        return fileName;
    // Just this copy is lower-cased. The name keeps its own case in the result, so "Hero.MDO" is
    // recognised as a model and becomes "Models/Hero.MDO" while the model factory is null.
    String extension = LowerExtension(fileName);
    // The method is static, so it has to fetch the instance to reach the factories. They are null
    // before Init and after Shutdown, hence the fixed folder texts below.
    Kernel* kernel = GetInstance();
    if (extension == String("kvk"))
        return fileName;
    // The factories' folders; the same texts while the Kernel is down.
    if (extension == String("scn"))
        return Prefixed(kernel->m_sceneFactory ? kernel->m_sceneFactory->GetFolder().GetBuffer() : "Scenes/", fileName);
    if (extension == String("mdo"))
        return Prefixed(
            kernel->m_objectModelFactory ? kernel->m_objectModelFactory->GetFolder().GetBuffer() : "Models/", fileName);
    // Reached after packs, scenes and models have been dealt with. An extension the resource
    // factory does not know either leaves the name without a folder.
    uint32_t type = ResourceFactory::GetResourceTypeFromExtension(extension);
    if (type == kResourceTypeNone)
        return fileName;
    String name(ResourceFactory::GetRootFolder());
    name += ResourceFactory::GetPathFolder(type);
    name += fileName;
    return name;
}

void Kernel::CacheAddFile(const String& fileName, const String& uri, const String& header, bool stream)
{
    // Silent, unlike pausing, resuming or asking the status, which log a warning when their
    // delegate is missing.
    if (!m_cacheAddFile.function)
        return;
    String cacheName = GetCacheFileName(fileName);
    if (cacheName.IsEmpty())
        return;
    // Only movies play while they download.
    bool streamed = stream && LowerExtension(fileName) == String("ogg");
    // The stream wish is honoured by extension: "intro.OGG" with stream set is streamed, while
    // "photo.jpg" with stream set is downloaded with the flag false.
    m_cacheAddFile.function(cacheName, uri, header, streamed, m_cacheAddFile.userData);
}

void Kernel::CachePauseFile(const String& fileName)
{
    // The delegate is checked before the name, so without a cache the caller gets this one warning
    // and the name is not examined.
    if (!m_cachePauseFile.function)
    {
        Log::Warning(kLogCategoryNone, kNoCache);
        return;
    }
    String cacheName = GetCacheFileName(fileName);
    if (!cacheName.IsEmpty())
        m_cachePauseFile.function(cacheName, m_cachePauseFile.userData);
}

void Kernel::CacheResumeFile(const String& fileName)
{
    if (!m_cacheResumeFile.function)
    {
        Log::Warning(kLogCategoryNone, kNoCache);
        return;
    }
    String cacheName = GetCacheFileName(fileName);
    if (!cacheName.IsEmpty())
        m_cacheResumeFile.function(cacheName, m_cacheResumeFile.userData);
}

// A result of -1.0 has three possible sources: no status function, an invalid name, or the cache
// itself reporting that it does not hold the file.
float Kernel::CacheGetFileStatus(const String& fileName)
{
    if (!m_cacheGetFileStatus.function)
    {
        Log::Warning(kLogCategoryNone, kNoCache);
        return -1.0f;
    }
    String cacheName = GetCacheFileName(fileName);
    if (cacheName.IsEmpty())
        return -1.0f;
    return m_cacheGetFileStatus.function(cacheName, m_cacheGetFileStatus.userData);
}

float Kernel::CacheGetFileSendStatus(const String& fileName)
{
    if (!m_cacheGetFileSendStatus.function)
    {
        Log::Warning(kLogCategoryNone, kNoCache);
        return -1.0f;
    }
    String cacheName = GetCacheFileName(fileName);
    if (cacheName.IsEmpty())
        return -1.0f;
    return m_cacheGetFileSendStatus.function(cacheName, m_cacheGetFileSendStatus.userData);
}

void Kernel::CacheCancelFile(const String& fileName)
{
    // A status of 0.4 leads to removal and 1.0 leaves the file alone. The -1.0 answers are below
    // 1.0 too, so removal is also requested for a file the cache does not hold or when no status
    // function is registered.
    if (CacheGetFileStatus(fileName) < 1.0f)
        CacheRemoveFile(fileName);
}

bool Kernel::CacheRemoveFile(const String& fileName)
{
    if (!m_cacheRemoveFile.function)
        return false;
    String cacheName = GetCacheFileName(fileName);
    // The && keeps an empty name from reaching the delegate. False therefore means no delegate, an
    // invalid name or a refusal by the delegate; writing and sending answer in the same way.
    return !cacheName.IsEmpty() && m_cacheRemoveFile.function(cacheName, m_cacheRemoveFile.userData);
}

bool Kernel::CacheWriteFile(const String& fileName, const Buffer& data)
{
    if (!m_cacheWriteFile.function)
        return false;
    String cacheName = GetCacheFileName(fileName);
    return !cacheName.IsEmpty() && m_cacheWriteFile.function(cacheName, data, m_cacheWriteFile.userData);
}

bool Kernel::CacheSendFile(const String& fileName, const String& uri)
{
    if (!m_cacheSendFile.function)
        return false;
    String cacheName = GetCacheFileName(fileName);
    return !cacheName.IsEmpty() && m_cacheSendFile.function(cacheName, uri, m_cacheSendFile.userData);
}

void Kernel::CacheEmpty()
{
    if (m_cacheEmpty.function)
        m_cacheEmpty.function(m_cacheEmpty.userData);
}

bool Kernel::CacheGetFileProperty(const String& fileName, uint32_t property, float& value)
{
    // Checked here because the image branch joins the name to a folder without going through
    // GetCacheFileName. The bare temporary name is refused as well. On each path that returns
    // false, value is left as the caller set it.
    if (!IsCacheName(fileName))
    {
        WarnInvalidCacheName(fileName);
        return false;
    }
    // Image sizes are read from the file in the texture folder under the home directory; no cache
    // delegate is involved, so this works without a registered cache.
    if (property == kCachePropertyWidth || property == kCachePropertyHeight)
    {
        String extension = LowerExtension(fileName);
        // The home directory is empty or ends in a separator, so the folders can be appended
        // directly.
        String path(m_homeDirectory);
        path += ResourceFactory::GetRootFolder();
        path += ResourceFactory::GetTypeFolder(kResourceTypeTexture);
        path += fileName;
        uint32_t width = 0, height = 0, bytesPerPixel = 0;
        // Stays false for an extension outside the four below, so asking for the width of an "ogg"
        // fails without touching a file.
        bool read = false;
        if (extension == String("tga"))
            read = ImageUtils::GetTGAFileInfo(path, width, height, bytesPerPixel);
        else if (extension == String("jpg"))
            read = ImageUtils::GetJPGFileInfo(path, width, height);
        else if (extension == String("dds"))
            read = ImageUtils::GetDDSFileInfo(path, width, height, bytesPerPixel);
        else if (extension == String("ddz"))
            read = ImageUtils::GetDDZFileInfo(path, width, height);
        if (read)
            value = static_cast<float>(property == kCachePropertyWidth ? width : height);
        return read;
    }
    if (property == kCachePropertySize)
    {
        File file;
        // The temporary string from GetCacheFileName lives until the end of this full expression,
        // so its buffer stays valid for the call. Do not store that pointer in a variable first.
        if (!file.OpenForLoad(GetCacheFileName(fileName).GetBuffer(), true, "", false, 0, false))
            return false;
        // A float holds every whole number exactly only up to 16777216, so the size of a larger
        // file may come back rounded.
        value = static_cast<float>(file.GetTotalSize());
        file.Close();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// URLs and network

void Kernel::OpenURL(const char* url, const char* target)
{
    // A host opener replaces the platform's one entirely. It returns nothing, so a failure inside
    // it cannot be noticed here and brings neither a second attempt nor a warning.
    if (m_openURL.function)
    {
        m_openURL.function(url, target, m_openURL.userData);
        return;
    }
    if (!System::OpenURL(url, target))
        Log::Warning(kLogCategoryNone, "OpenURL system not available or did fail...");
}

void Kernel::NetworkAuthenticate(const String& url, const String& login, const String& password)
{
    if (!m_networkAuthenticate.function)
    {
        Log::Warning(kLogCategoryNone, kNoNetwork);
        return;
    }
    // The status is written before the delegate runs, so whatever the delegate sets during the
    // call stands; written afterwards, it would overwrite that. The network information is null
    // before Init, and the delegate is still called then.
    if (m_networkInfos)
        m_networkInfos->status = 1;
    m_networkAuthenticate.function(url, login, password, m_networkAuthenticate.userData);
}

void Kernel::NetworkDisconnect()
{
    if (!m_networkDisconnect.function)
    {
        Log::Warning(kLogCategoryNone, kNoNetwork);
        return;
    }
    // As when authenticating, the status changes ahead of the call. Without a delegate the method
    // has already returned and the status keeps its old value.
    if (m_networkInfos)
        m_networkInfos->status = 0;
    m_networkDisconnect.function(m_networkDisconnect.userData);
}

void Kernel::NetworkCreateServer(uint32_t port)
{
    if (!m_networkCreateServer.function)
    {
        Log::Warning(kLogCategoryNone, kNoNetwork);
        return;
    }
    if (m_networkInfos)
        m_networkInfos->status = 1;
    m_networkCreateServer.function(port, m_networkCreateServer.userData);
}

void Kernel::NetworkSearchForServers(uint32_t port)
{
    // The search needs its network manager: the status is left to it.
    if (!m_networkSearchServers.function || !m_networkSearchServers.userData)
    {
        Log::Warning(kLogCategoryNone, kNoNetwork);
        return;
    }
    // The port is passed on unchecked and the user data is known to be non-null at this point.
    m_networkSearchServers.function(port, m_networkSearchServers.userData);
}

// ---------------------------------------------------------------------------
// Client options and functions

void Kernel::SetClientOption(const String& name, const String& value)
{
    // The factory is null before Init and after Shutdown, so the null test has to precede the
    // count.
    if (!m_gameFactory || m_gameFactory->GetGameCount() == 0)
    {
        Log::Warning(kLogCategoryDebug, "Kernel::SetClientOption called while no game is loaded, ignored.");
        return;
    }
    Log::MessageF(kLogCategoryNone, "Client option: %s = %s", name.GetBuffer(), value.GetBuffer());
    // Setting "a" to 1 and then to 2 leaves it at 1, yet both values appear in the log, because
    // the message is written before the table decides.
    m_clientOptions.Add(name, value);
}

const String* Kernel::GetClientOption(const String& name) const
{
    uint32_t index;
    // The index is uninitialised until SearchIndex finds the name, so it is read only on success.
    // The result points into the table itself: use it at once or copy the string, since Shutdown
    // removes the options.
    return m_clientOptions.SearchIndex(name, index) ? &m_clientOptions.GetValueAt(index) : nullptr;
}

bool Kernel::RegisterClientFunction(const String& name, ClientFunction function)
{
    // Add refuses a name that is already present, so the first function registered stays and the
    // message below is logged for new names only.
    if (!m_clientFunctions.Add(name, function))
        return false;
    Log::MessageF(110, "Registered client function '%s'", name.GetBuffer());
    return true;
}

Kernel::ClientFunction Kernel::GetClientFunction(const String& name) const
{
    uint32_t index;
    // The function pointer is returned by value, so unlike a client option it does not depend on
    // the table's storage afterwards.
    return m_clientFunctions.SearchIndex(name, index) ? m_clientFunctions.GetValueAt(index) : nullptr;
}

} // namespace EngineCore
} // namespace Orrery
