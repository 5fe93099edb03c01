// The sound device: audio back-ends, channels, listener, volumes and
// microphone capture. Sound layer; owned by the Kernel, created at its
// initialisation, shut down and deleted at its shutdown. It starts
// uninitialised; the client host initialises it before a game loads.
#pragma once

namespace Orrery {
namespace EngineCore {

class SNDDevice
{
public:
    SNDDevice() = default;
    // Shuts down first when still initialised.
    ~SNDDevice();
    SNDDevice(const SNDDevice&) = delete;
    SNDDevice& operator=(const SNDDevice&) = delete;

    bool IsInitialized() const { return m_initialized; }
    // Stops capture and analysis and shuts the back-end down; true, also when
    // there was nothing to shut down.
    bool Shutdown();

private:
    bool m_initialized = false;
};

} // namespace EngineCore
} // namespace Orrery
