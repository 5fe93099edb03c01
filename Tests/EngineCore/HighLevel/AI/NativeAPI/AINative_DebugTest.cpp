// The debug natives through the native table.
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "LogCapture.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// Checks the debug natives against the graphics device and the renderer they report on. The tests
// write counters into the device, or ask it for its shader lists, and expect the natives to give
// the same back. The log is cleared at the end of SetUp, so a line found later was written by the
// test.
class AINative_DebugTest : public NativeFixture::Test
{
protected:
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        m_device = m_kernel->GetGFXDevice();
        // The tests use m_device without a check of their own, so a missing device has to end the
        // setup.
        ASSERT_NE(m_device, nullptr);
        Begin();
        LogCapture::Clear();
    }
    GFXDevice* m_device = nullptr;
};

TEST_F(AINative_DebugTest, CountersOfTheLastFrameWithTheTimesAsStored)
{
    // Filled in directly as the counters of the frame in progress; Present turns them into those
    // of the last frame.
    GFXDevice::FrameStatistics& frame = m_device->GetFrameStatistics();
    frame.drawCalls = 7;
    frame.triangles = 300;
    frame.vertices = 16777217; // past a float's integers: converted, not kept
    GFXDevice::ShaderStatistics& shaders = m_device->GetShaderStatistics();
    shaders.compiledShaders = 2;
    shaders.compileSeconds = 0.123456f;
    shaders.linkedPrograms = 3;
    shaders.linkSeconds = 2.5f;
    const char* const names[] = {
        "debug.getLastFrameTotalDrawCalls",       "debug.getLastFrameTotalTriangles",
        "debug.getLastFrameTotalVertices",        "debug.getLastFrameTotalCompiledShaders",
        "debug.getLastFrameTotalShaderCompileTime", "debug.getLastFrameTotalLinkedShaders",
        "debug.getLastFrameTotalShaderLinkTime",
    };
    std::string all;
    // Joins the results in the order of names, so one comparison covers all seven counters.
    for (const char* name : names)
        all += Call(name, {}) + " ";
    // The frame being drawn does not count yet.
    EXPECT_EQ(all, "0 0 0 0 0 0 0 ");
    m_device->Present();
    all.clear();
    for (const char* name : names)
        all += Call(name, {}) + " ";
    // 16777217 is 2 to the 24th plus 1, which a float cannot hold; it becomes 16777216 and prints
    // with six digits as 1.67772e+07.
    EXPECT_EQ(all, "7 300 1.67772e+07 2 0.123456 3 2.5 ");
    CallNative("debug.getLastFrameTotalShaderCompileTime", {});
    // Compares the number itself, as the text above would hide a difference past its sixth digit.
    EXPECT_EQ(m_results[0].number, 0.123456f);

    CallNative("debug.getTotalMemoryUsed", {});
    ASSERT_EQ(m_returned, 1);
    EXPECT_GT(m_results[0].number, 0.0f);
    EXPECT_EQ(Call("debug.drawLine", {Number(0), Number(0), Number(0), Number(1), Number(1), Number(1)}), "");
}

TEST_F(AINative_DebugTest, ShaderListsAreTheDevicesOwn)
{
    const char* const list = "G0000000000000028.vps G0000002800000000.fps";
    String estimated, compiled, failed;
    m_device->GetEstimatedShaderVariations(estimated, String(list));
    m_device->GetCompiledShaderList(compiled);
    m_device->GetFailedToCompileShaderList(failed);
    // The device is asked first and directly; Call puts text results in single quotes, so they are
    // added here.
    EXPECT_EQ(Call("debug.getEstimatedShaderVariations", {Text(list)}), "'" + std::string(estimated.GetBuffer()) + "'");
    EXPECT_EQ(Call("debug.getCompiledShaderList", {}), "'" + std::string(compiled.GetBuffer()) + "'");
    EXPECT_EQ(Call("debug.getFailedToCompileShaderList", {}), "'" + std::string(failed.GetBuffer()) + "'");
    EXPECT_EQ(Call("debug.compileShaderList", {Text(list)}), "");
}

TEST_F(AINative_DebugTest, DisplayFilterSwitchesOcclusionVolumesOnly)
{
    // Without a device that draws, no renderer is made and nothing changes.
    Call("debug.setDisplayFilter", {Number(1.0f), Boolean(true)});
    EXPECT_EQ(m_kernel->GetRenderer(), nullptr);

    m_device->SetInitialized(true);
    Call("debug.setDisplayFilter", {Number(2.0f), Boolean(true)});
    // Swapping in null hands back the renderer held so far, which shows whether the call made one.
    EXPECT_EQ(m_kernel->SetRenderer(nullptr), nullptr) << "filter 2 made a renderer";
    // The fraction is dropped, so 1.9 acts as filter 1.
    Call("debug.setDisplayFilter", {Number(1.9f), Boolean(true)});
    Renderer* renderer = m_kernel->SetRenderer(nullptr);
    // Puts the renderer back at once, because the calls below have to act on this same one.
    m_kernel->SetRenderer(renderer);
    ASSERT_NE(renderer, nullptr);
    EXPECT_TRUE(renderer->GetOcclusionManager().IsDisplayingVolumes());
    Call("debug.setDisplayFilter", {Number(1.0f), Boolean(false)});
    EXPECT_FALSE(renderer->GetOcclusionManager().IsDisplayingVolumes());
    Call("debug.setDisplayFilter", {Number(257.0f), Boolean(true)});
    // The filter is not cut to 8 bits: 257 would then be 1 and would turn the volumes on.
    EXPECT_FALSE(renderer->GetOcclusionManager().IsDisplayingVolumes());
}

// Looks for the heading of each dump, not for the entries below it.
TEST_F(AINative_DebugTest, DumpsListWhatTheFactoriesHold)
{
    Call("debug.dumpLoadedResources", {});
    EXPECT_TRUE(LogCapture::Logged('M', "Dumping Resource Factory :"));
    Call("debug.dumpLoadedModels", {});
    EXPECT_TRUE(LogCapture::Logged('M', "Dumping Object Model Factory :"));
}

} // namespace
