/*
 * Feeds assembly program texts to TranslateProgramTextToGLSL and compares the GLSL that comes
 * back, whole or line by line. Some texts are built from a key by the fixture's Fragment and
 * Vertex, others are written by hand to isolate one rule. The translator receives the key along
 * with the text, because the key decides the types of some names, so both calls must be given the
 * same one. An empty result means that the text did not fit.
 */
#include "ProgramsFixture.h"

using namespace Orrery::EngineCore;

// Compares the full output, so the order of declarations and the final line break count as well.
// rTmp0 and uFPEffectParams are declared although no statement uses them. The last multiplication
// shows a constant read as a literal: uFPConstant1.x has become 2.0.
TEST_F(ProgramsTest, OneModulatedMapTranslatesExactly)
{
    std::string text = Fragment(kOneMap);
    EXPECT_EQ(std::string(m_device->TranslateProgramTextToGLSL(kOneMap, 0, text.c_str())),
              "precision mediump float;\n"
              "varying lowp vec4 vColor;\n"
              "const vec4 uFPConstant1 = vec4( 2.0, 0.5, 0.01, 1.0 );\n"
              "uniform lowp vec4 uFPAlphaParams;\n"
              "uniform mediump vec4 uFPEffectParams;\n"
              "uniform lowp sampler2D uFPTexture0;\n"
              "varying highp vec2 vTexCoord0;\n"
              "void main()\n"
              "{\n"
              "vec4 rOut0;\n"
              "vec4 rTmp0;\n"
              "rOut0 = texture2D(uFPTexture0, vTexCoord0.xy);\n"
              "rOut0.xyz = vec3(vec3(rOut0) * vec3(vColor));\n"
              "rOut0.w = float(float(rOut0.w) * float(uFPAlphaParams.w));\n"
              "rOut0.xyz = vec3(vec3(rOut0) * vec3(2.0));\n"
              "gl_FragColor = vec4(rOut0);\n"
              "}\n");
}

// Each case is one instruction and the statement it must become. The destination decides the
// casts: a .xyz mask wraps operands in vec3, a single component gives float. Some names carry a
// width of their own: rEyeSpaceNormal is treated as a vec3 without any mask, and vFogCoord, being
// a scalar, loses its .x.
TEST_F(ProgramsTest, InstructionLinesBecomeStatements)
{
    // Single components of uFPConstant1 = (2.0, 0.5, 0.01, 1.0) turn into literals, so
    // -uFPConstant1.w is -1.0, while .wwww stays a name. LRP a, b, c becomes mix(c, b, a), and SGE
    // x, y becomes step(y, x), since GLSL orders these arguments differently. ADD_SAT and MUL_SAT
    // are bounded only above and DP3_SAT only below, whereas SUB_SAT and MAX_SAT get a full clamp.
    // For RECT the coordinate is multiplied by the texel scale; in TXP the 1.0, 1.0 leaves z and w
    // alone, so the division by w still holds.
    const std::pair<const char*, const char*> cases[] = {
        {"ARL a0.x, rTmp1.x;", "a0 = int(rTmp1.x);"},
        {"DP4 rObjPos.y, uVPSkinMatrices[a0.x+1], aPosition;",
         "rObjPos.y = float(dot(uVPSkinMatrices[a0+1], aPosition));"},
        {"MAD rEyeSpaceNormal, rNormalMapHD.wyzx, uFPConstant1.x, -uFPConstant1.w;",
         "rEyeSpaceNormal = vec3(vec3(rNormalMapHD.wyzx) * vec3(2.0) + vec3(-1.0));"},
        {"LRP rTmp0.xyz, rOut0.w, rTmp0, uFPConstant1.wwww;",
         "rTmp0.xyz = mix(vec3(uFPConstant1.wwww), vec3(rTmp0), rOut0.w);"},
        {"DSC rOut0.w, uFPAlphaParams.x;", "if(rOut0.w<=uFPAlphaParams.x) discard;"},
        {"KIL  rTmpAT.w;", "if(rTmpAT.w<0.0) discard;"},
        {"MAX vFogCoord.x, rTmp1.x, uVPConstant0.w;", "vFogCoord = float(max(rTmp1.x, uVPConstant0.w));"},
        {"MOV vTexCoord0.xy, aTexCoord0;", "vTexCoord0.xy = vec2(aTexCoord0);"},
        {"SLT tX.x, t0.x, tX.z;", "tX.x = float((t0.x<tX.z)?1.0:0.0);"},
        {"SUB_SAT t1, depth.x, uFPCustom1.y;", "t1 = clamp(vec4(depth.x) - vec4(uFPCustom1.y), 0.0, 1.0);"},
        {"TEX    result.color.xyz, fragment.texcoord[0], texture[0], 2D;",
         "gl_FragColor.xyz = vec3(texture2D(uFPTexture0, vTexCoord0.xy));"},
        {"TEX rOut0, fragment.texcoord[1], texture[1], RECT;",
         "rOut0 = texture2D(uFPTexture1, vTexCoord1.xy * uFPTexelScale1);"},
        {"TXP rOut0, fragment.texcoord[1], texture[2], RECT;",
         "rOut0 = texture2DProj(uFPTexture2, vTexCoord1 * vec4(uFPTexelScale2, 1.0, 1.0));"},
        // The second map's alpha of combine mode 8 was read from its red.
        {"TEX  rTmp0.w, fragment.texcoord[1], texture[1], 2D;",
         "rTmp0.w = float(texture2D(uFPTexture1, vTexCoord1.xy).w);"},
        {"MOV result.color[1], rEyeSpaceNormal;", "gl_FragData[1] = vec4(rEyeSpaceNormal, 1.0);"},
        {"MOV result.position, rTmp1;", "gl_Position = vec4(rTmp1);"},
        {"ADD_SAT rTmp0.xyz, vColor, rLightMap;", "rTmp0.xyz = vec3(min(vec3(vColor) + vec3(rLightMap), 1.0));"},
        {"DP3_SAT rTmp0.y, rEyeSpaceNormal, uFPLight0Dir;",
         "rTmp0.y = float(max(dot(vec3(rEyeSpaceNormal), vec3(uFPLight0Dir)), 0.0));"},
        {"XPD rBitangent.xyz, rTangent,   rNormal;",
         "rBitangent.xyz = vec3(vec4(cross(vec3(rTangent), vec3(rNormal)), 0.0));"},
        {"RCP rTmp4.w, rTmp4.w;", "rTmp4.w = float(1.0 / rTmp4.w);"},
        {"RSQ rTmp4.w, rTmp4.w;", "rTmp4.w = float(inversesqrt(rTmp4.w));"},
        {"MUL_SAT rTmp4.w, rTmp4.w, uFPLight2Pos.w;",
         "rTmp4.w = float(min(float(rTmp4.w) * float(uFPLight2Pos.w), 1.0));"},
        {"MAX_SAT r.x, a.x, b.x;", "r.x = float(clamp(max(a.x, b.x), 0.0, 1.0));"},
        {"EX2     rTmp0.x, -rTmp0.x;", "rTmp0.x = float(exp2(-rTmp0.x));"},
        {"SGE rTmp0.y, rTmp0.y, uFPConstant1.z;", "rTmp0.y = float(step(0.01, rTmp0.y));"},
        {"NRM rEyeSpaceNormal.xyz, rEyeSpaceNormal.xyz;", "rEyeSpaceNormal.xyz = normalize(rEyeSpaceNormal.xyz);"},
        {"DP3 rTmp4.w, -rTmp4, rTmp3 ;", "rTmp4.w = float(dot(vec3(-rTmp4), vec3(rTmp3)));"},
    };
    for (const auto& c : cases)
    {
        // The vertex header is used even for fragment instructions. A fragment header would add a
        // precision line and sampler declarations, and the count of four lines below would no
        // longer hold.
        std::string text = std::string("!!ARBvp1.0\n") + c.first + "\nEND";
        auto lines = Lines(m_device->TranslateProgramTextToGLSL(0, 0, text.c_str()));
        EXPECT_TRUE(Has(lines, c.second)) << c.first;
        EXPECT_EQ(lines.size(), 4u) << c.first; // void main(), {, the statement, }
    }
    // An instruction the translator does not turn into a statement is dropped without a trace: the
    // body stays empty and the rest of the text is still produced.
    auto none = Lines(m_device->TranslateProgramTextToGLSL(0, 0, "!!ARBvp1.0\nSIN r0.x, r1.x;\nEND"));
    EXPECT_EQ(none, (std::vector<std::string>{"void main()", "{", "}"}));
}

// The normal output wrote a three-component temporary through vec4(), which
// no GLSL compiler accepts, so that stage could never be made.
TEST_F(ProgramsTest, NormalOutputNoLongerBuildsAVec4FromThreeComponents)
{
    // Bit 13 makes the program write its normal as the colour. The missing fourth component is
    // supplied as 1.0.
    uint32_t key = kOneMap | (1u << 13);
    std::string text = Fragment(key);
    auto lines = Lines(m_device->TranslateProgramTextToGLSL(key, 0, text.c_str()));
    EXPECT_TRUE(Has(lines, "gl_FragColor = vec4(rEyeSpaceNormal, 1.0);"));
    // Reads with a swizzle or a sign, and narrower destinations, are unchanged.
    auto other = Lines(m_device->TranslateProgramTextToGLSL(
        0, 0, "!!ARBfp1.0\nMOV r0, rHalf.xyzz;\nMOV r0.xyz, rHalf;\nMUL r0, -rHalf, r1;\nEND"));
    EXPECT_TRUE(Has(other, "r0 = vec4(rHalf.xyzz);"));
    EXPECT_TRUE(Has(other, "r0.xyz = vec3(rHalf);"));
    EXPECT_TRUE(Has(other, "r0 = vec4(vec4(-rHalf) * vec4(r1));"));
}

// The same name can be declared differently from key to key, which is why each text is translated
// with the key it was built from.
TEST_F(ProgramsTest, KeyBitsChooseTheDeclaredTypes)
{
    // With both bits set, the base map is read from unit 1 through rBaseUV. The next case leaves
    // out kLightmapAdd and reads unit 0 directly with vTexCoord0.
    uint32_t projectiveLightmap = kOneMap | kFirstMapProjective | kLightmapAdd;
    std::string text = Fragment(projectiveLightmap);
    auto lines = Lines(m_device->TranslateProgramTextToGLSL(projectiveLightmap, 0, text.c_str()));
    EXPECT_TRUE(Has(lines, "varying highp vec4 vTexCoord0;"));
    EXPECT_TRUE(Has(lines, "mediump vec4 rBaseUV;"));
    EXPECT_TRUE(Has(lines, "rOut0 = texture2DProj(uFPTexture1, rBaseUV);"));
    EXPECT_TRUE(Has(lines, "mediump vec3 rLightMap;"));

    text = Fragment(kOneMap | kFirstMapProjective);
    lines = Lines(m_device->TranslateProgramTextToGLSL(kOneMap | kFirstMapProjective, 0, text.c_str()));
    EXPECT_TRUE(Has(lines, "rOut0 = texture2DProj(uFPTexture0, vTexCoord0);"));

    // Bit 17 is the flag of stage 2, at 11 + 3 * 2. It brings in the matrix rows of that stage and
    // makes aTexCoord0 a vec4, where key 2 below leaves it a vec2.
    uint32_t stage2Matrix = 1u << 17;
    text = Vertex(stage2Matrix);
    lines = Lines(m_device->TranslateProgramTextToGLSL(stage2Matrix, 0, text.c_str()));
    EXPECT_TRUE(Has(lines, "attribute mediump vec4 aTexCoord0;"));
    EXPECT_TRUE(Has(lines, "attribute highp vec4 aPosition;"));
    EXPECT_TRUE(Has(lines, "uniform highp vec4 uVPTexMod2Row0;"));
    EXPECT_TRUE(Has(lines, "varying highp vec2 vTexCoord2;"));
    EXPECT_TRUE(Has(lines, "const vec4 uVPConstant0 = vec4( 3.0, 2.0, 1.0, 0.0 );"));

    // The address register is declared as a plain int, which matches the a0 = int(...) statement
    // that ARL becomes.
    text = Vertex(2);
    lines = Lines(m_device->TranslateProgramTextToGLSL(2, 0, text.c_str()));
    EXPECT_TRUE(Has(lines, "uniform highp vec4 uVPSkinMatrices[54];"));
    EXPECT_TRUE(Has(lines, "int a0;"));
    EXPECT_TRUE(Has(lines, "highp vec4 rObjPos;"));
    EXPECT_TRUE(Has(lines, "attribute mediump vec2 aTexCoord0;"));
}

// ES 2.0 has no rectangle sampler: a unit that some line reads as a
// rectangle is an ordinary sampler with a texel scale beside it.
TEST_F(ProgramsTest, EachTextureUnitDeclaresOneSamplerFromItsFirstLine)
{
    // Unit 1 is read first as 2D and then as RECT, unit 3 only as RECT. Each must end up with one
    // sampler and one scale, and coordinate set 2, read twice, with one varying.
    const char* text = "!!ARBfp1.0\n"
                       "TEMP r0;\n"
                       "TEX r0, fragment.texcoord[2], texture[1], 2D;\n"
                       "TEX r0, fragment.texcoord[2], texture[1], RECT;\n"
                       "TEX r0, fragment.texcoord[0], texture[3], RECT;\n"
                       "END";
    auto lines = Lines(m_device->TranslateProgramTextToGLSL(0, 0, text));
    EXPECT_EQ(Count(lines, "uniform lowp sampler2D uFPTexture1;"), 1);
    EXPECT_EQ(Count(lines, "uniform lowp sampler2D uFPTexture3;"), 1);
    EXPECT_EQ(Count(lines, "uniform highp vec2 uFPTexelScale1;"), 1);
    EXPECT_EQ(Count(lines, "uniform highp vec2 uFPTexelScale3;"), 1);
    // No rectangle type or function may be left in any line, whatever its name.
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("Rect"), std::string::npos) << line;
    EXPECT_EQ(Count(lines, "varying highp vec2 vTexCoord2;"), 1);
}

// A text past the output buffer, or an operand past the work area, used to
// be written past the buffers; it yields the empty text.
TEST_F(ProgramsTest, OversizedTextsAndOperandsYieldTheEmptyText)
{
    // Here the assembly text itself is longer than the capacity, by at least 1000 characters.
    std::string big = "!!ARBfp1.0\nTEMP rOut0;\n";
    while (big.size() < GFXDevice::kProgramTextCapacity + 1000)
        big += "MAD rOut0.xyz, rOut0, uFPEffectParams.x, rOut0;\n";
    big += "END";
    EXPECT_STREQ(m_device->TranslateProgramTextToGLSL(0, 0, big.c_str()), "");

    // Each line grows by its casts: a text that fits as assembly overflows.
    std::string grows = "!!ARBvp1.0\n";
    // A line of 20 characters becomes r.xyz = vec3(vec3(a) * vec3(b) + vec3(c)); which is 43 with
    // its line break. Half the capacity on input therefore grows to about 1.07 times the capacity
    // on output.
    while (grows.size() < GFXDevice::kProgramTextCapacity / 2)
        grows += "MAD r.xyz, a, b, c;\n";
    grows += "END";
    EXPECT_STREQ(m_device->TranslateProgramTextToGLSL(0, 0, grows.c_str()), "");

    // One operand of 32 characters is enough to void the whole text, however short the rest is.
    std::string operand = "!!ARBvp1.0\nMOV r0, " + std::string(32, 'a') + ";\nEND";
    EXPECT_STREQ(m_device->TranslateProgramTextToGLSL(0, 0, operand.c_str()), "");
    // Blanks count too: both operands are two characters long, but the line is 410.
    std::string line = "!!ARBvp1.0\nMOV r0," + std::string(400, ' ') + "r1;\nEND";
    EXPECT_STREQ(m_device->TranslateProgramTextToGLSL(0, 0, line.c_str()), "");

    // The next translation starts afresh.
    auto lines = Lines(m_device->TranslateProgramTextToGLSL(0, 0, "!!ARBvp1.0\nMOV r0, r1;\nEND"));
    EXPECT_TRUE(Has(lines, "r0 = vec4(r1);"));
}

TEST_F(ProgramsTest, LargestFragmentKeyStillFitsTheBuffers)
{
    // Every light at its count limit, specular, maps and all outputs.
    uint32_t low = 10 | (1u << 8) | (1u << 9) | (1u << 14) | (1u << 15) | (1u << 16) | (1u << 17) | (1u << 21) |
                   (1u << 22) | (0xFu << 24) | (1u << 29) | (1u << 30);
    // The five count fields are all full, which sets bits 0 to 18 and makes the high word 0x7ffff.
    uint32_t high = 7 | (15 << 3) | (15 << 7) | (15 << 11) | (15 << 15);
    std::string text = Fragment(low, high);
    ASSERT_FALSE(text.empty());
    // The closing END shows that the builder did not cut the text short. The check above must stay
    // fatal, since size() - 3 would wrap around on an empty text.
    EXPECT_EQ(text.compare(text.size() - 3, 3, "END"), 0);
    std::string glsl = m_device->TranslateProgramTextToGLSL(low, high, text.c_str());
    EXPECT_FALSE(glsl.empty()) << text.size();
}

// The nicest precision hint gives the whole text highp: depths and texel
// coordinates do not fit in mediump.
TEST_F(ProgramsTest, NicestPrecisionHintDeclaresHighp)
{
    // The hint raises the default precision as well as the uniform and the sampler, which is lowp
    // without it.
    const char* text = "!!ARBfp1.0\n"
                       "OPTION ARB_precision_hint_nicest;\n"
                       "PARAM  uFPCustom1 = program.local[1];\n"
                       "TEX result.color, fragment.texcoord[0], texture[0], 2D;\n"
                       "END";
    auto lines = Lines(m_device->TranslateProgramTextToGLSL(0, 0, text));
    EXPECT_TRUE(Has(lines, "precision highp float;"));
    EXPECT_TRUE(Has(lines, "uniform highp vec4 uFPCustom1;"));
    EXPECT_TRUE(Has(lines, "uniform highp sampler2D uFPTexture0;"));
    // The string returned by Fragment lives until the end of this statement, so its c_str() stays
    // valid during the translation.
    auto fastest = Lines(m_device->TranslateProgramTextToGLSL(0x101, 0, Fragment(0x101).c_str()));
    EXPECT_TRUE(Has(fastest, "precision mediump float;"));
}
