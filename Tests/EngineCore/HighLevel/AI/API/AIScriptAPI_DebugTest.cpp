/*
 * Checks the debug script package against the engine objects it reports on: the graphics device,
 * the memory counters, the renderer and the log. One test reads the package's entry table directly
 * and needs no fixture. The others run script calls after SetUp has registered the package,
 * fetched the device and opened the script state, then compare the answers with what the device or
 * kernel gives in C++. Tests alter the device's statistics or its initialized state by hand to set
 * up the case they need.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Debug.h"

#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "ScriptAPIEntryTexts.h"
#include "ScriptAPIFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orrery::EngineCore;

namespace {

class AIScriptAPI_DebugTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Debug::GetInstance()));
        m_device = m_kernel->GetGFXDevice();
        ASSERT_NE(m_device, nullptr);
        // OpenWithUser may fail fatally inside its own body; the wrapper ends SetUp here as well.
        ASSERT_NO_FATAL_FAILURE(OpenWithUser());
        // Drops what was logged during set-up, so the log checks in the tests see the lines of
        // their own calls. The test that expects an empty log depends on it.
        LogCapture::Clear();
    }
    GFXDevice* m_device = nullptr;
};

TEST(AIScriptAPI_DebugEntriesTest, EntriesAndConstantInTableOrder)
{
    const AIScriptAPI_Debug& package = AIScriptAPI_Debug::GetInstance();
    EXPECT_STREQ(package.GetName(), "debug");
    // The expected text is one string made of adjacent literals; each piece but the last ends in a
    // space to keep the names apart.
    EXPECT_EQ(ScriptAPIEntryTexts::FunctionNames(package),
              "drawLine getTotalMemoryUsed getGraphicMemoryUsed getLastFrameTotalDrawCalls "
              "getLastFrameTotalTriangles getLastFrameTotalVertices getLastFrameTotalCompiledShaders "
              "getLastFrameTotalShaderCompileTime getLastFrameTotalLinkedShaders getLastFrameTotalShaderLinkTime "
              "getFailedToCompileShaderList getCompiledShaderList getEstimatedShaderVariations compileShaderList "
              "destroyAllShaders dumpLoadedResources dumpLoadedModels setDisplayFilter");
    EXPECT_EQ(ScriptAPIEntryTexts::FunctionNames(package, true), "destroyAllShaders setDisplayFilter");
    EXPECT_EQ(ScriptAPIEntryTexts::Constants(package), "kDisplayFilterOcclusionVolumes=1!");
    EXPECT_STREQ(ScriptAPIEntryTexts::Find(package, "drawLine")->arguments, "x1, y1, z1, x2, y2, z2, r, g, b, a");
    EXPECT_STREQ(ScriptAPIEntryTexts::Find(package, "getEstimatedShaderVariations")->returns, "sList");
}

TEST_F(AIScriptAPI_DebugTest, CountersAreThoseOfTheLastPresentedFrame)
{
    // Held by reference, so the assignments below write into the device's own counters for the
    // frame in progress.
    GFXDevice::FrameStatistics& frame = m_device->GetFrameStatistics();
    frame.drawCalls = 7;
    frame.triangles = 300;
    frame.vertices = 900;
    GFXDevice::ShaderStatistics& shaders = m_device->GetShaderStatistics();
    shaders.compiledShaders = 2;
    // 0.25 and 0.5 are exact in binary, so they come back from Lua as the same short text.
    shaders.compileSeconds = 0.25f;
    shaders.linkedPrograms = 3;
    shaders.linkSeconds = 0.5f;
    const char* const counters =
        "joined(debug.getLastFrameTotalDrawCalls(), debug.getLastFrameTotalTriangles(), "
        "debug.getLastFrameTotalVertices(), debug.getLastFrameTotalCompiledShaders(), "
        "debug.getLastFrameTotalShaderCompileTime(), debug.getLastFrameTotalLinkedShaders(), "
        "debug.getLastFrameTotalShaderLinkTime())";
    // The frame being drawn does not count yet.
    EXPECT_EQ(Result(counters), "0,0,0,0,0,0,0");
    // Presenting turns the running counters into those of the last frame; the same script text now
    // reads 7 draw calls where it read 0 before.
    m_device->Present();
    EXPECT_EQ(Result(counters), "7,300,900,2,0.25,3,0.5");

    // An exact match, which holds as long as graphic memory stays the same between the script's
    // reading and the one in C++.
    EXPECT_EQ(Result("debug.getGraphicMemoryUsed()"), std::to_string(Memory::GetGraphicMemoryBytes()));
    EXPECT_EQ(Result("debug.getTotalMemoryUsed() > 0"), "true");
}

TEST_F(AIScriptAPI_DebugTest, ShaderListsAreTheDevicesOwn)
{
    const char* const list = "G0000000000000028.vps G0000002800000000.fps";
    String estimated;
    m_device->GetEstimatedShaderVariations(estimated, String(list));
    // If the estimate equalled its input, a binding that merely echoed its argument would pass the
    // next check.
    ASSERT_NE(std::string(estimated.GetBuffer()), list); // the estimate adds variations
    EXPECT_EQ(Result(std::string("debug.getEstimatedShaderVariations('") + list + "')"), estimated.GetBuffer());
    String compiled, failed;
    m_device->GetCompiledShaderList(compiled);
    m_device->GetFailedToCompileShaderList(failed);
    EXPECT_EQ(Results("debug.getCompiledShaderList(), debug.getFailedToCompileShaderList()"),
              (std::vector<std::string>{compiled.GetBuffer(), failed.GetBuffer()}));
}

TEST_F(AIScriptAPI_DebugTest, DisplayFilterSwitchesOcclusionVolumesOnly)
{
    // Without a device that draws, no renderer is made and nothing changes.
    Run("debug.setDisplayFilter(debug.kDisplayFilterOcclusionVolumes, true)");
    // Asking for the renderer can create one, but not while the device is uninitialized, so this
    // call is harmless here.
    EXPECT_EQ(m_kernel->GetRenderer(), nullptr);

    m_device->SetInitialized(true);
    Run("debug.setDisplayFilter(2, true)");
    Run("debug.drawLine(0, 0, 0, 1, 1, 1, 1, 0, 0, 1)");
    // SetRenderer hands back the previous renderer. It is used to look at the slot because
    // GetRenderer, now that the device is initialized, could create the very object whose absence
    // is tested.
    EXPECT_EQ(m_kernel->SetRenderer(nullptr), nullptr); // filter 2 made no renderer
    Run("debug.setDisplayFilter(1, true)");
    // Taken out to see whether the script call made one, then put back at once, so the kernel has
    // it again for the second filter call.
    Renderer* renderer = m_kernel->SetRenderer(nullptr);
    m_kernel->SetRenderer(renderer);
    ASSERT_NE(renderer, nullptr);
    EXPECT_TRUE(renderer->GetOcclusionManager().IsDisplayingVolumes());
    Run("debug.setDisplayFilter(1, false)");
    EXPECT_FALSE(renderer->GetOcclusionManager().IsDisplayingVolumes());
    // Covers the whole test: neither the unknown filter 2 nor the line drawn without a renderer
    // logs anything.
    EXPECT_TRUE(LogCapture::Lines().empty());
}

TEST_F(AIScriptAPI_DebugTest, DumpsListWhatTheFactoriesHold)
{
    // Each dump is recognised by its heading; for resources, the name of one held entry must
    // appear too, so a heading over an empty list would not pass.
    Run("debug.dumpLoadedResources()");
    EXPECT_TRUE(LogCapture::Logged('M', "Dumping Resource Factory :"));
    EXPECT_TRUE(LogCapture::Contains('M', "'Hero'"));
    Run("debug.dumpLoadedModels()");
    EXPECT_TRUE(LogCapture::Logged('M', "Dumping Object Model Factory :"));
}

} // namespace
