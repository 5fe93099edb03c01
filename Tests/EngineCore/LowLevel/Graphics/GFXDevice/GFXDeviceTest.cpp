/*
 * Exercises a graphics device in two ways. One parameterised suite opens a real OpenGL ES surface,
 * once for ES 1.1 and once for ES 2, and compares the device's capability record, log output and
 * options with what the driver answers to direct queries. In that suite the surface must exist
 * before the device, and LogDriverInfos must run before capabilities or limits are read, because
 * it fills them. The remaining tests need no context: they cover string parsing, clamped settings,
 * frame statistics, the per-draw input record with its lights, camera and overrides, and finally
 * the bounds of a vertex buffer lock.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/HighLevel/Rendering/GFXLight.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "GLESFixture.h"
#include "LogCapture.h"

#include <GLES/gl.h>
#include <GLES/glext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/matrix_decompose.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Whole-word extension test, the oracle's own.
bool MesaHas(const char* name)
{
    // Splitting at white space compares entire names, so a longer extension that merely starts
    // with the wanted name does not count. A current context is required, since glGetString
    // returns null without one.
    std::istringstream words(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
    std::string word;
    while (words >> word)
    {
        if (word == name)
            return true;
    }
    return false;
}

// An enum the context does not know leaves value at 0 and raises a GL error, so callers ask only
// for names that belong to the ES version under test.
GLint MesaInteger(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// A device running one driver type over its own surface.
class GFXDeviceOnMesaTest : public ::testing::TestWithParam<uint32_t>
{
protected:
    // The parameter is the ES major version, 1 or 2. The surface comes first because the device's
    // driver queries need its context.
    void SetUp() override
    {
        m_surface = new GLESFixture::Surface(GetParam(), 32, 16);
        // GTEST_SKIP returns from SetUp here, so m_device stays null; TearDown still runs
        // afterwards.
        if (!m_surface->IsValid())
            GTEST_SKIP() << "no OpenGL ES " << GetParam() << " context on this machine";
        m_device = Memory::New<GFXDevice>(kMemCategoryNone);
        m_device->SetDriverType(m_device->ChooseDriverType(0));
    }
    void TearDown() override
    {
        // The device goes before the surface, so a GL call made during its destruction still has a
        // context. Each object is freed by the counterpart of the allocator that made it.
        Memory::Delete(m_device);
        delete m_surface;
    }
    bool IsES2() const { return GetParam() == 2; }

    GLESFixture::Surface* m_surface = nullptr;
    GFXDevice* m_device = nullptr;
};

TEST_P(GFXDeviceOnMesaTest, StartUpFillsCapabilitiesFromTheContext)
{
    EXPECT_EQ(m_device->GetDriverType(), IsES2() ? GFXDevice::kDriverTypeGLES2 : GFXDevice::kDriverTypeGLES);
    // Nothing below means anything if start-up fails, so this is an assertion that ends the test
    // rather than an expectation.
    ASSERT_TRUE(m_device->LogDriverInfos());
    // Read before the test makes its own queries, so that an error raised by one of those is not
    // blamed on the device.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "every query is one the context knows";
    EXPECT_TRUE(m_device->IsInitialized());
    const GFXDevice::Capabilities& caps = m_device->GetCapabilities();
    const std::string vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    // The vendor code is predictable only for Mesa, which maps to 0. On another driver the check
    // is left out rather than failing on unfamiliar hardware.
    if (vendor.find("Mesa") != std::string::npos)
    {
        EXPECT_EQ(caps.gpuVendor, 0) << vendor;
    }
    // The record is expected to cut the renderer name to 63 characters, so the driver's longer
    // string is shortened the same way before comparing.
    EXPECT_STREQ(caps.rendererName, std::string(reinterpret_cast<const char*>(glGetString(GL_RENDERER))).substr(0, 63).c_str());
    EXPECT_EQ(caps.maxTextureSize, static_cast<uint32_t>(MesaInteger(GL_MAX_TEXTURE_SIZE)));
    // Four colour channels of 8 bits come first, then 24 for depth and 8 for stencil. The log test
    // expects the same numbers under R, Z and S.
    const uint8_t bits[6] = {8, 8, 8, 8, 24, 8};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(caps.surfaceBits[i], bits[i]) << i;
    EXPECT_TRUE(caps.stencilAvailable);
    EXPECT_TRUE(caps.rgb565Textures && caps.luminanceTextures);
    EXPECT_FALSE(caps.dynamicVertexBuffers);
    EXPECT_FALSE(caps.dynamicIndexBuffers);
    EXPECT_TRUE(caps.readFramebufferBinding);
    EXPECT_FALSE(caps.programBinaries);
    EXPECT_EQ(caps.anisotropicFiltering, MesaHas("GL_EXT_texture_filter_anisotropic"));
    if (IsES2())
    {
        EXPECT_EQ(caps.driverLevel, 20u);
        // The device caps the count at 8: a driver reporting 16 image units must give 8, one
        // reporting 4 must give 4. The explicit template argument is needed because the two
        // arguments have different types.
        const uint32_t units = std::min<uint32_t>(MesaInteger(GL_MAX_TEXTURE_IMAGE_UNITS), 8);
        EXPECT_EQ(caps.textureImageUnits, units);
        EXPECT_EQ(caps.textureUnits, units);
        EXPECT_EQ(caps.vertexUniformVectors, static_cast<uint32_t>(MesaInteger(GL_MAX_VERTEX_UNIFORM_VECTORS)));
        EXPECT_EQ(caps.vertexAttributes, static_cast<uint32_t>(MesaInteger(GL_MAX_VERTEX_ATTRIBS)));
        // On ES 2 either extension name is enough, while the ES 1.1 branch below accepts only the
        // OES one.
        EXPECT_EQ(caps.depthTextures, MesaHas("GL_OES_depth_texture") || MesaHas("GL_GOOGLE_depth_texture"));
        EXPECT_FALSE(caps.fixedFunctionOnly);
        EXPECT_TRUE(caps.linkedPrograms);
        // A largest bias of zero is why the options test expects any requested mipmap bias to end
        // at 0 on ES 2.
        EXPECT_EQ(caps.maxLodBias, 0.0f);
        EXPECT_TRUE(m_device->GetVertexProgramPath());
        EXPECT_TRUE(m_device->GetFragmentProgramPath());
    }
    else
    {
        // The level is the ES version times ten, so 1.1 reads as 11 and 2.0 as 20.
        EXPECT_EQ(caps.driverLevel, 11u) << glGetString(GL_VERSION);
        EXPECT_EQ(caps.textureUnits, static_cast<uint32_t>(MesaInteger(GL_MAX_TEXTURE_UNITS)));
        EXPECT_EQ(caps.textureImageUnits, 0u);
        EXPECT_EQ(caps.lightCount, static_cast<uint32_t>(MesaInteger(GL_MAX_LIGHTS)));
        EXPECT_EQ(caps.textureCrossbar, MesaHas("GL_OES_texture_env_crossbar"));
        // Together with the next line this also requires that the ES 1.1 context does not offer
        // the extension at all.
        EXPECT_EQ(caps.depthTextures, MesaHas("GL_OES_depth_texture"));
        EXPECT_FALSE(caps.depthTextures);
        EXPECT_TRUE(caps.textureCombiners);
        EXPECT_FALSE(caps.noMipmappedText);
        EXPECT_TRUE(caps.fixedFunctionOnly);
        EXPECT_FALSE(m_device->GetVertexProgramPath());
    }
}

// The program texts read their limits from the record the start-up fills.
TEST_P(GFXDeviceOnMesaTest, ProgramLimitsComeFromTheCapabilityRecord)
{
    ASSERT_TRUE(m_device->LogDriverInfos());
    const GFXDevice::Capabilities& caps = m_device->GetCapabilities();
    EXPECT_EQ(m_device->GetAPIVersionCode(), caps.driverLevel);
    EXPECT_EQ(m_device->GetTextureUnits(), caps.textureUnits);
    // The conditional evaluates just one side, so the uniform vector query, which ES 1.1 does not
    // define, is never sent to that context. The fixed pipeline is expected to report 0.
    EXPECT_EQ(m_device->GetMaxVertexUniformVectors(), IsES2() ? static_cast<uint32_t>(MesaInteger(GL_MAX_VERTEX_UNIFORM_VECTORS)) : 0u);
    EXPECT_EQ(m_device->GetMaxFragmentUniformVectors(), IsES2() ? static_cast<uint32_t>(MesaInteger(GL_MAX_FRAGMENT_UNIFORM_VECTORS)) : 0u);
    EXPECT_EQ(m_device->HasTexelCoordinatePrograms(), IsES2());
    EXPECT_EQ(m_device->IsSpecialFragmentProgramAvailable(65536), IsES2());
}

TEST_P(GFXDeviceOnMesaTest, StartUpLogsTheDriverInRendering)
{
    // Capture surrounds only the start-up call, so the loop over captured lines further down sees
    // nothing but its output. Those lines are read after Uninstall and therefore have to outlive
    // it.
    LogCapture::Install();
    ASSERT_TRUE(m_device->LogDriverInfos());
    LogCapture::Uninstall();
    const GFXDevice::Capabilities& caps = m_device->GetCapabilities();
    const std::string vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    // The same log line reports a different field per back-end: ES 1.1 leaves textureImageUnits at
    // 0, so its number comes from textureUnits.
    const std::string units = std::to_string(IsES2() ? caps.textureImageUnits : caps.textureUnits);
    // These lines are looked up one by one without a position, so their order in the log is not
    // tested. Numbers are built from the capability record, which ties the log to the values
    // checked in the start-up test.
    std::vector<std::string> expected = {"--------------------------------------------",
                                         "Surface R bits : 8",
                                         "Surface Z bits : 24",
                                         "Surface S bits : 8",
                                         "GPU Vendor : " + vendor,
                                         std::string("GPU Device : ") + caps.rendererName,
                                         std::string("GPU Driver : ") + caps.driverVersion,
                                         "GPU Max Texture Units............... : " + units,
                                         "GPU Max Texture Size................ : " + std::to_string(caps.maxTextureSize),
                                         "GPU Max Texture Anisotropy.......... : " + std::to_string(caps.maxAnisotropy),
                                         IsES2() ? "GLES2 Extensions :" : "GLES Extensions :"};
    if (IsES2())
    {
        expected.push_back(std::string("GPU Language : ") +
                           reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION)));
        expected.push_back("GPU Max Vertex Shader Uniforms...... : " + std::to_string(caps.vertexUniformVectors));
        expected.push_back("GPU Max Shader Varying Vectors...... : " + std::to_string(MesaInteger(GL_MAX_VARYING_VECTORS)));
    }
    else
    {
        expected.push_back("GPU Max Hardware Lights............. : " + std::to_string(caps.lightCount));
        expected.push_back("GPU Max Elements Indices............ : 0");
    }
    // Only the first extension is looked up, with its indent of four spaces, as a sample of the
    // list that follows the heading.
    std::istringstream names(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
    std::string name;
    names >> name;
    expected.push_back("    " + name);
    for (const std::string& line : expected)
        EXPECT_TRUE(LogCapture::LoggedIn('M', kLogCategoryRendering, line)) << line;
    for (const LogCapture::Line& line : LogCapture::Lines())
    {
        EXPECT_EQ(line.category, kLogCategoryRendering) << line.text;
        // The 12 is the length of "GPU Language", making this a prefix test. On ES 2 the first
        // operand is already true, so the line is allowed there.
        EXPECT_TRUE(IsES2() || line.text.compare(0, 12, "GPU Language") != 0) << "no language line on ES 1.1";
    }
    if (!IsES2())
    {
        // Fog hints exist only in the fixed pipeline, so the query is limited to ES 1.1.
        EXPECT_EQ(MesaInteger(GL_FOG_HINT), GL_FASTEST) << "the fixed pipeline's hints favour speed";
    }
}

TEST_P(GFXDeviceOnMesaTest, OptionsKeepToTheDriversLimits)
{
    // The limits that the options are held to come from start-up, so it has to run before any
    // setter.
    ASSERT_TRUE(m_device->LogDriverInfos());
    m_device->SetRenderingDisabled(true);
    EXPECT_FALSE(m_device->IsRenderingDisabled()) << "neither back-end lets rendering be switched off";
    m_device->SetMipmapBias(3.0f);
    // On ES 1.1 the request is cut to the driver's maximum: with a limit of 2 the result is 2,
    // with a limit of 16 it stays 3.
    EXPECT_EQ(m_device->GetMipmapBias(), IsES2() ? 0.0f : std::min(3.0f, m_device->GetMaxMipmapBias()));
    // With a back-end chosen the interval is accepted. The test without one expects false from the
    // same call, though the value is still stored.
    EXPECT_TRUE(m_device->SetSwapInterval(2));
}

// The values become GetParam, and the lambda supplies the suffix that tells the two runs apart, as
// in BothBackEnds/GFXDeviceOnMesaTest.OptionsKeepToTheDriversLimits/GLES2. Google Test requires
// these suffixes to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(BothBackEnds, GFXDeviceOnMesaTest, ::testing::Values(1u, 2u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return info.param == 2 ? std::string("GLES2") : std::string("GLES");
                         });

TEST(GFXDeviceTest, VendorFromTheFirstKnownName)
{
    // The row with two vendor names expects 7, the code its first name also gets on its own. Null
    // text is valid input and gives 0, the same code as the Mesa string.
    const struct
    {
        const char* text;
        uint8_t vendor;
    } cases[] = {{"NVIDIA Corporation", 7}, {"Qualcomm", 2}, {"ARM", 14}, {"Imagination Technologies", 10},
                 {"Broadcom", 13}, {"CREATIVE", 2}, {"Mesa/X.org", 0}, {"Vivante Corporation", 15},
                 {"NVIDIA ATI", 7}, {nullptr, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(GFXDevice::ParseGPUVendor(c.text), c.vendor) << (c.text ? c.text : "(null)");
}

TEST(GFXDeviceTest, DriverLevelFromTheESVersionNotTheReleaseNumber)
{
    // The Mesa rows carry release numbers that contain "1.0" themselves: both "21.0.3" and
    // "24.1.0" do. A plain search for "1.0" would answer 10 for them, whereas the ES version in
    // front demands 11. Null text falls back to 11.
    const struct
    {
        const char* text;
        uint32_t level;
    } cases[] = {{"OpenGL ES-CM 1.0 Apple", 10},          {"OpenGL ES-CM 1.1 Mesa 21.0.3", 11},
                 {"OpenGL ES-CM 1.1 Mesa 24.1.0", 11},    {"OpenGL ES-CM 1.1 Mesa 21.1.0", 11},
                 {"OpenGL ES-CL 1.0", 10},                {nullptr, 11}};
    for (const auto& c : cases)
        EXPECT_EQ(GFXDevice::ParseDriverLevelGLES(c.text), c.level) << (c.text ? c.text : "(null)");
}

TEST(GFXDeviceTest, DefaultsAndSettingsBeforeAnyBackEnd)
{
    GFXDevice* device = Memory::New<GFXDevice>(kMemCategoryNone);
    // The values follow the order of the LightLimit enumerators. Adding an enumerator needs a
    // value here too, or the loop would read past the array.
    const uint32_t limits[] = {3, 6, 3, 12, 3, 12, 6, 12};
    for (uint8_t i = 0; i < GFXDevice::kLightLimitCount; ++i)
        EXPECT_EQ(device->GetLightLimit(static_cast<GFXDevice::LightLimit>(i)), limits[i]) << int(i);
    EXPECT_FALSE(device->IsInitialized());
    EXPECT_EQ(device->GetSwapInterval(), 1u);
    EXPECT_EQ(GFXDevice::GetNativeHandle(), nullptr);
    EXPECT_STREQ(GFXDevice::GetAdapterName(), "Unknown");
    EXPECT_STREQ(GFXDevice::GetAdapterDriverInfo(), "");
    EXPECT_EQ(GFXDevice::GetAdapterMemorySize(), 0u);
    EXPECT_EQ(device->CanCreateTextureKind(), 0);
    EXPECT_EQ(device->SetStereoEye(2), 1);
    EXPECT_EQ(device->GetStereoEye(), 2);

    // The interval is held to the range 0 to 4, so 9 becomes 4 and -1 becomes 0. The setter
    // returns false for want of a back-end, yet the clamped value must still be remembered.
    const struct
    {
        int32_t interval;
        uint32_t kept;
    } intervals[] = {{9, 4}, {0, 0}, {3, 3}, {-1, 0}};
    for (const auto& c : intervals)
    {
        EXPECT_FALSE(device->SetSwapInterval(c.interval)) << "no back-end takes it";
        EXPECT_EQ(device->GetSwapInterval(), c.kept) << c.interval;
    }
    device->SetAnisotropy(8);
    EXPECT_EQ(device->GetAnisotropy(), 0u) << "no anisotropic filtering: largest anisotropy 0";
    // Both counts have a floor of 1 but different ceilings, 6 for vertex lights and 12 for pixel
    // lights. Thus 0 becomes 1 in both, 200 becomes 6 and 12, and 4 passes unchanged.
    const struct
    {
        uint8_t value;
        uint32_t vertex, pixel;
    } lights[] = {{0, 1, 1}, {200, 6, 12}, {4, 4, 4}};
    for (const auto& c : lights)
    {
        device->SetVertexLightsPerPass(c.value);
        device->SetPixelLightsPerPass(c.value);
        EXPECT_EQ(device->GetVertexLightsPerPass(), c.vertex) << int(c.value);
        EXPECT_EQ(device->GetPixelLightsPerPass(), c.pixel) << int(c.value);
    }
    // The counter is compared with this starting value instead of zero because other tests in the
    // same process may already have made driver calls.
    const uint64_t calls = g_glesCallCount;
    // Neither type has a back-end, so start-up and window creation must refuse before touching the
    // driver; no context is set up in this test. A driver level of 0 shows that the capability
    // record was left unfilled.
    for (uint8_t type : {uint8_t(0), uint8_t(12)})
    {
        device->SetDriverType(type);
        EXPECT_FALSE(device->LogDriverInfos()) << int(type);
        EXPECT_EQ(device->CreateWindow(8, 8), nullptr) << int(type);
        EXPECT_EQ(g_glesCallCount, calls) << "no driver call with driver type " << int(type);
        EXPECT_FALSE(device->IsInitialized());
        EXPECT_EQ(device->GetCapabilities().driverLevel, 0u);
    }
    Memory::Delete(device);
}

TEST(GFXDeviceTest, PresentMovesStatisticsAndTheClockCopyWrapsAfterADay)
{
    GFXDevice* device = Memory::New<GFXDevice>(kMemCategoryNone);
    float now = 12.5f;
    // The reader receives the address of now, so assigning to that variable moves the device's
    // clock. The variable must stay alive for as long as Present may be called.
    device->SetClockReader([](void* user) { return *static_cast<float*>(user); }, &now);
    device->GetFrameStatistics().drawCalls = 5;
    device->GetFrameStatistics().triangles = 7;
    // Present hands the running counters to the last-frame record and starts the running ones from
    // zero again.
    device->Present();
    EXPECT_EQ(device->GetPresentTime(), 12.5f);
    EXPECT_EQ(device->GetLastFrameStatistics().drawCalls, 5u);
    EXPECT_EQ(device->GetLastFrameStatistics().triangles, 7u);
    EXPECT_EQ(device->GetFrameStatistics().drawCalls, 0u);
    // A day has 24 * 60 * 60 = 86400 seconds, and exactly that value must already wrap to 0. The
    // earlier 12.5 lies below the limit and is kept as it is.
    now = 86400.0f;
    device->Present();
    EXPECT_EQ(device->GetPresentTime(), 0.0f);
    // The second Present moves the counters that the first one cleared. A value of 5 here would
    // mean that the old statistics were kept or added up.
    EXPECT_EQ(device->GetLastFrameStatistics().drawCalls, 0u) << "a frame with no draws";
    Memory::Delete(device);
}

// Per-draw inputs.
class GFXDeviceInputsTest : public ::testing::Test
{
protected:
    // No driver type is chosen and no surface is opened, so the tests on this fixture work on the
    // input record alone.
    void SetUp() override { m_device = Memory::New<GFXDevice>(kMemCategoryNone); }
    void TearDown() override { Memory::Delete(m_device); }

    // Colours keep alpha in the lowest byte, so the default is opaque white and 0x000000FF is
    // opaque black.
    static GFXLight Light(uint16_t type, uint16_t flags, GFXColor color = 0xFFFFFFFF)
    {
        GFXLight light;
        light.type = type;
        light.flags = flags;
        light.color = color;
        return light;
    }
    // The reference points into the device's live record, so it shows the effect of later AddLight
    // calls without being fetched again.
    const GFXDevice::LightArray& List(GFXDevice::LightList list) { return m_device->GetInputDatas().lights[list]; }

    GFXDevice* m_device = nullptr;
};

TEST_F(GFXDeviceInputsTest, DefaultsOfTheRecord)
{
    const GFXDevice::InputDatas& in = m_device->GetInputDatas();
    EXPECT_EQ(in.texCoordOffsetScale[2], 1.0f);
    EXPECT_EQ(in.view, Matrix44());
    // A w of 1 belongs to the identity rotation, in agreement with the identity view and the unit
    // Z axis checked beside it.
    EXPECT_EQ(in.cameraRotation.w, 1.0f);
    EXPECT_EQ(in.cameraAxes[2].z, 1.0f);
    EXPECT_EQ(in.sceneAmbient, 0xFFu);
    EXPECT_EQ(in.shadowColor, 0x888888FFu);
    EXPECT_EQ(in.fogEnd, 1.0f);
    EXPECT_EQ(in.opacityMultiplier, 1.0f);
    EXPECT_EQ(in.anisotropyLevel, 1u);
    EXPECT_EQ(in.slopeScale, 1);
    EXPECT_EQ(in.swapInterval, 1);
    EXPECT_EQ(in.shadowDistances[3], std::numeric_limits<float>::max());
    EXPECT_EQ(in.shadowFactor, 0.5f);
    EXPECT_EQ(in.shadowByte, 8);
    // At least 64 joints must fit from the beginning; the comparison leaves the array free to
    // reserve more.
    EXPECT_GE(in.jointMatrices.GetCapacity(), 64u);
    EXPECT_EQ(in.vertexBuffer, nullptr);
}

TEST_F(GFXDeviceInputsTest, LightsGoToTheirSetAndList)
{
    GFXLight first = Light(GFXLight::kTypePoint, 0);
    GFXLight second = Light(GFXLight::kTypePoint, GFXLight::kFlagFirst);
    GFXLight third = Light(GFXLight::kTypePoint, 0);
    GFXLight directional = Light(GFXLight::kTypeDirectional, 0);
    GFXLight directionalFirst = Light(GFXLight::kTypeDirectional, GFXLight::kFlagFirst);
    // Only alpha is set. The light must still count as black, so the decision has to ignore the
    // alpha byte.
    GFXLight black = Light(GFXLight::kTypePoint, 0, 0x000000FF);
    GFXLight flagged = Light(GFXLight::kTypePoint, GFXLight::kFlagFlaggedPoint | GFXLight::kFlagSecondSet);
    // The point list grows as first, then second and first, because kFlagFirst inserts at the
    // front, then second, first and third. The black light is dropped, and the flagged one goes to
    // the flagged list of the second set.
    for (GFXLight* light : {&first, &second, &third, &directional, &directionalFirst, &black, &flagged})
        m_device->AddLight(*light);
    const GFXDevice::LightArray& points = List(GFXDevice::kListPoint1);
    ASSERT_EQ(points.GetCount(), 3u) << "the black light is not added";
    // The lists hold the addresses of the caller's lights rather than copies, so a light has to
    // outlive its stay in the list.
    EXPECT_EQ(points[0], &second);
    EXPECT_EQ(points[1], &first);
    EXPECT_EQ(points[2], &third);
    const GFXDevice::LightArray& directionals = List(GFXDevice::kListDirectional1);
    ASSERT_EQ(directionals.GetCount(), 2u);
    EXPECT_EQ(directionals[1], &directionalFirst) << "a directional light is appended whatever its flags";
    ASSERT_EQ(List(GFXDevice::kListFlaggedPoint2).GetCount(), 1u);
    EXPECT_EQ(List(GFXDevice::kListFlaggedPoint1).GetCount(), 0u);
}

TEST_F(GFXDeviceInputsTest, FailedArrayGrowthDropsTheLight)
{
    GFXLight light = Light(GFXLight::kTypePoint, 0);
    // The list is still empty and owns no block, so adding the light has to allocate, and that
    // allocation fails. Passing -1 afterwards restores normal allocation, which lets the second
    // attempt prove that the list is still usable.
    Memory::FailAllocationsAfter(0);
    m_device->AddLight(light);
    Memory::FailAllocationsAfter(-1);
    EXPECT_EQ(List(GFXDevice::kListPoint1).GetCount(), 0u);
    m_device->AddLight(light);
    EXPECT_EQ(List(GFXDevice::kListPoint1).GetCount(), 1u);
}

TEST_F(GFXDeviceInputsTest, SetModelMatrixWithoutASecondCopiesTheModel)
{
    Matrix44 model;
    model[12] = 4.0f;
    model[0] = 2.0f;
    m_device->SetModelMatrix(model, nullptr);
    EXPECT_EQ(m_device->GetInputDatas().model, model);
    EXPECT_EQ(m_device->GetInputDatas().secondModel, model);
    // A default matrix is the identity and so differs from model, which shows that the supplied
    // second matrix is stored and not another copy of the model.
    Matrix44 second;
    m_device->SetModelMatrix(model, &second);
    EXPECT_EQ(m_device->GetInputDatas().secondModel, second);
}

// The device and GLM reach their results by different float arithmetic, so the components are
// compared within 1e-5 instead of exactly.
void ExpectNear(const Vector3& v, const glm::vec3& expected, const char* what)
{
    EXPECT_NEAR(v.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(v.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(v.z, expected.z, 1e-5f) << what;
}

TEST_F(GFXDeviceInputsTest, SetCameraDecomposesTheViewAsGLMDoes)
{
    const GFXDevice::InputDatas& in = m_device->GetInputDatas();
    m_device->SetCamera(Matrix44(), nullptr);
    ExpectNear(in.cameraPosition, glm::vec3(0.0f), "identity position");
    ExpectNear(in.cameraAxes[0], glm::vec3(1, 0, 0), "identity X");
    ExpectNear(in.cameraAxes[1], glm::vec3(0, 1, 0), "identity Y");

    // A view turned about a slanted axis and moved: the camera stands at
    // (-2, 3, -5) and its axes are the view's rotation undone.
    glm::mat4 view = glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(0.3f, 1.0f, -0.5f)));
    // The translation is applied before the rotation, since GLM multiplies it on the right.
    // Undoing the view therefore takes the origin to minus the translation, (-2, 3, -5), whatever
    // the angle is.
    view = glm::translate(view, glm::vec3(2.0f, -3.0f, 5.0f));
    Matrix44 engineView(glm::value_ptr(view));
    m_device->SetCamera(engineView, nullptr);
    glm::vec3 scale, translation, skew;
    glm::vec4 perspective;
    glm::quat orientation;
    ASSERT_TRUE(glm::decompose(view, scale, orientation, translation, skew, perspective));
    // The view rotates world into camera space, so its inverse turns the camera's unit axes back
    // into the world. The view's last column holds the rotated translation; negating it and
    // applying the same inverse gives the position.
    const glm::quat toWorld = glm::inverse(orientation);
    ExpectNear(in.cameraAxes[0], toWorld * glm::vec3(1, 0, 0), "X axis");
    ExpectNear(in.cameraAxes[1], toWorld * glm::vec3(0, 1, 0), "Y axis");
    ExpectNear(in.cameraAxes[2], toWorld * glm::vec3(0, 0, 1), "Z axis");
    ExpectNear(in.cameraPosition, toWorld * -translation, "position");
    ExpectNear(in.cameraPosition, glm::vec3(-2.0f, 3.0f, -5.0f), "where the camera was moved");
    // With no second matrix given, the view itself is stored in its place, as SetModelMatrix does
    // with the model.
    EXPECT_EQ(in.secondCamera, engineView);
}

TEST_F(GFXDeviceInputsTest, SetCameraThatCannotDecomposeKeepsThePosition)
{
    const GFXDevice::InputDatas& in = m_device->GetInputDatas();
    Matrix44 moved;
    moved[12] = 1.0f, moved[13] = 2.0f, moved[14] = 3.0f;
    m_device->SetCamera(moved, nullptr);
    // This must be a copy, because in refers to the live record and would change along with it.
    const Vector3 position = in.cameraPosition;
    // Three inputs defeat the decomposition differently: a zero in the last element, which the
    // matrix would be divided by, a NaN inside the rotation part, and a NaN in the last element.
    // The last one passes a plain comparison with zero because NaN is unequal to everything.
    Matrix44 flat = moved;
    flat[15] = 0.0f;
    Matrix44 nan = moved;
    nan[5] = std::nanf("");
    Matrix44 nanLast = moved;
    nanLast[15] = std::nanf("");
    for (const Matrix44* view : {&flat, &nan, &nanLast})
    {
        m_device->SetCamera(*view, nullptr);
        EXPECT_EQ(in.cameraPosition.x, position.x);
        EXPECT_EQ(in.cameraPosition.z, position.z);
        // The earlier view only moved the camera, so its axes were the unit axes. They must read
        // the same after a failed call, with no NaN reaching the rotation.
        EXPECT_EQ(in.cameraAxes[0].x, 1.0f);
        EXPECT_EQ(in.cameraAxes[1].y, 1.0f);
        EXPECT_TRUE(std::isfinite(in.cameraRotation.w));
    }
}

TEST_F(GFXDeviceInputsTest, TextureTransformMarksOnlyPartsOffTheirDefault)
{
    const GFXDevice::InputDatas& in = m_device->GetInputDatas();
    // Bit 0x1 marks the u offset, the v offset and u scale together give 0x6, and the v scale adds
    // 0x8 to make 0xF. Negative zero equals the default offset, so values have to be compared as
    // numbers and not by their bits.
    const struct
    {
        float offsetU, offsetV, scaleU, scaleV;
        uint8_t mask;
    } cases[] = {{0.0f, 0.0f, 1.0f, 1.0f, 0}, {-0.0f, -0.0f, 1.0f, 1.0f, 0}, {0.5f, 0.0f, 1.0f, 1.0f, 0x1},
                 {0.0f, 0.25f, 2.0f, 1.0f, 0x6}, {1.0f, 1.0f, 3.0f, 4.0f, 0xF}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(m_device->SetTextureTransform(c.offsetU, c.offsetV, c.scaleU, c.scaleV), 1);
        EXPECT_EQ(in.textureTransformMask, c.mask) << c.offsetU << " " << c.offsetV << " " << c.scaleU;
    }
    float scaleV;
    // The last case is still in effect, with a v scale of 4. Copying the bytes reads the stored
    // word as a float without breaking the aliasing rules.
    std::memcpy(&scaleV, &in.textureTransform[1].words[0], sizeof(scaleV));
    EXPECT_EQ(scaleV, 4.0f) << "records in the order u scale, v scale, u offset, v offset";
}

TEST_F(GFXDeviceInputsTest, ResetMaterialOverridesLeavesTheMaterialUnchanged)
{
    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    std::vector<GFXTexture*> maps;
    for (uint32_t map = 0; map < 4; ++map)
    {
        maps.push_back(Memory::New<GFXTexture>(kMemCategoryNone));
        // The record takes its own reference beside the one from creation, which raises the count
        // to 2. After the reset a count of 1 proves that exactly this reference was given back,
        // and the Release in the loop below drops the last one.
        ReplaceReference(in.mapOverrides[map], maps.back());
        in.mapOverrideKinds[map] = 1;
    }
    in.emissiveOverride = in.specularOverride = in.fresnelOverride = 0x102030FF;
    in.fresnelFactor = in.shininessValue = in.shininessFactor = 0.5f;
    in.furtherOverrides[0][0] = in.furtherOverrides[3][1] = 0.5f;
    // Offset and scale have different defaults, 0 and 1, so the reset cannot simply clear the
    // animation records to zero.
    in.texCoordAnimation[1].offset[0] = 0.25f;
    in.texCoordAnimation[1].scale[1] = 3.0f;
    m_device->ResetMaterialOverrides();
    for (uint32_t map = 0; map < 4; ++map)
    {
        EXPECT_EQ(in.mapOverrides[map], nullptr) << map;
        EXPECT_EQ(in.mapOverrideKinds[map], 0) << map;
        EXPECT_EQ(maps[map]->GetReferenceCount(), 1u) << map << ": released";
        maps[map]->Release();
    }
    // Combining the colours with OR gives zero only if all three are zero.
    EXPECT_EQ(in.emissiveOverride | in.specularOverride | in.fresnelOverride, 0u);
    EXPECT_EQ(in.fresnelFactor + in.shininessValue + in.shininessFactor, 0.0f);
    EXPECT_EQ(in.furtherOverrides[0][0] + in.furtherOverrides[3][1], 0.0f);
    for (const GFXDevice::InputDatas::TexCoordAnimation& animation : in.texCoordAnimation)
    {
        EXPECT_EQ(animation.offset[0], 0.0f);
        EXPECT_EQ(animation.scale[0], 1.0f);
        EXPECT_EQ(animation.scale[1], 1.0f);
    }
}

TEST_F(GFXDeviceInputsTest, ReleaseInputDatasGivesUpHeldBuffersOnceInitialised)
{
    GFXVertexBuffer* buffer = Memory::New<GFXVertexBuffer>(kMemCategoryNone);
    m_device->SetVertexBuffer(buffer);
    // One reference belongs to this test and the other to the device.
    EXPECT_EQ(buffer->GetReferenceCount(), 2u);
    GFXLight light = Light(GFXLight::kTypePoint, 0);
    m_device->AddLight(light);
    // The call reports 1 even when it releases nothing, so the return value does not tell whether
    // buffers were given up; only the reference count does.
    EXPECT_EQ(m_device->ReleaseInputDatas(), 1);
    EXPECT_EQ(buffer->GetReferenceCount(), 2u) << "not initialised: nothing released";
    // Setting the flag by hand stands in for a started back-end, so the release can be tested
    // without a context.
    m_device->SetInitialized(true);
    EXPECT_EQ(m_device->ReleaseInputDatas(), 1);
    EXPECT_EQ(buffer->GetReferenceCount(), 1u);
    EXPECT_EQ(m_device->GetInputDatas().vertexBuffer, nullptr);
    EXPECT_EQ(List(GFXDevice::kListPoint1).GetCount(), 0u);
    EXPECT_GT(List(GFXDevice::kListPoint1).GetCapacity(), 0u) << "the list keeps its block";
    // The flag is taken back so that TearDown deletes the device in the same uninitialised state
    // as in the other tests of this fixture.
    m_device->SetInitialized(false);
    buffer->Release();
}

TEST(GFXVertexBufferTest, LockPastTheLastVertexHandedOutMemoryBeyondTheBuffer)
{
    GFXVertexBuffer* buffer = nullptr;
    ASSERT_TRUE(GFXVertexBuffer::Create(5, GFXVertexBuffer::kUsageMemoryOnly, 0, 4, buffer));
    // The buffer holds 4 vertices of 16 bytes, 64 in all. A count of 0 means up to the end, so
    // starting at 1 gives offset 16 and size 48. Vertices 3 and 4 cannot be locked together, as 3
    // + 2 exceeds 4, and a start of 4 is refused even with count 0. In the last row first plus
    // count wraps round to 1 in 32 bits, so a bounds check on that sum alone would let it through.
    const struct
    {
        uint32_t first, count;
        bool locks;
        uint32_t offset, size;
    } cases[] = {
        {0, 0, true, 0, 64},  {1, 0, true, 16, 48},  {2, 2, true, 32, 32}, {3, 2, false, 0, 0},
        {4, 0, false, 0, 0},  {5, 1, false, 0, 0},   {0xFFFFFFFFu, 2, false, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "first " << c.first << " count " << c.count);
        EXPECT_EQ(buffer->Lock(GFXVertexBuffer::kLockWrite, c.first, c.count, 0), c.locks);
        // A refused lock must leave a null pointer and a size of 0, with nothing remaining from
        // the previous case.
        EXPECT_EQ(buffer->locked, c.locks ? buffer->memory + c.offset : nullptr);
        EXPECT_EQ(buffer->lockedSize, c.size);
        // Unlock also runs after a refused lock, so it has to cope with a buffer that is not
        // locked.
        buffer->Unlock();
    }
    buffer->Release();
}

} // namespace
