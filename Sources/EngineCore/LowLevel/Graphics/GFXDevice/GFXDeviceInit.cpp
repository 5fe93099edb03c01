// The device's start-up and shutdown: the banner, the display modes, the
// driver choice, the window and the back-end's start, and their reverse.
#include "GFXDevice.h"

#include "GFXDeviceContext.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Platform.h"
#include "EngineCore/LowLevel/Core/System.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

namespace Orrery {
namespace EngineCore {

namespace {
const char* const kBannerSeparator = "--------------------------------------------";

void LogSeparator() { Log::Message(kLogCategoryRendering, kBannerSeparator); }
} // namespace

// Initialize calls this before it has chosen a driver or made a window, so the adapter queries
// below run without either.
void GFXDevice::LogBanner() const
{
    LogSeparator();
    Log::MessageF(kLogCategoryRendering, "Engine build    : %s", GetEngineBuildDate());
    LogSeparator();
    // The sizes of this build, not of the device the runtime was made for.
    Log::MessageF(kLogCategoryRendering, "Size of bool    : %d", static_cast<int>(sizeof(bool)));
    Log::MessageF(kLogCategoryRendering, "Size of float   : %d", static_cast<int>(sizeof(float)));
    Log::MessageF(kLogCategoryRendering, "Size of uint8   : %d", static_cast<int>(sizeof(uint8_t)));
    Log::MessageF(kLogCategoryRendering, "Size of uint16  : %d", static_cast<int>(sizeof(uint16_t)));
    Log::MessageF(kLogCategoryRendering, "Size of uint32  : %d", static_cast<int>(sizeof(uint32_t)));
    Log::MessageF(kLogCategoryRendering, "Size of uint64  : %d", static_cast<int>(sizeof(uint64_t)));
    Log::MessageF(kLogCategoryRendering, "Size of uintptr : %d", static_cast<int>(sizeof(uintptr_t)));
    LogSeparator();
    // SSE and VFPU are printed as a fixed 0 with no probe, while VFP and NEON are asked of
    // Platform at run time.
    Log::MessageF(kLogCategoryRendering, "Support SSE     : %d", 0);
    Log::MessageF(kLogCategoryRendering, "Support VFP     : %d", Platform::HasVFP() ? 1 : 0);
    Log::MessageF(kLogCategoryRendering, "Support VFPU    : %d", 0);
    Log::MessageF(kLogCategoryRendering, "Support NEON    : %d", Platform::HasNEON() ? 1 : 0);
    LogSeparator();
    const char* adapter = GetAdapterName();
    // Passing a null pointer to %s is undefined, so a missing name prints as an empty string.
    Log::MessageF(kLogCategoryRendering, "Primary display adapter : %s", adapter ? adapter : "");
    const char* driverInfo = GetAdapterDriverInfo();
    // Unlike the name, a null or empty driver text drops the whole line.
    if (driverInfo && driverInfo[0])
        Log::MessageF(kLogCategoryRendering, "Primary display adapter driver infos : %s", driverInfo);
    if (const uint32_t memory = GetAdapterMemorySize())
        Log::MessageF(kLogCategoryRendering, "Primary display adapter memory size : %dMb", static_cast<int>(memory));
}

// More than logging: it stores m_screenDensity and fills m_displayModes, so start-up cannot skip
// it as mere output. The width, height and taps are printed and not otherwise used.
void GFXDevice::LogDisplayModes(int32_t width, int32_t height, int32_t taps)
{
    DisplayMode current{};
    if (GetCurrentDisplayMode(current))
    {
        // When the query fails, the density keeps the value it had.
        m_screenDensity = current.pixelsPerInch;
        Log::MessageF(kLogCategoryRendering, "Current display mode : %d x %d (%d ppi)", static_cast<int>(current.width),
                      static_cast<int>(current.height), static_cast<int>(current.pixelsPerInch));
    }
    Log::MessageF(kLogCategoryRendering, "Desired display mode : %d x %d", static_cast<int>(width),
                  static_cast<int>(height));
    Log::MessageF(kLogCategoryRendering, "Desired multisampling taps : %d", static_cast<int>(taps));
    if (!GetDisplayModes(m_displayModes))
        return;
    LogSeparator();
    Log::Message(kLogCategoryRendering, "Valid display modes :");
    // %.2d pads the index to two digits, so mode 3 prints as "03)".
    for (uint32_t i = 0; i < m_displayModes.GetCount(); ++i)
        Log::MessageF(kLogCategoryRendering, "%.2d) %d x %d", static_cast<int>(i),
                      static_cast<int>(m_displayModes[i].width), static_cast<int>(m_displayModes[i].height));
}

// Runs in a fixed order: log, choose the driver, make the window, adopt it, log the driver. The
// result is what IsInitialized says at the end, so a window alone does not count as success. The
// unnamed bool is ignored.
bool GFXDevice::Initialize(uint16_t x, uint16_t y, int32_t width, int32_t height, uint8_t windowFlagA,
                           uint8_t windowFlagB, int32_t taps, bool noPostRenderEffects, void* view,
                           bool renderLevel1, bool renderLevel0, bool, bool nullDriver)
{
    // A second start would leak the first window and restart the back-end
    // under live resources.
    if (IsInitialized())
        return false;
    LogBanner();
    LogDisplayModes(width, height, taps);

    // Must be set before CreateWindow, which picks the back-end from it.
    m_driverType = nullDriver ? static_cast<uint8_t>(kDriverTypeNull) : ChooseDriverType(0);
    if (m_driverType == kDriverTypeNone)
    {
        Log::Warning(kLogCategoryRendering, "Could not find a suitable 3D driver");
        return false;
    }
    // renderLevel1 replaces the taps by 0; the CreateWindow below leaves that parameter unnamed
    // and makes no use of it.
    GFXRenderTarget* window =
        CreateWindow(x, y, width, height, windowFlagA, windowFlagB, renderLevel1 ? 0 : taps, view, renderLevel0);
    if (!window)
    {
        Log::Warning(kLogCategoryRendering, "Could not create 3D window");
        return false;
    }
    // The window's only reference becomes the device's.
    if (m_currentRenderTarget)
        m_currentRenderTarget->Release();
    m_currentRenderTarget = window;

    LogDriverInfos();
    // The body uses defaultRenderTarget without a null test, so it relies on IsInitialized
    // implying that this target exists.
    if (IsInitialized())
    {
        // The slots the device can run become available unless the launch
        // turned post-render effects off.
        m_internal.defaultRenderTarget->DestroyEffectResources(false);
        m_internal.defaultRenderTarget->DestroyEffectResources(!noPostRenderEffects);
        Log::Message(kLogCategoryRendering, "Graphic device initialized !");
    }
    // The program preload has nothing to load on this build.
    return IsInitialized();
}

// Dispatches on m_driverType. The returned reference passes to the caller, and a driver type
// without a case yields null, which Initialize reports as a failed window.
GFXRenderTarget* GFXDevice::CreateWindow(uint16_t x, uint16_t y, int32_t width, int32_t height,
                                         uint8_t windowFlagA, uint8_t windowFlagB, int32_t, void*, bool)
{
    switch (m_driverType)
    {
    case kDriverTypeGLES2: return CreateWindow_GLES2(x, y, width, height, windowFlagA, windowFlagB);
    case kDriverTypeGLES: return CreateWindow_GLES(x, y, width, height, windowFlagA, windowFlagB);
    default: return nullptr;
    }
}

// Answers false when there is no default render target, so it can be asked before start-up.
bool GFXDevice::IsFullScreen() const
{
    return m_internal.defaultRenderTarget && m_internal.defaultRenderTarget->IsFullScreen();
}

// With joints false the joint matrices survive while both sets of light lists are emptied;
// Shutdown and DropInputs pass true.
void GFXDevice::EmptyLightLists(bool joints)
{
    for (LightArray& list : m_inputs.lights)
        list.RemoveAll(false);
    for (LightArray& list : m_inputs.passLights)
        list.RemoveAll(false);
    if (joints)
        m_inputs.jointMatrices.RemoveAll(false);
}

// Resets the kind beside each map, so that no kind outlives the map it describes;
// ReleaseHeldInputs clears the maps alone.
void GFXDevice::ReleaseMapOverrides()
{
    for (int i = 0; i < 4; ++i)
    {
        ReplaceReference(m_inputs.mapOverrides[i], nullptr);
        m_inputs.mapOverrideKinds[i] = 0;
    }
}

// The back-end stops last, because the steps before it still delete GL shaders and programs. When
// the device is not initialised there is nothing to undo, and that counts as success.
bool GFXDevice::Shutdown()
{
    if (!IsInitialized())
        return true;
    Log::Message(kLogCategoryRendering, "Graphic device shutting down...");
    if (IsFullScreen())
        LeaveFullScreen();
    ReleaseMapOverrides();
    ReplaceReference(m_internal.referenceSlot, nullptr);
    EmptyLightLists(true);
    // Resources first, then program caches, then the index-buffer caches.
    DestroyInternalResources();
    // Has to run while IsInitialized still holds, since ReleaseInputDatas does nothing otherwise.
    ReleaseInputDatas();
    // Makes the default target current again before the back-end goes, so that no other target is
    // current during its shutdown.
    SetCurrentRenderTarget(m_internal.defaultRenderTarget);
    // For any other driver type the result is false, although the resources above are already
    // gone.
    switch (m_driverType)
    {
    case kDriverTypeGLES2: return Shutdown_GLES2();
    case kDriverTypeGLES: return Shutdown_GLES();
    default: return false;
    }
}

} // namespace EngineCore
} // namespace Orrery
