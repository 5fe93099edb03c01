#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/System.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "GLESFixture.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

namespace {

TEST(HostPlatformQueriesTest, ContextVersionAndDriverChoiceFollowTheCurrentContext)
{
    EXPECT_EQ(System::GetOSType(), 7);
    EXPECT_EQ(System::GetCurrentGLContextAPI(), 0) << "no context current";
    GFXDevice* device = Memory::New<GFXDevice>(kMemCategoryNone);
    for (uint32_t api : {1u, 2u})
    {
        GLESFixture::Surface surface(api, 4, 4);
        if (!surface.IsValid())
            continue;
        EXPECT_EQ(System::GetCurrentGLContextAPI(), static_cast<int>(api)) << "ES 2 requests may get a later ES";
        EXPECT_EQ(device->ChooseDriverType(0), api == 2 ? GFXDevice::kDriverTypeGLES2 : GFXDevice::kDriverTypeGLES);
    }
    EXPECT_EQ(System::GetCurrentGLContextAPI(), 0) << "the destroyed surface left none current";
    Memory::Delete(device);
}

TEST(HostPlatformQueriesTest, SurfacesHaveTheStencilAskedFor)
{
    for (bool stencil : {true, false})
    {
        GLESFixture::Surface surface(2, 4, 4, stencil);
        if (!surface.IsValid())
            GTEST_SKIP() << "no OpenGL ES 2 context on this machine";
        GLint depth = 0, stencilBits = -1;
        glGetIntegerv(GL_DEPTH_BITS, &depth);
        glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
        EXPECT_EQ(depth, 24);
        EXPECT_EQ(stencilBits, stencil ? 8 : 0);
    }
}

} // namespace
