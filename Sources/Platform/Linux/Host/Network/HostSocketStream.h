// A client socket to a host and port, opened without blocking and watched by
// a run loop: the Linux stand-in for the device's socket stream pair (one
// socket serves as both streams). Its client callback hears once whether the
// open completed or failed. Used by the shell's network wake-up; the creator
// owns it (Destroy). Main thread only.
#pragma once

#include <cstdint>

namespace Orrery {
namespace Platform {

class HostRunLoop;

class HostSocketStream
{
public:
    enum Event : uint32_t
    {
        kEventOpenCompleted = 1,
        kEventErrorOccurred = 8,
        kEventEndEncountered = 16
    };
    typedef void (*Client)(HostSocketStream* stream, Event event, void* context);

    // Null when the host name does not resolve (no socket is made).
    static HostSocketStream* Create(const char* host, uint16_t port);
    // Closes and unschedules first.
    static void Destroy(HostSocketStream* stream);

    void SetClient(Client client, void* context);
    void Schedule(HostRunLoop* runLoop);
    void Unschedule();
    // Starts connecting; false when the socket cannot be made or the connect
    // cannot start. A refusal found later reaches the client as an error.
    bool Open();
    void Close();

    // Made through Create only.
    HostSocketStream() = default;

private:
    static void OnReady(int descriptor, uint32_t events, void* userData);

    struct Address;
    Address* m_address = nullptr;
    int m_socket = -1;
    int m_pendingError = 0;
    Client m_client = nullptr;
    void* m_context = nullptr;
    HostRunLoop* m_runLoop = nullptr;
    uint32_t m_source = 0;
};

} // namespace Platform
} // namespace Orrery
