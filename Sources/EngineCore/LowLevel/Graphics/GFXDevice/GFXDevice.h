// The one graphics device: the current render target, the capability record,
// the shader-path switches and the frame clock, with drawing handed to an
// OpenGL ES back-end chosen at start-up. Graphics device layer; owned by the
// Kernel, created at its initialisation and deleted last at its shutdown.
// Until a back-end starts, the device is not initialised and draws nothing.
#pragma once

#include "EngineCore/LowLevel/Core/Timer.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXRenderTarget;

class GFXDevice
{
public:
    GFXDevice() = default;
    // Shuts down first when still initialised.
    ~GFXDevice();
    GFXDevice(const GFXDevice&) = delete;
    GFXDevice& operator=(const GFXDevice&) = delete;

    bool IsInitialized() const { return (m_statusFlags & 1) != 0; }
    // Set by the back-end's start-up once its context can draw, cleared by its
    // shutdown.
    void SetInitialized(bool initialized);

    // Holds one reference on the current target; null makes none current.
    GFXRenderTarget* GetCurrentRenderTarget() const { return m_currentRenderTarget; }
    void SetCurrentRenderTarget(GFXRenderTarget* target);

    // Ends the frame: the device clock's reading becomes the present time
    // (0 once a day has passed). The platform shell shows the buffer.
    void Present();
    float GetPresentTime() const { return m_presentTime; }

    // Capability: the driver has only the fixed-function path.
    bool IsFixedFunctionOnly() const { return m_fixedFunctionOnly; }
    bool GetVertexProgramPath() const { return m_vertexProgramPath; }
    bool GetFragmentProgramPath() const { return m_fragmentProgramPath; }
    void SetShaderPaths(bool vertexPrograms, bool fragmentPrograms);

    // Logs "Graphic device shutting down..." and releases the current render
    // target; nothing when not initialised. True.
    bool Shutdown();

private:
    uint8_t m_statusFlags = 0;
    bool m_fixedFunctionOnly = false;
    bool m_vertexProgramPath = false;
    bool m_fragmentProgramPath = false;
    GFXRenderTarget* m_currentRenderTarget = nullptr;
    Timer m_clock;
    float m_presentTime = 0.0f;
};

} // namespace EngineCore
} // namespace Orrery
