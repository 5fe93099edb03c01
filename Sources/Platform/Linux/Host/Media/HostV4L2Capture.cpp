/*
 * Finds cameras that can stream a convertible format, and runs one capture that turns
 * driver-filled buffers into BGRA frames. Start opens the node, settles the format, maps and
 * queues the buffers, then turns the stream on; each later step relies on the one before it. Poll
 * then takes filled buffers from the driver, converts the newest and queues it again. Failures in
 * Start and Poll go through Fail, which records the reason and releases everything through Stop.
 * The agreed size, row length and pixel format are kept from negotiation, because Deliver checks
 * and reads the buffers by them.
 */
#include "HostV4L2Capture.h"

#include "HostVideoIO.h"

#include <cerrno>
#include <cstring>
#include <linux/videodev2.h>

namespace Orrery {
namespace Platform {

// Named, not anonymous: unity builds put host files into one.
namespace V4L2Nodes {
// Enough to swap buffers while one is converted, few enough to stay current.
const uint32_t kBufferCount = 4;

int Call(HostVideoIO& io, int descriptor, unsigned long request, void* argument)
{
    // A signal can interrupt an ioctl before it has done its work, so that case is repeated. Other
    // errors return with errno untouched, as callers tell EAGAIN and EBUSY apart by it.
    int result;
    do
        result = io.Ioctl(descriptor, request, argument);
    while (result < 0 && errno == EINTR);
    return result;
}

// The node's capabilities for itself (a camera's second node carries only
// metadata), else the driver's.
uint32_t Capabilities(const v4l2_capability& capability)
{
    // The device_caps field is filled in only when the driver sets V4L2_CAP_DEVICE_CAPS.
    return (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
}

// YUYV when the node offers it (no decoding), else motion JPEG; 0 for neither.
uint32_t ChooseFormat(HostVideoIO& io, int descriptor)
{
    bool jpeg = false;
    // The driver ends its list by failing the call; the limit of 64 ends the loop even if it never
    // does. YUYV returns at once, while JPEG is just remembered, since YUYV may still follow it.
    for (uint32_t index = 0; index < 64; ++index)
    {
        v4l2_fmtdesc format;
        std::memset(&format, 0, sizeof(format));
        format.index = index;
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Call(io, descriptor, VIDIOC_ENUM_FMT, &format) < 0)
            break;
        if (format.pixelformat == V4L2_PIX_FMT_YUYV)
            return V4L2_PIX_FMT_YUYV;
        jpeg = jpeg || format.pixelformat == V4L2_PIX_FMT_MJPEG;
    }
    return jpeg ? V4L2_PIX_FMT_MJPEG : 0;
}

// What a YUYV row of width pixels takes: whole pairs, as the converter
// reads the pair's U and V for an odd last pixel too.
uint64_t YUYVRowBytes(uint32_t width) { return (static_cast<uint64_t>(width) + 1) / 2 * 4; }
} // namespace V4L2Nodes

std::vector<HostV4L2Capture::Device> HostV4L2Capture::List(HostVideoIO& io)
{
    std::vector<Device> devices;
    for (const std::string& path : io.ListNodes())
    {
        const int descriptor = io.Open(path);
        if (descriptor < 0)
            continue;
        v4l2_capability capability;
        std::memset(&capability, 0, sizeof(capability));
        if (V4L2Nodes::Call(io, descriptor, VIDIOC_QUERYCAP, &capability) == 0)
        {
            const uint32_t caps = V4L2Nodes::Capabilities(capability);
            if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING) &&
                V4L2Nodes::ChooseFormat(io, descriptor) != 0)
            {
                // The card name is a fixed-size array, so its length is bounded by the array
                // rather than by a terminator.
                const char* card = reinterpret_cast<const char*>(capability.card);
                devices.push_back({path, std::string(card, strnlen(card, sizeof(capability.card)))});
            }
        }
        io.Close(descriptor);
    }
    return devices;
}

int HostV4L2Capture::Call(unsigned long request, void* argument)
{
    return V4L2Nodes::Call(m_io, m_descriptor, request, argument);
}

bool HostV4L2Capture::Fail(const char* what)
{
    // Copied first, because building the text and the calls in Stop can change errno. Stop leaves
    // m_error alone, so the reason outlives the release. Callers that fail without a system error
    // set errno themselves beforehand.
    const int error = errno;
    m_error = std::string(what) + ": " + (error == EBUSY ? "device busy" : std::strerror(error));
    Stop();
    return false;
}

bool HostV4L2Capture::Start(const std::string& path, uint16_t width, uint16_t height, uint8_t rate)
{
    Stop();
    m_error.clear();
    m_descriptor = m_io.Open(path);
    if (m_descriptor < 0)
        return Fail("open");
    // Both steps have already called Fail when they return false; calling it again here would
    // replace their reason.
    if (!Negotiate(width, height, rate) || !MapBuffers())
        return false;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Call(VIDIOC_STREAMON, &type) < 0)
        return Fail("stream on");
    m_streaming = true;
    return true;
}

bool HostV4L2Capture::Negotiate(uint16_t width, uint16_t height, uint8_t rate)
{
    const uint32_t wanted = V4L2Nodes::ChooseFormat(m_io, m_descriptor);
    if (wanted == 0)
    {
        errno = EINVAL;
        return Fail("no YUYV or motion JPEG format");
    }
    v4l2_format format;
    std::memset(&format, 0, sizeof(format));
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = width;
    format.fmt.pix.height = height;
    format.fmt.pix.pixelformat = wanted;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    if (Call(VIDIOC_S_FMT, &format) < 0)
        return Fail("set format");
    // The driver answers with what it will send, which must still be ours.
    const v4l2_pix_format& agreed = format.fmt.pix;
    // YUYV packs two pixels into 4 bytes: a width of 640 needs 1280 bytes, and a width of 5 needs
    // 12. Compressed JPEG has no rows to measure, so its minimum is 0.
    const uint64_t minimumRow = agreed.pixelformat == V4L2_PIX_FMT_YUYV ? V4L2Nodes::YUYVRowBytes(agreed.width) : 0;
    // A height of at least 1 also keeps m_height - 1 in Deliver from wrapping around.
    if ((agreed.pixelformat != V4L2_PIX_FMT_YUYV && agreed.pixelformat != V4L2_PIX_FMT_MJPEG) || agreed.width == 0 ||
        agreed.height == 0 || agreed.width > 0xFFFF || agreed.height > 0xFFFF || agreed.bytesperline < minimumRow)
    {
        errno = EINVAL;
        return Fail("unusable format");
    }
    m_pixelFormat = agreed.pixelformat;
    m_width = agreed.width;
    m_height = agreed.height;
    m_bytesPerRow = agreed.bytesperline;
    // The rate is a wish: a driver without frame intervals keeps its own.
    v4l2_streamparm parameters;
    std::memset(&parameters, 0, sizeof(parameters));
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parameters.parm.capture.timeperframe.numerator = 1;
    // The interval is a fraction of a second, 1/30 for a rate of 30; a rate of 0 becomes 1 so that
    // the denominator is never zero.
    parameters.parm.capture.timeperframe.denominator = rate ? rate : 1;
    Call(VIDIOC_S_PARM, &parameters);
    return true;
}

bool HostV4L2Capture::MapBuffers()
{
    v4l2_requestbuffers request;
    std::memset(&request, 0, sizeof(request));
    request.count = V4L2Nodes::kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (Call(VIDIOC_REQBUFS, &request) < 0)
        return Fail("request buffers");
    // The driver writes back how many buffers it granted, which may differ from the number asked
    // for, so the loop below follows its count.
    if (request.count == 0)
    {
        errno = ENOMEM;
        return Fail("request buffers");
    }
    for (uint32_t index = 0; index < request.count; ++index)
    {
        v4l2_buffer buffer;
        std::memset(&buffer, 0, sizeof(buffer));
        buffer.index = index;
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (Call(VIDIOC_QUERYBUF, &buffer) < 0)
            return Fail("query buffer");
        void* address = m_io.Map(m_descriptor, buffer.length, buffer.m.offset);
        if (!address)
            return Fail("map buffer");
        // Recorded before queueing, so that Stop unmaps it if queueing fails. Adding in index
        // order makes the driver's buffer index the position in m_buffers.
        m_buffers.push_back({address, buffer.length});
        if (Call(VIDIOC_QBUF, &buffer) < 0)
            return Fail("queue buffer");
    }
    return true;
}

HostV4L2Capture::PollResult HostV4L2Capture::Poll(HostCaptureReceiver& receiver)
{
    if (!m_streaming)
        return kPollFailed;
    // Drain what is ready, giving older frames straight back: only the
    // latest is shown.
    v4l2_buffer latest;
    bool have = false;
    // With frames A, B and C ready, A is held until B arrives and is then queued again, B likewise
    // when C arrives, and the next call finds nothing, leaving C. The variable latest holds a
    // value only once have is true.
    for (;;)
    {
        v4l2_buffer buffer;
        std::memset(&buffer, 0, sizeof(buffer));
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (Call(VIDIOC_DQBUF, &buffer) < 0)
        {
            // On a non-blocking node this means that no further frame is ready, the normal way out
            // of the loop.
            if (errno == EAGAIN)
                break;
            Fail("dequeue buffer");
            return kPollFailed;
        }
        if (buffer.index >= m_buffers.size())
        {
            errno = EINVAL;
            Fail("dequeue buffer");
            return kPollFailed;
        }
        if (have && Call(VIDIOC_QBUF, &latest) < 0)
        {
            Fail("queue buffer");
            return kPollFailed;
        }
        latest = buffer;
        have = true;
    }
    if (!have)
        return kPollNoFrame;
    // Converted before the buffer is queued again, because the driver may overwrite it from then
    // on.
    const bool delivered = !(latest.flags & V4L2_BUF_FLAG_ERROR) &&
                           Deliver(m_buffers[latest.index], latest.bytesused, receiver);
    // A damaged frame's buffer goes back too, or the driver would run out of buffers to fill. Such
    // a frame counts as no frame, and the capture goes on.
    if (Call(VIDIOC_QBUF, &latest) < 0)
    {
        Fail("queue buffer");
        return kPollFailed;
    }
    return delivered ? kPollFrame : kPollNoFrame;
}

// For YUYV, the last row needs its pixels but not its padding: 640 x 480 with rows of 1280 bytes
// needs 1280 * 479 + 1280 = 614400 bytes.
bool HostV4L2Capture::Deliver(const MappedBuffer& buffer, uint32_t bytesUsed, HostCaptureReceiver& receiver)
{
    const uint8_t* data = static_cast<const uint8_t*>(buffer.address);
    if (bytesUsed > buffer.length)
        return false;
    if (m_pixelFormat == V4L2_PIX_FMT_MJPEG)
    {
        uint32_t width = 0, height = 0;
        if (!DecodeMJPEGToBGRA(data, bytesUsed, m_bgra, width, height))
            return false;
        // Size and row length come from the decoded picture, not from the negotiated format. The
        // pixels lie in m_bgra, which the next frame overwrites.
        receiver.OnFrame({m_bgra.data(), width, height, width * 4, kHostPixelFormatBGRA});
        return true;
    }
    // A short YUYV frame (the device stopped part-way) is not shown.
    if (static_cast<uint64_t>(m_bytesPerRow) * (m_height - 1) + V4L2Nodes::YUYVRowBytes(m_width) > bytesUsed)
        return false;
    m_bgra.resize(static_cast<size_t>(m_width) * m_height * 4);
    ConvertYUYVToBGRA(data, m_width, m_height, m_bytesPerRow, m_bgra.data());
    receiver.OnFrame({m_bgra.data(), m_width, m_height, m_width * 4, kHostPixelFormatBGRA});
    return true;
}

// Streaming ends first, then the mappings go, then the driver's buffers, which it may refuse to
// free while they are mapped. Results are ignored, so the release runs to its end even when the
// device is gone.
void HostV4L2Capture::Stop()
{
    if (m_descriptor >= 0 && m_streaming)
    {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Call(VIDIOC_STREAMOFF, &type);
    }
    m_streaming = false;
    for (const MappedBuffer& buffer : m_buffers)
        m_io.Unmap(buffer.address, buffer.length);
    if (m_descriptor >= 0 && !m_buffers.empty())
    {
        // Hands the buffers back, so that another program may stream.
        v4l2_requestbuffers release;
        std::memset(&release, 0, sizeof(release));
        release.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        release.memory = V4L2_MEMORY_MMAP;
        // The zeroed count asks for no buffers, which frees those allocated.
        Call(VIDIOC_REQBUFS, &release);
    }
    m_buffers.clear();
    if (m_descriptor >= 0)
        m_io.Close(m_descriptor);
    // With no descriptor and an empty buffer list, a second call does nothing.
    m_descriptor = -1;
}

} // namespace Platform
} // namespace Orrery
