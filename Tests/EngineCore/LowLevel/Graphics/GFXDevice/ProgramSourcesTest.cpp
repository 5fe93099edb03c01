// Where a stage's GLSL ES text comes from: the hand-written texts by exact
// key, else the program text translated; and the names of the location table.
#include "ProgramsFixture.h"

#include "CommandOracle.h"

#include <cstring>
#include <string>

using namespace Orrery::EngineCore;

namespace
{

// Expected text of generic vertex key 0, compared character by character, so the tabs and the
// order of the declarations count. The one coordinate set feeds all four varyings, and the
// emissive colour becomes vColor with alpha 1.
const char* const kVertex0 =
    "attribute highp vec4 aPosition;\n"
    "attribute highp vec2 aTexCoord0;\n"
    "uniform highp vec4 uVPModelViewProjRow0;\n"
    "uniform highp vec4 uVPModelViewProjRow1;\n"
    "uniform highp vec4 uVPModelViewProjRow2;\n"
    "uniform highp vec4 uVPModelViewProjRow3;\n"
    "uniform lowp vec4 uVPEmissive;\n"
    "varying highp vec2 vTexCoord0;\n"
    "varying highp vec2 vTexCoord1;\n"
    "varying highp vec2 vTexCoord2;\n"
    "varying highp vec2 vTexCoord3;\n"
    "varying lowp vec4 vColor;\n"
    "void main()\n"
    "{\n"
    "\tgl_Position.x = dot(uVPModelViewProjRow0, aPosition);\n"
    "\tgl_Position.y = dot(uVPModelViewProjRow1, aPosition);\n"
    "\tgl_Position.z = dot(uVPModelViewProjRow2, aPosition);\n"
    "\tgl_Position.w = dot(uVPModelViewProjRow3, aPosition);\n"
    "\tvTexCoord0 = aTexCoord0;\n"
    "\tvTexCoord1 = aTexCoord0;\n"
    "\tvTexCoord2 = aTexCoord0;\n"
    "\tvTexCoord3 = aTexCoord0;\n"
    "\tvColor.xyz = uVPEmissive.xyz;\n"
    "\tvColor.w = 1.0;\n"
    "}\n";

// Expected text of fragment key 0x100: doubled vertex colour without a texture. Unlike the vertex
// text, it is indented with four spaces.
const char* const kFragment100 =
    "precision lowp float;\n"
    "varying lowp vec4 vColor;\n"
    "uniform lowp vec4 uFPAlphaParams;\n"
    "void main()\n"
    "{\n"
    "    gl_FragColor.rgb = vColor.xyz * 2.0;\n"
    "    gl_FragColor.a = uFPAlphaParams.a;\n"
    "}\n";

// Expected text of fragment key 0x101, which multiplies the first texture into the colour and the
// alpha. The extra spaces before the last equals sign are part of the comparison.
const char* const kFragment101 =
    "precision mediump float;\n"
    "uniform lowp vec4 uFPAlphaParams;\n"
    "uniform lowp sampler2D uFPTexture0;\n"
    "varying highp vec2 vTexCoord0;\n"
    "varying lowp vec4 vColor;\n"
    "void main()\n"
    "{\n"
    "    lowp vec4 rTex0 = texture2D(uFPTexture0, vTexCoord0);\n"
    "    gl_FragColor.rgb = rTex0.xyz * vColor.xyz * 2.0;\n"
    "    gl_FragColor.a   = rTex0.a * uFPAlphaParams.a;\n"
    "}\n";

// Returns what lies between the first "{\n" and the last "}", so a test can compare the statements
// without the declarations. For "void main()\n{\nx;\n}\n" that is "x;\n"; if either brace is
// missing the result is empty.
std::string Body(const std::string& text)
{
    size_t open = text.find("{\n"), close = text.rfind("}");
    return open == std::string::npos || close == std::string::npos ? "" : text.substr(open + 2, close - open - 2);
}

} // namespace

TEST_F(ProgramsTest, QuotedHandWrittenTextsAreExact)
{
    EXPECT_STREQ(GFXDevice::GetGenericVertexShaderText(0, 0), kVertex0);
    EXPECT_STREQ(GFXDevice::GetGenericFragmentShaderText(0x100, 0), kFragment100);
    EXPECT_STREQ(GFXDevice::GetGenericFragmentShaderText(0x101, 0), kFragment101);
    // Bit 17 changes nothing without per-pixel lights: one text for both.
    EXPECT_STREQ(GFXDevice::GetGenericFragmentShaderText(0x20100, 0), kFragment100);
    EXPECT_STREQ(GFXDevice::GetGenericFragmentShaderText(0x20101, 0), kFragment101);

    // Fog is blended per fragment: the factor exp2(-vFogCoord * w) is 1 at coordinate 0, which
    // leaves the lit colour, and falls towards the fog colour as the coordinate grows. The doubled
    // colour is capped at 1 before the blend.
    EXPECT_EQ(Body(GFXDevice::GetGenericFragmentShaderText(0x300, 0)),
              "    gl_FragColor = vec4(mix(uFPFogParams.xyz, min(vColor.xyz * 2.0, 1.0), "
              "exp2(-vFogCoord * uFPFogParams.w)), uFPAlphaParams.a);\n");
    // The alpha-tested variants of 0x101, without and with bit 17; both must contain the same two
    // lines.
    for (uint32_t key : {0x40000101u, 0x40020101u})
    {
        std::vector<std::string> lines = Lines(GFXDevice::GetGenericFragmentShaderText(key, 0));
        auto rAlpha = std::find(lines.begin(), lines.end(), "    lowp float rAlpha   = rTex0.a * uFPAlphaParams.a;");
        ASSERT_NE(rAlpha, lines.end()) << std::hex << key;
        ASSERT_NE(rAlpha + 1, lines.end());
        // The discard must directly follow the line that computes rAlpha. An alpha equal to the
        // reference is discarded too, because the comparison is "<=".
        EXPECT_EQ(rAlpha[1], "    if ( rAlpha <= uFPAlphaParams.x ) discard;");
    }
}

TEST_F(ProgramsTest, HandWrittenLookupIsByExactKey)
{
    struct Case
    {
        // The four lookups share this signature, so a single loop can go through all of them.
        const char* (*lookup)(uint32_t, uint32_t);
        uint32_t low, high;
    };
    // Neighbours of covered keys, the same low word under a high word, and
    // special keys beyond their tables.
    const Case misses[] = {
        {GFXDevice::GetGenericVertexShaderText, 9, 0},
        {GFXDevice::GetGenericVertexShaderText, 0, 1},
        {GFXDevice::GetGenericFragmentShaderText, 0x100, 4},
        {GFXDevice::GetGenericFragmentShaderText, 0x104, 0},
        {GFXDevice::GetGenericFragmentShaderText, 0x40000100, 0},
        {GFXDevice::GetSpecialVertexShaderText, 3, 0},
        {GFXDevice::GetSpecialVertexShaderText, 0, 1},
        {GFXDevice::GetSpecialVertexShaderText, 62, 0},
        {GFXDevice::GetSpecialFragmentShaderText, 101, 0},
        {GFXDevice::GetSpecialFragmentShaderText, 0xFFFFFFFF, 0},
        {GFXDevice::GetSpecialFragmentShaderText, 0, 0x80000000},
    };
    for (const Case& c : misses)
    {
        const char* text = c.lookup(c.low, c.high);
        // A miss is an empty string and not a null pointer, so callers can test the first
        // character without a null check.
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "") << std::hex << c.high << ":" << c.low;
    }
}

TEST_F(ProgramsTest, KeysWithoutHandWrittenTextsAreAssembledAndTranslated)
{
    // For each key the expected text is built by hand in two steps, assembling the program text
    // and then translating it, and compared with what SelectShaderSource returns.
    struct Case
    {
        GFXDevice::ProgramFamily family;
        GFXDevice::ProgramStage stage;
        uint32_t low, high;
    };
    // Generic vertex 9 (one light, one skin influence), special vertex 3,
    // and special keys that never index a hand-written table.
    const Case cases[] = {
        {GFXDevice::kProgramFamilyGeneric, GFXDevice::kProgramStageVertex, 9, 0},
        {GFXDevice::kProgramFamilyGeneric, GFXDevice::kProgramStageFragment, 0x101, 4},
        {GFXDevice::kProgramFamilySpecial, GFXDevice::kProgramStageVertex, 3, 0},
        {GFXDevice::kProgramFamilySpecial, GFXDevice::kProgramStageFragment, 101, 0},
    };
    for (const Case& c : cases)
    {
        const bool fragment = c.stage == GFXDevice::kProgramStageFragment;
        const bool special = c.family == GFXDevice::kProgramFamilySpecial;
        const uint64_t key = (uint64_t(c.high) << 32) | c.low;
        std::string program = special ? (fragment ? m_device->GetSpecialFragmentProgramText(key)
                                                  : m_device->GetSpecialVertexProgramText(key))
                                      : (fragment ? Fragment(c.low, c.high) : Vertex(c.low, c.high));
        // Without a program text there is nothing to translate, and the selection must then be
        // empty as well.
        if (program.empty())
        {
            EXPECT_STREQ(m_device->SelectShaderSource(c.family, c.stage, c.low, c.high), "");
            continue;
        }
        const std::string expected = m_device->TranslateProgramTextToGLSL(c.low, c.high, program.c_str());
        // Guards the comparison below: if the translation came out empty, two empty strings would
        // match and prove nothing.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(m_device->SelectShaderSource(c.family, c.stage, c.low, c.high), expected)
            << (special ? "S" : "G") << std::hex << key;
    }
    // A hand-written text is used as it stands, never assembled.
    EXPECT_EQ(m_device->SelectShaderSource(GFXDevice::kProgramFamilyGeneric, GFXDevice::kProgramStageVertex, 0, 0),
              GFXDevice::GetGenericVertexShaderText(0, 0));
}

TEST_F(ProgramsTest, KeyWithoutAnyTextSelectsNothing)
{
    // A special key beyond the program-text table has no source at all.
    EXPECT_STREQ(m_device->SelectShaderSource(GFXDevice::kProgramFamilySpecial, GFXDevice::kProgramStageVertex,
                                              0xFFFF, 0x7),
                 "");
}

TEST_F(ProgramsTest, LocationTableNamesFollowTheirOrder)
{
    // The rows of the four texture generators are interleaved: entry 12 + 4 * row + unit, so unit
    // 3, row 3 is 27. Fragment lights take four entries each from 111, which puts the last one of
    // light 22 at 111 + 4 * 22 + 3 = 202. Light 23 has only 203 and 204, so light 24 starts at 205
    // and light 31 ends at 236.
    const std::pair<uint32_t, const char*> named[] = {
        {0, "uVPModelViewRow0"},   {11, "uVPModelMatrixRow1"}, {12, "uVPTexGen0Row0"}, {13, "uVPTexGen1Row0"},
        {16, "uVPTexGen0Row1"},    {27, "uVPTexGen3Row3"},     {28, "uVPTexMod0Row0"}, {35, "uVPTexMod3Row1"},
        {36, "uVPHeightFogParams"}, {37, "uVPEmissive"},       {38, "uVPShininess"},   {39, "uVPSpecular"},
        {40, "uVPLight0Dir"},      {63, "uVPLight5Pos"},       {64, "uVPCustom0"},     {72, "uVPSkinMatrices"},
        {96, "uFPEffectParams"},   {101, "uFPCustom0"},        {111, "uFPLight0Dir"},  {202, "uFPLight22Pos"},
        {203, "uFPLight23Color"},  {204, "uFPLight23Pos"},     {205, "uFPLight24Dir"}, {236, "uFPLight31Pos"},
        {288, "uFPTexture0"},      {295, "uFPTexture7"},
    };
    for (const auto& entry : named)
        EXPECT_STREQ(GFXDevice::GetProgramUniformName(entry.first), entry.second) << entry.first;
    // The edges of the unused gaps behind the vertex and fragment names, and the first index past
    // the table; none of them has a name.
    for (uint32_t unused : {73u, 95u, 237u, 287u, 296u})
        EXPECT_EQ(GFXDevice::GetProgramUniformName(unused), nullptr) << unused;
}

TEST_F(ProgramsTest, QuotedTextsPassTheReferenceValidator)
{
    // The validator is an external tool, so a machine without it skips the test instead of
    // failing.
    if (!CommandOracle::HasTool("glslangValidator"))
        GTEST_SKIP() << "glslangValidator is not installed (package glslang-tools)";
    CommandOracle::ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    struct Text
    {
        const char* name;
        const char* source;
    };
    // The validator takes the stage from the file extension, so .vert and .frag have to match the
    // text.
    const Text texts[] = {{"v0.vert", GFXDevice::GetGenericVertexShaderText(0, 0)},
                          {"f100.frag", GFXDevice::GetGenericFragmentShaderText(0x100, 0)},
                          {"f101.frag", GFXDevice::GetGenericFragmentShaderText(0x101, 0)},
                          {"f300.frag", GFXDevice::GetGenericFragmentShaderText(0x300, 0)},
                          {"f40000101.frag", GFXDevice::GetGenericFragmentShaderText(0x40000101, 0)}};
    for (const Text& text : texts)
    {
        // The texts carry no version line of their own. It must come first in the source, and 100
        // selects GLSL ES 1.00 instead of the tool's desktop default.
        std::string source = std::string("#version 100\n") + text.source;
        CommandOracle::WriteFile(folder.File(text.name), source.data(), source.size());
        // Starts as a failure, so a run that never sets the status cannot pass as 0.
        int status = -1;
        // Error output is merged into the captured text, so a failing check can show all of the
        // validator's messages.
        std::string output = CommandOracle::Run("glslangValidator " + folder.File(text.name) + " 2>&1", &status);
        EXPECT_EQ(status, 0) << text.name << "\n" << output;
    }
}
