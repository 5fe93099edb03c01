#include "HeadlessShellGLTest.h"
#include "Platform/Linux/Host/Display/HostEAGLContext.h"
#include "Platform/Linux/Host/Media/HostPNG.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace Orrery::Platform;

namespace {

const int kViewWidth = 8, kViewHeight = 6;

HostImage SolidImage(uint32_t width, uint32_t height, uint32_t rgba, uint32_t serial)
{
    HostImage image;
    image.width = width;
    image.height = height;
    image.serial = serial;
    for (uint32_t i = 0; i < width * height; ++i)
        for (int shift = 24; shift >= 0; shift -= 8)
            image.rgba.push_back(static_cast<uint8_t>(rgba >> shift));
    return image;
}

class HostEAGLContextTest : public HeadlessShellGLTest
{
protected:
    // The framebuffer's middle pixel as RRGGBBAA.
    static uint32_t Middle(HostEAGLContext& context, uint32_t framebuffer)
    {
        std::vector<uint8_t> pixels;
        if (!context.ReadPixels(framebuffer, kViewWidth, kViewHeight, pixels))
            return 0;
        const uint8_t* pixel = &pixels[(size_t(kViewHeight / 2) * kViewWidth + kViewWidth / 2) * 4];
        return uint32_t(pixel[0]) << 24 | uint32_t(pixel[1]) << 16 | uint32_t(pixel[2]) << 8 | pixel[3];
    }
};

// The movies' texture is kept from picture to picture and from one movie to
// the next (made again, the driver's storage for it grew the heap with
// every movie): a new picture of the same size replaces the last, one of
// another size too, and the views' images, drawn and released between, take
// nothing from it.
TEST_F(HostEAGLContextTest, MoviePicturesReplaceOneAnotherInTheKeptTexture)
{
    for (uint32_t api : {1u, 2u})
    {
        SCOPED_TRACE(api);
        HostEAGLContext* context = HostEAGLContext::Create(api);
        ASSERT_NE(context, nullptr);
        ASSERT_TRUE(HostEAGLContext::SetCurrent(context));
        const uint32_t framebuffer = context->GenFramebuffer();
        const uint32_t color = context->GenRenderbuffer();
        context->BindFramebuffer(framebuffer);
        context->BindRenderbuffer(color);
        context->RenderbufferStorage(HostEAGLContext::kFormatRGBA8, 0, kViewWidth, kViewHeight);
        context->AttachColor(color);
        ASSERT_TRUE(HostEAGLContext::IsComplete(context->CheckFramebufferStatus()));

        const HostImage red = SolidImage(kViewWidth, kViewHeight, 0xFF0000FF, 0x80000001u);
        const HostImage blue = SolidImage(kViewWidth, kViewHeight, 0x0000FFFF, 0x80000002u);
        const HostImage green = SolidImage(kViewWidth / 2, kViewHeight / 2, 0x00FF00FF, 0x80000003u);
        const HostImage white = SolidImage(kViewWidth, kViewHeight, 0xFFFFFFFF, 1u);
        const struct
        {
            const HostImage* movie;
            const HostImage* view; // drawn and released before the movie's picture
            uint32_t seen;
        } steps[] = {{&red, nullptr, 0xFF0000FF},
                     {&blue, nullptr, 0x0000FFFF},
                     {&blue, &white, 0x0000FFFF},
                     {&green, nullptr, 0x00FF00FF},
                     {&red, nullptr, 0xFF0000FF}};
        for (const auto& step : steps)
        {
            if (step.view)
            {
                context->DrawImage(framebuffer, kViewWidth, kViewHeight, *step.view, 1.0f);
                EXPECT_EQ(Middle(*context, framebuffer), 0xFFFFFFFFu);
                context->ReleaseImage();
            }
            context->DrawMovieFrame(framebuffer, kViewWidth, kViewHeight, *step.movie);
            EXPECT_EQ(Middle(*context, framebuffer), step.seen) << std::hex << step.movie->serial;
        }
        context->DeleteRenderbuffer(color);
        context->DeleteFramebuffer(framebuffer);
        HostEAGLContext::SetCurrent(nullptr);
        HostEAGLContext::Destroy(context);
    }
}

} // namespace
