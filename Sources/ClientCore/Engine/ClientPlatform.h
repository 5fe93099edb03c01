// What the client host says about the machine: the fixed description texts of
// the device the runtime was made for (kept fixed on every build), the engine
// version, and the display-mode queries of the graphics device. Client host
// layer; plain functions, no state.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {
class GFXDevice;
}

namespace ClientCore {

// One display mode: size in pixels and screen density in pixels per inch.
struct DisplayMode
{
    uint16_t width;
    uint16_t height;
    uint16_t pixelsPerInch;
};

typedef EngineCore::Array<DisplayMode, EngineCore::kMemCategoryNone> DisplayModeArray;

class ClientPlatform
{
public:
    // Written into the configuration file and the log.
    static const char* const kEngineVersion;

    static int32_t GetProcessorCount() { return 1; }
    static const char* GetProcessorType() { return "ARM1176JZF"; }
    static const char* GetProcessorSpeed() { return "620MHz"; }
    static const char* GetMemorySize() { return "64 Mo"; }
    static const char* GetOSVersion() { return "iPhone OS"; }
    static const char* GetDisplaySettings() { return "320 x 480"; }

    // The device's one mode, the current one; true when the array holds it.
    // The array is emptied first.
    static bool GetDisplayModes(const EngineCore::GFXDevice* device, DisplayModeArray& modes);
    // The size of the screen's render target at 96 pixels per inch; 0 x 0
    // while the host has made no surface. True.
    static bool GetCurrentDisplayMode(const EngineCore::GFXDevice* device, DisplayMode& mode);

    // Where a platform hooks its own glue into the engine's life: when the
    // engine goes, on each loading step, and as each frame starts (1: go
    // on). This platform needs none of them.
    static void OnEngineDestroyed() {}
    static void OnLoadingStep() {}
    static int OnFrameStart() { return 1; }
};

} // namespace ClientCore
} // namespace Orrery
