/*
 * Checks the ARB assembly texts generated from program keys and the rules for the special
 * programs. The generated texts are mostly split into lines and searched for the instructions a
 * key bit must add or must not add; one short program is compared whole to fix the order and
 * layout. Device limits such as uniform vectors and texture units are set on the fixture's device
 * before a text is built, so within a test the order of setters and builds matters.
 */
#include "ProgramsFixture.h"

#include <cstring>

using namespace Orrery::EngineCore;

TEST_F(ProgramsTest, OneModulatedMapFragmentTextIsExact)
{
    // The literals join into one string, so spacing and line order count, and there is no newline
    // after END. The order is sample, vertex colour, alpha scale, then the doubling by
    // uFPConstant1.x, which is 2.0.
    EXPECT_EQ(Fragment(kOneMap), "!!ARBfp1.0\n"
                                 "OPTION ARB_precision_hint_fastest;\n"
                                 "PARAM  uFPConstant1 = { 2.0, 0.5, 0.01, 1.0 };\n"
                                 "PARAM  uFPAlphaParams  = program.local[0];\n"
                                 "PARAM  uFPEffectParams = program.local[1];\n"
                                 "TEMP rOut0;\n"
                                 "TEMP rTmp0;\n"
                                 "ATTRIB vColor = fragment.color;\n"
                                 "TEX  rOut0, fragment.texcoord[0], texture[0], 2D;\n"
                                 "MUL rOut0.xyz, rOut0, vColor;\n"
                                 "MUL rOut0.w, rOut0.w, uFPAlphaParams.w;\n"
                                 "MUL rOut0.xyz, rOut0, uFPConstant1.x;\n"
                                 "MOV result.color, rOut0;\n"
                                 "END");
}

TEST_F(ProgramsTest, FragmentTextsFollowTheirKeyBits)
{
    // Without a map the colour starts from uFPConstant1.w, which is 1.0, so the later
    // multiplications still have a defined input. The vertex colour is left out because bit 8 is
    // clear.
    auto noMap = Lines(Fragment(0));
    EXPECT_TRUE(Has(noMap, "MOV rOut0, uFPConstant1.w;"));
    EXPECT_TRUE(Has(noMap, "MUL rOut0.xyz, rOut0, uFPConstant1.x;"));
    EXPECT_TRUE(Has(noMap, "MUL rOut0.w, rOut0.w, uFPAlphaParams.w;"));
    EXPECT_FALSE(Has(noMap, "MUL rOut0.xyz, rOut0, vColor;"));

    // Combine modes past the ten known ones colour as mode 0 does.
    for (uint32_t mode : {11u, 63u})
        EXPECT_EQ(Fragment(mode | 0x100), Fragment(0x100)) << mode;

    // The lightmap takes unit 0 and coordinate set 0, which moves the base map to unit 1 and set
    // 1. Callers binding textures depend on this shift.
    auto lightmap = Lines(Fragment(kOneMap | kLightmapAdd));
    EXPECT_TRUE(Has(lightmap, "TEX  rLightMap, fragment.texcoord[0], texture[0], 2D;"));
    EXPECT_TRUE(Has(lightmap, "MOV rBaseUV, fragment.texcoord[1];"));
    EXPECT_TRUE(Has(lightmap, "TEX  rOut0, rBaseUV, texture[1], 2D;"));
    EXPECT_TRUE(Has(lightmap, "ADD_SAT rTmp0.xyz, vColor, rLightMap;"));

    // Two directional lights and one point light, lit per pixel.
    auto lit = Lines(Fragment(kOneMap, 2 | (1 << 3)));
    // The second argument is the key's high word: 2 directional lights in the low three bits, 1
    // point light from bit 3. Light slots start at 5 and a directional light spans three, so the
    // second starts at 8 and the point light at 5 + 2 * 3 = 11.
    const char* slots[] = {"PARAM  uFPLight0Dir  = program.local[5];",  "PARAM  uFPLight0Color = program.local[7];",
                           "PARAM  uFPLight1Dir  = program.local[8];",  "PARAM  uFPLight1Color = program.local[10];",
                           "PARAM  uFPLight2Pos  = program.local[11];", "PARAM  uFPLight2Color = program.local[12];"};
    for (const char* slot : slots)
        EXPECT_TRUE(Has(lit, slot)) << slot;
    EXPECT_TRUE(Has(lit, "ATTRIB vEyePos = fragment.texcoord[7];"));
    EXPECT_TRUE(Has(lit, "MUL_SAT rOut0.xyz, rOut0, rTmp2;"));

    // Fog by instructions, alpha test by discard, the depth packing.
    auto tail = Lines(Fragment(kOneMap | (1u << 9) | (1u << 30) | (1u << 12)));
    EXPECT_TRUE(Has(tail, "ATTRIB vFogCoord = fragment.fogcoord;"));
    EXPECT_TRUE(Has(tail, "DSC rOut0.w, uFPAlphaParams.x;"));
    // The fog factor is computed in the program here, which is why the fog option must be absent
    // below.
    EXPECT_TRUE(Has(tail, "EX2     rTmp0.x, -rTmp0.x;"));
    EXPECT_TRUE(Has(tail, "FRC rOut0, rOut0;"));
    EXPECT_FALSE(Has(tail, "OPTION ARB_fog_exp;"));
}

TEST_F(ProgramsTest, FragmentTextsWithoutOptionalFeaturesUseTheLongForms)
{
    // Alpha test and fog bits, but the target takes neither option.
    auto lines = Lines(m_device->BuildGenericFragmentProgramText(kOneMap | (1u << 9) | (1u << 30) | (1u << 15), 1,
                                                                 GFXDevice::kProgramFeatureAlphaTest));
    EXPECT_TRUE(Has(lines, "OPTION ARB_fog_exp;"));
    EXPECT_TRUE(Has(lines, "KIL  rTmpAT.w;"));
    EXPECT_FALSE(Has(lines, "NRM rNormal.xyz,    vNormal.xyz;"));
    // The normal is scaled by a reciprocal square root in place of the single NRM instruction.
    EXPECT_TRUE(Has(lines, "RSQ rNormal.w, rNormal.w;"));
}

TEST_F(ProgramsTest, SkinnedVertexTextDeclaresThePaletteTheUniformsLeave)
{
    uint16_t joints = 0;
    auto lines = Lines(Vertex(2, 0, &joints));
    EXPECT_EQ(joints, 40);
    // A joint matrix takes three vectors: slots 2 to 121 are 120 vectors, hence the 40 joints
    // reported. The declared range and the reported count must stay in step.
    EXPECT_TRUE(Has(lines, "PARAM uVPSkinMatrices[] = { program.local[2..121] };"));
    EXPECT_TRUE(Has(lines, "ARL a0.x,       rTmp1.y;"));
    EXPECT_TRUE(Has(lines, "MAD rObjPos,    rTmp3,      aWeight.y,   rObjPos;"));
    // Two influences read only the x and y indices; a z load would mean a third was emitted.
    EXPECT_FALSE(Has(lines, "ARL a0.x,       rTmp1.z;"));

    // More uniform space does not raise the palette past 64 joints, and with 8 vectors no joint is
    // offered and the array is not declared at all.
    m_device->SetMaxVertexUniformVectors(1024);
    Vertex(4, 0, &joints);
    EXPECT_EQ(joints, 64);
    m_device->SetMaxVertexUniformVectors(8);
    std::string small = Vertex(1, 0, &joints);
    EXPECT_EQ(joints, 0);
    EXPECT_EQ(small.find("uVPSkinMatrices[]"), std::string::npos);
    // A stale value goes in to show that an unskinned build writes 0 to the count instead of
    // leaving it alone.
    joints = 99;
    Vertex(0, 0, &joints);
    EXPECT_EQ(joints, 0);
}

TEST_F(ProgramsTest, VertexTextsFollowTheirKeyBits)
{
    auto unlit = Lines(Vertex(kNormalOutput));
    EXPECT_EQ(Count(unlit, "MOV vNormal, rTmp3;"), 2);
    EXPECT_TRUE(Has(unlit, "OUTPUT vNormal =  result.texcoord[4];"));
    EXPECT_TRUE(Has(unlit, "MOV vColor,   uVPEmissive;"));
    EXPECT_TRUE(Has(unlit, "OUTPUT vTexCoord3 = result.texcoord[3];"));
    EXPECT_EQ(unlit.back(), "END");

    // One point light with specular, a sphere map on stage 1, a texture
    // matrix on stage 2, height and distance fog taking the smaller term.
    uint32_t low = (1 << 5) | (1u << 27) | (1 << 12) | (1 << 17) | (1u << 24) | (1u << 25) | (1u << 30);
    // Bits 12 and 17 follow the three-bit stage layout from bit 9: stage 1 starts at bit 12 with
    // its generation field, and stage 2 covers bits 15 to 17 with its matrix flag last.
    auto lit = Lines(Vertex(low));
    EXPECT_TRUE(Has(lit, "PARAM uVPLight0Pos = state.light[0].position;"));
    EXPECT_TRUE(Has(lit, "NRM rHalf.xyz, rEyePos.xyz;"));
    EXPECT_TRUE(Has(lit, "TEMP rHalf;"));
    EXPECT_TRUE(Has(lit, "MUL rTmp2.z, rTmp2.w, uVPLight0Color.w;"));
    EXPECT_TRUE(Has(lit, "DP3 rTmp4.w, -rTmp4, rTmp3 ;"));
    EXPECT_TRUE(Has(lit, "RCP rTmp2,    uVPConstant0.y;"));
    EXPECT_TRUE(Has(lit, "DP4 vTexCoord2.x, aTexCoord0, uVPTexMod2Row0;"));
    EXPECT_TRUE(Has(lit, "MIN vFogCoord.x, rTmp1.x, rTmp1.y;"));

    // Only the device's texture units get stages.
    m_device->SetTextureUnits(2);
    // With two units the outputs stop at stage 1, whereas the unlit text above, built before the
    // limit, reaches stage 3.
    auto two = Lines(Vertex(0));
    EXPECT_TRUE(Has(two, "OUTPUT vTexCoord1 = result.texcoord[1];"));
    EXPECT_FALSE(Has(two, "OUTPUT vTexCoord2 = result.texcoord[2];"));
}

TEST_F(ProgramsTest, SpecialTextsAndTheirAvailability)
{
    // The lens text writes a colour: a program without one would paint
    // whatever the driver leaves in the view.
    EXPECT_NE(std::string(m_device->GetSpecialFragmentProgramText(101)).find("result.color"), std::string::npos);
    // A key with no text for the stage yields an empty string, not null, which EXPECT_STREQ tells
    // apart.
    EXPECT_STREQ(m_device->GetSpecialFragmentProgramText(10), "");
    EXPECT_STREQ(m_device->GetSpecialVertexProgramText(101), "");

    struct Case
    {
        // The low 16 bits pick the program and the bits above them a variant, so 65536 + 101 is a
        // variant of 101 and can be refused while 101 is available.
        uint64_t key;
        bool texel, lookup;
        uint8_t api;
        uint32_t fragmentUniforms, vertexUniforms;
        bool available;
    };
    // Several rows come in pairs on either side of a limit: key 22 passes with 16 fragment and 128
    // vertex vectors but fails with 15 or 127, and also with API code 11. Rows with zeros
    // throughout, such as 101 and 60, show programs that need none of these limits.
    const Case cases[] = {
        {65536, true, false, 20, 64, 128, true},         {65536, false, false, 20, 64, 128, false},
        {65536 + 101, false, false, 20, 64, 128, false}, {101, false, false, 0, 0, 0, true},
        {22, false, false, 20, 16, 128, true},           {22, false, false, 11, 16, 128, false},
        {22, false, false, 20, 15, 128, false},          {22, false, false, 20, 16, 127, false},
        {65536 + 37, false, false, 20, 64, 128, false},  {196608 + 10, true, false, 20, 64, 128, true},
        {65536 + 64, true, false, 20, 8, 0, false},      {65536 + 64, true, false, 20, 9, 0, true},
        {77, false, false, 20, 64, 128, false},          {78, false, true, 20, 64, 128, true},
        {65536 + 77, false, true, 20, 64, 128, false},   {131072 + 9, true, false, 0, 0, 0, true},
        {65536 + 35, true, false, 20, 10, 128, false},   {65536 + 35, true, false, 20, 11, 128, true},
        {65536 + 75, true, false, 20, 34, 128, false},   {65536 + 75, true, false, 20, 35, 128, true},
        {65536 + 75, false, false, 20, 64, 128, false},  {60, false, false, 0, 0, 0, true},
    };
    for (const Case& c : cases)
    {
        // All five settings are written before each query, so a row never inherits a value from
        // the one before it.
        m_device->SetTexelCoordinatePrograms(c.texel);
        m_device->SetColorLookupPrograms(c.lookup);
        m_device->SetAPIVersionCode(c.api);
        m_device->SetMaxFragmentUniformVectors(c.fragmentUniforms);
        m_device->SetMaxVertexUniformVectors(c.vertexUniforms);
        EXPECT_EQ(m_device->IsSpecialFragmentProgramAvailable(c.key), c.available) << c.key;
    }
    // The text lookup obeys the same switch as the availability query: without texel coordinates,
    // key 65536 gives an empty text.
    m_device->SetTexelCoordinatePrograms(false);
    EXPECT_STREQ(m_device->GetSpecialFragmentProgramText(65536), "");
}
