// ClientEngine: the display set-up (graphics device creation, full screen,
// orientation, view rectangle), the sound levels, the network settings and
// the game options the loading applies.
#include "ClientEngine.h"

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/ClientOptions.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/Kernel/INPDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
enum : int32_t
{
    // Anti-aliasing levels that ask for multisampling, and their taps.
    kAALevelTwoTaps = 2,
    kAALevelFourTaps = 3,
    // Fail-safe rendering keeps full screen at most this wide.
    kFailSafeMaxWidth = 640,
    // Upper bound for the channel count that ApplyNetworkSettings derives from the stream setting;
    // the lower bound there is 1.
    kMaxHTTPChannelsInUse = 8
};
const float kPercent = 100.0f;

// Maps the level to the tap count given to the device: 2 gives 2 taps, 3 gives 4, and every other
// level, negative ones included, gives 0.
int32_t MultisampleTaps(int32_t aaLevel)
{
    if (aaLevel == kAALevelTwoTaps)
        return 2;
    return aaLevel == kAALevelFourTaps ? 4 : 0;
}

// Degrees of the display rotation of an orientation index; false for an
// index that rotates nothing.
bool RotationOfOrientation(uint32_t orientation, int16_t& degrees)
{
    // Indexed by the orientation, so the order matters: 1 turns by -90 and 3 by 90. The element
    // type is signed to hold the negative angle.
    static const int16_t kDegrees[] = {0, -90, 180, 90};
    // On an index of 4 or more, degrees is left unwritten, so callers may read it only after a
    // true result.
    if (orientation >= sizeof(kDegrees) / sizeof(kDegrees[0]))
        return false;
    degrees = kDegrees[orientation];
    return true;
}
} // namespace

// Reads as windowed while there are no client options, so it needs no check before the call.
bool ClientEngine::IsEffectiveFullScreen() const { return m_clientOptions && m_clientOptions->IsFullScreen(); }

// Starts the Kernel's device from the client options, or reuses it when it already runs, then
// applies what depends on a running device: fail-safe state, main render target, shadows and
// rotation. Null means no Kernel, device or options, or a failed start.
GFXDevice* ClientEngine::CreateGraphicsDevice(void* viewHandle)
{
    GFXDevice* device = m_kernel ? m_kernel->GetGFXDevice() : nullptr;
    if (!device || !m_clientOptions)
        return nullptr;
    INPDevice* input = m_kernel->GetINPDevice();
    const bool fullScreen = IsEffectiveFullScreen();
    // Full screen keeps the origin at 0, 0; width and height get their values in both branches
    // below.
    int32_t x = 0, y = 0, width, height;
    if (fullScreen)
    {
        if (input)
            input->SetFullScreenMode(true);
        width = static_cast<int32_t>(m_clientOptions->GetFullScreenWidth());
        height = static_cast<int32_t>(m_clientOptions->GetFullScreenHeight());
    }
    else
    {
        x = m_clientOptions->GetViewLeft();
        y = m_clientOptions->GetViewTop();
        width = static_cast<int32_t>(m_clientOptions->GetViewWidth());
        height = static_cast<int32_t>(m_clientOptions->GetViewHeight());
    }
    const int32_t renderLevel = m_clientOptions->GetEffectiveRenderLevel();
    // A running device is not started again: clear colour, size, taps and view handle take effect
    // here only on a first start.
    if (device->IsInitialized())
        device->ReleaseInputDatas();
    else
    {
        device->GetInputDatas().clearColor = m_clientOptions->GetClearColor();
        // Render level 1 and render level 0 each raise a flag of their own; any other level raises
        // neither.
        const bool started = device->Initialize(
            static_cast<uint16_t>(x), static_cast<uint16_t>(y), width, height, 0, 1,
            MultisampleTaps(m_clientOptions->GetDeviceAALevel()), m_clientOptions->GetDevicePostRELevel() == 0,
            viewHandle, renderLevel == 1, renderLevel == 0, m_clientOptions->GetAllowExperimentalRenderer(), false);
        if (!started)
            return nullptr;
    }
    // Known only once the device runs, since it depends on its capabilities. Without full
    // rendering, level 2 gives 1 but level 0 gives 0; with full rendering the result is 0 at any
    // level.
    m_clientOptions->SetFailSafeForced(device->GetCapabilities().fullRendering ? 0 : (renderLevel != 0 ? 1 : 0));
    const DisplayModeArray& modes = m_clientOptions->GetDisplayModes();
    // A width of 1024 is replaced by the second display mode's size, while exactly 640 stays. With
    // fewer than two modes there is no entry 1 to read, so the size is kept.
    if (m_clientOptions->IsFailSafeForced() && m_clientOptions->GetFullScreenWidth() > kFailSafeMaxWidth &&
        modes.GetCount() >= 2)
    {
        m_clientOptions->SetResWidth(modes[1].width);
        m_clientOptions->SetResHeight(modes[1].height);
    }
    // MoveMainRenderTarget later works on the target set here.
    m_kernel->SetMainRenderTarget(device->GetDefaultRenderTarget());
    ApplyShadowSetting();
    int16_t degrees;
    if (RotationOfOrientation(m_clientOptions->GetOrientation(), degrees))
        device->SetRotationAngle(degrees);
    return device;
}

// Level 0 turns shadows on and any other level turns them off. The Kernel is used unchecked, so
// callers must have made sure of it.
void ClientEngine::ApplyShadowSetting()
{
    Renderer* renderer = m_kernel->GetRenderer();
    if (renderer && m_clientOptions)
        renderer->GetShadowManager().SetEnabled(m_clientOptions->GetDeviceShadowLevel() == 0);
}

// Fits the main target to the stored view rectangle. Callers check the Kernel and the options
// first; without a target nothing happens.
void ClientEngine::MoveMainRenderTarget()
{
    GFXRenderTarget* target = m_kernel->GetMainRenderTarget();
    if (!target)
        return;
    target->SetPosition(static_cast<uint16_t>(m_clientOptions->GetViewLeft()),
                        static_cast<uint16_t>(m_clientOptions->GetViewTop()));
    const uint16_t width = static_cast<uint16_t>(m_clientOptions->GetViewWidth());
    const uint16_t height = static_cast<uint16_t>(m_clientOptions->GetViewHeight());
    // The window context draws at the new size; the target reports it.
    target->SetWindowSize(width, height);
    target->SetSize(width, height);
}

void ClientEngine::ApplyDisplaySettings()
{
    // An initialised device also proves that the Kernel and the device pointer are not null, so
    // neither is checked again below.
    if (!IsDeviceInitialized() || !m_clientOptions)
        return;
    GFXDevice* device = m_kernel->GetGFXDevice();
    INPDevice* input = m_kernel->GetINPDevice();
    const bool fullScreen = IsEffectiveFullScreen();
    // While the loading pack is awaited, the mode is applied even if the device already agrees
    // with it; in other states only a difference causes a switch.
    if (m_loadingState == kLoadingStateWaitingForLoadingPack || fullScreen != device->IsFullScreen())
    {
        if (fullScreen)
        {
            device->EnterFullScreen(static_cast<uint16_t>(m_clientOptions->GetFullScreenWidth()),
                                    static_cast<uint16_t>(m_clientOptions->GetFullScreenHeight()));
            if (input)
                input->SetFullScreenMode(true);
        }
        else
        {
            device->LeaveFullScreen();
            MoveMainRenderTarget();
        }
        ApplyRotation(m_clientOptions->GetOrientation());
    }
    // Outside the branch, so a changed shadow level takes effect without a mode switch.
    ApplyShadowSetting();
}

void ClientEngine::ApplySoundLevels()
{
    SNDDevice* sound = m_kernel ? m_kernel->GetSNDDevice() : nullptr;
    if (!sound || !m_clientOptions)
        return;
    const int32_t soundLevel = m_clientOptions->GetSoundLevel();
    const int32_t musicLevel = m_clientOptions->GetMusicLevel();
    // With both levels at 0 or below, the master volume alone silences everything and the two
    // separate volumes keep their last values. The next call with a positive level raises the
    // master again.
    if (soundLevel <= 0 && musicLevel <= 0)
    {
        sound->SetMasterVolume(0.0f);
        return;
    }
    sound->SetMasterVolume(1.0f);
    // Levels are percentages: 50 becomes 0.5, and a negative level counts as 0.
    sound->SetSoundVolume(soundLevel > 0 ? static_cast<float>(soundLevel) / kPercent : 0.0f);
    sound->SetMusicVolume(musicLevel > 0 ? static_cast<float>(musicLevel) / kPercent : 0.0f);
}

void ClientEngine::ApplyNetworkSettings()
{
    if (!m_clientOptions)
        return;
    // Zero turns revalidation off, while the magnitude sets the channels: -4 revalidates with 4
    // channels, 20 is cut to 8, and 0 still leaves 1 channel.
    const int32_t streams = static_cast<int32_t>(m_clientOptions->GetNetworkStreams());
    if (m_cacheManager)
    {
        m_cacheManager->SetEmptyOnRootChange(m_clientOptions->GetEmptyCacheOnQuit() ? 1 : 0);
        m_cacheManager->SetRevalidate(streams != 0 ? 1 : 0);
    }
    HTTPConnectionManager* http = m_networkManager ? m_networkManager->GetHTTPManager() : nullptr;
    if (http)
    {
        int32_t channels = streams < 0 ? -streams : streams;
        channels = channels < 1 ? 1 : (channels > kMaxHTTPChannelsInUse ? kMaxHTTPChannelsInUse : channels);
        http->SetChannelsInUse(channels);
    }
}

// Needs the current game to be set already; without one the stored options are not applied.
void ClientEngine::ApplyGameOptions()
{
    if (!m_clientOptions || !m_currentGame)
        return;
    for (uint32_t i = 0; i < m_clientOptions->GetGameOptionCount(); ++i)
        m_currentGame->SetOption(m_clientOptions->GetGameOptionIndex(i), m_clientOptions->GetGameOptionValue(i), 1);
}

void ClientEngine::SetViewRect(void* viewHandle, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!m_clientOptions)
        return;
    const bool sameHandle = viewHandle == m_viewHandle;
    // Must be worked out before the setters below overwrite the old rectangle.
    const bool changed = x != m_clientOptions->GetViewLeft() || y != m_clientOptions->GetViewTop() ||
                         static_cast<uint32_t>(width) != m_clientOptions->GetViewWidth() ||
                         static_cast<uint32_t>(height) != m_clientOptions->GetViewHeight();
    m_viewHandle = viewHandle;
    // Stored in full screen too, so that leaving it places the target at the latest rectangle.
    m_clientOptions->SetViewLeft(x);
    m_clientOptions->SetViewTop(y);
    m_clientOptions->SetViewWidth(width);
    m_clientOptions->SetViewHeight(height);
    // A new view is only recorded: the device is made for it by the next load.
    if (sameHandle && changed && IsDeviceInitialized() && !IsEffectiveFullScreen())
        MoveMainRenderTarget();
}

void ClientEngine::SetFullScreen(bool fullScreen)
{
    if (!m_clientOptions)
        return;
    const bool before = IsEffectiveFullScreen();
    m_clientOptions->SetFullScreen(fullScreen ? 1 : 0);
    // Before the device starts, the choice is only recorded and CreateGraphicsDevice picks it up.
    // Comparing the effective state before and after avoids switching a device that is already in
    // the right mode.
    if (!IsDeviceInitialized() || before == IsEffectiveFullScreen())
        return;
    GFXDevice* device = m_kernel->GetGFXDevice();
    if (IsEffectiveFullScreen())
    {
        device->EnterFullScreen(static_cast<uint16_t>(m_clientOptions->GetFullScreenWidth()),
                                static_cast<uint16_t>(m_clientOptions->GetFullScreenHeight()));
        if (INPDevice* input = m_kernel->GetINPDevice())
            input->SetFullScreenMode(true);
    }
    else
    {
        device->LeaveFullScreen();
        MoveMainRenderTarget();
    }
}

void ClientEngine::SetOrientation(uint32_t orientation)
{
    if (!m_clientOptions)
        return;
    bool changed = orientation != m_clientOptions->GetOrientation();
    // An index without a rotation, such as 7, is stored as well, but ApplyRotation then leaves the
    // angle as it was.
    m_clientOptions->SetOrientation(orientation);
    if (changed && IsDeviceInitialized())
        ApplyRotation(orientation);
}

void ClientEngine::ApplyRotation(uint32_t orientation)
{
    int16_t degrees;
    if (!RotationOfOrientation(orientation, degrees))
        return;
    // Requires an initialised device. Display and input get the same angle so that input positions
    // keep matching the turned picture.
    m_kernel->GetGFXDevice()->SetRotationAngle(degrees);
    if (INPDevice* input = m_kernel->GetINPDevice())
        input->SetRotationAngle(degrees);
}

} // namespace ClientCore
} // namespace Orrery
