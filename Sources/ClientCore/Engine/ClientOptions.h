// The client host's settings: the windowed view rectangle, the full-screen
// request and resolution, the orientation, the quality levels, the volumes,
// the cache flags, the log file and the configuration file path. Client host
// layer; the client engine owns the one instance, binds it to itself and
// deletes it at shutdown, when it writes itself back into an existing
// configuration file. Setters store without clamping: ranges are enforced
// where values come from the file or the game. Main thread only.
#pragma once

#include "ClientCore/Engine/ClientLogFile.h"
#include "ClientCore/Engine/ClientPlatform.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace ClientCore {

class ClientEngine;

class ClientOptions
{
public:
    // Red, green and blue 0, alpha 255, from the high byte down.
    enum : uint32_t { kOpaqueBlack = 0x000000FFu };

    ClientOptions();
    // Saves into an existing, non-empty configuration file, then closes the log.
    ~ClientOptions();
    ClientOptions(const ClientOptions&) = delete;
    ClientOptions& operator=(const ClientOptions&) = delete;

    // Binds the options, registers the built-in texts and reads the display
    // modes of the Kernel's graphics device; null only clears the binding.
    void SetClientEngine(ClientEngine* engine);
    ClientEngine* GetClientEngine() const { return m_engine; }

    // The configuration file (ClientOptionsConfiguration.cpp). A non-empty
    // path is loaded at once.
    void SetConfigurationPath(const EngineCore::String& path);
    // Reads the file (path, else the configuration path, else the default
    // file) into the options and opens the log; false, doing nothing more,
    // when the table is empty and path is empty.
    bool LoadConfiguration(const EngineCore::String& path);
    // Hands the keys the client does not keep to the Kernel as client options.
    void ForwardClientOptions(const EngineCore::String& path);
    // Writes the eleven option keys; without create only into an existing,
    // non-empty file.
    void Save(const EngineCore::String& path, bool create);
    const EngineCore::String& GetConfigurationPath() const { return m_configurationPath; }

    // Each stores the low 16 bits.
    void SetViewLeft(int32_t value) { m_viewLeft = static_cast<int16_t>(value); }
    void SetViewTop(int32_t value) { m_viewTop = static_cast<int16_t>(value); }
    void SetViewWidth(int32_t value) { m_viewWidth = static_cast<uint16_t>(value); }
    void SetViewHeight(int32_t value) { m_viewHeight = static_cast<uint16_t>(value); }
    int32_t GetViewLeft() const { return m_viewLeft; }
    int32_t GetViewTop() const { return m_viewTop; }
    uint32_t GetViewWidth() const { return m_viewWidth; }
    uint32_t GetViewHeight() const { return m_viewHeight; }
    // 0 means the display's own size.
    void SetResWidth(int32_t value) { m_resWidth = static_cast<uint16_t>(value); }
    void SetResHeight(int32_t value) { m_resHeight = static_cast<uint16_t>(value); }
    // The requested size bounded by the current display mode's.
    uint32_t GetFullScreenWidth() const;
    uint32_t GetFullScreenHeight() const;

    // 0..3 rotate by 0, -90, 180 and 90 degrees; other values rotate nothing.
    void SetOrientation(uint32_t value) { m_orientation = value; }
    uint32_t GetOrientation() const { return m_orientation; }
    // Also records the value in the first game's full-screen option, without
    // applying it.
    void SetFullScreen(uint8_t value);
    bool IsFullScreen() const { return (m_fullScreenAllowed & 1) && (m_fullScreen & 1); }
    void SetFailSafeForced(uint8_t value) { m_failSafeForced = value; }
    bool IsFailSafeForced() const { return (m_failSafeForced & 1) != 0; }
    void SetAllowExperimentalRenderer(uint8_t value) { m_allowExperimentalRenderer = value; }
    bool GetAllowExperimentalRenderer() const { return (m_allowExperimentalRenderer & 1) != 0; }

    void SetRenderLevel(int32_t value) { m_renderLevel = value; }
    // 0 while fail-safe rendering is forced, else the stored level.
    int32_t GetEffectiveRenderLevel() const { return IsFailSafeForced() ? 0 : m_renderLevel; }
    void SetAALevel(int32_t value) { m_aaLevel = value; }
    int32_t GetAALevel() const { return m_aaLevel; }
    // Level 0 reads 1.
    int32_t GetDeviceAALevel() const { return m_aaLevel != 0 ? m_aaLevel : 1; }
    void SetShadowLevel(int32_t value) { m_shadowLevel = value; }
    int32_t GetShadowLevel() const { return m_shadowLevel; }
    int32_t GetDeviceShadowLevel() const { return m_shadowLevel; }
    void SetPostRELevel(int32_t value) { m_postRELevel = value; }
    int32_t GetPostRELevel() const { return m_postRELevel; }
    int32_t GetDevicePostRELevel() const { return m_postRELevel; }
    void SetReflectLevel(int32_t value) { m_reflectLevel = value; }
    int32_t GetReflectLevel() const { return m_reflectLevel; }
    uint32_t GetClearColor() const { return m_clearColor; }
    const DisplayModeArray& GetDisplayModes() const { return m_displayModes; }
    // Filled from the device when bound; a host with more modes adds them.
    DisplayModeArray& GetDisplayModes() { return m_displayModes; }
    const DisplayMode& GetCurrentDisplayMode() const { return m_currentDisplayMode; }

    void SetMusicLevel(int32_t value) { m_musicLevel = value; }
    int32_t GetMusicLevel() const { return m_musicLevel; }
    void SetSoundLevel(int32_t value) { m_soundLevel = value; }
    int32_t GetSoundLevel() const { return m_soundLevel; }

    void SetLogPath(const EngineCore::String& path) { m_logFile.SetLogPath(path); }
    const EngineCore::String& GetLogPath() const { return m_logFile.GetLogPath(); }
    void SetUpdatePath(const EngineCore::String& path) { m_logFile.SetUpdatePath(path); }
    const EngineCore::String& GetUpdatePath() const { return m_logFile.GetUpdatePath(); }
    void SetShowLog(uint8_t value) { m_logFile.SetShowLog(value); }
    const ClientLogFile& GetLogFile() const { return m_logFile; }

    void SetEmptyCacheOnQuit(uint8_t value) { m_emptyCacheOnQuit = value; }
    bool GetEmptyCacheOnQuit() const { return (m_emptyCacheOnQuit & 1) != 0; }
    uint32_t GetCacheSize() const { return m_cacheSize; }
    uint32_t GetNetworkStreams() const { return m_networkStreams; }

    // Game option overrides in ascending index order; nothing adds any yet.
    uint32_t GetGameOptionCount() const { return m_gameOptions.GetCount(); }
    uint32_t GetGameOptionIndex(uint32_t i) const { return m_gameOptions.GetKeyAt(i); }
    uint32_t GetGameOptionValue(uint32_t i) const { return m_gameOptions.GetValueAt(i); }

private:
    ClientEngine* m_engine = nullptr;
    int16_t m_viewLeft = 0;
    int16_t m_viewTop = 0;
    uint16_t m_viewWidth = 0;
    uint16_t m_viewHeight = 0;
    uint16_t m_resWidth = 0;
    uint16_t m_resHeight = 0;
    uint32_t m_orientation = 0;
    uint8_t m_fullScreen = 0;
    uint8_t m_fullScreenAllowed = 1;
    uint8_t m_failSafeForced = 0;
    uint8_t m_allowExperimentalRenderer = 0;
    int32_t m_renderLevel = 2;
    int32_t m_aaLevel = 0;
    int32_t m_shadowLevel = 0;
    int32_t m_postRELevel = 0;
    int32_t m_reflectLevel = 0;
    uint32_t m_clearColor = kOpaqueBlack;
    DisplayModeArray m_displayModes;
    DisplayMode m_currentDisplayMode{0, 0, 0};
    int32_t m_musicLevel = 100;
    int32_t m_soundLevel = 100;
    ClientLogFile m_logFile;
    uint8_t m_emptyCacheOnQuit = 0;
    uint16_t m_cacheSize = 100;
    uint16_t m_networkStreams = 1;
    EngineCore::String m_configurationPath;
    EngineCore::IntegerHashTable<uint32_t, EngineCore::kMemCategoryNone> m_gameOptions;
};

} // namespace ClientCore
} // namespace Orrery
