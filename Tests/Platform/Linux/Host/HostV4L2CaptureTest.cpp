// The machine's cameras through a fake video device that answers the calls
// a kernel driver answers: listing beside the synthetic cameras, YUYV and
// motion-JPEG frames reaching the engine as turned RGBA, and the failures
// (no device, a busy one, one that goes away while it streams).
#include "Platform/Linux/Host/Media/HostV4L2Capture.h"

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Video/VIDPlatform.h"
#include "Platform/Linux/Host/Process/HostRunLoop.h"
#include "Platform/Linux/Host/Process/HostShellConfig.h"
#include "Platform/Linux/Host/Process/HostSystemLog.h"
#include "Platform/Linux/Host/Media/HostVideoIO.h"
#include "Platform/Linux/Host/Media/VIDPlatform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <linux/videodev2.h>
#include <map>
#include <string>
#include <vector>

using namespace Orrery::Platform;
using Orrery::EngineCore::Mutex;
using Orrery::EngineCore::VIDDevice;

namespace {

// Video nodes that answer as a driver does. Frames queued on a node are
// handed out one per dequeue while it streams and has a buffer queued.
class FakeVideoDevices : public HostVideoIO
{
public:
    // The test fills in the first group of fields to say what the driver offers and which calls
    // fail; the driver state after them is changed by Open's callers through Ioctl and Close.
    struct Node
    {
        std::string path;
        std::string card;
        uint32_t deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        // The order counts twice: enumeration hands the formats out in it, and the first one is
        // the fallback when a format is asked for that the node lacks. S_FMT reads formats[0], so
        // a node that gets that far needs at least one entry.
        std::vector<uint32_t> formats;
        // The size the driver agrees to, whatever is asked; row padding of YUYV.
        uint32_t width = 4, height = 2, rowPadding = 0;
        // Each is an errno value, and 0 lets the call succeed. dequeueError fails the queueing of
        // a buffer as well as the dequeue.
        int openError = 0, streamOnError = 0, dequeueError = 0;
        std::deque<std::vector<uint8_t>> frames;
        // Driver state.
        uint32_t agreedFormat = 0;
        bool streaming = false;
        // Map hands out pointers into these vectors, so they must keep their storage for as long
        // as a buffer is mapped.
        std::vector<std::vector<uint8_t>> buffers;
        // Indexes into buffers, oldest first. A dequeue takes from the front, so buffers come back
        // in the order they were queued.
        std::deque<uint32_t> queued;
    };

    // m_open keeps pointers to these elements: adding or clearing nodes while one is open would
    // leave such a pointer dangling. The tests change the list only while no node is open.
    std::vector<Node> nodes;
    // Open and Close, and Map and Unmap, move these two counts in pairs. A count above zero at the
    // end of a test means that the capture kept something.
    int openDescriptors = 0;
    int mappedBuffers = 0;

    // The pointer is good until the nodes vector changes; null when no node has the path.
    Node* Find(const std::string& path)
    {
        for (Node& node : nodes)
            if (node.path == path)
                return &node;
        return nullptr;
    }

    std::vector<std::string> ListNodes() override
    {
        std::vector<std::string> paths;
        for (const Node& node : nodes)
            paths.push_back(node.path);
        return paths;
    }

    // Fails as open(2) does, with -1 and the reason in errno: ENOENT for a path that is not in the
    // list, else the error the test set on the node.
    int Open(const std::string& path) override
    {
        Node* node = Find(path);
        if (!node || node->openError)
        {
            errno = node ? node->openError : ENOENT;
            return -1;
        }
        // Numbers count up from 100 and are not handed out twice, so a call on a descriptor
        // already closed finds nothing in m_open and gets EBADF.
        const int descriptor = m_nextDescriptor++;
        m_open[descriptor] = node;
        ++openDescriptors;
        return descriptor;
    }

    // Expects a descriptor that is still open, as the lookup gives null for any other. Buffers go
    // with the node here, so a pointer from Map must not be used after this.
    void Close(int descriptor) override
    {
        Node* node = m_open[descriptor];
        node->streaming = false;
        node->buffers.clear();
        node->queued.clear();
        m_open.erase(descriptor);
        --openDescriptors;
    }

    // Keeps the kernel's convention: 0 for success, -1 with errno set for failure. The argument is
    // cast to the structure that belongs to the request, and answers are written back into it.
    int Ioctl(int descriptor, unsigned long request, void* argument) override
    {
        Node* node = m_open.count(descriptor) ? m_open[descriptor] : nullptr;
        if (!node)
            return Error(EBADF);
        // Tested before the switch, so it wins over EAGAIN and holds even with frames waiting. The
        // other calls still work, which lets the capture stop the stream and let go of its buffers
        // after the failure.
        if (node->dequeueError && (request == VIDIOC_DQBUF || request == VIDIOC_QBUF))
            return Error(node->dequeueError);
        switch (request) // one case per call the capture makes
        {
        case VIDIOC_QUERYCAP:
        {
            v4l2_capability* capability = static_cast<v4l2_capability*>(argument);
            // The field has 32 bytes and strncpy fills what the name leaves with zeros; the names
            // used here are shorter, so the text is terminated.
            std::strncpy(reinterpret_cast<char*>(capability->card), node->card.c_str(), sizeof(capability->card));
            // capabilities describes the whole device and claims video capture for each node;
            // device_caps tells what this node does. A metadata node can therefore be told apart
            // only by a reader that looks at device_caps.
            capability->capabilities = node->deviceCaps | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_DEVICE_CAPS;
            capability->device_caps = node->deviceCaps;
            return 0;
        }
        case VIDIOC_ENUM_FMT:
        {
            v4l2_fmtdesc* format = static_cast<v4l2_fmtdesc*>(argument);
            // The caller counts the index up from 0 until this error: EINVAL marks the end of the
            // list, not a fault.
            if (format->index >= node->formats.size())
                return Error(EINVAL);
            format->pixelformat = node->formats[format->index];
            return 0;
        }
        case VIDIOC_S_FMT:
        {
            v4l2_pix_format& pix = static_cast<v4l2_format*>(argument)->fmt.pix;
            // A driver does not refuse a format it lacks but puts another in its place. Asked for
            // YUYV, a node with only MJPEG agrees to MJPEG and says so in the same structure, so
            // the caller has to read the answer back.
            bool offered = false;
            for (uint32_t format : node->formats)
                offered = offered || format == pix.pixelformat;
            node->agreedFormat = offered ? pix.pixelformat : node->formats[0];
            pix.pixelformat = node->agreedFormat;
            // The size asked for is overwritten as well: a start with 320 x 240 gets 4 x 2 from a
            // default node.
            pix.width = node->width;
            pix.height = node->height;
            // Bytes from one row to the next. A YUYV pixel takes two, so width 4 with a padding of
            // 8 gives 16; a compressed frame has no rows and answers 0.
            pix.bytesperline = node->agreedFormat == V4L2_PIX_FMT_YUYV ? node->width * 2 + node->rowPadding : 0;
            // 65536 bytes, the size REQBUFS gives each buffer.
            pix.sizeimage = 1 << 16;
            return 0;
        }
        // The frame rate is accepted and ignored; the pace comes from the test's clock and the
        // frames it queued.
        case VIDIOC_S_PARM:
            return 0;
        case VIDIOC_REQBUFS:
        {
            v4l2_requestbuffers* request = static_cast<v4l2_requestbuffers*>(argument);
            // Grants as many buffers as were asked for. A count of 0 frees them all, and a new
            // request replaces the old buffers, so earlier mappings end here.
            node->buffers.assign(request->count, std::vector<uint8_t>(1 << 16));
            node->queued.clear();
            return 0;
        }
        case VIDIOC_QUERYBUF:
        {
            v4l2_buffer* buffer = static_cast<v4l2_buffer*>(argument);
            if (buffer->index >= node->buffers.size())
                return Error(EINVAL);
            buffer->length = uint32_t(node->buffers[buffer->index].size());
            // The offset is only a token for Map, which shifts it back: buffer 2 gets 2097152, and
            // 2097152 >> 20 is 2 again.
            buffer->m.offset = buffer->index << 20;
            return 0;
        }
        case VIDIOC_QBUF:
            node->queued.push_back(static_cast<v4l2_buffer*>(argument)->index);
            return 0;
        case VIDIOC_DQBUF:
        {
            // EAGAIN is what a non-blocking device answers when nothing is ready. A missing frame,
            // a stream not started and a lack of queued buffers look the same to the caller.
            if (!node->streaming || node->frames.empty() || node->queued.empty())
                return Error(EAGAIN);
            v4l2_buffer* buffer = static_cast<v4l2_buffer*>(argument);
            buffer->index = node->queued.front();
            node->queued.pop_front();
            std::vector<uint8_t>& bytes = node->buffers[buffer->index];
            // The frame must fit the buffer's 65536 bytes, as nothing here cuts it; the frames of
            // these tests are far smaller.
            std::memcpy(bytes.data(), node->frames.front().data(), node->frames.front().size());
            // The length of this frame, not of the buffer. Bytes after it may be left from an
            // earlier frame.
            buffer->bytesused = uint32_t(node->frames.front().size());
            // No error flag: even a damaged frame is handed over as good, so the capture has to
            // notice the damage from the bytes.
            buffer->flags = 0;
            node->frames.pop_front();
            return 0;
        }
        case VIDIOC_STREAMON:
            if (node->streamOnError)
                return Error(node->streamOnError);
            node->streaming = true;
            return 0;
        // Only the streaming flag falls. Queued indexes stay until REQBUFS or Close clears them.
        case VIDIOC_STREAMOFF:
            node->streaming = false;
            return 0;
        // The kernel's answer to a request a device does not know. A call newly made by the
        // capture fails here until it gets a case of its own.
        default:
            return Error(ENOTTY);
        }
    }

    // Gives the node's own storage, so what DQBUF copies in is visible to the capture at once. An
    // unknown buffer or a length beyond its size gives null and is not counted as mapped.
    void* Map(int descriptor, size_t length, int64_t offset) override
    {
        Node* node = m_open[descriptor];
        const size_t index = size_t(offset >> 20);
        if (index >= node->buffers.size() || length > node->buffers[index].size())
            return nullptr;
        ++mappedBuffers;
        return node->buffers[index].data();
    }

    // Nothing is freed, as the memory belongs to the node's buffers; only the balance is kept.
    void Unmap(void*, size_t) override { --mappedBuffers; }

private:
    static int Error(int error)
    {
        errno = error;
        return -1;
    }

    std::map<int, Node*> m_open;
    int m_nextDescriptor = 100;
};

// What is not passed keeps its default: a streaming capture node of 4 x 2 pixels without padding
// or errors.
FakeVideoDevices::Node MakeNode(const std::string& path, const std::string& card, std::vector<uint32_t> formats)
{
    FakeVideoDevices::Node node;
    node.path = path;
    node.card = card;
    node.formats = formats;
    return node;
}

// The log sink and the clock are installed as plain functions, which cannot reach a fixture's
// members; hence these variables outside the class. SetUp gives both a fresh value for each test.
std::vector<std::string> s_videoLog;
void CollectVideoLine(const char* line) { s_videoLog.push_back(line); }

double s_videoNow = 0.0;
double VideoClock() { return s_videoNow; }

// Pixel (x, y) of a frame in the camera's orientation, read from the turned
// RGBA frame the engine copies (row width - 1 - x, column height - 1 - y).
std::vector<int> CameraPixel(const std::vector<uint8_t>& turned, uint32_t width, uint32_t height, uint32_t x,
                             uint32_t y)
{
    // For a 4 x 2 camera the turned frame is 2 wide and 4 high. Pixel (0, 0) is then in row 3,
    // column 1: (3 * 2 + 1) * 4 is byte 28, the last pixel of the 32 bytes.
    const uint8_t* p = &turned[((size_t(width) - 1 - x) * height + (height - 1 - y)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// One synthetic camera from --cameras, the fake nodes in place of the
// machine's, the main run loop on the test's clock and the shell's log
// collected.
class HostV4L2CaptureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HostShellConfig::Reset();
        // Arrays and not literals, as argv holds pointers to writable characters.
        char program[] = "lumo", flag[] = "--cameras", names[] = "Synthetic";
        char* argv[] = {program, flag, names};
        std::string error;
        ASSERT_TRUE(HostShellConfig::ParseArguments(3, argv, error)) << error;
        HostVideoIO::Install(&m_devices);
        s_videoNow = 10.0;
        HostRunLoop::GetMain()->SetClock(&VideoClock);
        s_videoLog.clear();
        HostSystemLog::SetSink(&CollectVideoLine);
    }
    void TearDown() override
    {
        // Has to come before the checks, as a test may end with a camera still running, and before
        // the fake is taken out, as closing the node goes through it.
        VIDPlatformCamera::Uninstall();
        EXPECT_EQ(m_devices.openDescriptors, 0) << "every node is closed again";
        EXPECT_EQ(m_devices.mappedBuffers, 0) << "every buffer is unmapped";
        // m_devices ends with the fixture, so its pointer must not stay installed.
        HostVideoIO::Install(nullptr);
        HostSystemLog::SetSink(nullptr);
        HostRunLoop::GetMain()->SetClock(nullptr);
        HostShellConfig::Reset();
    }

    std::vector<std::string> ListNames()
    {
        VIDDevice::DeviceList list;
        Orrery::EngineCore::VIDPlatformFillDeviceList(list);
        std::vector<std::string> names;
        for (int i = 0; i < list.count; ++i)
            names.push_back(list.names[i]);
        return names;
    }

    // Starts device index of the list, lets one frame tick pass and copies
    // the turned frame; empty when none arrived.
    std::vector<uint8_t> CaptureOneFrame(uint8_t index, uint16_t& width, uint16_t& height)
    {
        // The index given to the start is a place in the device list, so the list is filled first,
        // with the nodes as they are now.
        ListNames();
        if (!Orrery::EngineCore::VIDPlatformStartCapture(m_mutex, index, 320, 240, 10))
            return {};
        // 0.1 s is one period at the rate of 10 the start asked for, so one tick falls due without
        // any waiting.
        s_videoNow += 0.1;
        HostRunLoop::GetMain()->FireDueTimers();
        if (!Orrery::EngineCore::VIDPlatformGetCaptureSize(width, height))
            return {};
        // Four bytes a pixel, by the turned size: a 4 x 2 camera reports 2 x 4 and needs 32 bytes.
        std::vector<uint8_t> frame(size_t(width) * height * 4);
        if (!Orrery::EngineCore::VIDPlatformCopyFrame(frame.data(), uint32_t(frame.size())))
            return {};
        return frame;
    }

    bool Logged(const std::string& text) const
    {
        for (const std::string& line : s_videoLog)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    FakeVideoDevices m_devices;
    Mutex m_mutex;
};

// Capture nodes in a format the host converts follow the synthetic camera;
// a metadata node, a node that cannot be opened and one with only other
// formats are left out. Without nodes only the synthetic camera is listed.
TEST_F(HostV4L2CaptureTest, TheMachinesCamerasFollowTheSyntheticOnes)
{
    EXPECT_EQ(ListNames(), std::vector<std::string>({"Synthetic"})) << "a machine without a camera";

    m_devices.nodes.push_back(MakeNode("/dev/video0", "Desk Camera", {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV}));
    m_devices.nodes.push_back(MakeNode("/dev/video1", "Desk Camera", {V4L2_PIX_FMT_YUYV}));
    // The same card name as video0: were this node listed, "Desk Camera" would appear twice.
    m_devices.nodes.back().deviceCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    m_devices.nodes.push_back(MakeNode("/dev/video2", "Locked", {V4L2_PIX_FMT_YUYV}));
    m_devices.nodes.back().openError = EACCES;
    m_devices.nodes.push_back(MakeNode("/dev/video3", "Encoder", {V4L2_PIX_FMT_H264}));
    m_devices.nodes.push_back(MakeNode("/dev/video4", "USB Camera", {V4L2_PIX_FMT_MJPEG}));
    EXPECT_EQ(ListNames(), std::vector<std::string>({"Synthetic", "Desk Camera", "USB Camera"}));

    // The version rules out the synthetic camera too, though the nodes and the --cameras argument
    // are still in place.
    HostShellConfig::SetSystemVersion("3.1");
    EXPECT_EQ(ListNames(), std::vector<std::string>()) << "no camera before system version 4";
}

TEST(HostV4L2ConversionTest, YUYVBecomesBGRAInTheStudioRange)
{
    // Expected values stand in the order blue, green, red. Luma runs from 16 to 235, so 126
    // becomes (126 - 16) * 255 / 219, about 128; 0 and 255 lie outside and must stop at black and
    // white.
    const struct
    {
        uint8_t y, u, v;
        int b, g, r;
    } cases[] = {
        {16, 128, 128, 0, 0, 0},     {235, 128, 128, 255, 255, 255}, {126, 128, 128, 128, 128, 128},
        {81, 90, 240, 0, 0, 255},    {145, 54, 34, 0, 255, 0},       {41, 240, 110, 255, 0, 0},
        {0, 128, 128, 0, 0, 0},      {255, 128, 128, 255, 255, 255}, // past the range: clamped
    };
    for (const auto& c : cases)
    {
        // Two pixels sharing the chroma, then an odd third with its own pair.
        const uint8_t yuyv[] = {c.y, c.u, c.y, c.v, c.y, c.u, 0, c.v, 0xEE, 0xEE};
        // Four bytes more than the three pixels need. Filled with 0xAB, they show whether the
        // conversion writes past its row.
        uint8_t bgra[3 * 4 + 4];
        std::memset(bgra, 0xAB, sizeof(bgra));
        // The row is 10 bytes long: two pairs of 4 bytes each, then 2 bytes of padding that must
        // not be read as pixels.
        ConvertYUYVToBGRA(yuyv, 3, 1, sizeof(yuyv), bgra);
        // All three pixels have the same luma and chroma, so they share one expected colour. The 0
        // in the place of the missing fourth pixel's luma would show as a dark pixel if it were
        // used. A difference of 2 leaves room for rounding.
        for (int pixel = 0; pixel < 3; ++pixel)
        {
            const uint8_t* p = bgra + pixel * 4;
            EXPECT_NEAR(p[0], c.b, 2) << int(c.y) << "," << int(c.u) << "," << int(c.v) << " pixel " << pixel;
            EXPECT_NEAR(p[1], c.g, 2) << int(c.y) << "," << int(c.u) << "," << int(c.v) << " pixel " << pixel;
            EXPECT_NEAR(p[2], c.r, 2) << int(c.y) << "," << int(c.u) << "," << int(c.v) << " pixel " << pixel;
            EXPECT_EQ(p[3], 255);
        }
        EXPECT_EQ(bgra[12], 0xAB) << "nothing past the row";
    }
}

// A YUYV camera with padded rows: the engine's copy is the picture turned a
// quarter, in RGBA.
TEST_F(HostV4L2CaptureTest, AYUYVCamerasFrameReachesTheEngineTurned)
{
    m_devices.nodes.push_back(MakeNode("/dev/video0", "Desk Camera", {V4L2_PIX_FMT_YUYV}));
    FakeVideoDevices::Node& node = m_devices.nodes.back();
    // Rows are then 16 bytes apart with 8 bytes of pixels in each. A reader that took rows as
    // packed would find the zero padding where the second row should be.
    node.rowPadding = 8;
    // 4 x 2: top row red, red, green, green; bottom row white, white, black, black.
    std::vector<uint8_t> frame = {81, 90, 81, 240, 145, 54, 145, 34, 0, 0, 0, 0, 0, 0, 0, 0,
                                  235, 128, 235, 128, 16, 128, 16, 128, 0, 0, 0, 0, 0, 0, 0, 0};
    node.frames.push_back(frame);
    uint16_t width = 0, height = 0;
    // Index 0 is the synthetic camera, so the first node is 1.
    const std::vector<uint8_t> turned = CaptureOneFrame(1, width, height);
    ASSERT_FALSE(turned.empty());
    EXPECT_EQ(std::vector<int>({width, height}), std::vector<int>({2, 4})) << "the turned size";
    const struct
    {
        uint32_t x, y;
        int r, g, b;
    } pixels[] = {{0, 0, 255, 0, 0}, {1, 0, 255, 0, 0}, {2, 0, 0, 255, 0}, {3, 0, 0, 255, 0},
                  {0, 1, 255, 255, 255}, {3, 1, 0, 0, 0}};
    for (const auto& p : pixels)
    {
        // Takes the camera's size, 4 x 2, and not the turned one.
        const std::vector<int> got = CameraPixel(turned, 4, 2, p.x, p.y);
        EXPECT_NEAR(got[0], p.r, 2) << p.x << "," << p.y;
        EXPECT_NEAR(got[1], p.g, 2) << p.x << "," << p.y;
        EXPECT_NEAR(got[2], p.b, 2) << p.x << "," << p.y;
        EXPECT_EQ(got[3], 255);
    }
    EXPECT_TRUE(m_devices.nodes[0].streaming);
    Orrery::EngineCore::VIDPlatformStopCapture();
    EXPECT_EQ(m_devices.openDescriptors, 0) << "a stop lets go of the node";
}

// Cameras leave the standard Huffman tables out of their JPEG frames; the
// frame decodes either way. Quadrants: red, green over blue, white.
TEST_F(HostV4L2CaptureTest, AMotionJPEGCamerasFrameReachesTheEngineTurned)
{
    const uint32_t width = 32, height = 16;
    // The encoder takes RGB rows bottom-up.
    std::vector<uint8_t> rgb(width * height * 3);
    // y counts from the top of the picture; the flip to the encoder's order happens only where the
    // pixel is stored.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            const bool left = x < width / 2, top = y < height / 2;
            const uint8_t colour[3] = {uint8_t(top ? (left ? 255 : 0) : (left ? 0 : 255)),
                                       uint8_t(top ? (left ? 0 : 255) : (left ? 0 : 255)),
                                       uint8_t(top ? 0 : 255)};
            // Row 0 of the picture goes to row 15 of the array, at byte 15 * 32 * 3 = 1440.
            std::memcpy(&rgb[((height - 1 - y) * width + x) * 3], colour, 3);
        }
    Orrery::EngineCore::Buffer jpeg;
    ASSERT_TRUE(Orrery::EngineCore::ImageUtils::EncodeJPG(width, height, 3, rgb.data(), jpeg, 95));
    const std::vector<uint8_t> whole(jpeg.GetData(), jpeg.GetData() + jpeg.GetSize());
    // The same picture without its DHT segments.
    std::vector<uint8_t> stripped(whole.begin(), whole.begin() + 2);
    // Starts after the two bytes of the start marker. A segment is 0xFF, a marker byte and a
    // big-endian length that counts its own two bytes but not the marker: length bytes 0x00 0x10
    // give 16, and the next segment is 18 bytes on.
    for (size_t at = 2; at + 4 <= whole.size() && whole[at] == 0xFF;)
    {
        const size_t length = size_t(whole[at + 2]) << 8 | whole[at + 3];
        // Start of scan. The compressed data behind it carries no length, so the walk cannot go
        // on; the rest is copied whole.
        if (whole[at + 1] == 0xDA)
        {
            stripped.insert(stripped.end(), whole.begin() + at, whole.end());
            break;
        }
        if (whole[at + 1] != 0xC4)
            stripped.insert(stripped.end(), whole.begin() + at, whole.begin() + at + 2 + length);
        at += 2 + length;
    }
    // Shows that tables were really taken out; otherwise the second round below would repeat the
    // first.
    ASSERT_LT(stripped.size(), whole.size());

    // The cast gives both pointers one type, as whole is const and stripped is not.
    for (const std::vector<uint8_t>* bytes : {&whole, static_cast<const std::vector<uint8_t>*>(&stripped)})
    {
        const bool tablesLeftOut = bytes == &stripped;
        m_devices.nodes.clear();
        m_devices.nodes.push_back(MakeNode("/dev/video0", "USB Camera", {V4L2_PIX_FMT_MJPEG}));
        m_devices.nodes.back().width = width;
        m_devices.nodes.back().height = height;
        // A damaged frame first: it is dropped, and the good one still shows.
        m_devices.nodes.back().frames.push_back(std::vector<uint8_t>(bytes->begin(), bytes->begin() + 40));
        // Both frames wait before the one tick that CaptureOneFrame lets pass, so the damaged one
        // must not use that tick up.
        m_devices.nodes.back().frames.push_back(*bytes);
        uint16_t turnedWidth = 0, turnedHeight = 0;
        const std::vector<uint8_t> turned = CaptureOneFrame(1, turnedWidth, turnedHeight);
        ASSERT_FALSE(turned.empty()) << tablesLeftOut;
        EXPECT_EQ(std::vector<int>({turnedWidth, turnedHeight}), std::vector<int>({16, 32})) << tablesLeftOut;
        const struct
        {
            uint32_t x, y;
            int r, g, b;
        } centres[] = {{8, 4, 255, 0, 0}, {24, 4, 0, 255, 0}, {8, 12, 0, 0, 255}, {24, 12, 255, 255, 255}};
        // The centres lie well away from the quadrants' edges, where compression mixes the
        // colours; the wider margin of 12 allows for its loss.
        for (const auto& c : centres)
        {
            const std::vector<int> got = CameraPixel(turned, width, height, c.x, c.y);
            EXPECT_NEAR(got[0], c.r, 12) << c.x << "," << c.y << " " << tablesLeftOut;
            EXPECT_NEAR(got[1], c.g, 12) << c.x << "," << c.y << " " << tablesLeftOut;
            EXPECT_NEAR(got[2], c.b, 12) << c.x << "," << c.y << " " << tablesLeftOut;
            EXPECT_EQ(got[3], 255);
        }
        // Closes the node before the next round clears the list it is in.
        VIDPlatformCamera::Uninstall();
    }
}

// A camera that cannot start fails the start, logs why and holds nothing;
// the synthetic camera still starts.
TEST_F(HostV4L2CaptureTest, ACameraThatCannotStartFailsTheStart)
{
    const struct
    {
        const char* what;
        int openError, streamOnError;
        bool removed;
        // The driver's width; its YUYV rows hold width * 2 bytes, which an
        // odd width leaves without its last pair's chroma.
        uint32_t width;
        // A part of the line is enough. Where the text ends after "open: ", the system's words for
        // the error follow and are not compared.
        const char* logged;
    } cases[] = {
        {"busy on open", EBUSY, 0, false, 4, "Camera 'Desk Camera' could not be started: open: device busy"},
        {"busy on stream on", 0, EBUSY, false, 4, "Camera 'Desk Camera' could not be started: stream on: device busy"},
        {"gone since listed", 0, 0, true, 4, "Camera 'Desk Camera' could not be started: open: "},
        {"odd width, rows short of a pair", 0, 0, false, 3,
         "Camera 'Desk Camera' could not be started: unusable format"},
    };
    for (const auto& c : cases)
    {
        m_devices.nodes.clear();
        m_devices.nodes.push_back(MakeNode("/dev/video0", "Desk Camera", {V4L2_PIX_FMT_YUYV}));
        m_devices.nodes.back().streamOnError = c.streamOnError;
        // Width 3 gives rows of 6 bytes, but three pixels need two pairs, which take 8.
        m_devices.nodes.back().width = c.width;
        // Listed while the node can still be opened: a node that cannot be opened is left out of
        // the list, and index 1 would then mean no camera at all.
        ListNames();
        m_devices.nodes.back().openError = c.openError;
        if (c.removed)
            m_devices.nodes.clear();
        s_videoLog.clear();
        EXPECT_FALSE(Orrery::EngineCore::VIDPlatformStartCapture(m_mutex, 1, 320, 240, 10)) << c.what;
        EXPECT_TRUE(Logged(c.logged)) << c.what << ": " << (s_videoLog.empty() ? "" : s_videoLog[0]);
        EXPECT_FALSE(VIDPlatformCamera::IsCapturing()) << c.what;
        // Checked here, before Uninstall below could clear away what a failed start had left.
        EXPECT_EQ(m_devices.openDescriptors, 0) << c.what;
        EXPECT_EQ(m_devices.mappedBuffers, 0) << c.what;
        EXPECT_EQ(VIDPlatformCamera::GetFrameTimer(), 0u) << c.what;
        EXPECT_TRUE(Orrery::EngineCore::VIDPlatformStartCapture(m_mutex, 0, 320, 240, 10)) << c.what;
        VIDPlatformCamera::Uninstall();
    }
}

// A camera that fails while streaming (unplugged: the driver answers ENODEV)
// ends the session as a stop does: the engine sees no frame any more, the
// node is let go, one line says why, and a new start may follow.
TEST_F(HostV4L2CaptureTest, ACameraGoneWhileStreamingEndsTheCapture)
{
    m_devices.nodes.push_back(MakeNode("/dev/video0", "Desk Camera", {V4L2_PIX_FMT_YUYV}));
    // 4 x 2 pixels of two bytes each make 16 bytes, one whole frame.
    m_devices.nodes.back().frames.push_back(std::vector<uint8_t>(16, 128));
    uint16_t width = 0, height = 0;
    ASSERT_FALSE(CaptureOneFrame(1, width, height).empty());

    m_devices.nodes.back().dequeueError = ENODEV;
    s_videoNow += 0.1;
    HostRunLoop::GetMain()->FireDueTimers();
    EXPECT_FALSE(Orrery::EngineCore::VIDPlatformGetCaptureSize(width, height));
    // Twice the 32 bytes the frame needed, so the copy cannot fail for want of room.
    std::vector<uint8_t> frame(64);
    EXPECT_FALSE(Orrery::EngineCore::VIDPlatformCopyFrame(frame.data(), uint32_t(frame.size())));
    EXPECT_FALSE(VIDPlatformCamera::IsCapturing());
    EXPECT_EQ(m_devices.openDescriptors, 0);
    EXPECT_EQ(VIDPlatformCamera::GetFrameTimer(), 0u);
    // One more period after the end: a timer still running would fail again and log a second line.
    s_videoNow += 0.1;
    HostRunLoop::GetMain()->FireDueTimers();
    ASSERT_EQ(s_videoLog.size(), 1u);
    EXPECT_NE(s_videoLog[0].find("Camera 'Desk Camera' stopped: dequeue buffer: "), std::string::npos)
        << s_videoLog[0];

    m_devices.nodes.back().dequeueError = 0;
    // The first capture used up its frame, so the new one needs its own.
    m_devices.nodes.back().frames.push_back(std::vector<uint8_t>(16, 128));
    EXPECT_FALSE(CaptureOneFrame(1, width, height).empty()) << "plugged in again";
}

} // namespace
