// The client host of the game benchmarks, started on a pack as the shell
// starts it: no sound card, the host's EGL contexts, a view of the given
// size, then frames until the game's first one.
#pragma once

#include "ClientCore/Engine/LumoClient.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESWindow.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"

#include <cstdlib>
#include <filesystem>
#include <string>

// False when the client does not start or the game's first frame does not
// come within loadingFrames.
inline bool StartBenchmarkClient(const std::filesystem::path& folder, const std::string& pack, int width, int height,
                                 int loadingFrames)
{
    // No sound is played: nothing to open a sound card for.
    setenv("ALSOFT_DRIVERS", "null", 0);
    Orrery::Platform::HostGLContext::Install();
    if (!Orrery::EngineCore::GLESWindow::IsAvailable() ||
        !LumoClient_CreateEngine((folder / "home").string().c_str()))
        return false;
    Orrery::EngineCore::Log::SetEnabled(0);
    LumoClient_SetViewRect(nullptr, 0, 0, width, height);
    LumoClient_SetStandaloneMode(1);
    LumoClient_OpenPacks(nullptr, pack.c_str(), nullptr);
    for (int frame = 0; frame < loadingFrames; ++frame)
    {
        if (LumoClient_StepFrame() == 1)
            return true;
    }
    return false;
}
