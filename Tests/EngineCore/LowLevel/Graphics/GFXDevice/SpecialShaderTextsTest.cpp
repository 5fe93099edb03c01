// The special stage texts that the device's own draws and the ocean select:
// every text passes the reference validator, every pair its callers make
// links on the driver, and each pair draws on the headless context what a
// numpy reference computes from the same inputs.
#include "ProgramsFixture.h"

#include "CommandOracle.h"
#include "GLESFixture.h"
#include "NumpyOracle.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES2/GLES2AttributeSlots.h"

#include <GLES2/gl2.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

// Named, not anonymous: the tests build in unity batches.
namespace SpecialTextsTest {

const uint32_t kTexel = 0x10000;

struct StagePair
{
    uint32_t vertex, fragment;
};

// What the overlay, particles, trails, vegetation, curves, the stencil mask
// and the ocean ask for.
const StagePair kCallerPairs[] = {
    {7, 40},  {7, 55},  {7, 99},  {7, 100}, {7, kTexel + 40}, {7, kTexel + 99}, {9, 43},  {0, 44},  {0, 98},
    {5, 65},  {6, 45},  {6, kTexel + 45},   {52, 41},         {3, 38},          {4, 39},  {4, 56},
};

std::string SpecialSource(GFXDevice* device, bool fragment, uint32_t key)
{
    return device->SelectShaderSource(GFXDevice::kProgramFamilySpecial,
                                      fragment ? GFXDevice::kProgramStageFragment : GFXDevice::kProgramStageVertex,
                                      key, 0);
}

TEST_F(ProgramsTest, SpecialTextsOfTheDrawsPassTheReferenceValidator)
{
    if (!CommandOracle::HasTool("glslangValidator"))
        GTEST_SKIP() << "glslangValidator is not installed (package glslang-tools)";
    CommandOracle::ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    std::map<std::string, std::string> texts;
    for (const StagePair& pair : kCallerPairs)
    {
        texts["v" + std::to_string(pair.vertex) + ".vert"] = SpecialSource(m_device, false, pair.vertex);
        texts["f" + std::to_string(pair.fragment) + ".frag"] = SpecialSource(m_device, true, pair.fragment);
    }
    for (const auto& text : texts)
    {
        ASSERT_FALSE(text.second.empty()) << text.first;
        // GLSL ES 1.00 has no rectangle sampler.
        EXPECT_EQ(text.second.find("Rect"), std::string::npos) << text.first;
        const std::string source = "#version 100\n" + text.second;
        CommandOracle::WriteFile(folder.File(text.first.c_str()), source.data(), source.size());
        int status = -1;
        const std::string output =
            CommandOracle::Run("glslangValidator " + folder.File(text.first.c_str()) + " 2>&1", &status);
        EXPECT_EQ(status, 0) << text.first << "\n" << output << text.second;
    }
}

TEST_F(ProgramsTest, TexelVariantsComeFromTheProgramTextTableOnly)
{
    for (uint32_t key : {kTexel + 40, kTexel + 45, kTexel + 99})
    {
        EXPECT_STREQ(GFXDevice::GetSpecialFragmentShaderText(key, 0), "") << key;
        EXPECT_STRNE(m_device->GetSpecialFragmentProgramText(key), "") << key;
    }
    // Without texel-coordinate programs the overlay variants are refused;
    // the soft particles' is not conditional.
    m_device->SetTexelCoordinatePrograms(false);
    EXPECT_STREQ(m_device->GetSpecialFragmentProgramText(kTexel + 40), "");
    EXPECT_STREQ(m_device->GetSpecialFragmentProgramText(kTexel + 99), "");
    EXPECT_STRNE(m_device->GetSpecialFragmentProgramText(kTexel + 45), "");
}


const int kW = 16, kH = 11;

// One texture of kW x kH RGBA texels, rows bottom-up like the frame.
typedef std::vector<uint8_t> Texels;

// A full-frame quad drawn with one special pair: the uniforms and textures
// set by hand as the pair's caller sets them, no blending unless asked.
struct DrawCase
{
    const char* name;
    StagePair pair;
    std::map<std::string, std::array<float, 4>> uniforms;
    std::vector<Texels> textures;
    std::array<float, 4> color;       // the vertex colour
    bool texelCoordinates = false;    // coordinates in texels, not 0..1
    bool blend = false;
    std::array<float, 3> background{0.0f, 0.0f, 0.0f};
};

class SpecialShaderTextsDrawTest : public GLESFixture::DeviceTest
{
protected:
    SpecialShaderTextsDrawTest() : DeviceTest(GFXDevice::kDriverTypeGLES2, kW, kH) {}

    void TearDown() override
    {
        if (m_program)
            glDeleteProgram(m_program);
        if (!m_glTextures.empty())
            glDeleteTextures(static_cast<GLsizei>(m_glTextures.size()), m_glTextures.data());
        GLESFixture::DeviceTest::TearDown();
    }

    GLuint Compile(GLenum type, const std::string& source)
    {
        GLuint shader = glCreateShader(type);
        const char* text = source.c_str();
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint status = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        EXPECT_EQ(status, GL_TRUE) << log << source;
        return shader;
    }

    // The pair linked with the back-end's attribute slots; 0 on failure.
    GLuint Link(const StagePair& pair)
    {
        const std::string vertex = SpecialSource(m_device, false, pair.vertex);
        const std::string fragment = SpecialSource(m_device, true, pair.fragment);
        if (vertex.empty() || fragment.empty())
            return 0;
        GLuint program = glCreateProgram();
        GLuint vs = Compile(GL_VERTEX_SHADER, vertex), fs = Compile(GL_FRAGMENT_SHADER, fragment);
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        for (const GLES2AttributeBinding& binding : kGLES2FixedAttributeBindings)
            glBindAttribLocation(program, binding.slot, binding.name);
        glLinkProgram(program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint status = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &status);
        char log[2048] = {};
        glGetProgramInfoLog(program, sizeof(log), nullptr, log);
        EXPECT_EQ(status, GL_TRUE) << pair.vertex << "/" << pair.fragment << ": " << log;
        if (status != GL_TRUE)
        {
            glDeleteProgram(program);
            return 0;
        }
        return program;
    }

    std::vector<uint8_t> Draw(const DrawCase& c)
    {
        m_program = Link(c.pair);
        if (!m_program)
            return {};
        glUseProgram(m_program);
        for (const auto& u : c.uniforms)
            glUniform4fv(glGetUniformLocation(m_program, u.first.c_str()), 1, u.second.data());
        m_glTextures.assign(c.textures.size(), 0);
        glGenTextures(static_cast<GLsizei>(m_glTextures.size()), m_glTextures.data());
        for (size_t unit = 0; unit < c.textures.size(); ++unit)
        {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            glBindTexture(GL_TEXTURE_2D, m_glTextures[unit]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, c.textures[unit].data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            const std::string sampler = "uFPTexture" + std::to_string(unit);
            glUniform1i(glGetUniformLocation(m_program, sampler.c_str()), static_cast<GLint>(unit));
            // A unit read with texel coordinates gets the reciprocal size of
            // its texture, as the back-end uploads it; callers set nothing.
            const std::string scale = "uFPTexelScale" + std::to_string(unit);
            const GLint scaleLocation = glGetUniformLocation(m_program, scale.c_str());
            if (scaleLocation >= 0)
                glUniform2f(scaleLocation, 1.0f / kW, 1.0f / kH);
        }
        const float su = c.texelCoordinates ? float(kW) : 1.0f, sv = c.texelCoordinates ? float(kH) : 1.0f;
        // Whatever the device left bound, the quad comes from client arrays.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        for (GLuint slot = 0; slot <= kGLES2AttributeTexCoord1Own; ++slot)
            glDisableVertexAttribArray(slot);
        const float positions[] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1, 1, 1, 0, 1};
        const float coordinates[] = {0, 0, su, 0, 0, sv, su, sv};
        glVertexAttribPointer(kGLES2AttributePosition, 4, GL_FLOAT, GL_FALSE, 0, positions);
        glEnableVertexAttribArray(kGLES2AttributePosition);
        glVertexAttribPointer(kGLES2AttributeTexCoord0, 2, GL_FLOAT, GL_FALSE, 0, coordinates);
        glEnableVertexAttribArray(kGLES2AttributeTexCoord0);
        glVertexAttrib4fv(kGLES2AttributeColor, c.color.data());
        glVertexAttrib4f(kGLES2AttributeNormal, 0.0f, 1.0f, 0.0f, 1.0f);
        glViewport(0, 0, kW, kH);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        if (c.blend)
        {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        else
            glDisable(GL_BLEND);
        glClearColor(c.background[0], c.background[1], c.background[2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableVertexAttribArray(kGLES2AttributePosition);
        glDisableVertexAttribArray(kGLES2AttributeTexCoord0);
        std::vector<uint8_t> frame(kW * kH * 4, 0xAB);
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
        glUseProgram(0);
        glDeleteProgram(m_program);
        m_program = 0;
        glDeleteTextures(static_cast<GLsizei>(m_glTextures.size()), m_glTextures.data());
        m_glTextures.clear();
        return frame;
    }

    // The reference image: the script sees the textures as T (a list of
    // kH x kW x 4 arrays in 0..1), the uniforms as U (by name), the vertex
    // colour as C, the background as B and the pixel centres in clip space as
    // X and Y; it leaves the RGB image in `out`, and `alpha` when blending.
    std::vector<double> Reference(const DrawCase& c, const std::string& body)
    {
        std::vector<double> input{double(c.textures.size())};
        for (const Texels& t : c.textures)
            input.insert(input.end(), t.begin(), t.end());
        std::string names;
        input.push_back(double(c.uniforms.size()));
        for (const auto& u : c.uniforms)
        {
            names += "'" + u.first + "',";
            input.insert(input.end(), u.second.begin(), u.second.end());
        }
        input.insert(input.end(), c.color.begin(), c.color.end());
        input.insert(input.end(), c.background.begin(), c.background.end());
        const std::string script =
            "W, H = " + std::to_string(kW) + ", " + std::to_string(kH) + "\n"
            "n = int(a[0]); k = 1; T = []\n"
            "for i in range(n):\n"
            "    T.append(a[k:k + W * H * 4].reshape(H, W, 4) / 255.0); k += W * H * 4\n"
            "m = int(a[k]); k += 1; U = {}\n"
            "for name in [" + names + "]:\n"
            "    U[name] = a[k:k + 4]; k += 4\n"
            "C = a[k:k + 4]; B = a[k + 4:k + 7]\n"
            "X, Y = np.meshgrid((np.arange(W) + 0.5) / W * 2 - 1, (np.arange(H) + 0.5) / H * 2 - 1)\n"
            "alpha = None\n"
            "def mix(x, y, t): return x + (y - x) * t\n"
            "def sat(x): return np.clip(x, 0.0, 1.0)\n" +
            body + "\n"
            "out = sat(out)\n"
            "if alpha is not None: out = out * sat(alpha)[..., None] + B * (1 - sat(alpha)[..., None])\n"
            "print(' '.join(str(v) for v in (out * 255).ravel()))\n";
        return NumpyOracle::Run(script, input);
    }

    void ExpectMatches(const DrawCase& c, const std::string& body, int tolerance = 2)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> frame = Draw(c);
        ASSERT_FALSE(frame.empty());
        const std::vector<double> want = Reference(c, body);
        ASSERT_EQ(want.size(), size_t(kW * kH * 3)) << "the numpy reference failed";
        int worst = 0;
        for (int i = 0; i < kW * kH; ++i)
            for (int ch = 0; ch < 3; ++ch)
            {
                const int d = std::abs(frame[i * 4 + ch] - int(std::lround(want[i * 3 + ch])));
                if (d > worst)
                {
                    worst = d;
                    EXPECT_LE(d, tolerance) << "pixel " << i % kW << "," << i / kW << " channel " << ch << ": "
                                            << int(frame[i * 4 + ch]) << " for " << want[i * 3 + ch];
                }
            }
    }

    GLuint m_program = 0;
    std::vector<GLuint> m_glTextures;
};

template <typename F>
Texels MakeTexels(F texel)
{
    Texels t;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
        {
            const std::array<uint8_t, 4> c = texel(x, y);
            t.insert(t.end(), c.begin(), c.end());
        }
    return t;
}

Texels Solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return MakeTexels([=](int, int) { return std::array<uint8_t, 4>{r, g, b, a}; });
}

// Colours and alphas that cover the range, alpha 0 included.
Texels Pattern()
{
    return MakeTexels([](int x, int y) {
        return std::array<uint8_t, 4>{uint8_t(x * 16 + 5), uint8_t(y * 23), uint8_t(255 - x * 9 - y * 5),
                                      uint8_t((x * 17 + y * 37) % 256)};
    });
}

const std::array<float, 4> kZero{0, 0, 0, 0}, kOne{1, 1, 1, 1};
const std::array<float, 4> kRow0{1, 0, 0, 0}, kRow1{0, 1, 0, 0}, kRow2{0, 0, 1, 0}, kRow3{0, 0, 0, 1};

std::map<std::string, std::array<float, 4>> IdentityRows()
{
    return {{"uVPModelViewProjRow0", kRow0},
            {"uVPModelViewProjRow1", kRow1},
            {"uVPModelViewProjRow2", kRow2},
            {"uVPModelViewProjRow3", kRow3}};
}

TEST_F(SpecialShaderTextsDrawTest, EveryPairTheCallersMakeLinks)
{
    if (!IsSetUp())
        return;
    for (const StagePair& pair : kCallerPairs)
    {
        const GLuint program = Link(pair);
        EXPECT_NE(program, 0u) << pair.vertex << "/" << pair.fragment;
        if (program)
            glDeleteProgram(program);
    }
}

TEST_F(SpecialShaderTextsDrawTest, OverlayPairsTintTheTexelByTheEmissiveColour)
{
    if (!IsSetUp() || !NumpyOracle::Available())
        GTEST_SKIP() << "numpy is not installed";
    // The HUD's vertex stage: coordinates as given, the colour from the
    // emissive one, held at half scale by the fragment stage's doubling.
    auto overlay = [](const char* name, uint32_t fragment, bool texel) {
        DrawCase c{name, {7, fragment}, IdentityRows(), {Pattern()}, {0, 0, 0, 0}};
        c.uniforms["uVPCustom0"] = kZero;
        c.uniforms["uVPCustom1"] = kOne;
        c.uniforms["uVPEmissive"] = {0.5f, 0.25f, 0.4f, 0.8f};
        c.texelCoordinates = texel;
        c.blend = true;
        c.background = {0.1f, 0.2f, 0.3f};
        return c;
    };
    const std::string modulate = "E = U['uVPEmissive']; t = T[0]\n"
                                 "out = t[..., :3] * E[:3] * 2; alpha = t[..., 3] * E[3]";
    const std::string glyph = "E = U['uVPEmissive']; t = T[0]\n"
                              "out = np.ones((H, W, 3)) * E[:3] * 2; alpha = t[..., 3] * E[3]";
    ExpectMatches(overlay("40", 40, false), modulate);
    ExpectMatches(overlay("40 in texels", kTexel + 40, true), modulate);
    ExpectMatches(overlay("99", 99, false), glyph);
    ExpectMatches(overlay("99 in texels", kTexel + 99, true), glyph);
    ExpectMatches(overlay("55", 55, false),
                  "E = U['uVPEmissive']; t = T[0]; s = t[..., 3] * E[3]\n"
                  "out = sat(mix(1.0, t[..., :3] * E[:3] * 2, s[..., None])); alpha = s");
    ExpectMatches(overlay("100", 100, false),
                  "E = U['uVPEmissive']; t = T[0]; s = t[..., 3] * E[3]\n"
                  "out = sat(mix(1.0, np.ones((H, W, 3)) * E[:3] * 2, s[..., None])); alpha = s");
}

TEST_F(SpecialShaderTextsDrawTest, EffectPairsModulateAndVegetationDiscardsAtTheReference)
{
    if (!IsSetUp() || !NumpyOracle::Available())
        GTEST_SKIP() << "numpy is not installed";
    auto effect = [](const char* name, StagePair pair, float reference, bool blend) {
        DrawCase c{name, pair, IdentityRows(), {Pattern()}, {0.9f, 0.6f, 0.3f, 0.75f}};
        // The vegetation's constants with the sway at rest.
        c.uniforms["uVPCustom0"] = {0, 0, 0, 1};
        c.uniforms["uVPCustom1"] = {1, -0.16161616f, 0.0083333f, -0.00019841f};
        c.uniforms["uVPCustom2"] = {-0.5f, 0.041666664f, -0.0013888889f, 0.000024801587f};
        c.uniforms["uFPAlphaParams"] = {reference, 0, 0, 1};
        c.blend = blend;
        c.background = {0.0f, 0.0f, 1.0f};
        return c;
    };
    const std::string modulate = "t = T[0]; out = t[..., :3] * C[:3]; alpha = t[..., 3] * C[3]";
    ExpectMatches(effect("trails 5/65", {5, 65}, 0, true), modulate);
    ExpectMatches(effect("vegetation 0/44", {0, 44}, 0, true), modulate);
    // Unblended, a kept texel shows whatever its alpha; a texel at or below
    // the reference leaves the background.
    for (float reference : {0.0f, 0.3f})
        ExpectMatches(effect("vegetation 0/98", {0, 98}, reference, false),
                      "t = T[0]; keep = t[..., 3] > " + std::to_string(reference) +
                          "\nout = np.where(keep[..., None], t[..., :3] * C[:3], B)");
}

TEST_F(SpecialShaderTextsDrawTest, SoftParticlesFadeTowardsTheSceneDepthInBothVariants)
{
    if (!IsSetUp() || !NumpyOracle::Available())
        GTEST_SKIP() << "numpy is not installed";
    const float n = 1.0f, f = 100.0f;
    // Scene depths in front of, at and behind the particle, 2 units away.
    const Texels depth = MakeTexels([](int x, int y) {
        const uint8_t d = uint8_t(120 + x * 6 + y * 3);
        return std::array<uint8_t, 4>{d, d, d, 255};
    });
    for (uint32_t fragment : {45u, kTexel + 45})
    {
        DrawCase c{fragment == 45 ? "45" : "45 texel variant", {6, fragment}, IdentityRows(), {Pattern(), depth},
                   {1.0f, 0.8f, 0.6f, 0.9f}};
        c.uniforms["uVPModelViewRow2"] = {0, 0, 0, -2};
        c.uniforms["uFPCustom0"] = {1.0f / n, (n - f) / (n * f), 1.0f / (f - n), 0};
        c.uniforms["uFPCustom1"] = {float(kW), float(kH), 0, 0};
        c.uniforms["uFPCustom4"] = {1.0f / 3.0f, 1, 1, 1};
        c.blend = true;
        ExpectMatches(c, "t = T[0]; d = T[1][..., 0]; F = U['uFPCustom0']\n"
                         "scene = 1.0 / (d * F[1] + F[0])\n"
                         "fade = sat((scene - 2.0) * U['uFPCustom4'][0])\n"
                         "out = t[..., :3] * C[:3]; alpha = t[..., 3] * C[3] * fade");
    }
}


// The ocean's inputs: the camera at (0.3, 4, 1.5) over a surface whose
// positions are the clip-space corners; flat or tilted waves, a foam map
// that shows on the upper half, plain reflection and a refraction that
// steps across.
DrawCase OceanCase(const char* name, StagePair pair, bool depth, uint8_t waveX, float refractionNoise)
{
    DrawCase c{name, pair, IdentityRows(), {}, {1, 1, 1, 1}};
    const float cam[3] = {0.3f, 4.0f, 1.5f};
    c.uniforms["uVPModelViewRow0"] = {1, 0, 0, -cam[0]};
    c.uniforms["uVPModelViewRow1"] = {0, 1, 0, -cam[1]};
    c.uniforms["uVPModelViewRow2"] = {0, 0, 1, -cam[2]};
    // Reflection flipped, refraction and depth copy straight, on the screen.
    c.uniforms["uVPCustom0"] = {0.5f, 0, 0, 0.5f};
    c.uniforms["uVPCustom1"] = {0, -0.5f, 0, 0.5f};
    c.uniforms["uVPCustom2"] = kRow3;
    c.uniforms["uVPCustom3"] = {0.5f, 0, 0, 0.5f};
    c.uniforms["uVPCustom4"] = {0, 0.5f, 0, 0.5f};
    c.uniforms["uVPCustom5"] = kRow3;
    c.uniforms["uVPCustom6"] = {0.25f, 0.5f, 1, 1};
    c.uniforms["uVPCustom7"] = {0, 0, 2, 0};
    const float n = 1.0f, f = 100.0f;
    c.uniforms["uFPCustom0"] = {0.1f, 0.5f, 0.4f, 0.6f};
    c.uniforms["uFPCustom1"] = {0.0f, 0.2f, 0.1f, 0.3f};
    c.uniforms["uFPCustom2"] = {0.0f, refractionNoise, 2.0f, 0.1f};
    c.uniforms["uFPCustom3"] = {1.0f / n, (n - f) / (n * f), 0.25f, 8.0f};
    // Depth copy: the scene about 1 from the eye (before the surface at 1.5)
    // in columns 8 to 11, 1.9 to 6.7 away elsewhere.
    if (depth)
        c.textures.push_back(MakeTexels([](int x, int y) {
            const uint8_t d = x >= 8 && x < 12 ? 8 : uint8_t(120 + y * 10);
            return std::array<uint8_t, 4>{d, d, d, 255};
        }));
    c.textures.push_back(Solid(waveX, 128, 255, 255));
    c.textures.push_back(Solid(255, 255, 255, 255));
    c.textures.push_back(Solid(200, 40, 40, 255));
    c.textures.push_back(MakeTexels([](int x, int y) {
        return std::array<uint8_t, 4>{uint8_t(20 + x * 14), uint8_t(60 + y * 5), 180, 255};
    }));
    c.blend = depth;
    c.background = {0.05f, 0.05f, 0.05f};
    return c;
}

// The ocean's reference, pixel by pixel; `depth` adds the water depth
// (alpha and underwater fog) and `frame` 56's fallback to the straight read.
// The foam weight is clamped at the corners (y = -1 and 1) and interpolated.
std::string OceanReference(bool depth, bool frame)
{
    std::string s = "k = 1 if " + std::string(depth ? "True" : "False") + " else 0\n"
                    "cam = np.array([0.3, 4.0, 1.5])\n"
                    "def fetch(tex, u, v):\n"
                    "    i = np.clip(np.floor(u * W).astype(int), 0, W - 1); j = np.clip(np.floor(v * H).astype(int), 0, H - 1)\n"
                    "    return tex[j, i]\n"
                    "c2 = U['uFPCustom2']; c3 = U['uFPCustom3']; c0 = U['uFPCustom0']; c1 = U['uFPCustom1']\n"
                    "wave = T[k][..., :2] * 2 - 1\n"
                    "N = np.stack([wave[..., 0], np.ones((H, W)), wave[..., 1]], -1)\n"
                    "N = N / np.linalg.norm(N, axis=-1)[..., None]\n"
                    "V = cam - np.stack([X, Y, np.zeros((H, W))], -1)\n"
                    "dist = np.linalg.norm(V, axis=-1); V = V / dist[..., None]\n"
                    "facing = np.maximum((N * V).sum(-1), 0)\n"
                    "fres = sat(mix(c2[3], 1.0, (1 - facing) ** c2[2]))\n"
                    "u0 = X * 0.5 + 0.5; v0 = Y * 0.5 + 0.5\n"
                    "u = u0 + wave[..., 0] * c2[1]; v = v0 + wave[..., 1] * c2[1]\n";
    if (frame)
        s += "behind = 1.0 / (fetch(T[0], u, v)[..., 0] * c3[1] + c3[0]) >= cam[2]\n"
             "u = np.where(behind, u, u0); v = np.where(behind, v, v0)\n";
    s += "refr = fetch(T[k + 3], u, v)[..., :3]\n"
         "refl = T[k + 2][..., :3]\n";
    if (depth)
        s += "water = 1.0 / (T[0][..., 0] * c3[1] + c3[0]) - cam[2]\n"
             "alpha = sat(water * c3[2])\n"
             "refr = mix(c1[:3], refr, np.exp2(-np.maximum(water * c1[3], 0))[..., None])\n";
    s += "refr = mix(refr, c0[:3], (sat(dist / c3[3]) * c0[3])[..., None])\n"
         "out = mix(refr, refl, fres[..., None])\n"
         "foam = T[k + 1]; crest = mix(sat(-1 / 2.0), sat(1 / 2.0), (Y + 1) / 2)\n"
         "out = mix(out, foam[..., :3], (foam[..., 3] * crest)[..., None])";
    return s;
}

TEST_F(SpecialShaderTextsDrawTest, OceanMixesRefractionReflectionAndFoamOverTheWaterDepth)
{
    if (!IsSetUp() || !NumpyOracle::Available())
        GTEST_SKIP() << "numpy is not installed";
    ExpectMatches(OceanCase("38 without a depth copy", {3, 38}, false, 128, 0.0f), OceanReference(false, false), 3);
    ExpectMatches(OceanCase("39 with a depth copy", {4, 39}, true, 128, 0.0f), OceanReference(true, false), 3);
    // Waves that push the refraction four texels right: 56 keeps the
    // straight read where the pushed one lands in front of the water (the
    // columns left of 8 to 11), 39 does not look.
    const float push = 0.25f / (200.0f / 255.0f * 2.0f - 1.0f);
    ExpectMatches(OceanCase("39 with waves", {4, 39}, true, 200, push), OceanReference(true, false), 3);
    ExpectMatches(OceanCase("56 with waves", {4, 56}, true, 200, push), OceanReference(true, true), 3);
}

} // namespace SpecialTextsTest
