// The translated texts of a sweep of generic keys, compiled by two GLSL ES
// 1.00 compilers: the reference validator and the driver's own.
#include "ProgramsFixture.h"

#include "GLESFixture.h"
#include "CommandOracle.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

using namespace Orrery::EngineCore;

namespace
{

// Checks that the shader text behind each swept program key is accepted by glslangValidator and by
// the driver's own compiler. Generic keys are built as assembly text and then translated to GLSL,
// while special keys fetch finished GLSL through SpecialSource. The validator tests need no GL
// context and hand all texts of one stage to a single run. The driver tests must create their
// window before the first GL call. Generic keys that are refused are gathered by name and compared
// with an expected set. A key is two 32-bit words ordered by low, then high, so a std::set can
// drop repeats.
struct SweepKey
{
    uint32_t low, high;
    bool operator<(const SweepKey& o) const { return low != o.low ? low < o.low : high < o.high; }
};

// Returns each key once, in a fixed order. The set is needed because the loops overlap: for bit 0
// or bit 8, 0x101 | (1 << bit) is just 0x101 again.
std::vector<SweepKey> FragmentSweep()
{
    std::set<SweepKey> keys;
    // Each low bit is tried alone and then on top of 0x101, which also reaches bits that only
    // matter once that base is present.
    for (int bit = 0; bit < 32; ++bit)
    {
        keys.insert({1u << bit, 0});
        keys.insert({0x101u | (1u << bit), 0});
    }
    // Twenty bits cover the high word as it is used here: the count fields below fill bits 0 to
    // 18, and bit 19 appears in the combine loop.
    for (int bit = 0; bit < 20; ++bit)
        keys.insert({0x101, 1u << bit});
    // Light counts up to their field limits, with and without specular.
    for (uint32_t spec : {0u, (1u << 17) | (1u << 14)})
    {
        // This count lives in bits 0 to 2 of the high word, so 7 is the largest value that does
        // not spill into the next field.
        for (uint32_t d = 1; d <= 7; ++d)
            keys.insert({0x101 | spec | (1u << 15), d});
        // p fills bits 3 to 6 and its half, rounded down, bits 11 to 14. For p = 15 the high word
        // is 0x78 | (7 << 11) = 0x3878.
        for (uint32_t p = 1; p <= 15; ++p)
            keys.insert({0x101 | spec, (p << 3) | (std::min(p, 15u) / 2 << 11)});
        // The same scheme with bits 7 to 10 and 15 to 18. For t = 1 the half is 0, so the second
        // field stays empty; for t = 15 the high word is 0x780 | 0x38000 = 0x38780.
        for (uint32_t t = 1; t <= 15; ++t)
            keys.insert({0x101 | spec, (t << 7) | (t / 2 << 15)});
    }
    // Every combine mode with lights, fog, lightmaps and Fresnel terms.
    for (uint32_t m = 0; m <= 10; ++m)
    {
        // The mode m sits in the low four bits. Each mode gets three keys with different flags
        // around it, and the second of them leaves bit 8 and the whole high word at zero.
        keys.insert({m | 0x100 | (1u << 9) | (1u << 23) | (1u << 28), 1 | (1 << 3)});
        keys.insert({m | (1u << 21) | (1u << 20) | (1u << 31) | (1u << 6), 0});
        keys.insert({m | 0x100 | (0xFu << 24) | (1u << 29) | (1u << 15) | (1u << 22) | (1u << 18), 2 | (1u << 19)});
    }
    keys.insert({0x101 | (1u << 12), 1 << 3});
    keys.insert({0x101 | (1u << 13) | (1u << 16) | (1u << 30), 3});
    return std::vector<SweepKey>(keys.begin(), keys.end());
}

std::vector<SweepKey> VertexSweep()
{
    // As in the fragment sweep, the set removes repeats and fixes the order.
    std::set<SweepKey> keys;
    for (int bit = 0; bit < 32; ++bit)
        keys.insert({1u << bit, 0});
    // The six low bits of the high word hold three two-bit counts; each bit is tried with bit 29
    // of the low word set.
    for (int bit = 0; bit < 6; ++bit)
        keys.insert({1u << 29, 1u << bit});
    for (uint32_t s = 1; s <= 4; ++s)
        keys.insert({s | (1u << 29) | (1u << 21) | (1u << 7) | (1u << 23), 0});
    for (uint32_t spec : {0u, 1u << 27})
    {
        // The counts are two bits wide, so 3 is the limit. They are tried one field at a time and
        // then all together: for n = 3 without spec, the last key has low 0x18 | 0x60 | 2 = 0x7a
        // and high 0x3f.
        for (uint32_t n = 1; n <= 3; ++n)
        {
            keys.insert({spec | (n << 3), 0});
            keys.insert({spec | (n << 5), 0});
            keys.insert({spec, n});
            keys.insert({spec | (n << 3) | (n << 5) | 2, n | (n << 2) | (n << 4)});
        }
    }
    for (uint32_t g = 1; g <= 3; ++g)
    {
        // Each stage owns three bits of the low word, starting at bit 9: a two-bit value with a
        // flag above it. Stage 3 with g = 2 therefore sets bits 19 and 20.
        for (int stage = 0; stage < 4; ++stage)
            keys.insert({(g << (9 + 3 * stage)) | (1u << (11 + 3 * stage)) | (1u << 22) | (1u << 26), 0});
    }
    keys.insert({(1u << 24) | (1u << 25) | (1u << 30) | (1u << 28) | (1u << 8), 0});
    return std::vector<SweepKey>(keys.begin(), keys.end());
}

// Texts a compiler may refuse: a second colour output without a
// draw-buffers extension.
bool FailureForeseen(const std::string& glsl)
{
    // A foreseen refusal does not pass by this alone. The tests also compare the refused keys with
    // kRefusedFragmentKeys, so such a key has to be listed there too.
    return glsl.find("gl_FragData[1]") != std::string::npos;
}

// The swept keys both compilers refuse: none, rectangle targets included.
const std::set<std::string> kRefusedFragmentKeys = {};

// What the reference validator says of each text, as GLSL ES 1.00: one run
// over all of them, each in a file of its own.
std::vector<bool> ValidatorAccepts(const std::vector<std::string>& sources, bool fragment)
{
    std::string folder = CommandOracle::TemporaryPattern("lumo-glsl");
    std::vector<bool> accepted(sources.size(), false);
    // mkdtemp fills in the pattern in place, so folder holds the real path from here on. If it
    // fails, every source is reported as refused, which makes the calling test fail instead of
    // passing unchecked.
    if (!mkdtemp(folder.data()))
        return accepted;
    // Quoted: the folder is under TMPDIR, which may hold spaces.
    std::string command = "cd '" + folder + "' && glslangValidator";
    // The file name is the source's index plus the extension. The extension tells the validator
    // which stage to assume, and the index leads from its output back to accepted[i].
    const char* extension = fragment ? ".frag" : ".vert";
    for (size_t i = 0; i < sources.size(); ++i)
    {
        std::string name = std::to_string(i) + extension;
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the validator opens it. The version line goes first because GLSL allows nothing
        // but comments and white space before it.
        std::ofstream(folder + "/" + name) << "#version 100\n" << sources[i];
        command += " " + name;
    }
    // Error output joins the same pipe, so that nothing the validator prints is lost to the
    // parser.
    command += " 2>&1";
    // Each file's name is printed, followed by its errors if it has any.
    std::string current;
    // A set, since one file may print several errors.
    std::set<std::string> failed;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char line[1024];
        while (std::fgets(line, sizeof(line), pipe))
        {
            std::string text(line);
            // The line end has to go first, or the suffix comparison below would never match a
            // name.
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            // Both extensions are five characters long, so one test serves either stage, and a
            // longer line is required so that there is an index in front. An error line belongs to
            // the name seen last.
            if (text.size() > 5 && text.compare(text.size() - 5, 5, extension) == 0)
                current = text;
            else if (text.compare(0, 6, "ERROR:") == 0)
                failed.insert(current);
        }
        pclose(pipe);
    }
    for (size_t i = 0; i < sources.size(); ++i)
        accepted[i] = !failed.count(std::to_string(i) + extension);
    CommandOracle::RemoveTree(folder);
    return accepted;
}

bool HaveValidator()
{
    // The result is 0 only if the shell found the program and it exited with success; callers skip
    // their test otherwise.
    return std::system("glslangValidator --version > /dev/null 2>&1") == 0;
}

std::string KeyName(uint32_t low, uint32_t high)
{
    char text[32];
    // The high word comes first, so the name reads as one 64-bit number: low 0x101 with high 1
    // gives 0000000100000101.
    std::snprintf(text, sizeof(text), "%08x%08x", high, low);
    return text;
}

} // namespace

// Builds and translates every swept key on the fixture's device, first for fragments and then for
// vertices, and validates each stage in one batch. keys, sources and accepted share their indices.
TEST_F(ProgramsTest, SweptKeysPassTheReferenceValidator)
{
    if (!HaveValidator())
        GTEST_SKIP() << "glslangValidator is not installed (package glslang-tools)";
    for (bool fragment : {true, false})
    {
        std::vector<SweepKey> keys = fragment ? FragmentSweep() : VertexSweep();
        std::vector<std::string> sources;
        for (const SweepKey& key : keys)
        {
            std::string text = fragment ? Fragment(key.low, key.high) : Vertex(key.low, key.high);
            ASSERT_FALSE(text.empty());
            sources.push_back(m_device->TranslateProgramTextToGLSL(key.low, key.high, text.c_str()));
            // An empty translation is how the translator reports a text that does not fit its
            // buffers. It is caught here, before the validator would see a file with nothing but a
            // version line.
            ASSERT_FALSE(sources.back().empty());
        }
        std::vector<bool> accepted = ValidatorAccepts(sources, fragment);
        std::set<std::string> refused;
        for (size_t i = 0; i < keys.size(); ++i)
        {
            if (accepted[i])
                continue;
            refused.insert(KeyName(keys[i].low, keys[i].high));
            EXPECT_TRUE(FailureForeseen(sources[i]))
                << (fragment ? "fragment " : "vertex ") << KeyName(keys[i].low, keys[i].high) << "\n"
                << sources[i];
        }
        // No vertex key may be refused. Comparing whole sets also fails when a listed fragment key
        // starts to be accepted, which keeps the list current.
        EXPECT_EQ(refused, fragment ? kRefusedFragmentKeys : std::set<std::string>());
    }
}

// Compiles and links on a real context. Each test body creates the window and the device itself,
// and TearDown releases both.
class ProgramsDriverTest : public GLESFixture::Test
{
protected:
    // This also runs after an ASSERT has ended the test body early, so either pointer may still be
    // null here.
    void TearDown() override
    {
        GLESWindow::Destroy(m_window);
        Memory::DeleteAndClear(m_device);
        GLESFixture::Test::TearDown();
    }

    // The compiled shader, or 0 with the driver's log.
    static GLuint CompileOnDriver(const std::string& glsl, bool fragment, std::string& log)
    {
        GLuint shader = glCreateShader(fragment ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER);
        const char* source = glsl.c_str();
        // A null length array tells GL that the string ends at its terminating zero.
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint status = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
        // Zeroed, so the log is an empty string if the driver writes nothing. The log is replaced
        // on every call, successful ones included, so a caller must use it before compiling again.
        char info[1024] = {};
        glGetShaderInfoLog(shader, sizeof(info), nullptr, info);
        log = info;
        if (status == GL_TRUE)
            return shader;
        glDeleteShader(shader);
        return 0;
    }
    // Both texts compile and link together; label names them in a failure.
    static void ExpectLinks(const std::string& vertex, const std::string& fragment, const std::string& label)
    {
        // The checks are non-fatal: both stages are reported even if the first fails, and the
        // deletions at the end are still reached.
        std::string log;
        const GLuint vs = CompileOnDriver(vertex, false, log);
        EXPECT_NE(vs, 0u) << label << "\n" << log << vertex;
        const GLuint fs = CompileOnDriver(fragment, true, log);
        EXPECT_NE(fs, 0u) << label << "\n" << log << fragment;
        if (vs && fs)
        {
            const GLuint program = glCreateProgram();
            glAttachShader(program, vs);
            glAttachShader(program, fs);
            glLinkProgram(program);
            GLint linked = 0;
            glGetProgramiv(program, GL_LINK_STATUS, &linked);
            EXPECT_EQ(linked, GL_TRUE) << label;
            // Deleting the program detaches its shaders, so the calls below really free them.
            // glDeleteShader ignores 0, so a stage that failed to compile needs no branch of its
            // own.
            glDeleteProgram(program);
        }
        glDeleteShader(vs);
        glDeleteShader(fs);
    }
    bool DriverAccepts(const std::string& glsl, bool fragment, std::string& log)
    {
        const GLuint shader = CompileOnDriver(glsl, fragment, log);
        glDeleteShader(shader);
        // Only the value of the name is tested, which remains valid after the shader is deleted.
        return shader != 0;
    }

    GLESWindow* m_window = nullptr;
    GFXDevice* m_device = nullptr;
};

// The same sweep as for the validator, but with the driver's limits given to the device and each
// text compiled on its own.
TEST_F(ProgramsDriverTest, SweptKeysCompileOnTheDriver)
{
    // The window comes first because the glGetIntegerv calls below need a current context.
    m_window = GLESWindow::Create(2, 8, 8);
    ASSERT_NE(m_window, nullptr);
    GLint vertexUniforms = 0, units = 0;
    glGetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &vertexUniforms);
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    m_device = Memory::New<GFXDevice>(kMemCategoryNone);
    ASSERT_NE(m_device, nullptr);
    m_device->SetMaxVertexUniformVectors(static_cast<uint32_t>(vertexUniforms));
    // The limit is capped at 8 before it is narrowed to a byte: a driver with 16 units gives 8,
    // one with fewer keeps its own number.
    m_device->SetTextureUnits(static_cast<uint8_t>(units < 8 ? units : 8));
    for (bool fragment : {true, false})
    {
        std::set<std::string> refused;
        for (const SweepKey& key : fragment ? FragmentSweep() : VertexSweep())
        {
            std::string text = fragment
                                   ? m_device->BuildGenericFragmentProgramText(key.low, key.high,
                                                                               GFXDevice::kFragmentProgramFeaturesGLES2)
                                   : m_device->BuildGenericVertexProgramText(key.low, key.high, nullptr,
                                                                             GFXDevice::kVertexProgramFeaturesGLES2);
            std::string glsl = m_device->TranslateProgramTextToGLSL(key.low, key.high, text.c_str());
            std::string log;
            if (DriverAccepts(glsl, fragment, log))
                continue;
            refused.insert(KeyName(key.low, key.high));
            EXPECT_TRUE(FailureForeseen(glsl))
                << (fragment ? "fragment " : "vertex ") << KeyName(key.low, key.high) << "\n"
                << log << glsl;
        }
        EXPECT_EQ(refused, fragment ? kRefusedFragmentKeys : std::set<std::string>());
    }
}

namespace
{

struct SpecialPair
{
    uint32_t vertex, fragment;
};

// These are bits 16 and 17 and both together. They are added to a program number below 65536, so
// kTexel0 + 9 = 65545 keeps the 9 readable in the low half.
const uint32_t kTexel0 = 65536, kTexel1 = 131072, kTexelBoth = 196608;

// The special passes' programs: each pair a pass draws with.
const SpecialPair kSpecialPairs[] = {
    {58, 9},           {58, kTexel0 + 9},  {58, kTexel1 + 9},  {58, kTexelBoth + 9}, {58, kTexelBoth + 10},
    {58, 76},          {58, kTexel0 + 76}, {58, 37},           {58, kTexel0 + 37},    {58, 11},
    {58, kTexel0 + 11}, {8, 12},           {8, kTexel0 + 12},  {58, 101},             {58, kTexel0 + 101},
    {1, 59},           {2, kTexel0 + 59},  {58, kTexel0 + 60}, {58, kTexel0 + 6},     {53, kTexel0 + 61},
    {58, kTexel0 + 1}, {58, kTexel0 + 66}, {58, kTexel0 + 2},  {1, kTexel0 + 3},      {58, kTexel0 + 7},
    {8, kTexel0 + 80}, {60, kTexel0 + 95}, {61, kTexel0 + 96}, {60, kTexel0 + 97},    {58, kTexel0 + 8},
    {58, kTexel1 + 8}, {58, kTexelBoth + 8}, {58, 10},          {58, 102},
};
// The occlusion texts read their kernel as an array, which the translation
// declares as one vector: no compiler takes them.
const uint32_t kOcclusionKeys[] = {kTexel0 + 35, kTexel0 + 73, kTexel0 + 74, kTexel0 + 75};

// Turns a null text into an empty string, so callers test for emptiness only. The text is already
// GLSL and goes to the compilers without the translator.
std::string SpecialSource(GFXDevice* device, bool fragment, uint32_t key)
{
    const char* text = device->SelectShaderSource(GFXDevice::kProgramFamilySpecial,
                                                  fragment ? GFXDevice::kProgramStageFragment
                                                           : GFXDevice::kProgramStageVertex,
                                                  key, 0);
    return text ? text : "";
}

} // namespace

TEST_F(ProgramsTest, SpecialPassTextsPassTheReferenceValidator)
{
    if (!HaveValidator())
        GTEST_SKIP() << "glslangValidator is not installed (package glslang-tools)";
    for (bool fragment : {true, false})
    {
        std::vector<std::string> sources;
        std::vector<uint32_t> keys;
        // A key shared by several pairs, such as vertex 58, is repeated here and simply validated
        // again in another file.
        for (const SpecialPair& pair : kSpecialPairs)
            keys.push_back(fragment ? pair.fragment : pair.vertex);
        // Adds keys that no pair holds: the occlusion texts for the fragment stage, vertex key 55
        // for the other.
        if (fragment)
            keys.insert(keys.end(), std::begin(kOcclusionKeys), std::end(kOcclusionKeys));
        else
            keys.push_back(55);
        for (uint32_t key : keys)
        {
            sources.push_back(SpecialSource(m_device, fragment, key));
            ASSERT_FALSE(sources.back().empty()) << key;
        }
        const std::vector<bool> accepted = ValidatorAccepts(sources, fragment);
        for (size_t i = 0; i < keys.size(); ++i)
        {
            // The expectation is reversed for the occlusion keys: the test also fails if one of
            // them starts to be accepted.
            const bool occlusion = std::find(std::begin(kOcclusionKeys), std::end(kOcclusionKeys), keys[i]) !=
                                   std::end(kOcclusionKeys);
            EXPECT_EQ(accepted[i], fragment ? !occlusion : true) << keys[i] << "\n" << sources[i];
        }
    }
    // No normalised text for the occlusion.
    for (uint32_t key : {35u, 73u, 74u, 75u})
        EXPECT_EQ(SpecialSource(m_device, true, key), "") << key;
}

// Linking shows what the separate compilations cannot: that the varyings a fragment text reads
// match those its vertex text writes.
TEST_F(ProgramsDriverTest, SpecialPassPairsLinkOnTheDriver)
{
    m_window = GLESWindow::Create(2, 8, 8);
    ASSERT_NE(m_window, nullptr);
    m_device = Memory::New<GFXDevice>(kMemCategoryNone);
    ASSERT_NE(m_device, nullptr);
    ProgramsTest::SetES2ProgramCapabilities(m_device);
    for (const SpecialPair& pair : kSpecialPairs)
        ExpectLinks(SpecialSource(m_device, false, pair.vertex), SpecialSource(m_device, true, pair.fragment),
                    std::to_string(pair.vertex) + " + " + std::to_string(pair.fragment));
    // These are only compiled, since a refused shader leaves nothing to link.
    for (uint32_t key : kOcclusionKeys)
    {
        std::string log;
        EXPECT_FALSE(DriverAccepts(SpecialSource(m_device, true, key), true, log)) << key;
    }
}

namespace
{

// The keys the special program-text table gives a text. Several came back
// empty (fragment 0, 4, 5, 42, 77, 78, 93, 94 and their texel variants, the
// texel shadow mask and composite, the 3 x 3 filters, vertex 54): a pass that
// asked for one could never draw.
std::vector<uint32_t> NamedSpecialFragmentKeys()
{
    std::vector<uint32_t> keys;
    // Each pair is an inclusive range: {0, 9} stands for ten keys and {18, 18} for one. The second
    // table holds numbers to which kTexel0 is added.
    const std::pair<uint32_t, uint32_t> plain[] = {{0, 9},   {11, 15}, {18, 18}, {21, 26}, {29, 29}, {32, 34},
                                                   {38, 44}, {47, 50}, {56, 61}, {65, 66}, {76, 78}, {80, 86},
                                                   {93, 99}, {101, 101}};
    const std::pair<uint32_t, uint32_t> texel[] = {{0, 9},   {11, 12}, {35, 35}, {37, 37}, {40, 40}, {45, 45},
                                                   {57, 64}, {66, 66}, {73, 78}, {80, 80}, {93, 97}, {99, 99},
                                                   {101, 101}};
    for (const auto& range : plain)
        for (uint32_t key = range.first; key <= range.second; ++key)
            keys.push_back(key);
    for (const auto& range : texel)
        for (uint32_t key = range.first; key <= range.second; ++key)
            keys.push_back(kTexel0 + key);
    // Keys with the second texel bit are few and are listed one by one.
    for (uint32_t key : {kTexel1 + 8, kTexel1 + 9, kTexelBoth + 8, kTexelBoth + 9, kTexelBoth + 10})
        keys.push_back(key);
    return keys;
}

const uint32_t kNamedSpecialVertexKeys[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 53, 54, 55, 58, 59, 60, 61};

// The keys that had no text, each with a vertex stage that feeds it.
const SpecialPair kOnceMissingPairs[] = {
    {0, 0},            {0, kTexel0 + 0},  {1, 4},            {1, kTexel0 + 4},  {2, 5},            {2, kTexel0 + 5},
    {59, 42},          {60, 93},          {60, 94},          {60, kTexel0 + 93}, {60, kTexel0 + 94}, {58, kTexel0 + 57},
    {58, kTexel0 + 58}, {58, kTexel0 + 62}, {58, kTexel0 + 63}, {58, kTexel0 + 64}, {58, 77},          {58, 78},
    {58, kTexel0 + 77}, {58, kTexel0 + 78}, {54, 40},
};

} // namespace

TEST_F(ProgramsDriverTest, EveryNamedSpecialKeyHasATextThatCompilesAndLinks)
{
    m_window = GLESWindow::Create(2, 8, 8);
    ASSERT_NE(m_window, nullptr);
    m_device = Memory::New<GFXDevice>(kMemCategoryNone);
    ASSERT_NE(m_device, nullptr);
    ProgramsTest::SetES2ProgramCapabilities(m_device);
    // The grading keys need volume lookups, which the driver offers here.
    m_device->SetColorLookupPrograms(true);
    // An empty text is reported by the first check alone; the second passes over it, so the driver
    // is not asked to compile nothing.
    for (uint32_t key : kNamedSpecialVertexKeys)
    {
        const std::string text = SpecialSource(m_device, false, key);
        std::string log;
        EXPECT_FALSE(text.empty()) << "vertex " << key;
        EXPECT_TRUE(text.empty() || DriverAccepts(text, false, log)) << "vertex " << key << "\n" << log << text;
    }
    for (uint32_t key : NamedSpecialFragmentKeys())
    {
        const std::string text = SpecialSource(m_device, true, key);
        // This comes before the occlusion keys are skipped, so they too must have a text, even
        // though no compiler takes it.
        EXPECT_FALSE(text.empty()) << "fragment " << key;
        // The occlusion texts are refused by design (above).
        if (text.empty() || std::find(std::begin(kOcclusionKeys), std::end(kOcclusionKeys), key) !=
                                std::end(kOcclusionKeys))
            continue;
        std::string log;
        EXPECT_TRUE(DriverAccepts(text, true, log)) << "fragment " << key << "\n" << log << text;
    }
    for (const SpecialPair& pair : kOnceMissingPairs)
        ExpectLinks(SpecialSource(m_device, false, pair.vertex), SpecialSource(m_device, true, pair.fragment),
                    std::to_string(pair.vertex) + " + " + std::to_string(pair.fragment));
}
