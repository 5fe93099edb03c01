/*
 * Checks a graphics device context against a real OpenGL ES driver. State words are requested on
 * the context, ApplyStates or Clear sends them, and the tests read the result back with raw GL
 * queries or pixel reads. Dirty masks link the two sides: they mark which words still have to go
 * out, so many tests compare both the masks and the driver. The parameterised tests share a
 * fixture that builds surface, device, driver type and context in that order, and the driver type
 * is static, so it applies to all contexts at once. Register and stage bookkeeping is tested at
 * the end on contexts that need no surface.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"
#include "GLESFixture.h"
#include "NumpyOracle.h"

#include <GLES/gl.h>
#include <GLES2/gl2.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace Orrery::EngineCore;

namespace {

typedef GFXDeviceContext Ctx;

// Width and height differ, so a rectangle sent with the two swapped fails the comparisons.
const uint16_t kWidth = 16;
const uint16_t kHeight = 8;

// One kind of surface to run on: the OpenGL ES major version, 1 or 2, and whether a stencil buffer
// is asked for.
struct ContextCase
{
    uint32_t api;
    bool stencil;
};

// A started device and a current context over a surface of each case.
class GFXDeviceContextTest : public ::testing::TestWithParam<ContextCase>
{
protected:
    // A skip or a failed assertion returns from here early, but googletest still calls TearDown,
    // so the members not yet built must still be null at that point.
    void SetUp() override
    {
        m_surface = new GLESFixture::Surface(GetParam().api, kWidth, kHeight, GetParam().stencil);
        if (!m_surface->IsValid())
            GTEST_SKIP() << "no OpenGL ES " << GetParam().api << " context on this machine";
        m_device = Memory::New<GFXDevice>(kMemCategoryNone);
        m_device->SetDriverType(m_device->ChooseDriverType(0));
        ASSERT_TRUE(m_device->LogDriverInfos());
        // The context class keeps its own static driver type apart from the device's. It has to
        // match before the context is used, because ApplyStates, Clear and BeginScene do nothing
        // under type 0.
        Ctx::SetDriverType(m_device->GetDriverType());
        m_context = new Ctx(m_device, kWidth, kHeight);
        SetRectangles();
    }
    void TearDown() override
    {
        // The release comes while the driver type is still set: under type 0 MakeCurrent just
        // returns 0. After that the objects go in the reverse order of their creation, the surface
        // last.
        if (m_context)
            Ctx::MakeCurrent(nullptr, false);
        Ctx::SetDriverType(0);
        delete m_context;
        Memory::Delete(m_device);
        delete m_surface;
    }
    bool IsES2() const { return GetParam().api == 2; }

    // Requests viewport and scissor sizes that cover the whole surface. The X and Y words are left
    // alone, and nothing reaches the driver until the next ApplyStates or Clear.
    void SetRectangles()
    {
        m_context->SetState(Ctx::kViewportWidth, kWidth);
        m_context->SetState(Ctx::kViewportHeight, kHeight);
        m_context->SetState(Ctx::kScissorWidth, kWidth);
        m_context->SetState(Ctx::kScissorHeight, kHeight);
    }
    // Reads one integer, enum or boolean state; GL converts booleans to 0 or 1, so results compare
    // directly with GL_TRUE and GL_FALSE. A refused query leaves the value at 0.
    static GLint Integer(GLenum name)
    {
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    }
    // Gives the write mask as four digits in red, green, blue, alpha order, so "1000" means red
    // only and a failed comparison prints readably.
    static std::string ColorMask()
    {
        GLboolean mask[4] = {};
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        return std::to_string(mask[0]) + std::to_string(mask[1]) + std::to_string(mask[2]) + std::to_string(mask[3]);
    }
    // The states of the reset block as the driver holds them.
    void ExpectResetStates(const char* when)
    {
        SCOPED_TRACE(when);
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        // ES 2 keeps separate blend factors for colour and alpha and has no single GL_BLEND_SRC
        // query, so the name to ask for depends on the version.
        EXPECT_EQ(Integer(IsES2() ? GL_BLEND_SRC_RGB : GL_BLEND_SRC), GL_SRC_ALPHA);
        EXPECT_EQ(Integer(IsES2() ? GL_BLEND_DST_RGB : GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
        EXPECT_EQ(ColorMask(), "1111");
        EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
        EXPECT_EQ(Integer(GL_CULL_FACE_MODE), GL_BACK);
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LEQUAL);
        EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_FALSE);
        EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
        // An ES 2 context without a stencil buffer is sent no stencil state. After ScrambleDriver
        // the driver would still hold GL_NEVER and GL_ZERO there, so these checks must be left
        // out.
        if (GetParam().stencil || !IsES2())
        {
            EXPECT_EQ(Integer(GL_STENCIL_FUNC), GL_ALWAYS);
            EXPECT_EQ(Integer(GL_STENCIL_FAIL), GL_KEEP);
        }
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        // ScrambleDriver leaves a 1 by 1 viewport, so a width of 16 proves that the requested
        // rectangle went out.
        EXPECT_EQ(viewport[2], kWidth);
        if (!IsES2())
        {
            // Alpha test, lighting and shade model belong to the fixed pipeline; asking ES 2 for
            // them would raise a GL error, and the caller checks for errors at its end.
            EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
            EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
            EXPECT_EQ(Integer(GL_SHADE_MODEL), GL_FLAT);
        }
    }
    // The opposite of every reset value, straight to the driver.
    void ScrambleDriver()
    {
        // These calls bypass the context, whose record of applied values is now out of date.
        // Comparing requests with that record would find nothing to send, so a Reset has to mark
        // the states dirty before ApplyStates can repair the driver.
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_TRUE);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_GREATER);
        glDepthMask(GL_TRUE);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glStencilFunc(GL_NEVER, 1, 1);
        glStencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
        glViewport(0, 0, 1, 1);
        if (!IsES2())
        {
            glEnable(GL_ALPHA_TEST);
            glEnable(GL_LIGHTING);
            glShadeModel(GL_SMOOTH);
        }
        // A fatal assertion in a helper returns from the helper alone; the calling test records
        // the failure and carries on.
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // The fixture owns all three. The null defaults let TearDown tell how far SetUp came.
    GLESFixture::Surface* m_surface = nullptr;
    GFXDevice* m_device = nullptr;
    Ctx* m_context = nullptr;
};

TEST_P(GFXDeviceContextTest, ApplyAfterResetSendsEveryState)
{
    EXPECT_EQ(Ctx::MakeCurrent(m_context, true), 1);
    EXPECT_EQ(Ctx::GetCurrent(), m_context);
    // The second round requests exactly what the first one applied. It passes only if Reset forces
    // a full send instead of relying on a difference in values.
    for (const char* round : {"first apply", "same values again"})
    {
        ScrambleDriver();
        m_context->Reset();
        SetRectangles();
        EXPECT_EQ(m_context->GetDirtyMaskA(), 0xFFFFFFFFu);
        EXPECT_EQ(m_context->ApplyStates(), 1);
        ExpectResetStates(round);
        // Both masks must end at zero on each kind of surface, even where some states are not
        // sent, such as stencil state on ES 2 without a stencil buffer.
        EXPECT_EQ(m_context->GetDirtyMaskA(), 0u);
        EXPECT_EQ(m_context->GetDirtyMaskB(), 0u);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_P(GFXDeviceContextTest, OnlyChangesFromTheAppliedValueAreDirty)
{
    m_context->ApplyStates();
    // Blending was just applied as off, so asking for off again must leave its bit, bit 0 of mask
    // A, clear.
    m_context->SetState(Ctx::kBlendEnable, 0);
    EXPECT_EQ(m_context->GetDirtyMaskA() & 0x1, 0u) << "the applied value";
    m_context->SetState(Ctx::kBlendEnable, 1);
    EXPECT_EQ(m_context->GetDirtyMaskA() & 0x1, 0x1u);
    // The request is back at the applied value, but the bit is not taken back. The cost is one
    // redundant send, not a wrong state.
    m_context->SetState(Ctx::kBlendEnable, 0);
    EXPECT_EQ(m_context->GetDirtyMaskA() & 0x1, 0x1u) << "a set bit stays set";
    m_context->SetState(Ctx::kScissorX, 2);
    // Mask B starts at word 32. The scissor X is word 49, so its bit is 49 - 32 = 17, and 1 << 17
    // is 0x20000. Comparing the whole mask also shows that no other word in it became dirty.
    EXPECT_EQ(m_context->GetDirtyMaskB(), 0x20000u);
    m_context->SetState(Ctx::kDepthTestEnable, 1);
    m_context->ApplyStates();
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_P(GFXDeviceContextTest, RedOnlyClearMasksUntilTheNextApply)
{
    m_context->ApplyStates();
    // The first two flags ask for a colour and a depth clear, and the last four choose the
    // channels, here red alone.
    EXPECT_EQ(m_context->Clear(true, true, false, 0xFF0000FF, true, false, false, false), 1);
    EXPECT_EQ(ColorMask(), "1000");
    // glClear obeys the write masks, and the reset state has depth writes off. Clear therefore has
    // to switch them on itself, or the depth buffer would stay as it was.
    EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_TRUE);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    // No state was requested since the clear, so this apply must know by itself that Clear left
    // other masks in the driver.
    m_context->ApplyStates();
    EXPECT_EQ(ColorMask(), "1111") << "the requested mask is restored";
    EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_FALSE);
    GLubyte pixel[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    // Red is the one channel worth checking: the other three were masked off and still hold
    // whatever the surface started with.
    EXPECT_EQ(pixel[0], 255);
}

// Four words set as a run request and dirty what four SetState calls do,
// whichever writer of the requested and applied blocks came last: the run
// leaves out only words already requested as asked.
TEST_P(GFXDeviceContextTest, AStateRunIsFourSetStatesAfterEveryWriter)
{
    // The rectangle both contexts start from: X, Y, width and height, in the order of the state
    // words.
    const uint32_t asApplied[4] = {0, 0, kWidth, kHeight};
    // Each entry brings a context into a different relation between requested, applied and dirty
    // words before the run is written. Both contexts go through the same entry.
    const struct
    {
        const char* writer;
        std::function<void(Ctx&)> before;
    } writers[] = {
        {"a reset", [](Ctx& c) { c.Reset(); }},
        {"an apply", [](Ctx& c) { c.ApplyStates(); }},
        {"a reset over its own state",
         [](Ctx& c) {
             c.ApplyStates();
             c.ResetOverOwnState();
         }},
        {"a clear",
         [](Ctx& c) {
             c.ApplyStates();
             c.Clear(true, false, false, 0, true, false, false, false);
         }},
        {"a clear of rectangles changed since the apply",
         [](Ctx& c) {
             c.ApplyStates();
             // Smaller than the applied rectangle, so the clear has to send values that differ
             // from those of the last apply.
             const uint32_t cleared[4] = {0, 0, 4, 2};
             c.SetStateRun(Ctx::kViewportX, cleared);
             c.SetStateRun(Ctx::kScissorX, cleared);
             c.Clear(true, false, false, 0, true, true, true, true);
         }},
        {"a word requested away and back",
         [&](Ctx& c) {
             c.ApplyStates();
             c.SetStateRun(Ctx::kScissorX, asApplied);
             // Y goes 0, 3, 0: the requested value equals the applied one again while its dirty
             // bit stays set. A run that compares values must not lose that bit.
             c.SetState(Ctx::kScissorY, 3);
             c.SetState(Ctx::kScissorY, 0);
         }},
    };
    // The first run equals the starting rectangle, the second differs from it in X alone, the
    // third matches the rectangle used by the clear, and the fourth changes all four words.
    const uint32_t runs[][4] = {{0, 0, kWidth, kHeight}, {1, 0, kWidth, kHeight}, {0, 0, 4, 2}, {5, 6, 7, 8}};
    for (const auto& w : writers)
    {
        for (const Ctx::StateWord first : {Ctx::kViewportX, Ctx::kScissorX})
        {
            for (const auto& run : runs)
            {
                SCOPED_TRACE(testing::Message() << "after " << w.writer << ", from word " << int(first) << ": "
                                                << run[0] << " " << run[1] << " " << run[2] << " " << run[3]);
                // The twin is the yardstick: it gets the same history as the fixture's context,
                // then the same four words through single SetState calls.
                Ctx twin(m_device, kWidth, kHeight);
                for (Ctx* c : {m_context, &twin})
                {
                    // The fixture's context still carries the previous round's requests, while the
                    // twin is new. The reset and the two runs give both the same starting point.
                    c->Reset();
                    c->SetStateRun(Ctx::kViewportX, asApplied);
                    c->SetStateRun(Ctx::kScissorX, asApplied);
                    w.before(*c);
                }
                // The change counter is static and shared by both contexts, so each one's share is
                // a difference. If it stands at 100 and the run changes one word, byRun is 1; the
                // twin must then bring it to 102, and 102 - 100 - 1 is 1 again.
                const uint64_t start = Ctx::GetRequestChanges();
                m_context->SetStateRun(first, run);
                const uint64_t byRun = Ctx::GetRequestChanges() - start;
                // Word k of the run belongs to state word first + k, which relies on X, Y, width
                // and height having consecutive numbers.
                for (uint32_t k = 0; k < 4; ++k)
                    twin.SetState(static_cast<Ctx::StateWord>(first + k), run[k]);
                EXPECT_EQ(byRun, Ctx::GetRequestChanges() - start - byRun);
                EXPECT_EQ(m_context->GetDirtyMaskA(), twin.GetDirtyMaskA());
                EXPECT_EQ(m_context->GetDirtyMaskB(), twin.GetDirtyMaskB());
                // All words are compared, not just the four written, so a run that spills into its
                // neighbours is caught.
                for (uint32_t word = 0; word < Ctx::kStateWordCount; ++word)
                    ASSERT_EQ(m_context->GetRequested(static_cast<Ctx::StateWord>(word)),
                              twin.GetRequested(static_cast<Ctx::StateWord>(word)))
                        << word;
            }
        }
    }
}

// A clear sends the requested rectangles; the driver holds them from then
// on, so a later request goes out exactly when it differs from them, the
// rectangles applied before the clear included.
TEST_P(GFXDeviceContextTest, AClearLeavesTheRectanglesItSentAsApplied)
{
    // The clear rectangle differs from the other two in each of its four words, so a stale value
    // in any position shows up.
    const uint32_t full[4] = {0, 0, kWidth, kHeight}, cleared[4] = {1, 2, 4, 3}, other[4] = {2, 1, 5, 4};
    const struct
    {
        const char* request;
        const uint32_t* rectangle;
    } cases[] = {{"what was applied before the clear", full}, {"what the clear sent", cleared}, {"another", other}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.request);
        // Starts each case from the full rectangle applied in both context and driver, whatever
        // the previous case left.
        m_context->Reset();
        m_context->SetStateRun(Ctx::kViewportX, full);
        m_context->SetStateRun(Ctx::kScissorX, full);
        m_context->ApplyStates();
        m_context->SetStateRun(Ctx::kViewportX, cleared);
        m_context->SetStateRun(Ctx::kScissorX, cleared);
        ASSERT_EQ(m_context->Clear(true, false, false, 0, true, true, true, true), 1);
        m_context->SetStateRun(Ctx::kViewportX, c.rectangle);
        m_context->SetStateRun(Ctx::kScissorX, c.rectangle);
        const uint32_t rectangleBits = 0x1E1E00; // words 41-44 and 49-52 in mask B
        // The pointers identify the case. Going back to the full rectangle must count as a change,
        // although it was the last one applied, because the clear has since replaced it in the
        // driver. Asking for the cleared rectangle again must leave all eight bits clear.
        EXPECT_EQ((m_context->GetDirtyMaskB() & rectangleBits) != 0, c.rectangle != cleared);
        m_context->ApplyStates();
        GLint viewport[4] = {}, scissor[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_SCISSOR_BOX, scissor);
        for (uint32_t k = 0; k < 4; ++k)
        {
            EXPECT_EQ(static_cast<uint32_t>(viewport[k]), c.rectangle[k]) << "viewport " << k;
            EXPECT_EQ(static_cast<uint32_t>(scissor[k]), c.rectangle[k]) << "scissor " << k;
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A refused second begin does not disturb the open scene: the next EndScene still succeeds, and
// the one after it fails because nothing is open.
TEST_P(GFXDeviceContextTest, ScenesDoNotNest)
{
    EXPECT_FALSE(m_context->EndScene());
    EXPECT_TRUE(m_context->BeginScene());
    EXPECT_FALSE(m_context->BeginScene());
    EXPECT_TRUE(m_context->EndScene());
    EXPECT_FALSE(m_context->EndScene());
}

TEST_P(GFXDeviceContextTest, StencilStateReachesOnlySurfacesWithStencilOnES2)
{
    m_context->SetState(Ctx::kStencilTestEnable, 1);
    m_context->SetState(Ctx::kStencilFunction, Ctx::kCompareEqual);
    m_context->SetState(Ctx::kStencilFailOperation, Ctx::kStencilReplace);
    m_context->ApplyStates();
    // ES 1.1 gets stencil state with or without a stencil buffer, ES 2 only with one. Where
    // nothing is sent, the driver keeps GL's initial values: test off, GL_ALWAYS and GL_KEEP.
    const bool sent = GetParam().stencil || !IsES2();
    EXPECT_EQ(glIsEnabled(GL_STENCIL_TEST) != 0, sent);
    EXPECT_EQ(Integer(GL_STENCIL_FUNC), sent ? GL_EQUAL : GL_ALWAYS);
    EXPECT_EQ(Integer(GL_STENCIL_FAIL), sent ? GL_REPLACE : GL_KEEP);
}

TEST_P(GFXDeviceContextTest, OtherDriverTypesDoNothing)
{
    // A pbuffer starts undefined: paint it blue by hand.
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Left unapplied on purpose of the checks below: there must be a pending change that
    // ApplyStates could send by mistake.
    m_context->SetState(Ctx::kBlendEnable, 1);
    // Taken after the preparation and compared before the test queries GL again, so it covers just
    // the calls in the loop.
    const uint64_t calls = g_glesCallCount;
    for (uint8_t type : {uint8_t(0), uint8_t(12)})
    {
        Ctx::SetDriverType(type);
        EXPECT_EQ(m_context->ApplyStates(), 0);
        EXPECT_EQ(m_context->Clear(true, false, false, 0xFFFFFFFF, true, true, true, true), 0);
        EXPECT_FALSE(m_context->BeginScene());
        EXPECT_EQ(Ctx::MakeCurrent(m_context, true), 0);
        EXPECT_EQ(m_context->Flush(true), 0);
    }
    EXPECT_EQ(g_glesCallCount, calls) << "no driver call";
    EXPECT_FALSE(glIsEnabled(GL_BLEND)) << "nothing reached the driver";
    // An apply that sends nothing must also keep the request dirty, or the change would be lost
    // once a working driver type is set.
    EXPECT_NE(m_context->GetDirtyMaskA(), 0u);
    // Starts at 1 so that a failed read cannot pass for the expected blue, which needs 0 in red
    // and 255 in blue. The refused clear asked for white, which would give 255 in red.
    GLubyte pixel[4] = {1, 1, 1, 1};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 0) << "no clear";
    EXPECT_EQ(pixel[2], 255) << "no clear";
}

// Lights are fixed-function state: ES 1.1 surfaces only.
class GFXDeviceContextGLESTest : public GFXDeviceContextTest
{
};

TEST_P(GFXDeviceContextGLESTest, FixedFunctionLightsTakeTheRequestedDiffuse)
{
    // Switched on by hand, so that the check of unused lights at the end finds one that the apply
    // really had to turn off.
    glEnable(GL_LIGHT5);
    m_context->SetState(Ctx::kLightingEnable, 1);
    m_context->SetState(Ctx::kDiffuseColor, MakeGFXColor(255, 128, 0, 255));
    ASSERT_TRUE(m_context->AddDirLight(MakeGFXColor(255, 255, 255, 255), Vector3(0.0f, 0.0f, 1.0f)));
    ASSERT_TRUE(m_context->AddPntLight(MakeGFXColor(51, 255, 255, 255), Vector3(1.0f, 2.0f, 3.0f), 0.5f));
    m_context->ApplyStates();
    // The driver's diffuse is light colour times requested diffuse, channel by channel. The point
    // light gives 51/255 * 255/255 = 0.2 in red, 255/255 * 128/255 in green and 0 in blue. The
    // position's w is 0 for a direction and 1 for a point, and the point light's last argument
    // arrives as linear attenuation.
    const struct
    {
        GLenum light;
        float r, g, b, w, attenuation;
    } lights[] = {{GL_LIGHT0, 1.0f, 128 / 255.0f, 0.0f, 0.0f, 0.0f},
                  {GL_LIGHT1, 51 / 255.0f, 128 / 255.0f, 0.0f, 1.0f, 0.5f}};
    for (const auto& l : lights)
    {
        EXPECT_TRUE(glIsEnabled(l.light));
        // Linear attenuation starts at -1 because 0 is a valid expected value, which a failed
        // query must not imitate.
        GLfloat diffuse[4], position[4], linear = -1.0f;
        glGetLightfv(l.light, GL_DIFFUSE, diffuse);
        glGetLightfv(l.light, GL_POSITION, position);
        glGetLightfv(l.light, GL_LINEAR_ATTENUATION, &linear);
        EXPECT_NEAR(diffuse[0], l.r, 1.0f / 255);
        EXPECT_NEAR(diffuse[1], l.g, 1.0f / 255);
        EXPECT_NEAR(diffuse[2], l.b, 1.0f / 255);
        // Both source colours have alpha 255, yet the light goes out with a diffuse alpha of 0.
        EXPECT_EQ(diffuse[3], 0.0f);
        EXPECT_EQ(position[3], l.w);
        EXPECT_FLOAT_EQ(linear, l.attenuation);
    }
    for (GLenum light = GL_LIGHT2; light <= GL_LIGHT7; ++light)
        EXPECT_FALSE(glIsEnabled(light)) << "light " << light - GL_LIGHT0 << " past the list";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_P(GFXDeviceContextGLESTest, OnlyGreaterAndLessEqualAlphaFunctionsReachTheDriver)
{
    const struct
    {
        uint32_t function;
        GLint expected;
    } cases[] = {{Ctx::kCompareGreater, GL_GREATER},
                 {Ctx::kCompareLess, GL_NEVER},
                 {Ctx::kCompareEqual, GL_NEVER},
                 {Ctx::kCompareLessEqual, GL_LEQUAL}};
    for (const auto& c : cases)
    {
        // A marker put in the driver directly. Where the context does not pass the function on,
        // both GL_NEVER and 0.25 must still be there afterwards.
        glAlphaFunc(GL_NEVER, 0.25f);
        m_context->SetState(Ctx::kAlphaFunction, c.function);
        m_context->SetStateFloat(Ctx::kAlphaReference, 0.5f);
        // The reference of 0.5 is the same in each case, so from the second case on it would not
        // count as changed. The reset makes the context send it over the new marker.
        m_context->Reset();
        m_context->SetState(Ctx::kAlphaFunction, c.function);
        m_context->SetStateFloat(Ctx::kAlphaReference, 0.5f);
        SetRectangles();
        m_context->ApplyStates();
        EXPECT_EQ(Integer(GL_ALPHA_TEST_FUNC), c.expected) << c.function;
        GLfloat reference = 0.0f;
        glGetFloatv(GL_ALPHA_TEST_REF, &reference);
        // glAlphaFunc sets function and reference together, so a function that is held back holds
        // back its reference too.
        EXPECT_FLOAT_EQ(reference, c.expected == GL_NEVER ? 0.25f : 0.5f) << c.function;
    }
}

// Widths go as 16.16 values: a word of 32768 or more wrapped negative, the
// driver refused it and kept the previous width.
TEST_P(GFXDeviceContextGLESTest, WideLineWidthsSaturateInsteadOfWrapping)
{
    // In 16.16 form, 32768 shifted left by 16 is 0x80000000, which is negative as a signed value;
    // 32767 is the largest whole width that fits. The closing 2 shows that the width can come down
    // again after saturating.
    const struct
    {
        uint32_t word;
        float sent;
    } cases[] = {{3, 3.0f}, {32767, 32767.0f}, {32768, 32767.0f}, {65535, 32767.0f}, {2, 2.0f}};
    for (const auto& c : cases)
    {
        m_context->SetState(Ctx::kLineWidth, c.word);
        m_context->ApplyStates();
        GLfloat width = 0.0f;
        glGetFloatv(GL_LINE_WIDTH, &width);
        EXPECT_EQ(width, c.sent) << c.word;
        // For 32768 and 65535 the width before the call is 32767 as well, so a refused call would
        // leave the expected number behind. The error check is what tells the two apart.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.word;
    }
}

TEST_P(GFXDeviceContextGLESTest, LightsFillTheirSlotsAndLightingOffSendsNoLight)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(m_context->AddDirLight(MakeGFXColor(255, 255, 255, 255), Vector3(0.0f, 0.0f, 1.0f)));
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(m_context->AddPntLight(MakeGFXColor(255, 255, 255, 255), Vector3(1.0f, 2.0f, 3.0f), 0.5f));
    // Lighting off: the driver's lights stay as they were.
    glEnable(GL_LIGHT6);
    // Differs from the white of the requested lights, so its 0.5 in green survives only if no
    // light was sent.
    const GLfloat marker[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, marker);
    m_context->ApplyStates();
    EXPECT_TRUE(glIsEnabled(GL_LIGHT6));
    GLfloat diffuse[4] = {};
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    EXPECT_FLOAT_EQ(diffuse[1], 0.5f);
    // Lighting on: three directional then two point lights, the rest off.
    m_context->SetState(Ctx::kLightingEnable, 1);
    // The lights were added before the first apply and are not added again, so this also shows
    // that an apply does not use up the list.
    m_context->ApplyStates();
    for (GLenum light = GL_LIGHT0; light <= GL_LIGHT7; ++light)
    {
        const uint32_t index = light - GL_LIGHT0;
        // Five lights fill slots 0 to 4. Light 6, enabled by hand above, must now be off.
        EXPECT_EQ(glIsEnabled(light) != 0, index < 5) << "light " << index;
        if (index >= 5)
            continue;
        GLfloat position[4] = {};
        glGetLightfv(light, GL_POSITION, position);
        EXPECT_EQ(position[3], index < 3 ? 0.0f : 1.0f) << "light " << index;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_P(GFXDeviceContextGLESTest, AStageWithoutTextureIsDisabledAndKeepsItsEnvironment)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const uint8_t texel[4] = {255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    m_context->SetStageTexture(0, texture, 0);
    // GL's initial colour combiner is GL_MODULATE, so GL_ADD proves that the stage state was
    // really sent.
    m_context->SetStageState(0, Ctx::kStageColorOperation, Ctx::kCombineAdd);
    m_context->ApplyStates();
    // The enable flag and the environment belong to the active unit, and ApplyStates may leave
    // another one active, so unit 0 is selected before each query.
    glActiveTexture(GL_TEXTURE0);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GLint combine = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_COMBINE_RGB, &combine);
    EXPECT_EQ(combine, GL_ADD);
    // Without its texture the stage is off and its environment untouched;
    // the change waits, dirty, for the texture to come back.
    m_context->SetStageTexture(0, 0, 0);
    m_context->SetStageState(0, Ctx::kStageColorOperation, Ctx::kCombineModulate);
    m_context->ApplyStates();
    glActiveTexture(GL_TEXTURE0);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    glGetTexEnviv(GL_TEXTURE_ENV, GL_COMBINE_RGB, &combine);
    EXPECT_EQ(combine, GL_ADD);
    m_context->SetStageTexture(0, texture, 0);
    // The combiner is not requested again here; GL_MODULATE can only come from the change made
    // while the stage had no texture.
    m_context->ApplyStates();
    glActiveTexture(GL_TEXTURE0);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_COMBINE_RGB, &combine);
    EXPECT_EQ(combine, GL_MODULATE);
    glDeleteTextures(1, &texture);
}

TEST_P(GFXDeviceContextGLESTest, TextureUnitsTakeTheirCoordinateStreams)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    const float positions[9] = {-1, -1, 0, 1, -1, 0, -1, 1, 0};
    // The contents do not matter. The three arrays are told apart by address, which is what the
    // driver returns for each unit.
    const float uv0[6] = {}, uv1[6] = {}, lightmap[6] = {};
    // A lightmap takes unit 0 and moves the ordinary sets up by one. A unit whose own set is
    // missing falls back to the first set: with a lightmap and no second set, unit 2 gets uv0, and
    // without a lightmap it gets uv0 too.
    const struct
    {
        const char* name;
        bool second, lightmap;
        const void* units[3];
    } cases[] = {
        {"lightmap without a second set", false, true, {lightmap, uv0, uv0}},
        {"lightmap and a second set", true, true, {lightmap, uv0, uv1}},
        {"no lightmap", true, false, {uv0, uv1, uv0}},
        {"first set only", false, false, {uv0, uv0, uv0}},
    };
    if (m_device->GetCapabilities().textureUnits < 3)
        GTEST_SKIP() << "fewer than three texture units";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Without this the second set or the lightmap of an earlier case would still be there and
        // change the expected units.
        m_context->ClearVertexStreams();
        m_context->SetVertexStream(Ctx::kStreamPosition, positions, 0, 12, 0, false);
        m_context->SetVertexStream(Ctx::kStreamTexCoord0, uv0, 0, 8, 0, false);
        if (c.second)
            m_context->SetVertexStream(Ctx::kStreamTexCoord1, uv1, 0, 8, 0, false);
        if (c.lightmap)
            m_context->SetVertexStream(Ctx::kStreamLightmap, lightmap, 0, 8, 0, false);
        // A stage without a texture is switched off, so all three units get one even though
        // nothing is sampled for the check.
        for (uint32_t unit = 0; unit < 3; ++unit)
            m_context->SetStageTexture(unit, texture, 0);
        m_context->ApplyStates();
        // The pointers are read after the draw, once the context has handed its streams to the
        // driver.
        ASSERT_EQ(m_context->DrawArrays(GL_TRIANGLES, 0, 3), 1);
        for (uint32_t unit = 0; unit < 3; ++unit)
        {
            // Coordinate pointers and their enable flags are kept per client unit, separately from
            // glActiveTexture. Unit 0 is selected again after the loop.
            glClientActiveTexture(GL_TEXTURE0 + unit);
            void* pointer = nullptr;
            glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &pointer);
            EXPECT_EQ(pointer, c.units[unit]) << "unit " << unit;
            EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << "switched off after the draw";
        }
        glClientActiveTexture(GL_TEXTURE0);
    }
    glDeleteTextures(1, &texture);
}

// One directional light on a textured triangle, drawn by the fixed pipeline
// and compared with the lighting equation evaluated in numpy.
TEST_P(GFXDeviceContextGLESTest, ALitTexturedTriangleMatchesTheFixedFunctionEquation)
{
    if (!NumpyOracle::Available())
        GTEST_SKIP() << "numpy is not available";
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const uint8_t texel[4] = {200, 150, 100, 255};
    // A 1 by 1 image is a complete mipmap chain by itself, so the texture can be sampled with GL's
    // default minifying filter, which uses mipmaps.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    // Position and normal alternate, three floats each, hence the stride of 24 bytes and the
    // normal's offset of 12. The corners (-1,-1), (3,-1) and (-1,3) make the triangle cover the
    // whole viewport, so the pixel read is inside it.
    const float vertices[] = {-1, -1, 0, 0, 0, 1, 3, -1, 0, 0, 0, 1, -1, 3, 0, 0, 0, 1};
    const float uv[] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    m_context->SetVertexStream(Ctx::kStreamPosition, vertices, 0, 24, 0, false);
    m_context->SetVertexStream(Ctx::kStreamNormal, vertices, 0, 24, 12, false);
    m_context->SetVertexStream(Ctx::kStreamTexCoord0, uv, 0, 8, 0, false);
    const GFXColor emission = MakeGFXColor(20, 10, 0, 255), ambient = MakeGFXColor(10, 20, 30, 255);
    const GFXColor diffuse = MakeGFXColor(255, 200, 100, 255), light = MakeGFXColor(200, 255, 128, 255);
    m_context->SetState(Ctx::kLightingEnable, 1);
    m_context->SetState(Ctx::kEmissionColor, emission);
    m_context->SetState(Ctx::kAmbientColor, ambient);
    m_context->SetState(Ctx::kDiffuseColor, diffuse);
    // Black specular drops that term, which the reference equation leaves out.
    m_context->SetState(Ctx::kSpecularColor, 0);
    // The direction already has length 1, and its dot product with the normal (0, 0, 1) is 0.8.
    ASSERT_TRUE(m_context->AddDirLight(light, Vector3(0.6f, 0.0f, 0.8f)));
    m_context->SetStageTexture(0, texture, 0);
    // The stage multiplies the texel by the primary colour, which is the lit vertex colour; this
    // is the last factor of the reference.
    m_context->SetStageState(0, Ctx::kStageColorOperation, Ctx::kCombineModulate);
    m_context->SetStageState(0, Ctx::kStageColorSource0, Ctx::kSourceTexture);
    m_context->SetStageState(0, Ctx::kStageColorSource1, Ctx::kSourcePrimaryColor);
    // The scene's begin sets the white light-model ambient.
    ASSERT_TRUE(m_context->BeginScene());
    m_context->ApplyStates();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_EQ(m_context->DrawArrays(GL_TRIANGLES, 0, 3), 1);
    uint8_t pixel[4] = {};
    glReadPixels(kWidth / 2, kHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    // The numbers arrive as one flat array of five colours: emission, ambient, diffuse, light and
    // texel. In red, 20 + 10 + 0.8 * 200 gives 190, and 190 * 200 / 255 is about 149; green comes
    // to 112 and blue to 28.
    const std::vector<double> reference = NumpyOracle::Run(
        "e, am, d, l, t = (a[0:3], a[3:6], a[6:9], a[9:12], a[12:15]); "
        "n = np.array([0, 0, 1.0]); L = np.array([0.6, 0, 0.8]); L = L / np.linalg.norm(L); "
        "lit = np.clip(e + am * 1.0 + max(n.dot(L), 0) * (l * d), 0, 1); "
        "print(' '.join(str(x) for x in np.round(lit * t * 255)))",
        {20 / 255.0, 10 / 255.0, 0, 10 / 255.0, 20 / 255.0, 30 / 255.0, 1.0, 200 / 255.0, 100 / 255.0, 200 / 255.0,
         1.0, 128 / 255.0, 200 / 255.0, 150 / 255.0, 100 / 255.0});
    ASSERT_EQ(reference.size(), 3u);
    // Three steps out of 255 leave room for the driver's own rounding in lighting, interpolation
    // and texturing.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(pixel[c], reference[c], 3.0) << "channel " << c;
    m_context->EndScene();
    glDeleteTextures(1, &texture);
}

// A register written since the last reset is refilled with all-ones by the
// next one, whatever resets (with nothing written) came before it.
TEST(GFXDeviceContextConstantsTest, AResetRefillsWhatWasWrittenSinceTheLast)
{
    // No device and no surface: writing and resetting registers is plain memory work, so this test
    // runs on machines without OpenGL ES too.
    Ctx context(nullptr, kWidth, kHeight);
    const float value[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    uint8_t allOnes[sizeof(value)];
    // A float with all bits set is a NaN, which never equals itself, so registers have to be
    // compared as bytes.
    std::memset(allOnes, 0xFF, sizeof(allOnes));
    const struct
    {
        bool vertex;
        uint32_t slot;
        // How many resets run with nothing written just before the write, to show that they do not
        // make the next reset skip its refill.
        uint32_t emptyResetsBefore;
    } cases[] = {{false, 0, 0}, {false, 5, 2}, {true, 7, 0}, {true, 200, 1}, {false, 255, 3}};
    context.ResetConstantTracking();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.vertex ? "vertex " : "fragment ") << c.slot);
        for (uint32_t i = 0; i < c.emptyResetsBefore; ++i)
            context.ResetConstantTracking();
        if (c.vertex)
            context.WriteVertexConstant(c.slot, 3, value);
        else
            context.WriteFragmentConstant(c.slot, 3, value);
        // The pointer refers to the context's own storage, so the same one shows the written value
        // now and the refill after the reset.
        const float* slot = c.vertex ? context.GetVertexConstant(c.slot) : context.GetFragmentConstant(c.slot);
        EXPECT_EQ(std::memcmp(slot, value, sizeof(value)), 0);
        context.ResetConstantTracking();
        EXPECT_EQ(std::memcmp(slot, allOnes, sizeof(allOnes)), 0);
        const Ctx::ConstantTracking& tracking = c.vertex ? context.GetVertexTracking() : context.GetFragmentTracking();
        // A first slot of -1 and an end of 0 stand for a range with nothing written.
        EXPECT_EQ(tracking.firstSlot, -1);
        EXPECT_EQ(tracking.endSlot, 0);
        // The mask holds 32 slots per word: slot 200 is in word 200 >> 5 = 6. The whole word must
        // be zero, not just the slot's bit.
        EXPECT_EQ(tracking.writtenMask[c.slot >> 5], 0u);
    }
}

// A block of registers written at once leaves the values, uniforms and
// tracking that writing them one by one leaves, over a mask word's edge too.
TEST(GFXDeviceContextConstantsTest, ABlockWriteIsTheSlotBySlotWrite)
{
    const float values[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    // Out of order and including 0, so a block write that simply counted up from one uniform would
    // be noticed.
    const uint8_t uniforms[4] = {2, 0, 1, 3};
    // Blocks from 29 and 30 cross from the first mask word into the second: 30 and 31 lie in word
    // 0, 32 and 33 in word 1. An earlier write at 2 lies below its block and one at 40 above, so
    // the tracked range has to be extended at either end without losing what it had.
    const struct
    {
        uint32_t first;
        int32_t writtenBefore; // -1: none
    } cases[] = {{0, -1}, {29, -1}, {30, 2}, {252, 100}, {8, 40}, {4, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "from slot " << c.first);
        Ctx block(nullptr, kWidth, kHeight), bySlot(nullptr, kWidth, kHeight);
        for (Ctx* context : {&block, &bySlot})
        {
            context->ResetConstantTracking();
            if (c.writtenBefore >= 0)
                context->WriteFragmentConstant(static_cast<uint32_t>(c.writtenBefore), 7, values[0]);
        }
        block.WriteFragmentConstants<4>(c.first, uniforms, values);
        for (uint32_t k = 0; k < 4; ++k)
            bySlot.WriteFragmentConstant(c.first + k, uniforms[k], values[k]);
        // Looks at the whole register file, so a write outside the block of four is found as well.
        for (uint32_t slot = 0; slot < Ctx::kConstantSlots; ++slot)
        {
            ASSERT_EQ(std::memcmp(block.GetFragmentConstant(slot), bySlot.GetFragmentConstant(slot), sizeof(values[0])),
                      0)
                << slot;
            ASSERT_EQ(block.GetFragmentConstantUniform(slot), bySlot.GetFragmentConstantUniform(slot)) << slot;
        }
        const Ctx::ConstantTracking &a = block.GetFragmentTracking(), &b = bySlot.GetFragmentTracking();
        EXPECT_EQ(a.firstSlot, b.firstSlot);
        EXPECT_EQ(a.endSlot, b.endSlot);
        EXPECT_EQ(std::memcmp(a.writtenMask, b.writtenMask, sizeof(a.writtenMask)), 0);
    }
}

// Clearing a range of stages empties each one there that has a texture, only
// flags or only a size, leaves the others, and widens the touched count.
TEST(GFXDeviceContextStagesTest, ClearingStageTexturesEmptiesTheRangeOnly)
{
    Ctx context(nullptr, kWidth, kHeight);
    // The end of the range is exclusive, so this covers stages 0 to 2. The touched count becomes 3
    // although those stages were already empty.
    context.ClearStageTextures(0, 3);
    EXPECT_EQ(context.GetTouchedStageCount(), 3u);
    // Stages 0 and 7 have just a texture, stage 3 just flags, stage 6 just a width, and stage 1
    // has all of them. A clear that looked at the texture alone would pass over stages 3 and 6.
    const struct
    {
        uint32_t stage, texture;
        uint8_t flags;
        uint16_t width, height;
    } filled[] = {{0, 3, 0, 0, 0}, {1, 5, 2, 4, 4}, {3, 0, 2, 0, 0}, {6, 0, 0, 8, 0}, {7, 9, 0, 0, 0}};
    // A range up to the last stage, a single stage, a middle part, and an empty range that must
    // change nothing.
    const struct
    {
        uint32_t first, end;
    } ranges[] = {{2, 8}, {0, 1}, {1, 7}, {4, 4}};
    for (const auto& r : ranges)
    {
        SCOPED_TRACE(testing::Message() << "stages " << r.first << " to " << r.end);
        // Filled again for each range, since the previous clear emptied some of these stages.
        for (const auto& f : filled)
            context.SetStageTexture(f.stage, f.texture, f.flags, f.width, f.height);
        context.ClearStageTextures(r.first, r.end);
        for (const auto& f : filled)
        {
            const Ctx::Stage& stage = context.GetStage(f.stage);
            const bool cleared = f.stage >= r.first && f.stage < r.end;
            EXPECT_EQ(stage.texture, cleared ? 0u : f.texture) << f.stage;
            EXPECT_EQ(stage.textureFlags, cleared ? 0 : f.flags) << f.stage;
            EXPECT_EQ(stage.width, cleared ? 0 : f.width) << f.stage;
            EXPECT_EQ(stage.height, cleared ? 0 : f.height) << f.stage;
        }
        // The count does not shrink: after a clear of stage 0 alone it is still 8, because stage 7
        // was touched before.
        EXPECT_EQ(context.GetTouchedStageCount(), 8u);
    }
}

// A reset empties the stages the device has units for but keeps their flags
// byte, and leaves the stages past them: clearing afterwards still empties
// both kinds.
TEST(GFXDeviceContextStagesTest, ClearingAfterAResetEmptiesWhatTheResetKept)
{
    GFXDevice* device = Memory::New<GFXDevice>(kMemCategoryNone);
    // With four units, stages 1 and 2 are within what the reset empties and stage 6 is past it.
    device->SetTextureUnits(4);
    {
        Ctx context(device, kWidth, kHeight);
        context.SetStageTexture(1, 5, 2, 4, 4);
        context.SetStageTexture(2, 7, 0, 4, 4);
        context.SetStageTexture(6, 9, 2, 8, 8);
        context.Reset();
        // These two make sure the leftovers exist: flags on an otherwise emptied stage, and a
        // complete stage past the units. The clear below must not assume that a reset left nothing
        // behind.
        ASSERT_EQ(context.GetStage(1).textureFlags, 2);
        ASSERT_EQ(context.GetStage(6).texture, 9u);
        context.ClearStageTextures(0, Ctx::kMaxStages);
        for (uint32_t stage = 0; stage < Ctx::kMaxStages; ++stage)
        {
            const Ctx::Stage& s = context.GetStage(stage);
            EXPECT_EQ(s.texture, 0u) << stage;
            EXPECT_EQ(s.textureFlags, 0) << stage;
            EXPECT_EQ(s.width, 0) << stage;
            EXPECT_EQ(s.height, 0) << stage;
        }
    }
    Memory::Delete(device);
}

// The shared tests run on both versions, each with and without stencil. The generated names, such
// as GLES2NoStencil, must be unique and free of spaces for googletest to accept them.
INSTANTIATE_TEST_SUITE_P(Surfaces, GFXDeviceContextTest,
                         ::testing::Values(ContextCase{1, true}, ContextCase{2, true}, ContextCase{1, false},
                                           ContextCase{2, false}),
                         [](const ::testing::TestParamInfo<ContextCase>& info) {
                             return std::string(info.param.api == 2 ? "GLES2" : "GLES") +
                                    (info.param.stencil ? "" : "NoStencil");
                         });

// The fixed-function tests get version 1 surfaces only. The tests of the base fixture are not
// repeated here, because googletest ties each test to the suite it was declared in.
INSTANTIATE_TEST_SUITE_P(Surfaces, GFXDeviceContextGLESTest,
                         ::testing::Values(ContextCase{1, true}, ContextCase{1, false}),
                         [](const ::testing::TestParamInfo<ContextCase>& info) {
                             return std::string(info.param.stencil ? "GLES" : "GLESNoStencil");
                         });

} // namespace
