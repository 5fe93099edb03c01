// The hand-written generic texts: which keys select them, that every text
// compiles and links with the vertex texts it meets, and that each draws
// what the assembled and translated program of its key draws.
#include "ProgramsFixture.h"

#include "CommandOracle.h"
#include "GenericShaderKeys.h"
#include "GLESFixture.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>

using namespace Orrery::EngineCore;

namespace
{

// The cast comes before the shift because shifting a 32-bit value by 32 is undefined. Bits 0 to 31
// of the result are the low word, so high 1 and low 0x107 give 0x100000107.
uint64_t ListedKey(uint32_t high, uint32_t low) { return (uint64_t(high) << 32) | low; }

// Both words are zero padded to eight digits, so 0x107 becomes 0000000000000107. The fixed width
// keeps names distinct, which matters where they serve as file names.
std::string ListedKeyName(uint64_t key)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%08x%08x", static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key));
    return text;
}

// The specular term the hand-written one-light vertex texts add.
const uint32_t kVertexSpecularBit = 1u << 27;

} // namespace

TEST_F(ProgramsTest, EveryListedGenericKeySelectsItsOwnText)
{
    // Collected before any neighbour is tried, since a key one bit away from a listed key may
    // itself be listed and must then be skipped.
    std::set<uint64_t> listed;
    for (const ListedFragmentKey& k : kListedFragmentKeys)
        listed.insert(ListedKey(k.high, k.low));
    // The map is ordered by address, not by content, so it tracks which stored string a key
    // selects.
    std::map<const char*, uint64_t> owners; // text -> the key it was written for
    for (const ListedFragmentKey& k : kListedFragmentKeys)
    {
        // The getter takes the low word first, while ListedKey takes the high word first.
        const char* text = GFXDevice::GetGenericFragmentShaderText(k.low, k.high);
        // An empty string is how the getter says that it has no text for the key.
        ASSERT_STRNE(text, "") << ListedKeyName(ListedKey(k.high, k.low));
        // EXPECT_EQ on two char pointers compares addresses. A listed key has to return the very
        // string of the key its text was written for, not just an equal one.
        EXPECT_EQ(text, GFXDevice::GetGenericFragmentShaderText(k.textLow, k.textHigh))
            << ListedKeyName(ListedKey(k.high, k.low));
        // emplace leaves an existing entry alone, so owner.first holds the first key recorded for
        // this text. A later entry that names another text key for the same string fails the next
        // check.
        auto owner = owners.emplace(text, ListedKey(k.textHigh, k.textLow));
        EXPECT_EQ(owner.first->second, ListedKey(k.textHigh, k.textLow))
            << ListedKeyName(ListedKey(k.high, k.low)) << " shares the text of an unpaired key";
    }
    // The list's 20 pairs leave one text fewer per pair.
    EXPECT_EQ(owners.size(), std::size(kListedFragmentKeys) - 20);

    // A neighbour one bit away has no text and is assembled and translated.
    std::vector<std::string> wrong;
    // Neighbours that fail are collected rather than reported one by one, because each listed key
    // has up to 64 of them and a single wrong mask could fail a great many.
    auto checkNeighbour = [&](bool fragment, uint64_t key) {
        const uint32_t low = static_cast<uint32_t>(key), high = static_cast<uint32_t>(key >> 32);
        const char* text = fragment ? GFXDevice::GetGenericFragmentShaderText(low, high)
                                    : GFXDevice::GetGenericVertexShaderText(low, high);
        // This is the path under test: for a key without a text the device should return the same
        // GLSL as assembling and translating the program by hand.
        const std::string selected = m_device->SelectShaderSource(
            GFXDevice::kProgramFamilyGeneric, fragment ? GFXDevice::kProgramStageFragment : GFXDevice::kProgramStageVertex,
            low, high);
        const std::string program = fragment ? Fragment(low, high) : Vertex(low, high);
        const std::string translated = m_device->TranslateProgramTextToGLSL(low, high, program.c_str());
        // An empty translation counts as wrong by itself, since otherwise an empty selection would
        // compare equal to it and pass.
        if (text[0] || translated.empty() || selected != translated)
            wrong.push_back((fragment ? "fragment " : "vertex ") + ListedKeyName(key));
    };
    for (uint64_t key : listed)
    {
        // The exclusive or flips one bit either way: 0x107 gives 0x106 for bit 0 and 0x10f for bit
        // 3. Bits 32 to 63 land in the high word.
        for (int bit = 0; bit < 64; ++bit)
        {
            if (!listed.count(key ^ (uint64_t(1) << bit)))
                checkNeighbour(true, key ^ (uint64_t(1) << bit));
        }
    }
    // The listed vertex keys have only a low word. Widening them to 64 bits lets the same loop
    // flip high bits too, which shows that a set high bit also leaves the hand-written text.
    std::set<uint64_t> vertexKeys(std::begin(kListedVertexKeys), std::end(kListedVertexKeys));
    std::set<const char*> vertexTexts;
    for (uint64_t key : vertexKeys)
    {
        const char* text = GFXDevice::GetGenericVertexShaderText(static_cast<uint32_t>(key), 0);
        ASSERT_STRNE(text, "") << ListedKeyName(key);
        // Unlike the fragment keys, vertex keys have no pairs, so a string address seen twice is
        // an error. The set above has already merged repeated keys.
        EXPECT_TRUE(vertexTexts.insert(text).second) << ListedKeyName(key);
        for (int bit = 0; bit < 64; ++bit)
        {
            if (!vertexKeys.count(key ^ (uint64_t(1) << bit)))
                checkNeighbour(false, key ^ (uint64_t(1) << bit));
        }
    }
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " neighbours, the first " << wrong.front();
}

TEST_F(ProgramsTest, GenericTextsPassTheReferenceValidator)
{
    // GTEST_SKIP returns from the test, so nothing below runs without the tool.
    if (!CommandOracle::HasTool("glslangValidator"))
        GTEST_SKIP() << "glslangValidator is not installed (package glslang-tools)";
    CommandOracle::ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    // The extension of each file name tells the validator which shader stage to check it as.
    std::map<std::string, std::string> files;
    for (uint32_t key : kListedVertexKeys)
        files[ListedKeyName(key) + ".vert"] = GFXDevice::GetGenericVertexShaderText(key, 0);
    for (const ListedFragmentKey& k : kListedFragmentKeys)
        files[ListedKeyName(ListedKey(k.high, k.low)) + ".frag"] = GFXDevice::GetGenericFragmentShaderText(k.low, k.high);
    // One run over all files; each file's name is printed before its errors.
    std::string command = "cd " + folder.File("") + " && glslangValidator";
    for (const auto& file : files)
    {
        // A version directive may be preceded only by comments and white space, so it is put in
        // front of the text here.
        const std::string source = "#version 100\n" + file.second;
        CommandOracle::WriteFile(folder.File(file.first), source.data(), source.size());
        command += " " + file.first;
    }
    // Starting at -1 means that a run which never stores a status fails the check for 0.
    int status = -1;
    // Standard error is merged into the captured output, so that the failure message holds
    // whatever the tool prints.
    const std::string output = CommandOracle::Run(command + " 2>&1", &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
}

namespace
{

// The varyings a text declares, by name, with their types.
std::map<std::string, std::string> DeclaredVaryings(const std::string& text)
{
    std::map<std::string, std::string> varyings;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        // Only declarations that start in the first column are seen. An indented one is passed
        // over, and the shader texts have to keep to that layout.
        if (line.compare(0, 8, "varying ") != 0)
            continue;
        std::istringstream words(line);
        std::vector<std::string> word;
        for (std::string w; words >> w;)
            word.push_back(w);
        // A usable line has at least the qualifier, a type and a name.
        if (word.size() < 3)
            continue;
        // The name is the last word and the type the one before it, so "varying highp vec2
        // vTexCoord0;" is stored as vTexCoord0 with vec2. The precision is dropped, since the two
        // stages need not agree on it. This relies on one declaration per line with the semicolon
        // joined to the name.
        std::string name = word.back();
        if (!name.empty() && name.back() == ';')
            name.pop_back();
        varyings[name] = word[word.size() - 2];
    }
    return varyings;
}

// The check runs one way. A vertex stage may write varyings the fragment stage ignores, but an
// input that is missing or has another type rules the pair out. A fragment text without varyings
// goes with any vertex text.
bool VertexFeedsFragment(const std::string& vertex, const std::string& fragment)
{
    const auto outputs = DeclaredVaryings(vertex);
    for (const auto& input : DeclaredVaryings(fragment))
    {
        auto found = outputs.find(input.first);
        if (found == outputs.end() || found->second != input.second)
            return false;
    }
    return true;
}

// Returns 0 on failure; otherwise the caller owns the shader and has to delete it. The log is
// replaced in both cases.
GLuint CompileGenericTestShader(GLenum kind, const std::string& text, std::string& log)
{
    GLuint shader = glCreateShader(kind);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    char info[2048] = {};
    // The log is read before the failure branch deletes the shader it belongs to.
    glGetShaderInfoLog(shader, sizeof(info), nullptr, info);
    log = info;
    if (status != GL_TRUE)
    {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Attributes at fixed slots, fed from client arrays by the draws below.
const char* const kGenericTestAttributes[] = {"aPosition", "aNormal", "aColor",  "aTangent", "aLmpCoord",
                                              "aTexCoord0", "aWeight", "aMatrix", "aTexCoord1"};

// Returns 0 on failure with the log of the step that failed; otherwise the caller owns the
// program. The shaders never outlive the call on the caller's side.
GLuint LinkGenericTestProgram(const std::string& vertex, const std::string& fragment, std::string& log)
{
    GLuint stages[2] = {CompileGenericTestShader(GL_VERTEX_SHADER, vertex, log), 0};
    if (!stages[0])
        return 0;
    stages[1] = CompileGenericTestShader(GL_FRAGMENT_SHADER, fragment, log);
    if (!stages[1])
    {
        glDeleteShader(stages[0]);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, stages[0]);
    glAttachShader(program, stages[1]);
    // Locations take effect at the next link, so they are bound before it. The slot is the index
    // in kGenericTestAttributes, and the streams in Draw follow the same order. Binding a name the
    // vertex text does not use is harmless.
    for (GLuint slot = 0; slot < std::size(kGenericTestAttributes); ++slot)
        glBindAttribLocation(program, slot, kGenericTestAttributes[slot]);
    glLinkProgram(program);
    // Deleting an attached shader only marks it. The program keeps it alive until the program
    // itself is deleted.
    glDeleteShader(stages[0]);
    glDeleteShader(stages[1]);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    char info[2048] = {};
    glGetProgramInfoLog(program, sizeof(info), nullptr, info);
    log = info;
    if (status != GL_TRUE)
    {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// The four floats lie next to each other, so data() can go straight to glUniform4fv.
typedef std::array<float, 4> TestVec4;

// The input must not be the zero vector, since its length is a divisor. The fourth component stays
// 0, as for a direction.
TestVec4 NormalisedTestVector(float x, float y, float z)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    return {x / length, y / length, z / length, 0.0f};
}

// The constants both programs of a key receive, by uniform name. Colours and
// light sums stay below 1.0, so that where a clamp sits changes nothing.
bool GenericTestUniform(const std::string& name, int element, float alphaReference, TestVec4& value)
{
    unsigned k = 0;
    char kind[16] = {};
    // Both parts have to match: uFPLight2Color gives 2 and "Color". The limit of 15 letters leaves
    // room for the terminator in kind.
    if (std::sscanf(name.c_str(), "uFPLight%u%15[A-Za-z]", &k, kind) == 2)
    {
        const std::string part = kind;
        const float f = static_cast<float>(k);
        // The values depend on the light number, so that a text which mixes up two lights draws
        // something else. Light 1 gets the direction (0.05, 0.35, 0.9) before normalising and the
        // position (0.1, 0.3, -1.2).
        if (part == "Dir")
            value = NormalisedTestVector(0.3f - 0.25f * f, 0.2f + 0.15f * f, 0.9f);
        else if (part == "Half")
            value = NormalisedTestVector(0.1f * f, 0.25f, 1.0f);
        else if (part == "Pos")
            value = {0.6f - 0.5f * f, 0.3f, -1.2f, 0.35f};
        else if (part == "Color")
            value = {0.12f, 0.09f + 0.02f * f, 0.07f, 1.0f};
        else
            return false;
        return true;
    }
    // The length 15 is that of the prefix, so the comparison covers exactly those characters.
    if (name.compare(0, 15, "uVPSkinMatrices") == 0)
    {
        // Each joint a small move: rows of the identity with a translation.
        const int joint = element / 3, row = element % 3;
        // Each joint takes three consecutive vectors. Element 7 is joint 2, row 1, which gives (0,
        // 1, 0, -0.04) once the translation is filled in.
        value = {row == 0 ? 1.0f : 0.0f, row == 1 ? 1.0f : 0.0f, row == 2 ? 1.0f : 0.0f, 0.0f};
        value[3] = row == 0 ? 0.03f * joint : row == 1 ? -0.02f * joint : 0.0f;
        return true;
    }
    // The number at the end of the name is read into row and then used as an index into value, so
    // it has to lie between 0 and 3.
    int row = -1;
    if (std::sscanf(name.c_str(), "uVPModelViewProjRow%d", &row) == 1 ||
        std::sscanf(name.c_str(), "uVPModelViewITRow%d", &row) == 1 ||
        std::sscanf(name.c_str(), "uVPModelViewRow%d", &row) == 1)
    {
        value = {0.0f, 0.0f, 0.0f, 0.0f};
        value[row] = 1.0f;
        // The last projection row becomes (0.05, 0, 0, 1). For a position with w 1 that gives 1 +
        // 0.05 x, so 0.95 at the left edge.
        if (name.compare(0, 19, "uVPModelViewProjRow") == 0 && row == 3)
            value[0] = 0.05f; // a slight perspective, so that w varies
        return true;
    }
    // Built on each call, because the first entry carries the alpha reference of the current draw.
    const std::map<std::string, TestVec4> fixed = {
        {"uFPAlphaParams", {alphaReference, 0.0f, 0.15f, 0.9f}},
        {"uFPEffectParams", {0.6f, 0.05f, 0.0f, 0.7f}},
        {"uFPFogParams", {0.2f, 0.45f, 0.7f, 0.9f}},
        {"uFPSpecular", {0.12f, 0.1f, 0.08f, 5.0f}},
        {"uFPFresnel", {0.8f, 0.5f, 0.2f, 0.6f}},
        {"uVPEmissive", {0.2f, 0.25f, 0.3f, 1.0f}},
        {"uVPSpecular", {0.15f, 0.1f, 0.05f, 1.0f}},
        {"uVPShininess", {6.0f, 0.0f, 0.0f, 0.0f}},
        {"uVPLight0Dir", NormalisedTestVector(0.3f, 0.4f, 0.85f)},
        {"uVPLight0Half", NormalisedTestVector(0.1f, 0.2f, 1.0f)},
        {"uVPLight0Color", {0.3f, 0.25f, 0.2f, 1.0f}},
        {"uVPHeightFogParams", {0.0f, 0.0f, 0.4f, 0.0f}},
    };
    // A name not found here is reported by SetUniforms as a failure, so a text that starts to read
    // a new uniform needs a value added to the table.
    auto found = fixed.find(name);
    if (found == fixed.end())
        return false;
    value = found->second;
    return true;
}

} // namespace

// The draws of the comparison: a triangle over the whole surface with the
// constants above, the textures bound to units 0 to 3, and the test stage's
// own uniform uTestVary (1.0 for varying inputs, 0.0 for flat ones).
class GenericTextsDrawTest : public ::testing::Test
{
protected:
    static constexpr int kSize = 24;
    // Per channel, out of 255: the inputs keep every colour and light sum
    // under the clamps, so that where a clamp or the doubling sits changes
    // nothing and only rounding separates the two paths.
    static constexpr int kTolerance = 3;

    void SetUp() override
    {
        // The surface has exactly the size that Draw reads back, so one pixel of the result is one
        // fragment.
        m_surface = std::make_unique<GLESFixture::Surface>(2, kSize, kSize);
        if (!m_surface->IsValid())
            GTEST_SKIP() << "no EGL display can be created on this machine";
        // The context has to be current before the first GL call, which is the query just below.
        ASSERT_TRUE(m_surface->MakeCurrent());
        GLint vertexUniforms = 0;
        glGetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &vertexUniforms);
        m_device = Memory::New<GFXDevice>(kMemCategoryNone);
        ASSERT_NE(m_device, nullptr);
        m_device->SetCapabilities(false, true, true);
        // The vertex limit is the one the context reports, while the fragment limit is a fixed 64.
        m_device->SetMaxVertexUniformVectors(static_cast<uint32_t>(vertexUniforms));
        m_device->SetMaxFragmentUniformVectors(64);
        m_device->SetTextureUnits(8);
    }
    void TearDown() override
    {
        // TearDown runs after a skipped SetUp as well. Without textures no GL call is made here,
        // which matters when no context was ever current. The surface goes last, because deleting
        // textures needs its context.
        if (!m_textures.empty())
            glDeleteTextures(static_cast<GLsizei>(m_textures.size()), m_textures.data());
        Memory::DeleteAndClear(m_device);
        m_surface.reset();
    }
    bool IsSetUp() { return !IsSkipped() && !HasFatalFailure(); }

    // Four textures of size x size texels, or solid ones from the colours.
    void MakeTextures(int size, const std::vector<TestVec4>& solid = {})
    {
        // A test may call this more than once; the earlier set is released before new names are
        // made.
        if (!m_textures.empty())
            glDeleteTextures(static_cast<GLsizei>(m_textures.size()), m_textures.data());
        m_textures.assign(4, 0);
        glGenTextures(4, m_textures.data());
        for (int unit = 0; unit < 4; ++unit)
        {
            std::vector<uint8_t> texels(static_cast<size_t>(size) * size * 4);
            for (int y = 0; y < size; ++y)
            {
                for (int x = 0; x < size; ++x)
                {
                    uint8_t* t = &texels[(static_cast<size_t>(y) * size + x) * 4];
                    // A non-empty list needs four colours, since it is indexed by unit.
                    if (!solid.empty())
                    {
                        for (int c = 0; c < 4; ++c)
                            t[c] = static_cast<uint8_t>(std::lround(solid[unit][c] * 255.0f));
                        continue;
                    }
                    // Each unit has its own offsets, so sampling the wrong unit changes the
                    // colour. Unit 1 at texel (2, 3) holds 98, 163, 175 and alpha 192.
                    t[0] = static_cast<uint8_t>((x * 29 + unit * 40) % 256);
                    t[1] = static_cast<uint8_t>((y * 31 + unit * 70) % 256);
                    t[2] = static_cast<uint8_t>(((x + y) * 17 + unit * 90) % 256);
                    // Alpha runs from 64 to 255, so that a reference of 0.4, which is 102, can
                    // fall on either side of it.
                    t[3] = static_cast<uint8_t>(64 + (x * y * 13 + unit * 50) % 192);
                }
            }
            // The textures stay bound to their units after this loop, and SetUniforms points the
            // sampler with number n at unit n.
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, m_textures[unit]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
            // The default minifying filter expects mipmaps, and with only level 0 loaded the
            // texture would be incomplete and sample as black. Nearest filtering also returns
            // texels unblended.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            // OpenGL ES 2 allows repeat only for power-of-two sizes unless an extension is
            // present, so size should stay a power of two such as 1 or 8.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        }
    }

    // The pixels the program draws over the clear colour; empty, with a
    // failure, when the program cannot be made.
    std::vector<uint8_t> Draw(const std::string& vertex, const std::string& fragment, float alphaReference,
                              float vary, const std::string& what)
    {
        std::string log;
        GLuint program = LinkGenericTestProgram(vertex, fragment, log);
        if (!program)
        {
            // ADD_FAILURE does not leave the test; the empty result tells the caller that nothing
            // was drawn.
            ADD_FAILURE() << what << " does not build:\n" << log << "\n" << fragment;
            return {};
        }
        // glUniform calls write to the program in use, so it has to be bound before SetUniforms
        // runs.
        glUseProgram(program);
        SetUniforms(program, alphaReference, vary, what);
        // A triangle over the surface; attributes linear in the position.
        const float positions[] = {-1, -1, 0, 1, 3, -1, 0, 1, -1, 3, 0, 1};
        std::vector<float> normals, colours, tangents, lightmap, coords0, coords1, weights, matrices;
        for (int v = 0; v < 3; ++v)
        {
            const float x = positions[v * 4], y = positions[v * 4 + 1];
            normals.insert(normals.end(), {0.2f * x, 0.2f * y, 0.9f});
            colours.insert(colours.end(), {0.3f + 0.1f * x, 0.25f + 0.1f * y, 0.35f - 0.05f * x, 0.8f});
            tangents.insert(tangents.end(), {1.0f, 0.1f * y, 0.0f, 1.0f});
            lightmap.insert(lightmap.end(), {0.5f + 0.2f * x, 0.5f - 0.2f * y});
            coords0.insert(coords0.end(), {0.5f + 0.21f * x, 0.5f + 0.19f * y});
            coords1.insert(coords1.end(), {0.45f - 0.2f * y, 0.55f + 0.18f * x});
            // The four weights sum to 1, so blending the near-identity joint matrices keeps the
            // scale of the position.
            weights.insert(weights.end(), {0.5f, 0.3f, 0.15f, 0.05f});
            // The vertices use the joints 0 1 2 3, then 1 2 3 4, then 2 3 4 0, so joints 0 to 4
            // are all read and every index is interpolation-free per vertex.
            matrices.insert(matrices.end(), {float(v), float(v + 1), float(v + 2), float((v + 3) % 5)});
        }
        // The order and component counts have to match kGenericTestAttributes: slot 4 is aLmpCoord
        // with two components, slot 8 is aTexCoord1.
        const std::pair<const float*, int> streams[] = {
            {positions, 4},      {normals.data(), 3},  {colours.data(), 4},  {tangents.data(), 4}, {lightmap.data(), 2},
            {coords0.data(), 2}, {weights.data(), 4}, {matrices.data(), 4}, {coords1.data(), 2}};
        for (GLuint slot = 0; slot < std::size(streams); ++slot)
        {
            glEnableVertexAttribArray(slot);
            // With no buffer bound, GL keeps the plain pointer and reads the memory at the draw
            // call, so the vectors have to live until then.
            glVertexAttribPointer(slot, streams[slot].second, GL_FLOAT, GL_FALSE, 0, streams[slot].first);
        }
        glViewport(0, 0, kSize, kSize);
        // Without blending and depth test, a pixel is either what the program wrote or, after a
        // discard, the clear colour.
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        // ExpectedDepths and the alpha test below recognise discarded fragments by this colour, so
        // the three places have to change together.
        glClearColor(0.1f, 0.2f, 0.3f, 0.4f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        std::vector<uint8_t> pixels(static_cast<size_t>(kSize) * kSize * 4);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // The arrays are switched off because their pointers refer to local vectors that are gone
        // after the return.
        for (GLuint slot = 0; slot < std::size(streams); ++slot)
            glDisableVertexAttribArray(slot);
        glUseProgram(0);
        glDeleteProgram(program);
        return pixels;
    }

    void SetUniforms(GLuint program, float alphaReference, float vary, const std::string& what)
    {
        GLint count = 0;
        // Walking the active uniforms means that each program is given just what it reads, so both
        // programs of a key can differ in their uniforms.
        glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
        for (GLint i = 0; i < count; ++i)
        {
            char name[128] = {};
            GLint size = 0;
            GLenum type = 0;
            glGetActiveUniform(program, static_cast<GLuint>(i), sizeof(name), nullptr, &size, &type, name);
            // GL reports an array under the name of its first element, such as uVPSkinMatrices[0].
            // The tables go by the bare name, so the index is cut off.
            std::string base = name;
            if (base.find('[') != std::string::npos)
                base = base.substr(0, base.find('['));
            int unit = -1;
            if (std::sscanf(name, "uFPTexture%d", &unit) == 1)
            {
                glUniform1i(glGetUniformLocation(program, name), unit);
                continue;
            }
            if (base == "uTestVary")
            {
                glUniform1f(glGetUniformLocation(program, name), vary);
                continue;
            }
            // For an array, size is the number of elements in use, and each is looked up and set
            // separately; for a plain uniform it is 1.
            for (int element = 0; element < size; ++element)
            {
                const std::string elementName = size > 1 ? base + "[" + std::to_string(element) + "]" : base;
                TestVec4 value{};
                if (!GenericTestUniform(base, element, alphaReference, value))
                {
                    // Leaving the loop gives one failure per uniform instead of one per element.
                    ADD_FAILURE() << what << " reads a uniform the test does not set: " << name;
                    break;
                }
                // Everything that is neither a sampler nor uTestVary is uploaded as a vec4, so a
                // uniform of another type needs a branch of its own.
                glUniform4fv(glGetUniformLocation(program, elementName.c_str()), 1, value.data());
            }
        }
    }

    // The largest channel difference, and where.
    static int Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t& at)
    {
        // Images of different size start at 256, more than two bytes can differ by, so a failed
        // draw cannot pass as equal. The caller sets at beforehand, since it is written only when
        // a larger difference turns up.
        int largest = a.size() == b.size() ? 0 : 256;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        {
            const int d = std::abs(int(a[i]) - int(b[i]));
            if (d > largest)
                largest = d, at = i;
        }
        return largest;
    }

    // What the depth texts write for the test stage's vEyePos.z, packed;
    // pixels of the drawn image left at the clear colour stay as they are.
    static std::vector<uint8_t> ExpectedDepths(const std::vector<uint8_t>& drawn)
    {
        // These are the bytes of the clear colour in Draw. 0.1 and 0.3 fall halfway between two
        // bytes, so the comparison below allows a step of 1.
        const uint8_t clear[4] = {26, 51, 77, 102};
        std::vector<uint8_t> packed;
        for (int y = 0; y < kSize; ++y)
        {
            for (int x = 0; x < kSize; ++x)
            {
                const size_t pixel = (static_cast<size_t>(y) * kSize + x) * 4;
                if (pixel + 3 < drawn.size() &&
                    std::equal(clear, clear + 4, &drawn[pixel], [](int a, int b) { return std::abs(a - b) <= 1; }))
                {
                    // Copying the drawn pixel makes its difference zero. Whether the right
                    // fragments were discarded is therefore left to the comparison with the
                    // assembled program.
                    packed.insert(packed.end(), &drawn[pixel], &drawn[pixel] + 4);
                    continue;
                }
                // The position of the pixel centre, from which the test stage's eye z of -0.5 +
                // 0.4 x follows. Column 0 of 24 gives -0.9583 and a depth of 0.058333.
                const double px = (x + 0.5) / kSize * 2.0 - 1.0;
                double depth = (-0.5 + 0.4 * px) * 0.5 + 0.5;
                for (int c = 0; c < 4; ++c)
                {
                    // The first three bytes round down and pass their remainder on, and the last
                    // one rounds to nearest. Depth 0.058333 times 255 is 14.875, so the bytes are
                    // 14, 223, 31 and 223.
                    const double byte = c < 3 ? std::floor(depth * 255.0) : std::round(depth * 255.0);
                    packed.push_back(static_cast<uint8_t>(std::min(byte, 255.0)));
                    depth = depth * 255.0 - byte;
                }
            }
        }
        return packed;
    }

    // The largest difference of the decoded depths, and where.
    static double DepthDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t& at)
    {
        // The start value for unequal sizes, 1.0, is above both limits the test applies.
        double largest = a.size() == b.size() ? 0.0 : 1.0;
        for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
        {
            // The bytes are digits to the base 255, so they are weighed together before comparing.
            // The pairs 15, 0 and 14, 255 stand for the same depth although their bytes are far
            // apart.
            double d = 0.0, scale = 1.0 / 255.0;
            for (int c = 0; c < 4; ++c, scale /= 255.0)
                d += (int(a[i + c]) - int(b[i + c])) * scale;
            // Here at is a pixel index, while Difference returns the index of a byte.
            if (std::fabs(d) > largest)
                largest = std::fabs(d), at = i / 4;
        }
        return largest;
    }

    // Holds the context that the textures and programs live in, so it has to outlast them.
    std::unique_ptr<GLESFixture::Surface> m_surface;
    // Owned by the fixture: made in SetUp and released by hand in TearDown.
    GFXDevice* m_device = nullptr;
    std::vector<GLuint> m_textures;
};

namespace
{

// The test vertex stage of the fragment comparisons: every generic varying,
// each a different linear function of the position (or constant).
std::string GenericTestVertexStage(bool projective)
{
    // The type has to match the one the fragment text declares for its coordinates, or the two
    // stages do not link.
    const std::string coordinate = projective ? "vec4" : "vec2";
    std::string text = "attribute highp vec4 aPosition;\n"
                       "uniform highp float uTestVary;\n"
                       "varying lowp vec4 vColor;\n"
                       "varying mediump float vFogCoord;\n"
                       "varying mediump vec4 vNormal;\n"
                       "varying mediump vec4 vTangent;\n"
                       "varying highp vec4 vEyePos;\n";
    for (int set = 0; set < 4; ++set)
        text += "varying highp " + coordinate + " vTexCoord" + std::to_string(set) + ";\n";
    // uTestVary scales p but not gl_Position. At 0 the triangle still covers the surface while
    // every varying is constant, for example vColor at (0.3, 0.25, 0.35, 0.7).
    text += "void main()\n"
            "{\n"
            "    gl_Position = aPosition;\n"
            "    highp vec2 p = aPosition.xy * uTestVary;\n"
            "    vColor = vec4(0.3 + 0.1 * p.x, 0.25 + 0.1 * p.y, 0.35 - 0.05 * p.x, 0.7 + 0.2 * p.y);\n"
            "    vFogCoord = 0.6 + 0.4 * p.x;\n"
            "    vNormal = vec4(normalize(vec3(0.3 * p.x, 0.3 * p.y, 1.0)), 0.0);\n"
            "    vTangent = vec4(normalize(vec3(1.0, 0.2 * p.y, -0.3 * p.x)), -1.0);\n"
            "    vEyePos = vec4(0.5 * p.x, 0.5 * p.y, -0.5 + 0.4 * p.x, 1.0);\n";
    for (int set = 0; set < 4; ++set)
    {
        // Each set has its own scale, from 0.4 to 0.85, so that mixed-up coordinate sets show.
        // to_string writes a decimal point, which GLSL ES needs because it does not turn integers
        // into floats.
        const std::string s = std::to_string(set), scale = std::to_string(0.4 + 0.15 * set);
        const std::string st = "vec2(0.5 + " + scale + " * p.x, 0.5 - " + scale + " * p.y + 0.1 * p.x)";
        // The coordinate is multiplied by the value stored in w, so dividing by w gives the
        // two-component coordinate back. Since w runs from 1.25 to 1.75 over the surface, a
        // missing division moves the samples.
        if (projective)
            text += "    vTexCoord" + s + " = vec4(" + st + " * (1.5 + 0.25 * p.x), 0.0, 1.5 + 0.25 * p.x);\n";
        else
            text += "    vTexCoord" + s + " = " + st + ";\n";
    }
    return text + "}\n";
}

// Test fragment stages that show a vertex stage's varyings as colours.
std::string GenericTestFragmentStage(int pass)
{
    // Indexed by pass. The fog value is scaled by a quarter, so that values up to 4 reach the
    // colour without clamping.
    static const char* const kOutputs[] = {"vColor", "vec4(vTexCoord0, vTexCoord1)", "vec4(vTexCoord2, vTexCoord3)",
                                           "vec4(vFogCoord * 0.25, 0.0, 0.0, 1.0)"};
    // The fog varying is declared only in pass 3. A vertex text that does not write it would
    // otherwise fail to link in the other passes.
    return std::string("precision mediump float;\n"
                       "varying lowp vec4 vColor;\n"
                       "varying highp vec2 vTexCoord0;\n"
                       "varying highp vec2 vTexCoord1;\n"
                       "varying highp vec2 vTexCoord2;\n"
                       "varying highp vec2 vTexCoord3;\n") +
           (pass == 3 ? "varying mediump float vFogCoord;\n" : "") + "void main()\n{\n    gl_FragColor = " +
           kOutputs[pass] + ";\n}\n";
}

bool IsListedGenericKey(uint64_t key, std::initializer_list<uint64_t> keys)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Keys whose hand-written text differs from the assembled program on
// purpose; each has a test of its own below.
bool GenericTextDiffersOnPurpose(uint64_t key)
{
    // These are 64-bit keys with a zero high word, so a key with the same low word and any high
    // bit set is still compared. A key added here drops out of the general comparison and needs
    // its own expected result.
    return IsListedGenericKey(key, {0x107, 0x20107, 0x10000107, 0x10020107, 0x200100, 0x40100108, 0x40100109,
                                    0x40100309});
}

} // namespace

TEST_F(GenericTextsDrawTest, EveryTextCompilesAndLinksWithTheVertexTextsItMeets)
{
    if (!IsSetUp())
        return;
    // The hand-written vertex texts, and translated ones for the fragment
    // inputs none of them writes: the normal, tangent and eye position of
    // per-pixel lighting, the clip position of depth output, and the
    // four-component coordinates of eye-linear generation.
    std::vector<std::pair<std::string, std::string>> vertexTexts;
    for (uint32_t key : kListedVertexKeys)
        vertexTexts.push_back({ListedKeyName(key), GFXDevice::GetGenericVertexShaderText(key, 0)});
    for (uint32_t key : {0x11200100u, 0x80000000u, 0x1000600u})
    {
        // Program text is assembled from the key first and then translated to GLSL with the same
        // key.
        const std::string program = m_device->BuildGenericVertexProgramText(key, 0, nullptr,
                                                                            GFXDevice::kVertexProgramFeaturesGLES2);
        vertexTexts.push_back({"translated " + ListedKeyName(key),
                               m_device->TranslateProgramTextToGLSL(key, 0, program.c_str())});
    }
    for (const ListedFragmentKey& k : kListedFragmentKeys)
    {
        const std::string name = ListedKeyName(ListedKey(k.high, k.low));
        const std::string fragment = GFXDevice::GetGenericFragmentShaderText(k.low, k.high);
        // Counts the vertex texts that fit. Without the check on it at the end, a fragment text
        // that fits none would pass without ever being linked.
        int met = 0;
        for (const auto& vertex : vertexTexts)
        {
            if (!VertexFeedsFragment(vertex.second, fragment))
                continue;
            ++met;
            std::string log;
            GLuint program = LinkGenericTestProgram(vertex.second, fragment, log);
            EXPECT_NE(program, 0u) << name << " with vertex " << vertex.first << ":\n" << log << "\n" << fragment;
            // A failed link leaves 0 here, which glDeleteProgram ignores.
            glDeleteProgram(program);
        }
        EXPECT_GT(met, 0) << name << " meets no vertex text\n" << fragment;
    }
}

TEST_F(GenericTextsDrawTest, EachFragmentTextDrawsWhatItsAssembledProgramDraws)
{
    if (!IsSetUp())
        return;
    MakeTextures(8);
    for (const ListedFragmentKey& k : kListedFragmentKeys)
    {
        const uint64_t key = ListedKey(k.high, k.low);
        if (GenericTextDiffersOnPurpose(key))
            continue;
        const std::string name = ListedKeyName(key);
        // Bit 20 of the low word selects four-component coordinates: 0x100109 has it, 0x107 does
        // not.
        const std::string vertex = GenericTestVertexStage((k.low >> 20) & 1);
        const std::string program =
            m_device->BuildGenericFragmentProgramText(k.low, k.high, GFXDevice::kFragmentProgramFeaturesGLES2);
        const std::string translated = m_device->TranslateProgramTextToGLSL(k.low, k.high, program.c_str());
        // An alpha reference that discards some fragments of the test keys.
        const float reference = 0.4f;
        // Both draws share the vertex stage, textures and uniforms, so a difference can come only
        // from the fragment text.
        const auto expected = Draw(vertex, translated, reference, 1.0f, "assembled " + name);
        const auto drawn = Draw(vertex, GFXDevice::GetGenericFragmentShaderText(k.low, k.high), reference, 1.0f, name);
        size_t at = 0;
        // Bit 12 marks keys that write packed depth. Their lower bytes change with the smallest
        // rounding, so they are compared as decoded depths and not byte by byte.
        if ((k.low >> 12) & 1)
        {
            // Packed depth: the hand-written text packs at highp, so its
            // decoded depth is the test stage's eye z * 0.5 + 0.5 to 1e-6;
            // the assembled program packs at mediump, which holds about
            // 1/1024.
            EXPECT_LE(DepthDifference(drawn, ExpectedDepths(drawn), at), 1e-6) << name << " at pixel " << at;
            EXPECT_LE(DepthDifference(drawn, expected, at), 1.0 / 1024.0) << name << " at pixel " << at;
            continue;
        }
        EXPECT_LE(Difference(drawn, expected, at), kTolerance)
            << name << " at pixel " << at / 4 << " channel " << at % 4 << ": " << int(drawn[at]) << " against "
            << int(expected[at]);
    }
}

TEST_F(GenericTextsDrawTest, EachVertexTextWritesWhatItsAssembledProgramWrites)
{
    if (!IsSetUp())
        return;
    // No textures are made for this test, because the fragment stages it uses have no samplers.
    for (uint32_t key : kListedVertexKeys)
    {
        // The one-light texts add the specular term, which the assembled
        // program writes only with the specular bit.
        const uint32_t assembledKey = (key & 0x18) ? key | kVertexSpecularBit : key;
        const std::string program = m_device->BuildGenericVertexProgramText(assembledKey, 0, nullptr,
                                                                            GFXDevice::kVertexProgramFeaturesGLES2);
        const std::string translated = m_device->TranslateProgramTextToGLSL(assembledKey, 0, program.c_str());
        const std::string text = GFXDevice::GetGenericVertexShaderText(key, 0);
        // Vertex texts write vFogCoord only with bit 24, so just those keys get the fourth pass.
        const int passes = (key >> 24) & 1 ? 4 : 3;
        // A fragment has four output channels, so the varyings are shown in groups, one draw of
        // both programs for each group.
        for (int pass = 0; pass < passes; ++pass)
        {
            const std::string what = ListedKeyName(key) + " pass " + std::to_string(pass);
            const auto expected = Draw(translated, GenericTestFragmentStage(pass), 0.0f, 1.0f, "assembled " + what);
            const auto drawn = Draw(text, GenericTestFragmentStage(pass), 0.0f, 1.0f, what);
            size_t at = 0;
            EXPECT_LE(Difference(drawn, expected, at), kTolerance)
                << what << " at pixel " << at / 4 << " channel " << at % 4 << ": " << int(drawn[at]) << " against "
                << int(expected[at]);
        }
    }
}

// Flat inputs: every pixel the same, so the expected colour is a formula.
TEST_F(GenericTextsDrawTest, TextsThatDifferOnPurposeDrawTheirOwnFormula)
{
    if (!IsSetUp())
        return;
    // One colour per texture unit. The first two are the maps the formulas below use; their red
    // and green sums pass 1.0, so the clamp takes part in the result.
    const std::vector<TestVec4> solid = {
        {0.6f, 0.4f, 0.2f, 0.3f}, {0.5f, 0.7f, 0.3f, 0.4f}, {0.2f, 0.3f, 0.4f, 0.5f}, {0.1f, 0.1f, 0.1f, 1.0f}};
    // With a single texel per texture the coordinates have no influence.
    MakeTextures(1, solid);
    const std::string vertex = GenericTestVertexStage(false);
    const TestVec4 colour = {0.3f, 0.25f, 0.35f, 0.7f}; // the test vertex stage's vColor at p = 0
    // Both have to equal the values that GenericTestUniform gives the texts; changing them there
    // without changing them here breaks the expected colours.
    const float opacity = 0.9f, strength = 0.6f;
    // Draws with uTestVary at 0. The ASSERT inside leaves only this lambda, so the remaining keys
    // are still checked.
    auto expectColour = [&](uint32_t low, const TestVec4& rgb, float alpha) {
        const auto drawn = Draw(vertex, GFXDevice::GetGenericFragmentShaderText(low, 0), 0.0f, 0.0f,
                                ListedKeyName(low));
        ASSERT_FALSE(drawn.empty());
        for (int c = 0; c < 4; ++c)
        {
            const float value = c < 3 ? std::min(std::max(rgb[c], 0.0f), 1.0f) : alpha;
            // All pixels are alike, so the four channels of the first one stand for the image.
            EXPECT_NEAR(drawn[c], value * 255.0f, kTolerance) << ListedKeyName(low) << " channel " << c;
        }
    };
    // Mode 7: the first map times the clamped sum of the first map and the
    // burst map, then the vertex colour.
    for (uint32_t low : {0x107u, 0x20107u, 0x10000107u, 0x10020107u})
    {
        // Bit 28 scales the burst map by the effect strength; without it the map counts in full.
        const float burst = (low >> 28) & 1 ? strength : 1.0f;
        TestVec4 rgb{};
        // For red in 0x107, 0.6 + 0.5 is clamped to 1, and 0.6 * 1 * 0.3 * 2 gives 0.36, about 92
        // of 255. With bit 28 the sum is 0.9 and the result 0.324, about 83.
        for (int c = 0; c < 3; ++c)
            rgb[c] = solid[0][c] * std::min(solid[0][c] + solid[1][c] * burst, 1.0f) * colour[c] * 2.0f;
        expectColour(low, rgb, solid[0][3] * opacity);
    }
    // 200100: twice the lightmap plus the vertex colour, clamped.
    expectColour(0x200100,
                 {std::min(2.0f * solid[0][0] + colour[0], 1.0f), std::min(2.0f * solid[0][1] + colour[1], 1.0f),
                  std::min(2.0f * solid[0][2] + colour[2], 1.0f), 0.0f},
                 opacity);
}

TEST_F(GenericTextsDrawTest, ThreeAlphaTestKeysDoNoAlphaTest)
{
    if (!IsSetUp())
        return;
    // The keys tested here have bit 20 set, so they take four-component coordinates.
    const std::string vertex = GenericTestVertexStage(true);
    const TestVec4 clear = {0.1f, 0.2f, 0.3f, 0.4f};
    // The first pixel is enough because the inputs are flat. A failed draw gives an empty image,
    // which does not count as cleared.
    auto cleared = [&](const std::vector<uint8_t>& pixels) {
        return !pixels.empty() && std::abs(int(pixels[0]) - int(std::lround(clear[0] * 255))) <= 1 &&
               std::abs(int(pixels[1]) - int(std::lround(clear[1] * 255))) <= 1 &&
               std::abs(int(pixels[3]) - int(std::lround(clear[3] * 255))) <= 1;
    };
    // Alphas well under the reference: the assembled programs discard, the
    // hand-written texts draw.
    MakeTextures(1, {{0.6f, 0.4f, 0.2f, 0.5f}, {0.5f, 0.7f, 0.3f, 0.6f}, {0, 0, 0, 1}, {0, 0, 0, 1}});
    for (uint32_t low : {0x40100108u, 0x40100109u, 0x40100309u})
    {
        const std::string program =
            m_device->BuildGenericFragmentProgramText(low, 0, GFXDevice::kFragmentProgramFeaturesGLES2);
        const std::string translated = m_device->TranslateProgramTextToGLSL(low, 0, program.c_str());
        // The reference is 0.9 and the map alphas are 0.5 and 0.6, so the assembled program
        // discards and the clear colour remains.
        EXPECT_TRUE(cleared(Draw(vertex, translated, 0.9f, 0.0f, "assembled " + ListedKeyName(low))));
        EXPECT_FALSE(cleared(Draw(vertex, GFXDevice::GetGenericFragmentShaderText(low, 0), 0.9f, 0.0f,
                                  ListedKeyName(low))))
            << ListedKeyName(low);
    }
    // No alpha at all: the overlay texts still drop the fragment.
    MakeTextures(1, {{0.6f, 0.4f, 0.2f, 0.0f}, {0.5f, 0.7f, 0.3f, 0.6f}, {0, 0, 0, 1}, {0, 0, 0, 1}});
    for (uint32_t low : {0x40100108u, 0x40100109u, 0x40100309u, 0x100109u})
    {
        // The low six bits hold 9 for the overlay keys: 0x40100309 masks to 9, while 0x40100108
        // masks to 8 and is expected to draw even with zero alpha.
        const bool overlay = (low & 0x3F) == 9;
        EXPECT_EQ(cleared(Draw(vertex, GFXDevice::GetGenericFragmentShaderText(low, 0), 0.9f, 0.0f,
                               ListedKeyName(low))),
                  overlay)
            << ListedKeyName(low);
    }
}
