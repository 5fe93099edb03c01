// A camera of the machine, reached through its video node: the listing of
// the nodes that capture pictures in a format the host converts (YUYV or
// motion JPEG), and one streaming capture of memory-mapped buffers whose
// latest frame goes to the capture receiver as BGRA. All calls go through
// HostVideoIO, so that tests drive it with a fake device. Created and owned
// by the camera session (VIDPlatform.cpp); main thread only. Frames are
// taken without waiting: the node is open non-blocking.
#pragma once

#include "HostCamera.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Orrery {
namespace Platform {

class HostVideoIO;

class HostV4L2Capture
{
public:
    struct Device
    {
        std::string path;
        std::string name; // the driver's card name
    };

    enum PollResult
    {
        kPollNoFrame,
        kPollFrame,
        kPollFailed // the device failed or went away: the capture is over
    };

    // The capture nodes, in the order the IO lists them; a node that cannot
    // be opened or asked is left out.
    static std::vector<Device> List(HostVideoIO& io);

    explicit HostV4L2Capture(HostVideoIO& io) : m_io(io) {}
    ~HostV4L2Capture() { Stop(); }
    HostV4L2Capture(const HostV4L2Capture&) = delete;
    HostV4L2Capture& operator=(const HostV4L2Capture&) = delete;

    // Opens the node, asks for width x height at rate frames a second (the
    // driver picks the nearest it has) and starts streaming. False with the
    // reason in GetError ("device busy" among them) and nothing held.
    bool Start(const std::string& path, uint16_t width, uint16_t height, uint8_t rate);
    // Takes every frame the driver has ready and hands the latest to the
    // receiver; kPollFailed stops the capture.
    PollResult Poll(HostCaptureReceiver& receiver);
    // Stops streaming and lets go of the buffers and the node; safe twice.
    void Stop();

    bool IsStreaming() const { return m_streaming; }
    const std::string& GetError() const { return m_error; }
    // The format the driver agreed to: 'YUYV' or 'MJPG' (V4L2 codes).
    uint32_t GetPixelFormat() const { return m_pixelFormat; }
    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }

private:
    struct MappedBuffer
    {
        void* address;
        size_t length;
    };

    bool Fail(const char* what);
    bool Negotiate(uint16_t width, uint16_t height, uint8_t rate);
    bool MapBuffers();
    // Converts one filled buffer and hands it to the receiver; false when
    // the frame is damaged (it is dropped).
    bool Deliver(const MappedBuffer& buffer, uint32_t bytesUsed, HostCaptureReceiver& receiver);
    int Call(unsigned long request, void* argument);

    HostVideoIO& m_io;
    int m_descriptor = -1;
    bool m_streaming = false;
    std::vector<MappedBuffer> m_buffers;
    uint32_t m_pixelFormat = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_bytesPerRow = 0;
    std::vector<uint8_t> m_bgra;
    std::string m_error;
};

} // namespace Platform
} // namespace Orrery
