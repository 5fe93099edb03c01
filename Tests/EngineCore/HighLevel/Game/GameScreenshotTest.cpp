/*
 * Checks the way of a screenshot from the main render target to an encoded image. The fixture
 * paints a known picture, Save has it read back, turned, resampled and encoded by the name's
 * extension, and the result goes either to the client's callback or, in texture mode, to the cache
 * callback, after which the texture is reloaded. Both callbacks record what they receive in Saved
 * and CacheWrites. The tests then decode those bytes with a separate decoder and compare them with
 * pixels worked out from the same rectangles.
 */
#include "EngineCore/HighLevel/Game/GameScreenshot.h"

#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "GLESFixture.h"
#include "ImageDecodeOracle.h"
#include "ImageOracle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

typedef std::vector<uint8_t> Bytes;

// Stands for the local user: SaveForUser only hands it to the callback.
int g_userMarker;
// The address belongs to an int, so the pointer may be compared but must not be dereferenced.
GamePlayer* const kUser = reinterpret_cast<GamePlayer*>(&g_userMarker);

// What the client callback saw last, and the result it is to return. calls tells a screenshot that
// never reached the client from one whose callback returned 0.
struct Saved
{
    int calls = 0;
    int result = 1;
    GamePlayer* user = nullptr;
    std::string name;
    Bytes image;
};

int OnSaveScreenshot(GamePlayer* user, const String& name, const Buffer& image, void* userData)
{
    Saved* saved = static_cast<Saved*>(userData);
    ++saved->calls;
    saved->user = user;
    saved->name = name.GetBuffer();
    // Copies the bytes, so that a test can decode them after the call has returned and the buffer
    // may be gone.
    saved->image.assign(image.GetData(), image.GetData() + image.GetSize());
    return saved->result;
}

struct CacheWrites
{
    bool accept = true;
    std::string home;
    std::vector<std::string> names;
};

// The download cache's part: files land under the home folder by cache name.
bool OnCacheWriteFile(const String& cacheName, const Buffer& data, void* userData)
{
    CacheWrites* writes = static_cast<CacheWrites*>(userData);
    // Logged before the refusal, so that a test can tell a write that was tried and failed from
    // one that was never tried.
    writes->names.push_back(cacheName.GetBuffer());
    if (!writes->accept)
        return false;
    // The two parts are joined without a separator, so home has to end in one.
    std::string path = writes->home + cacheName.GetBuffer();
    // Cache names can contain folders, such as Resources/Textures/sky.tga, which do not exist in a
    // fresh home.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    CommandOracle::WriteFile(path, data.GetData(), data.GetSize());
    return true;
}

// 8 x 4 and asymmetric, so that a flip, a transposition or a wrong turn
// cannot match; one block is half transparent.
const int kWidth = 8, kHeight = 4;
// Each entry is x, y, width, height and RGBA, with y counted from the bottom row. Later rectangles
// replace what lies beneath, alpha included: pixel (4, 1) ends as 90, 90, 90, 128 and not as a
// blend with the red.
const std::vector<GLESFixture::Rect> kPicture = {
    {0, 0, 8, 4, 200, 10, 10, 255},
    {0, 0, 3, 1, 10, 220, 30, 255},
    {7, 3, 1, 1, 20, 40, 250, 255},
    {4, 1, 2, 3, 90, 90, 90, 128},
};

// out(x, y) = in(fx(x, y), fy(x, y)) for width x height output pixels.
template <typename F>
Bytes Remap(const Bytes& in, int inWidth, int width, int height, F source)
{
    // Goes over the output and asks source where each pixel comes from, so every output pixel is
    // written exactly once and no turn can leave holes. Pixels are four bytes and rows have no
    // padding.
    Bytes out(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            int sx, sy;
            source(x, y, sx, sy);
            for (int c = 0; c < 4; ++c)
                out[(static_cast<size_t>(y) * width + x) * 4 + c] =
                    in[(static_cast<size_t>(sy) * inWidth + sx) * 4 + c];
        }
    }
    return out;
}

// Wires both callbacks to members of the fixture and paints kPicture into an 8 x 4 window before
// each test, so a test only has to call Save and look at m_saved or m_writes.
class GameScreenshotTest : public GLESFixture::Test
{
protected:
    void SetUp() override
    {
        GLESFixture::Test::SetUp();
        // A skip or fatal failure in the base only leaves the base's own SetUp, so it has to be
        // checked here before the kernel and a window are used.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_callback.function = OnSaveScreenshot;
        m_callback.userData = &m_saved;
        m_writes.home = m_home;
        m_kernel->SetCacheWriteFileCallback(OnCacheWriteFile, &m_writes);
        ASSERT_NE(MakeMainWindow(GFXDevice::kDriverTypeGLES2, kWidth, kHeight), nullptr);
        GLESFixture::Paint(kPicture);
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, when the kernel may never have been
        // initialized.
        if (m_kernel->IsInitialized())
        {
            // The callback's user data points into this fixture, which is destroyed after the
            // test, so the kernel must not keep it.
            m_kernel->SetCacheWriteFileCallback(nullptr, nullptr);
            m_kernel->GetGFXDevice()->SetRotationAngle(0);
        }
        // Comes last, since the lines above still need the kernel.
        GLESFixture::Test::TearDown();
    }

    // Returns SaveForUser's result unchanged: the callback's own value in client mode, and 0 when
    // nothing was saved. Width and height of 0 ask for the picture's own size.
    int Save(const char* name, int toTexture = 0, uint32_t width = 0, uint32_t height = 0)
    {
        return GameScreenshot::SaveForUser(kUser, m_callback, String(name), toTexture, width, height);
    }

    // The last image handed to the client, decoded by PIL.
    ImageDecodeOracle::Image Decoded()
    {
        ImageDecodeOracle::Image image;
        EXPECT_TRUE(ImageDecodeOracle::Decode(m_saved.image.data(), m_saved.image.size(), image));
        return image;
    }

    // PIL's rows run top-down; expected rows bottom-up.
    static void ExpectPixels(const ImageDecodeOracle::Image& image, const Bytes& expected, int width, int height,
                             int channels, int tolerance)
    {
        // The sizes have to match before any pixel is read, or the loops would run past the
        // smaller image. A failed ASSERT leaves just this helper, and the calling test goes on.
        ASSERT_EQ(image.width, width);
        ASSERT_EQ(image.height, height);
        // Gathers the largest difference, so that a wrong image gives one failure and not one for
        // each channel of each pixel.
        int worst = 0;
        for (int y = 0; y < height; ++y)
        {
            // Turns the row order round: for a height of 4, image row 0 is compared with expected
            // row 3. Expected pixels are always four bytes wide, even when just three channels are
            // compared.
            const uint8_t* row = &expected[static_cast<size_t>(height - 1 - y) * width * 4];
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c)
                    worst = std::max(worst, std::abs(image.Pixel(x, y)[c] - row[x * 4 + c]));
        }
        EXPECT_LE(worst, tolerance);
    }

    Game::ClientCallback<Game::SaveScreenshotCallback> m_callback;
    Saved m_saved;
    CacheWrites m_writes;
};

TEST_F(GameScreenshotTest, BMPAndTGADecodeToTheRenderedPixels)
{
    const Bytes expected = GLESFixture::Expected(kWidth, kHeight, kPicture);
    const struct
    {
        const char* name;
        const char* format;
        int channels; // PIL drops the alpha of a 32-bit BMP
    } kCases[] = {{"shot.bmp", "BMP", 3}, {"shot.tga", "TGA", 4}, {"Shot.TGA", "TGA", 4}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // A value other than the default 1 shows that Save passes on the callback's result and not
        // a fixed success code.
        m_saved.result = 7;
        ASSERT_EQ(Save(c.name), 7) << "the callback's result";
        EXPECT_EQ(m_saved.user, kUser);
        EXPECT_EQ(m_saved.name, c.name);
        ImageDecodeOracle::Image image = Decoded();
        EXPECT_EQ(image.format, c.format);
        // Both formats store the pixels without loss, so no difference is tolerated.
        ExpectPixels(image, expected, kWidth, kHeight, c.channels, 0);
    }
}

TEST_F(GameScreenshotTest, TheBMPHeaderAndPixelsAreWrittenAsLaidOut)
{
    ASSERT_EQ(Save("shot.bmp"), 1);
    const Bytes& bmp = m_saved.image;
    const uint32_t imageSize = kWidth * kHeight * 4;
    // The 14-byte file header and the 40-byte info header make 54, and the pixels 8 * 4 * 4 = 128,
    // for 182 bytes in all. Rows of 32-bit pixels are already multiples of four bytes and need no
    // padding.
    ASSERT_EQ(bmp.size(), 54 + imageSize);
    // Puts the value together byte by byte from the lowest, so the check does not depend on the
    // byte order or alignment rules of the machine it runs on.
    auto le = [&bmp](size_t at, int bytes) {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= static_cast<uint32_t>(bmp[at + i]) << (8 * i);
        return value;
    };
    // Offset, size and value of each header field. The first is the letters BM read as a
    // little-endian number, and the positive height at offset 22 means that the rows run from the
    // bottom up.
    const struct
    {
        size_t offset;
        int size;
        uint32_t value;
    } kFields[] = {{0, 2, 0x4D42}, {2, 4, 54 + imageSize}, {6, 4, 0},  {10, 4, 54}, {14, 4, 40},
                   {18, 4, kWidth}, {22, 4, kHeight},      {26, 2, 1}, {28, 2, 32}, {30, 4, 0},
                   {34, 4, imageSize}, {38, 4, 0},         {42, 4, 0}, {46, 4, 0},  {50, 4, 0}};
    for (const auto& field : kFields)
        EXPECT_EQ(le(field.offset, field.size), field.value) << "offset " << field.offset;
    // Bottom row first, blue, green, red, alpha: pixel (4, 1) is the half-transparent block.
    const uint8_t* pixel = &bmp[54 + (1 * kWidth + 4) * 4];
    EXPECT_EQ(Bytes(pixel, pixel + 4), (Bytes{90, 90, 90, 128}));
    // Pixel (0, 0) is red 10, green 220, blue 30 in kPicture, so its bytes are stored as 30, 220,
    // 10.
    pixel = &bmp[54];
    EXPECT_EQ(Bytes(pixel, pixel + 4), (Bytes{30, 220, 10, 255}));
}

TEST_F(GameScreenshotTest, AnUpperCaseJPGIsAJPEGOfTheRenderedPixels)
{
    // Halves of one chroma meeting on a block boundary, so that the codec's
    // colour filtering changes nothing; red > green > blue shows any swap.
    const std::vector<GLESFixture::Rect> halves = {{0, 0, 32, 16, 230, 150, 100, 255},
                                                   {16, 0, 16, 16, 130, 50, 0, 255}};
    // Replaces the fixture's 8 x 4 window, because the halves need 16 pixels each to meet on a
    // block boundary. It also runs the read-back on the other driver type.
    ASSERT_NE(MakeMainWindow(GFXDevice::kDriverTypeGLES, 32, 16), nullptr);
    GLESFixture::Paint(halves);
    ASSERT_EQ(Save("shot.JPG"), 1);
    ImageDecodeOracle::Image image = Decoded();
    EXPECT_EQ(image.format, "JPEG");
    // JPEG is lossy, so each channel may be off by up to 6, and it has no alpha, so three channels
    // are compared. The halves differ by 100 in red, green and blue alike, which changes the
    // brightness but not the chroma.
    ExpectPixels(image, GLESFixture::Expected(32, 16, halves), 32, 16, 3, 6);
}

TEST_F(GameScreenshotTest, TheImageIsTurnedBackFromTheScreenRotation)
{
    const Bytes in = GLESFixture::Expected(kWidth, kHeight, kPicture);
    const int W = kWidth, H = kHeight;
    // Quarter turns swap the sides, so the 8 x 4 picture comes out 4 x 8. With rows counted from
    // the bottom, output pixel (0, 0) is taken from (0, 3) at 90 degrees, from (7, 0) at -90 and
    // from (7, 3) at 180.
    const struct
    {
        int16_t rotation;
        int width, height;
        Bytes expected;
    } kCases[] = {
        {0, W, H, in},
        {90, H, W, Remap(in, W, H, W, [](int x, int y, int& sx, int& sy) { sx = y, sy = H - 1 - x; })},
        {-90, H, W, Remap(in, W, H, W, [](int x, int y, int& sx, int& sy) { sx = W - 1 - y, sy = x; })},
        {180, W, H, Remap(in, W, W, H, [](int x, int y, int& sx, int& sy) { sx = W - 1 - x, sy = H - 1 - y; })},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.rotation);
        // Only the reported angle changes between the cases; the painted pixels stay the same, so
        // any difference in the image comes from the turning back.
        m_kernel->GetGFXDevice()->SetRotationAngle(c.rotation);
        ASSERT_EQ(Save("shot.tga"), 1);
        ExpectPixels(Decoded(), c.expected, c.width, c.height, 4, 0);
    }
}

TEST_F(GameScreenshotTest, RequestedSizesResampleInTheTargetsOrientation)
{
    // A request with either side 0 counts as none, so 0 x 3 still gives 8 x 4. Sides are given as
    // the render target lies, before the image is turned: 4 x 2 at 90 degrees comes out 2 x 4.
    const struct
    {
        uint32_t width, height;
        int16_t rotation;
        int outWidth, outHeight;
    } kCases[] = {
        {0, 0, 0, kWidth, kHeight},         {kWidth, kHeight, 0, kWidth, kHeight},
        {0, 3, 0, kWidth, kHeight},         {4, 2, 0, 4, 2},
        {kWidth, 2, 0, kWidth, 2},          {3, kHeight, 0, 3, kHeight},
        {16, 8, 0, 16, 8},                  {4, 2, 90, 2, 4},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.rotation));
        m_kernel->GetGFXDevice()->SetRotationAngle(c.rotation);
        ASSERT_EQ(Save("shot.tga", 0, c.width, c.height), 1);
        ImageDecodeOracle::Image image = Decoded();
        EXPECT_EQ(image.width, c.outWidth);
        EXPECT_EQ(image.height, c.outHeight);
    }
}

TEST_F(GameScreenshotTest, AnExactHalfAveragesEachSquareOfTheRenderedPixels)
{
    const Bytes in = GLESFixture::Expected(kWidth, kHeight, kPicture);
    Bytes half(static_cast<size_t>(kWidth / 2) * (kHeight / 2) * 4);
    for (int y = 0; y < kHeight / 2; ++y)
        for (int x = 0; x < kWidth / 2; ++x)
            for (int c = 0; c < 4; ++c)
            {
                // Reads one of the four source pixels under an output pixel. For (0, 0) the greens
                // are 220, 220, 10 and 10, which add up to 460 and give 115.
                auto at = [&](int dx, int dy) { return in[((2 * y + dy) * kWidth + 2 * x + dx) * 4 + c]; };
                int sum = at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1);
                // The division drops the fraction, and the tolerance of 0 below demands the same
                // of the resampler: the greens under output pixel (1, 0) add up to 250 and give
                // 62. Alpha is averaged like the colours and does not weight them.
                half[(y * (kWidth / 2) + x) * 4 + c] = static_cast<uint8_t>(sum / 4);
            }
    ASSERT_EQ(Save("half.tga", 0, kWidth / 2, kHeight / 2), 1);
    ExpectPixels(Decoded(), half, kWidth / 2, kHeight / 2, 4, 0);
}

TEST_F(GameScreenshotTest, NamesWithoutAKnownExtensionReturnZeroWithoutCallingTheClient)
{
    for (const char* name : {"shot.PNG", "shot.png", "shot.gif", "shot", "shot.jpeg", "bmp", ""})
    {
        EXPECT_EQ(Save(name), 0) << name;
        // A requested size must not open another path that gets round the check of the name.
        EXPECT_EQ(Save(name, 0, 4, 2), 0) << name;
    }
    // In texture mode a name with no extension is taken as a TGA, but one with an unknown
    // extension is still refused, before anything reaches the cache.
    EXPECT_EQ(Save("sky.png", 1), 0);
    EXPECT_EQ(m_saved.calls, 0);
    EXPECT_TRUE(m_writes.names.empty());
}

// The shell's --screenshot goes through the same choice and encoders.
TEST(GameScreenshotFileFormatTest, TheLastFourCharactersNameTheFormatInAnyCase)
{
    // The dot is part of the match: .tga alone is enough, while tga is too short and the last four
    // characters of x.jpeg are jpeg. A trailing space spoils the match, and a null name gives
    // kFormatNone.
    const struct
    {
        const char* name;
        GameScreenshot::ImageFormat format;
    } kCases[] = {{"out.bmp", GameScreenshot::kFormatBMP},  {"/a.b/OUT.BMP", GameScreenshot::kFormatBMP},
                  {"x.jpg", GameScreenshot::kFormatJPEG},   {"x.Jpg", GameScreenshot::kFormatJPEG},
                  {"x.tga", GameScreenshot::kFormatTGA},    {".tga", GameScreenshot::kFormatTGA},
                  {"x.jpeg", GameScreenshot::kFormatNone},  {"x.png", GameScreenshot::kFormatNone},
                  {"tga", GameScreenshot::kFormatNone},     {"x.tga ", GameScreenshot::kFormatNone},
                  {"", GameScreenshot::kFormatNone},        {nullptr, GameScreenshot::kFormatNone}};
    for (const auto& c : kCases)
        EXPECT_EQ(GameScreenshot::GetFileFormat(c.name), c.format) << (c.name ? c.name : "(null)");
    uint8_t pixel[4] = {1, 2, 3, 4};
    Buffer image;
    // Without a format Encode fails and leaves the buffer empty.
    EXPECT_FALSE(GameScreenshot::Encode(GameScreenshot::kFormatNone, 1, 1, 4, pixel, image));
    EXPECT_EQ(image.GetSize(), 0u);
}

TEST_F(GameScreenshotTest, WithoutTheCallbackOrAUserNothingIsSavedInEitherMode)
{
    Game::ClientCallback<Game::SaveScreenshotCallback> none;
    // Texture mode never calls the client, yet it too needs both the callback and the user.
    for (int toTexture : {0, 1})
    {
        EXPECT_EQ(GameScreenshot::SaveForUser(kUser, none, String("shot.bmp"), toTexture, 0, 0), 0);
        EXPECT_EQ(GameScreenshot::SaveForUser(nullptr, m_callback, String("shot.bmp"), toTexture, 0, 0), 0);
    }
    // A game has no local user until one joins.
    Game* game = Memory::New<Game>(kMemCategoryNone);
    // The callback is set here, so the missing local user is what makes both calls return 0.
    game->SetSaveScreenshotCallback(OnSaveScreenshot, &m_saved);
    EXPECT_EQ(game->SaveScreenshot(String("shot.bmp"), 0, 0, 0), 0);
    EXPECT_EQ(game->SaveScreenshot(String("sky"), 1, 0, 0), 0);
    game->Release();
    EXPECT_EQ(m_saved.calls, 0);
    EXPECT_TRUE(m_writes.names.empty());
}

TEST_F(GameScreenshotTest, AStartedGameHandsItsLocalUsersScreenshotToTheClient)
{
    Game* game = Memory::New<Game>(kMemCategoryNone);
    game->SetSaveScreenshotCallback(OnSaveScreenshot, &m_saved);
    // Starting the game is what gives it a local user for FindPlayer to find.
    ASSERT_TRUE(game->Start());
    GamePlayer* user = game->FindPlayer(game->GetLocalUserID());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(game->SaveScreenshot(String("shot.PNG"), 0, 0, 0), 0);
    EXPECT_EQ(m_saved.calls, 0);
    EXPECT_EQ(game->SaveScreenshot(String("shot.bmp"), 0, 0, 0), 1);
    EXPECT_EQ(m_saved.calls, 1);
    // The client gets the game's own player, not the marker that the other tests pass in.
    EXPECT_EQ(m_saved.user, user);
    ExpectPixels(Decoded(), GLESFixture::Expected(kWidth, kHeight, kPicture), kWidth, kHeight, 3, 0);
    game->Release();
}

TEST_F(GameScreenshotTest, FailedReadBacksReturnZero)
{
    m_kernel->GetGFXDevice()->SetDriverType(GFXDevice::kDriverTypeNone);
    EXPECT_EQ(Save("shot.bmp"), 0) << "no OpenGL ES back-end";
    // Puts the driver back, so that the next failure can only come from the missing render target.
    m_kernel->GetGFXDevice()->SetDriverType(GFXDevice::kDriverTypeGLES2);
    m_kernel->SetMainRenderTarget(nullptr);
    EXPECT_EQ(Save("shot.bmp"), 0) << "no main render target";
    EXPECT_EQ(m_saved.calls, 0);
}

// 65536 x 65536 x 4 wrapped to 0 in 32 bits.
TEST_F(GameScreenshotTest, RequestsPastTheBoundAreRefusedNotWrapped)
{
    const uint32_t kMax = GameScreenshot::kMaxRequestedSide;
    // The product in the first case is 2 to the 34th, which leaves 0 in 32 bits and would look
    // like an empty image. The next two go one past the bound on a single side, so each side has
    // to be checked by itself.
    const uint32_t kCases[][2] = {{65536, 65536}, {kMax + 1, 1}, {1, kMax + 1}, {0xFFFFFFFF, 0xFFFFFFFF}};
    for (const auto& size : kCases)
        EXPECT_EQ(Save("shot.bmp", 0, size[0], size[1]), 0) << size[0] << "x" << size[1];
    EXPECT_EQ(m_saved.calls, 0);
    // Keeps the other side at 1, so the largest allowed side is tried without a huge image.
    EXPECT_EQ(Save("shot.bmp", 0, 1, kMax), 1) << "the bound itself is allowed";
}

TEST_F(GameScreenshotTest, TextureModeWritesTheCacheFileAndReloadsTheTexture)
{
    // Textures are described to the device only once it reports itself ready.
    m_kernel->GetGFXDevice()->SetInitialized(true);
    m_kernel->GetGFXDevice()->SetTextureCaps(GFXDevice::TextureCaps());
    ResourceFactory* factory = m_kernel->GetResourceFactory();
    // The resource is created although its file does not exist yet, so it starts with a width of 0
    // and any later size must come from a reload.
    Resource* resource = factory->GetResource(kResourceTypeTexture, String("sky"), String(), true);
    GFXTexture* sky = static_cast<GFXTexture*>(resource);
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->GetWidth(), 0u) << "no file yet";

    // Without an extension the image is a TGA named sky.tga, and sky reloads it.
    ASSERT_EQ(Save("sky", 1), 1);
    EXPECT_EQ(m_writes.names, (std::vector<std::string>{"Resources/Textures/sky.tga"}));
    EXPECT_EQ(sky->GetWidth(), static_cast<uint32_t>(kWidth));
    EXPECT_EQ(sky->GetHeight(), static_cast<uint32_t>(kHeight));
    // Reads back what the cache callback put on disk, which shows that the file itself holds the
    // picture and not just that the texture took on its size.
    std::string written = CommandOracle::ReadFile(m_home + "Resources/Textures/sky.tga");
    ImageDecodeOracle::Image image;
    ASSERT_TRUE(ImageDecodeOracle::Decode(written.data(), written.size(), image));
    ExpectPixels(image, GLESFixture::Expected(kWidth, kHeight, kPicture), kWidth, kHeight, 4, 0);

    // sky.bmp is written as itself and still reloads sky, from sky's own file.
    ASSERT_TRUE(ImageOracle::Write(m_home + "Resources/Textures/sky.tga", "RGB", 3, 5));
    ASSERT_EQ(Save("sky.bmp", 1), 1);
    EXPECT_EQ(m_writes.names.back(), "sky.bmp");
    // 3 x 5 is raised to the next powers of two.
    EXPECT_EQ(sky->GetWidth(), 4u);
    EXPECT_EQ(sky->GetHeight(), 8u);
    EXPECT_EQ(m_saved.calls, 0) << "the client is not called in texture mode";
    // Gives back the reference from GetResource while the device still reports itself ready.
    sky->Release();
    m_kernel->GetGFXDevice()->SetInitialized(false);
}

TEST_F(GameScreenshotTest, AFailedCacheWriteReturnsZeroAndReloadsNothing)
{
    ResourceFactory* factory = m_kernel->GetResourceFactory();
    Resource* resource = factory->GetResource(kResourceTypeTexture, String("sky"), String(), true);
    GFXTexture* sky = static_cast<GFXTexture*>(resource);
    ASSERT_NE(sky, nullptr);
    std::filesystem::create_directories(m_home + "Resources/Textures");
    // A readable file lies where sky loads from, so a width that stays 0 cannot be put down to a
    // missing file.
    ASSERT_TRUE(ImageOracle::Write(m_home + "Resources/Textures/sky.tga", "RGB", 3, 5));
    m_writes.accept = false;
    EXPECT_EQ(Save("sky", 1), 0);
    // The write was tried once and refused, so the 0 comes from the cache and not from an earlier
    // check.
    EXPECT_EQ(m_writes.names.size(), 1u);
    EXPECT_EQ(sky->GetWidth(), 0u) << "not reloaded";
    // Having no cache callback at all has to fail in the same way as a refused write.
    m_kernel->SetCacheWriteFileCallback(nullptr, nullptr);
    EXPECT_EQ(Save("sky", 1), 0) << "no cache at all";
    sky->Release();
}

} // namespace
