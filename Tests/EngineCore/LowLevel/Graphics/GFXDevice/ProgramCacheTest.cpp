// The ES 2.0 program caches on Mesa: stages compiled once, failures
// remembered, links retried, the location table, a real draw, the lists and
// the source dump.
#include "GLESFixture.h"

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <limits>
#include <cstdio>
#include <set>
#include <string>

using namespace Orrery::EngineCore;

namespace
{

// Side in pixels of the square main window. The triangle test also uses it for the viewport and
// reads the pixel at 8, 8.
const uint16_t kProgramCacheSize = 16;

// Compiles on its own, but its vColor is not the vertex stage's vec4.
const char kUnlinkableFragment[] = "precision mediump float;\n"
                                   "varying mediump vec3 vColor;\n"
                                   "void main()\n"
                                   "{\n"
                                   "    gl_FragColor = vec4(vColor, 1.0);\n"
                                   "}\n";
// The body is not a statement, so the compiler rejects it. It is served under a generic and a
// special key, which lets the tests reach the failure path of both families.
const char kBrokenText[] = "void main() { this is not GLSL }\n";

// Test texts for the special keys 0x7000 (vertex) and 0x7001/0x7002
// (fragment), and a generic fragment key 0x181 whose text does not compile.
const char* ProgramCacheSources(void*, GFXDevice::ProgramFamily family, GFXDevice::ProgramStage stage, uint32_t low,
                                uint32_t high)
{
    // This case must come before the family check below, which answers nullptr for every generic
    // key.
    if (family == GFXDevice::kProgramFamilyGeneric && stage == GFXDevice::kProgramStageFragment && low == 0x181 &&
        high == 0)
        return kBrokenText;
    // For a null answer the device uses its own texts, so keys such as 0x100 and 0x101 still
    // compile with the override installed.
    if (family != GFXDevice::kProgramFamilySpecial || high != 0)
        return nullptr;
    // Borrows the generic text of key 0, which declares vColor as a vec4. Next to the vec3 of
    // fragment 0x7001 both stages compile, but the varying types disagree and the link fails.
    if (stage == GFXDevice::kProgramStageVertex && low == 0x7000)
        return GFXDevice::GetGenericVertexShaderText(0, 0);
    if (stage == GFXDevice::kProgramStageFragment && low == 0x7001)
        return kUnlinkableFragment;
    if (stage == GFXDevice::kProgramStageFragment && low == 0x7002)
        return kBrokenText;
    return nullptr;
}

} // namespace

// Gives each test a fresh ES 2.0 window, the source override above and an empty log. The tests
// then drive the device and check it from three sides: the messages it logged, the text lists of
// its stages, and the records in its linked program tables.
class ProgramCacheTest : public GLESFixture::Test
{
protected:
    void SetUp() override
    {
        GLESFixture::Test::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before the window is made.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(MakeMainWindow(GFXDevice::kDriverTypeGLES2, kProgramCacheSize, kProgramCacheSize), nullptr);
        m_device = m_kernel->GetGFXDevice();
        ASSERT_TRUE(m_device->LogDriverInfos());
        m_device->SetShaderSourceOverride(ProgramCacheSources, nullptr);
        // Creating the device and logging its driver information may leave messages behind;
        // clearing them lets the tests count from zero.
        LogCapture::Clear();
    }
    void TearDown() override
    {
        // TearDown also runs after a SetUp that stopped early, when m_device is still null. The
        // override is removed while the device still exists, before the base class tears down.
        if (m_device)
            m_device->SetShaderSourceOverride(nullptr, nullptr);
        GLESFixture::Test::TearDown();
    }

    // Counts the captured messages of one kind that start with the prefix, so callers can leave
    // out handles and other changing endings. A message shorter than the prefix compares unequal
    // and is not counted.
    int Count(char kind, const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& text : LogCapture::Texts(kind))
            n += text.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        return n;
    }
    std::string Failed() const
    {
        String list;
        m_device->GetFailedToCompileShaderList(list);
        return list.IsEmpty() ? "" : list.GetBuffer();
    }
    // Searches the table directly and creates nothing, so nullptr means that no link was recorded
    // for the pair. The result points into the table itself; look it up again after a reload or
    // another link.
    const GFXDevice::LinkedProgram* Linked(bool special, uint64_t vertex, uint64_t fragment) const
    {
        const auto& table = special ? m_device->GetInternalDatas().specialLinkedPrograms
                                    : m_device->GetInternalDatas().genericLinkedPrograms;
        uint32_t index;
        if (!table.SearchIndex(GFXDevice::MakeLinkedProgramKey(vertex, fragment), index))
            return nullptr;
        return &table.GetValueAt(index);
    }

    GFXDevice* m_device = nullptr;
};

TEST_F(ProgramCacheTest, SecondDrawOfAPairOnlySearches)
{
    ASSERT_EQ(m_device->SetupGenericLinkedProgram(0, 0, 0x101, 0), 1);
    // A copy, not a reference: it has to keep the counts of the first setup for the comparison
    // after the second.
    const GFXDevice::ShaderStatistics after = m_device->GetShaderStatistics();
    EXPECT_EQ(Count('M', "Created generic vertex program "), 1);
    EXPECT_EQ(Count('M', "Created generic fragment program "), 1);
    EXPECT_EQ(Count('M', "Created generic linked program "), 1);
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    ASSERT_NE(context, nullptr);
    EXPECT_NE(context->GetCurrentVertexStage(), 0);
    EXPECT_NE(context->GetCurrentFragmentStage(), 0);

    LogCapture::Clear();
    ASSERT_EQ(m_device->SetupGenericLinkedProgram(0, 0, 0x101, 0), 1);
    // Creating a stage or program logs an 'M' message, so an empty log shows that the second setup
    // found everything in the caches.
    EXPECT_TRUE(LogCapture::Texts('M').empty());
    EXPECT_EQ(m_device->GetShaderStatistics().compiledShaders, after.compiledShaders);
    EXPECT_EQ(m_device->GetShaderStatistics().linkedPrograms, after.linkedPrograms);
    // One vertex and one fragment stage make two compiles, joined by a single link.
    EXPECT_EQ(after.compiledShaders, 2u);
    EXPECT_EQ(after.linkedPrograms, 1u);

    String compiled;
    m_device->GetCompiledShaderList(compiled);
    // A name is the family letter, the 64-bit key as 16 hex digits with the high word first, and
    // the stage's extension.
    EXPECT_STREQ(compiled.GetBuffer(), "G0000000000000000.vps G0000000000000101.fps");
}

TEST_F(ProgramCacheTest, FailedStageIsCompiledOnceUntilTheCachesAreEmptied)
{
    // Key 0x181 has a text that does not compile (the fixture's sources).
    for (int draw = 0; draw < 3; ++draw)
        EXPECT_EQ(m_device->SetupGenericLinkedProgram(0, 0, 0x181, 0), 0);
    // Three draws but one compiler error: the failed stage stays in the cache as a failure, and
    // later draws stop at that record.
    EXPECT_EQ(Count('W', "Error compiling fragment shader : "), 1);
    EXPECT_EQ(Count('W', "Could not create generic fragment program : 0x0000000000000181"), 1);
    EXPECT_EQ(Failed(), "G0000000000000181.fps");
    EXPECT_EQ(GFXDeviceContext::GetCurrent()->GetCurrentFragmentStage(), 0);

    // A broken special text: the special twin of the warning, then silence.
    for (int draw = 0; draw < 2; ++draw)
        EXPECT_EQ(m_device->SetupSpecialLinkedProgram(0x7000, 0, 0x7002, 0), 0);
    EXPECT_EQ(Count('W', "Could not create special fragment program : 0x0000000000007002"), 1);
    EXPECT_EQ(Failed(), "G0000000000000181.fps S0000000000007002.fps");

    LogCapture::Clear();
    // With a limit of 0 the caches are emptied and not refilled, so the failure record goes too,
    // as the empty list below shows.
    m_device->ReloadShaders(0.0f);
    EXPECT_EQ(Count('M', "Reloading shaders..."), 1);
    EXPECT_EQ(Failed(), "");
    EXPECT_EQ(m_device->SetupGenericLinkedProgram(0, 0, 0x181, 0), 0);
    // The log was cleared before the reload, so this one error belongs to the draw after it: the
    // stage was compiled anew.
    EXPECT_EQ(Count('W', "Error compiling fragment shader : "), 1);
}

TEST_F(ProgramCacheTest, FailedLinkIsNotRecordedAndIsRetried)
{
    for (int draw = 0; draw < 2; ++draw)
    {
        EXPECT_EQ(m_device->SetupSpecialLinkedProgram(0x7000, 0, 0x7001, 0), 0);
        // Unlike a failed stage, a failed link leaves no record, so the next draw finds nothing
        // and links again.
        EXPECT_EQ(Linked(true, 0x7000, 0x7001), nullptr);
        EXPECT_EQ(GFXDeviceContext::GetCurrent()->GetCurrentVertexStage() != 0, true);
    }
    // Both stages compiled once; the link ran (and failed) at each draw.
    EXPECT_EQ(Count('M', "Created special vertex program "), 1);
    EXPECT_EQ(Count('M', "Created special fragment program "), 1);
    EXPECT_EQ(Count('W', "Error linking program : "), 2);
    // The list names stages that failed to compile. Both stages here compiled, so a failed link
    // adds nothing to it.
    EXPECT_EQ(Failed(), "");
}

TEST_F(ProgramCacheTest, ReloadWithinTheLimitRecreatesEverything)
{
    ASSERT_EQ(m_device->SetupGenericLinkedProgram(0, 0, 0x100, 0), 1);
    // Drops the messages of the first setup, so the counts below belong to the reload alone.
    LogCapture::Clear();
    // No time limit: the reload must not depend on how fast this machine compiles.
    EXPECT_EQ(m_device->ReloadShaders(std::numeric_limits<float>::infinity()), 1);
    EXPECT_EQ(Count('M', "Created generic vertex program "), 1);
    EXPECT_EQ(Count('M', "Created generic fragment program "), 1);
    EXPECT_EQ(Count('M', "Created generic linked program "), 1);
    // No setup follows the reload, so this record can only come from the reload itself.
    EXPECT_NE(Linked(false, 0, 0x100), nullptr);
}

TEST_F(ProgramCacheTest, EmptiedCachesLeaveTheContextNoDeletedProgram)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    ASSERT_EQ(m_device->SetupGenericLinkedProgram(0, 0, 0x100, 0), 1);
    context->ApplyStates();
    ASSERT_NE(context->GetCurrentDriverProgram(), 0u);
    // Empties the caches while the program is current in the context, which is the case under
    // test.
    m_device->ReloadShaders(0.0f);
    // The driver may give the deleted program's name to the next program,
    // which must then still be bound.
    EXPECT_EQ(context->GetCurrentDriverProgram(), 0u);
    ASSERT_EQ(m_device->SetupGenericLinkedProgram(0, 0, 0x101, 0), 1);
    context->ApplyStates();
    GLint bound = 0;
    // Asks GL rather than the context, because the context's own note of the bound program is what
    // could be stale.
    glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
    EXPECT_EQ(static_cast<uint32_t>(bound), context->GetCurrentDriverProgram());
    GLint linked = GL_FALSE;
    glGetProgramiv(static_cast<GLuint>(bound), GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    EXPECT_NE(Linked(false, 0, 0x101), nullptr);
    // Completes the chain: the name bound in GL, the one the context remembers and the handle in
    // the new record are all the same program.
    EXPECT_EQ(static_cast<int32_t>(bound), Linked(false, 0, 0x101)->handle);
}

TEST_F(ProgramCacheTest, LoggedUniformCountAndLocationsMatchTheDriver)
{
    for (uint32_t fragment : {0x100u, 0x101u, 0x300u})
    {
        LogCapture::Clear();
        // Fog keys pair with the fog vertex stage.
        const uint32_t vertex = fragment == 0x300 ? 1u << 24 : 0u;
        ASSERT_EQ(m_device->SetupGenericLinkedProgram(vertex, 0, fragment, 0), 1) << std::hex << fragment;
        const GFXDevice::LinkedProgram* record = Linked(false, vertex, fragment);
        ASSERT_NE(record, nullptr);
        const GLuint program = static_cast<GLuint>(record->handle);
        GLint active = 0;
        glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &active);
        char expected[160];
        // Each key is printed high word first. For fragment 0x300 the vertex key is 1 << 24,
        // giving "0x0000000001000000 - 0x0000000000000300".
        std::snprintf(expected, sizeof(expected),
                      "Created generic linked program %d : 0x%08x%08x - 0x%08x%08x (%d uniforms)", record->handle, 0u,
                      vertex, 0u, fragment, active);
        EXPECT_EQ(Count('M', expected), 1) << expected;

        std::set<std::string> names;
        for (GLint i = 0; i < active; ++i)
        {
            char name[64];
            GLint size;
            GLenum type;
            glGetActiveUniform(program, static_cast<GLuint>(i), sizeof(name), nullptr, &size, &type, name);
            std::string text(name);
            // GL reports an array uniform as "name[0]", while the location table holds the bare
            // name. Without a bracket, find gives npos and substr keeps the whole name.
            names.insert(text.substr(0, text.find('[')));
        }
        std::set<std::string> located;
        // The table's 296 entries are 96 vertex uniforms, 192 fragment uniforms and 8 samplers, in
        // that order.
        for (uint32_t entry = 0; entry < 296; ++entry)
        {
            const char* name = GFXDevice::GetProgramUniformName(entry);
            if (!name)
                continue;
            // Turns the table entry into an index within its block: entry 98 is
            // fragmentUniforms[2] and entry 290 is samplers[2].
            const int32_t location = entry < 96    ? record->vertexUniforms[entry]
                                     : entry < 288 ? record->fragmentUniforms[entry - 96]
                                                   : record->samplers[entry - 288];
            if (location >= 0)
            {
                EXPECT_TRUE(names.count(name)) << name;
                located.insert(name);
            }
        }
        // Equality checks the other direction as well: an active uniform that the table failed to
        // locate would be missing from the left side.
        EXPECT_EQ(located, names);
    }
}

TEST_F(ProgramCacheTest, TriangleShowsTwiceTheEmission)
{
    ASSERT_EQ(m_device->SetupGenericLinkedProgram(0, 0, 0x100, 0), 1);
    const GFXDevice::LinkedProgram* record = Linked(false, 0, 0x100);
    ASSERT_NE(record, nullptr);
    const GLuint program = static_cast<GLuint>(record->handle);
    glUseProgram(program);
    // Identity rows: the vertex stage takes the dot product of each row with the position, so the
    // corners reach clip space unchanged.
    const float rows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (int row = 0; row < 4; ++row)
    {
        const int32_t location = record->vertexUniforms[7 + row];
        ASSERT_GE(location, 0);
        glUniform4fv(location, 1, rows[row]);
    }
    ASSERT_GE(record->vertexUniforms[37], 0);
    // The emissive colour, which the vertex stage copies to vColor and the fragment stage doubles.
    glUniform4f(record->vertexUniforms[37], 0.25f, 0.125f, 0.375f, 1.0f);
    ASSERT_GE(record->fragmentUniforms[2], 0);
    // This stage takes its output alpha from the fourth component, hence the 255 expected below.
    glUniform4f(record->fragmentUniforms[2], 0.0f, 0.0f, 0.0f, 1.0f);
    // One triangle over the whole surface, from slot 0 alone.
    const float corners[] = {-1, -1, 0, 1, 3, -1, 0, 1, -1, 3, 0, 1};
    // With a buffer bound, GL would read the pointer below as an offset into it instead of the
    // address of the array.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, corners);
    glEnableVertexAttribArray(0);
    // Earlier context work may have left any of these states on, and each could drop or alter the
    // pixel that is read back.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, kProgramCacheSize, kProgramCacheSize);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDisableVertexAttribArray(0);
    uint8_t pixel[4] = {};
    glReadPixels(kProgramCacheSize / 2, kProgramCacheSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // 0.25 * 2 * 255 is 127.5, 0.125 gives 63.75 and 0.375 gives 191.25. The tolerance of 2 leaves
    // room for rounding and the lowp varying.
    EXPECT_NEAR(pixel[0], 128, 2);
    EXPECT_NEAR(pixel[1], 64, 2);
    EXPECT_NEAR(pixel[2], 191, 2);
    EXPECT_EQ(pixel[3], 255);
}

TEST_F(ProgramCacheTest, CompileShaderListTakesTheTwoNamePatternsOnly)
{
    // One linked pair in the "V." and "F" form, a stray word, a stage that fails to compile, a
    // good vertex stage, and a name spoiled by a trailing X.
    String list("G0000000000000000V.G0000000000000100F junk G0000000000000181.fps "
                "S0000000000007000.vps G0000000000000101.fpsX");
    m_device->CompileShaderList(list);
    EXPECT_NE(Linked(false, 0, 0x100), nullptr);
    String compiled;
    m_device->GetCompiledShaderList(compiled);
    // The pair contributes both of its stages. 0x101 is absent because of the X, and 0x181 appears
    // only in the failed list.
    EXPECT_STREQ(compiled.GetBuffer(), "G0000000000000000.vps S0000000000007000.vps G0000000000000100.fps");
    EXPECT_EQ(Failed(), "G0000000000000181.fps");
}

TEST_F(ProgramCacheTest, DumpWritesEachStageUnderTheHomeFolder)
{
    m_device->SetDumpShaders(true);
    ASSERT_EQ(m_device->SetupGenericLinkedProgram(0, 0, 0x101, 0), 1);
    m_device->SetDumpShaders(false);
    EXPECT_EQ(CommandOracle::ReadFile(m_home + "Shaders/G0000000000000000.vps"),
              GFXDevice::GetGenericVertexShaderText(0, 0));
    EXPECT_EQ(CommandOracle::ReadFile(m_home + "Shaders/G0000000000000101.fps"),
              GFXDevice::GetGenericFragmentShaderText(0x101, 0));
    // Without the switch nothing is written.
    ASSERT_EQ(m_device->SetupGenericLinkedProgram(0, 0, 0x100, 0), 1);
    // Vertex stage 0 was already cached, so fragment 0x100 is the stage this setup compiles, now
    // with the switch off.
    EXPECT_FALSE(std::filesystem::exists(m_home + "Shaders/G0000000000000100.fps"));
}

TEST_F(ProgramCacheTest, PreloadGoesThroughTheLookupOfItsFamily)
{
    EXPECT_EQ(m_device->PreloadLinkedProgram(0, GFXDevice::MakeLinkedProgramKey(0, 0x100)), 1);
    EXPECT_NE(Linked(false, 0, 0x100), nullptr);
    // Family 0 reached the generic table above; 2 names no family and is refused, though the same
    // key is already linked.
    EXPECT_EQ(m_device->PreloadLinkedProgram(2, GFXDevice::MakeLinkedProgramKey(0, 0x100)), 0);
    m_device->SetLinkedProgramCapability(false);
    EXPECT_EQ(m_device->PreloadLinkedProgram(0, GFXDevice::MakeLinkedProgramKey(0, 0x101)), 0);
    m_device->SetLinkedProgramCapability(true);
    // With the capability off the preload did not merely report 0; it also left no record behind.
    EXPECT_EQ(Linked(false, 0, 0x101), nullptr);
}

TEST_F(ProgramCacheTest, DescriptorsOfTheDrawChooseThePairAndTheFrameCountsTheWork)
{
    GFXDevice::InputDatas& inputs = m_device->GetInputDatas();
    // Zeroes all state first, so that the two fields set below alone decide the keys: vertex 0 and
    // fragment 0x101.
    std::fill(std::begin(inputs.vertexState), std::end(inputs.vertexState), 0);
    std::fill(std::begin(inputs.fragmentState), std::end(inputs.fragmentState), 0);
    inputs.fragmentStateByte = 0;
    inputs.fragmentState[kFragmentStateCombineMode] = 1;
    inputs.fragmentState[kFragmentStateVertexColor] = 1;
    ASSERT_EQ(m_device->SetGenericProgramKeysAndProgram(), 1);
    EXPECT_NE(Linked(false, 0, 0x101), nullptr);

    const GFXDevice::ShaderStatistics frame = m_device->GetShaderStatistics();
    EXPECT_EQ(frame.compiledShaders, 2u);
    EXPECT_EQ(frame.linkedPrograms, 1u);
    EXPECT_GT(frame.compileSeconds, 0.0f);
    EXPECT_GT(frame.linkSeconds, 0.0f);
    // Present ends the frame: its counts move to the last-frame statistics and the running ones
    // start again at zero.
    m_device->Present();
    EXPECT_EQ(m_device->GetLastShaderStatistics().compiledShaders, 2u);
    EXPECT_EQ(m_device->GetShaderStatistics().compiledShaders, 0u);
}

TEST_F(ProgramCacheTest, AttributesAreBoundToTheirSlotsBeforeTheLink)
{
    // Lighting, vertex colour and a second coordinate set that the second
    // map of a modulating fragment stage reads.
    const uint32_t vertex = (1u << 3) | (1u << 7) | (1u << 26);
    ASSERT_EQ(m_device->SetupGenericLinkedProgram(vertex, 0, 0x102, 0), 1);
    const GFXDevice::LinkedProgram* record = Linked(false, vertex, 0x102);
    ASSERT_NE(record, nullptr);
    GLint attributes = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
    // ES 2.0 guarantees only 8 attributes, slots 0 to 7. Slot 8 therefore needs a driver with
    // more, and otherwise the second coordinate set goes to slot 6.
    const GLint texCoord1 = attributes > 8 ? 8 : 6;
    const std::pair<const char*, GLint> slots[] = {
        {"aPosition", 0}, {"aNormal", 1}, {"aColor", 2}, {"aTexCoord0", 5}, {"aTexCoord1", texCoord1}};
    for (const auto& slot : slots)
    {
        const GLint location = glGetAttribLocation(static_cast<GLuint>(record->handle), slot.first);
        // A name the stage does not read has no slot at all.
        if (location >= 0)
        {
            EXPECT_EQ(location, slot.second) << slot.first;
        }
    }
    // The loop passes over names with location -1, so these two checks insist that the position
    // and the second coordinate set are really read.
    EXPECT_EQ(glGetAttribLocation(static_cast<GLuint>(record->handle), "aPosition"), 0);
    EXPECT_EQ(glGetAttribLocation(static_cast<GLuint>(record->handle), "aTexCoord1"), texCoord1);
}
