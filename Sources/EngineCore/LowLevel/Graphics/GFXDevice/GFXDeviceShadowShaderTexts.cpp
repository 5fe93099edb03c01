// The texts of the shadow receiver programs and of the shadow blur's mask
// and composite: hand-written GLSL ES for the vertex keys 10 to 25 and the
// common fragment keys, assembly-style texts for the cascaded PCF, point
// light and screen-space keys. The shader tables list them by key.
#include "GFXDeviceShadowShaderTexts.h"

namespace Orrery {
namespace EngineCore {

// Vertex stage: position, eye-space position (vEyePos) and per map k the
// stage's generation rows applied to the object position (vShadowCoordk);
// the odd keys also write the eye-space normal. Keys 18 to 25 skin one to
// four influences for one map, without and with the normal.
#define LUMO_SHADOW_VERTEX_HEAD \
    "attribute highp vec4 aPosition;\n" \
    "uniform highp vec4 uVPModelViewProjRow0;\n" \
    "uniform highp vec4 uVPModelViewProjRow1;\n" \
    "uniform highp vec4 uVPModelViewProjRow2;\n" \
    "uniform highp vec4 uVPModelViewProjRow3;\n" \
    "uniform highp vec4 uVPModelViewRow0;\n" \
    "uniform highp vec4 uVPModelViewRow1;\n" \
    "uniform highp vec4 uVPModelViewRow2;\n" \
    "uniform highp vec4 uVPModelViewRow3;\n" \
    "varying highp vec4 vEyePos;\n"
// The # operator pastes K into the names as it is written, so K has to be a literal digit: MAP(2)
// yields uVPTexGen2Row0 to uVPTexGen2Row3 and vShadowCoord2. A macro name passed directly would be
// pasted as its name, not its value.
#define LUMO_SHADOW_VERTEX_MAP(K) \
    "uniform highp vec4 uVPTexGen" #K "Row0;\n" \
    "uniform highp vec4 uVPTexGen" #K "Row1;\n" \
    "uniform highp vec4 uVPTexGen" #K "Row2;\n" \
    "uniform highp vec4 uVPTexGen" #K "Row3;\n" \
    "varying highp vec4 vShadowCoord" #K ";\n"
// Goes with a text that also includes LUMO_SHADOW_VERTEX_NORMAL_OUT, which writes vNormal. A
// fragment text that reads vNormal links only against a vertex text that declares it.
#define LUMO_SHADOW_VERTEX_NORMAL \
    "attribute mediump vec4 aNormal;\n" \
    "uniform highp vec4 uVPModelViewITRow0;\n" \
    "uniform highp vec4 uVPModelViewITRow1;\n" \
    "uniform highp vec4 uVPModelViewITRow2;\n" \
    "varying mediump vec4 vNormal;\n"
// Each matrix takes three consecutive rows, so 54 entries hold 18 matrices, with indices 0 to 17.
// With the other rows, the largest skinned text needs 69 uniform vectors: 54 here, 12 for
// projection, eye space and one map, and 3 for the normal.
#define LUMO_SHADOW_VERTEX_SKIN \
    "attribute mediump vec4 aWeight;\n" \
    "attribute mediump vec4 aMatrix;\n" \
    "uniform highp vec4 uVPSkinMatrices[54];\n"
// Declares rObjPos, the object position that the output macros read. A text holds either this or
// LUMO_SHADOW_VERTEX_SKIN_BEGIN, since both declare the same name.
#define LUMO_SHADOW_VERTEX_PLAIN "    highp vec4 rObjPos = aPosition;\n"
// Declares rNrm for LUMO_SHADOW_VERTEX_NORMAL_OUT in the texts without skinning; the skinned texts
// get it from LUMO_SHADOW_VERTEX_SKIN_BEGIN.
#define LUMO_SHADOW_VERTEX_PLAIN_NORMAL "    mediump vec3 rNrm = aNormal.xyz;\n"
// Starts the sums at zero so that each influence can add its part. The w comes straight from
// aPosition because the influences add to xyz alone. aMatrix holds matrix numbers, and the factor
// 3 turns them into row indices: matrix 5 starts at row 15 and uses rows 15, 16 and 17.
#define LUMO_SHADOW_VERTEX_SKIN_BEGIN \
    "    highp vec4 rObjPos = vec4(0.0, 0.0, 0.0, aPosition.w);\n" \
    "    mediump vec3 rNrm = vec3(0.0);\n" \
    "    mediump vec4 rIndex = aMatrix * 3.0;\n" \
    "    int a0;\n"
// C is the component letter of the influence and WEIGHT is text appended to the vec3, either empty
// or a product such as " * aWeight.y". The dot products use all four components of aPosition, so
// the translation in each row's w is scaled by the position's w. a0 stays set afterwards for the
// normal macro.
#define LUMO_SHADOW_VERTEX_SKIN_POSITION(C, WEIGHT) \
    "    a0 = int(rIndex." C ");\n" \
    "    rObjPos.xyz += vec3(dot(uVPSkinMatrices[a0], aPosition), dot(uVPSkinMatrices[a0 + 1], aPosition),\n" \
    "                        dot(uVPSkinMatrices[a0 + 2], aPosition))" WEIGHT ";\n"
// Reads the a0 that LUMO_SHADOW_VERTEX_SKIN_POSITION has just set, so it must directly follow the
// position macro of the same influence; after the next one it would use the wrong matrix. Taking
// xyz of the rows leaves the translation out, as a direction requires. The length of the sum does
// not matter, because the output macro normalizes it.
#define LUMO_SHADOW_VERTEX_SKIN_NORMAL(WEIGHT) \
    "    rNrm += vec3(dot(uVPSkinMatrices[a0].xyz, aNormal.xyz), dot(uVPSkinMatrices[a0 + 1].xyz, aNormal.xyz),\n" \
    "                 dot(uVPSkinMatrices[a0 + 2].xyz, aNormal.xyz))" WEIGHT ";\n"
// Both positions come from the same rObjPos, so the depth that selects cascades and drives the
// fade follows the skinned vertex. It must come after the plain or skinning macros have finished
// rObjPos.
#define LUMO_SHADOW_VERTEX_OUT \
    "    gl_Position = vec4(dot(uVPModelViewProjRow0, rObjPos), dot(uVPModelViewProjRow1, rObjPos),\n" \
    "                       dot(uVPModelViewProjRow2, rObjPos), dot(uVPModelViewProjRow3, rObjPos));\n" \
    "    vEyePos = vec4(dot(uVPModelViewRow0, rObjPos), dot(uVPModelViewRow1, rObjPos),\n" \
    "                   dot(uVPModelViewRow2, rObjPos), dot(uVPModelViewRow3, rObjPos));\n"
// Writes all four components without dividing by w. The GLSL fragment texts and the cascade
// programs use xy and z as they arrive, so for them the rows have to yield final map coordinates
// and depth; the point light program does its own division by w.
#define LUMO_SHADOW_VERTEX_MAP_OUT(K) \
    "    vShadowCoord" #K " = vec4(dot(uVPTexGen" #K "Row0, rObjPos), dot(uVPTexGen" #K "Row1, rObjPos),\n" \
    "                         dot(uVPTexGen" #K "Row2, rObjPos), dot(uVPTexGen" #K "Row3, rObjPos));\n"
// Three rows with xyz alone are enough, since a direction takes no translation. Normalizing here
// removes scale from the matrices and from the weighted sum in the skinned texts. The fragment
// stage normalizes again, because interpolation between vertices shortens the vector.
#define LUMO_SHADOW_VERTEX_NORMAL_OUT \
    "    vNormal = vec4(normalize(vec3(dot(uVPModelViewITRow0.xyz, rNrm), dot(uVPModelViewITRow1.xyz, rNrm),\n" \
    "                                  dot(uVPModelViewITRow2.xyz, rNrm))), 0.0);\n"

// The lists build on each other: MAPS3 is MAPS2 plus map 2, and so holds maps 0, 1 and 2. A text
// must use the declaration list and the OUT list of the same number, one before main and one
// inside it, or a coordinate is written undeclared or left unwritten.
#define LUMO_SHADOW_VERTEX_MAPS1 LUMO_SHADOW_VERTEX_MAP(0)
#define LUMO_SHADOW_VERTEX_MAPS_OUT1 LUMO_SHADOW_VERTEX_MAP_OUT(0)
#define LUMO_SHADOW_VERTEX_MAPS2 LUMO_SHADOW_VERTEX_MAPS1 LUMO_SHADOW_VERTEX_MAP(1)
#define LUMO_SHADOW_VERTEX_MAPS_OUT2 LUMO_SHADOW_VERTEX_MAPS_OUT1 LUMO_SHADOW_VERTEX_MAP_OUT(1)
#define LUMO_SHADOW_VERTEX_MAPS3 LUMO_SHADOW_VERTEX_MAPS2 LUMO_SHADOW_VERTEX_MAP(2)
#define LUMO_SHADOW_VERTEX_MAPS_OUT3 LUMO_SHADOW_VERTEX_MAPS_OUT2 LUMO_SHADOW_VERTEX_MAP_OUT(2)
#define LUMO_SHADOW_VERTEX_MAPS4 LUMO_SHADOW_VERTEX_MAPS3 LUMO_SHADOW_VERTEX_MAP(3)
#define LUMO_SHADOW_VERTEX_MAPS_OUT4 LUMO_SHADOW_VERTEX_MAPS_OUT3 LUMO_SHADOW_VERTEX_MAP_OUT(3)

// A const array at namespace scope has internal linkage by default; extern gives it external
// linkage so that tables in other source files can refer to it. The macros expand to adjacent
// string literals, which the compiler joins into one text, so their order here is the order of the
// GLSL source.
extern const char kShadowVertexText10[] = LUMO_SHADOW_VERTEX_HEAD
    LUMO_SHADOW_VERTEX_MAPS1
    "void main()\n{\n"
    LUMO_SHADOW_VERTEX_PLAIN
    LUMO_SHADOW_VERTEX_OUT
    LUMO_SHADOW_VERTEX_MAPS_OUT1
    "}\n";
// The normal macros come in threes: declarations before main, then rNrm, then the output that
// reads rNrm. Leaving one out gives a text that does not compile or that leaves vNormal unwritten.
extern const char kShadowVertexText11[] = LUMO_SHADOW_VERTEX_HEAD
    LUMO_SHADOW_VERTEX_MAPS1
    LUMO_SHADOW_VERTEX_NORMAL
    "void main()\n{\n"
    LUMO_SHADOW_VERTEX_PLAIN
    LUMO_SHADOW_VERTEX_PLAIN_NORMAL
    LUMO_SHADOW_VERTEX_OUT
    LUMO_SHADOW_VERTEX_MAPS_OUT1
    LUMO_SHADOW_VERTEX_NORMAL_OUT
    "}\n";
// Serves fragment texts that choose between two maps. Each further map costs four uniform rows and
// one varying, which is why the number of maps has its own keys.
extern const char kShadowVertexText12[] = LUMO_SHADOW_VERTEX_HEAD
    LUMO_SHADOW_VERTEX_MAPS2
    "void main()\n{\n"
    LUMO_SHADOW_VERTEX_PLAIN
    LUMO_SHADOW_VERTEX_OUT
    LUMO_SHADOW_VERTEX_MAPS_OUT2
    "}\n";
extern const char kShadowVertexText13[] = LUMO_SHADOW_VERTEX_HEAD
    LUMO_SHADOW_VERTEX_MAPS2
    LUMO_SHADOW_VERTEX_NORMAL
    "void main()\n{\n"
    LUMO_SHADOW_VERTEX_PLAIN
    LUMO_SHADOW_VERTEX_PLAIN_NORMAL
    LUMO_SHADOW_VERTEX_OUT
    LUMO_SHADOW_VERTEX_MAPS_OUT2
    LUMO_SHADOW_VERTEX_NORMAL_OUT
    "}\n";
extern const char kShadowVertexText14[] = LUMO_SHADOW_VERTEX_HEAD
    LUMO_SHADOW_VERTEX_MAPS3
    "void main()\n{\n"
    LUMO_SHADOW_VERTEX_PLAIN
    LUMO_SHADOW_VERTEX_OUT
    LUMO_SHADOW_VERTEX_MAPS_OUT3
    "}\n";
extern const char kShadowVertexText15[] = LUMO_SHADOW_VERTEX_HEAD
    LUMO_SHADOW_VERTEX_MAPS3
    LUMO_SHADOW_VERTEX_NORMAL
    "void main()\n{\n"
    LUMO_SHADOW_VERTEX_PLAIN
    LUMO_SHADOW_VERTEX_PLAIN_NORMAL
    LUMO_SHADOW_VERTEX_OUT
    LUMO_SHADOW_VERTEX_MAPS_OUT3
    LUMO_SHADOW_VERTEX_NORMAL_OUT
    "}\n";
extern const char kShadowVertexText16[] = LUMO_SHADOW_VERTEX_HEAD
    LUMO_SHADOW_VERTEX_MAPS4
    "void main()\n{\n"
    LUMO_SHADOW_VERTEX_PLAIN
    LUMO_SHADOW_VERTEX_OUT
    LUMO_SHADOW_VERTEX_MAPS_OUT4
    "}\n";
// The widest interface of the vertex texts: eye position, four map coordinates and the normal make
// six vec4 varyings, within the eight that OpenGL ES 2.0 guarantees.
extern const char kShadowVertexText17[] = LUMO_SHADOW_VERTEX_HEAD
    LUMO_SHADOW_VERTEX_MAPS4
    LUMO_SHADOW_VERTEX_NORMAL
    "void main()\n{\n"
    LUMO_SHADOW_VERTEX_PLAIN
    LUMO_SHADOW_VERTEX_PLAIN_NORMAL
    LUMO_SHADOW_VERTEX_OUT
    LUMO_SHADOW_VERTEX_MAPS_OUT4
    LUMO_SHADOW_VERTEX_NORMAL_OUT
    "}\n";

// With one influence the matrix applies in full: the empty WEIGHT leaves aWeight out of the
// calculation, so the contents of the weight stream have no effect.
extern const char kShadowVertexText18[] = LUMO_SHADOW_VERTEX_HEAD
    LUMO_SHADOW_VERTEX_SKIN
    LUMO_SHADOW_VERTEX_MAPS1
    "void main()\n{\n"
    LUMO_SHADOW_VERTEX_SKIN_BEGIN
    LUMO_SHADOW_VERTEX_SKIN_POSITION("x", "")
    LUMO_SHADOW_VERTEX_OUT
    LUMO_SHADOW_VERTEX_MAPS_OUT1
    "}\n";
// The weights are used as they come, without being rescaled, so they should sum to 1. With 0.7 and
// 0.3 the result lies between the two transformed positions; with 0.5 and 0.3 it would be pulled a
// fifth of the way towards the object origin.
extern const char kShadowVertexText19[] = LUMO_SHADOW_VERTEX_HEAD
    LUMO_SHADOW_VERTEX_SKIN
    LUMO_SHADOW_VERTEX_MAPS1
    "void main()\n{\n"
    LUMO_SHADOW_VERTEX_SKIN_BEGIN
    LUMO_SHADOW_VERTEX_SKIN_POSITION("x", " * aWeight.x")
    LUMO_SHADOW_VERTEX_SKIN_POSITION("y", " * aWeight.y")
    LUMO_SHADOW_VERTEX_OUT
    LUMO_SHADOW_VERTEX_MAPS_OUT1
    "}\n";
extern const char kShadowVertexText20[] = LUMO_SHADOW_VERTEX_HEAD
    LUMO_SHADOW_VERTEX_SKIN
    LUMO_SHADOW_VERTEX_MAPS1
    "void main()\n{\n"
    LUMO_SHADOW_VERTEX_SKIN_BEGIN
    LUMO_SHADOW_VERTEX_SKIN_POSITION("x", " * aWeight.x")
    LUMO_SHADOW_VERTEX_SKIN_POSITION("y", " * aWeight.y")
    LUMO_SHADOW_VERTEX_SKIN_POSITION("z", " * aWeight.z")
    LUMO_SHADOW_VERTEX_OUT
    LUMO_SHADOW_VERTEX_MAPS_OUT1
    "}\n";
extern const char kShadowVertexText21[] = LUMO_SHADOW_VERTEX_HEAD
    LUMO_SHADOW_VERTEX_SKIN
    LUMO_SHADOW_VERTEX_MAPS1
    "void main()\n{\n"
    LUMO_SHADOW_VERTEX_SKIN_BEGIN
    LUMO_SHADOW_VERTEX_SKIN_POSITION("x", " * aWeight.x")
    LUMO_SHADOW_VERTEX_SKIN_POSITION("y", " * aWeight.y")
    LUMO_SHADOW_VERTEX_SKIN_POSITION("z", " * aWeight.z")
    LUMO_SHADOW_VERTEX_SKIN_POSITION("w", " * aWeight.w")
    LUMO_SHADOW_VERTEX_OUT
    LUMO_SHADOW_VERTEX_MAPS_OUT1
    "}\n";
// Counterparts of keys 18 to 21 with the normal, in the same order of one to four influences. The
// normal takes the same matrix as the position and, from two influences on, the same weights.
extern const char kShadowVertexText22[] = LUMO_SHADOW_VERTEX_HEAD
    LUMO_SHADOW_VERTEX_SKIN
    LUMO_SHADOW_VERTEX_MAPS1
    LUMO_SHADOW_VERTEX_NORMAL
    "void main()\n{\n"
    LUMO_SHADOW_VERTEX_SKIN_BEGIN
    LUMO_SHADOW_VERTEX_SKIN_POSITION("x", "")
    LUMO_SHADOW_VERTEX_SKIN_NORMAL("")
    LUMO_SHADOW_VERTEX_OUT
    LUMO_SHADOW_VERTEX_MAPS_OUT1
    LUMO_SHADOW_VERTEX_NORMAL_OUT
    "}\n";
// Position and normal alternate for each influence because they share a0. Grouping the position
// lines first would make both normal lines use the second matrix.
extern const char kShadowVertexText23[] = LUMO_SHADOW_VERTEX_HEAD
    LUMO_SHADOW_VERTEX_SKIN
    LUMO_SHADOW_VERTEX_MAPS1
    LUMO_SHADOW_VERTEX_NORMAL
    "void main()\n{\n"
    LUMO_SHADOW_VERTEX_SKIN_BEGIN
    LUMO_SHADOW_VERTEX_SKIN_POSITION("x", " * aWeight.x")
    LUMO_SHADOW_VERTEX_SKIN_NORMAL(" * aWeight.x")
    LUMO_SHADOW_VERTEX_SKIN_POSITION("y", " * aWeight.y")
    LUMO_SHADOW_VERTEX_SKIN_NORMAL(" * aWeight.y")
    LUMO_SHADOW_VERTEX_OUT
    LUMO_SHADOW_VERTEX_MAPS_OUT1
    LUMO_SHADOW_VERTEX_NORMAL_OUT
    "}\n";
extern const char kShadowVertexText24[] = LUMO_SHADOW_VERTEX_HEAD
    LUMO_SHADOW_VERTEX_SKIN
    LUMO_SHADOW_VERTEX_MAPS1
    LUMO_SHADOW_VERTEX_NORMAL
    "void main()\n{\n"
    LUMO_SHADOW_VERTEX_SKIN_BEGIN
    LUMO_SHADOW_VERTEX_SKIN_POSITION("x", " * aWeight.x")
    LUMO_SHADOW_VERTEX_SKIN_NORMAL(" * aWeight.x")
    LUMO_SHADOW_VERTEX_SKIN_POSITION("y", " * aWeight.y")
    LUMO_SHADOW_VERTEX_SKIN_NORMAL(" * aWeight.y")
    LUMO_SHADOW_VERTEX_SKIN_POSITION("z", " * aWeight.z")
    LUMO_SHADOW_VERTEX_SKIN_NORMAL(" * aWeight.z")
    LUMO_SHADOW_VERTEX_OUT
    LUMO_SHADOW_VERTEX_MAPS_OUT1
    LUMO_SHADOW_VERTEX_NORMAL_OUT
    "}\n";
extern const char kShadowVertexText25[] = LUMO_SHADOW_VERTEX_HEAD
    LUMO_SHADOW_VERTEX_SKIN
    LUMO_SHADOW_VERTEX_MAPS1
    LUMO_SHADOW_VERTEX_NORMAL
    "void main()\n{\n"
    LUMO_SHADOW_VERTEX_SKIN_BEGIN
    LUMO_SHADOW_VERTEX_SKIN_POSITION("x", " * aWeight.x")
    LUMO_SHADOW_VERTEX_SKIN_NORMAL(" * aWeight.x")
    LUMO_SHADOW_VERTEX_SKIN_POSITION("y", " * aWeight.y")
    LUMO_SHADOW_VERTEX_SKIN_NORMAL(" * aWeight.y")
    LUMO_SHADOW_VERTEX_SKIN_POSITION("z", " * aWeight.z")
    LUMO_SHADOW_VERTEX_SKIN_NORMAL(" * aWeight.z")
    LUMO_SHADOW_VERTEX_SKIN_POSITION("w", " * aWeight.w")
    LUMO_SHADOW_VERTEX_SKIN_NORMAL(" * aWeight.w")
    LUMO_SHADOW_VERTEX_OUT
    LUMO_SHADOW_VERTEX_MAPS_OUT1
    LUMO_SHADOW_VERTEX_NORMAL_OUT
    "}\n";

// Fragment stage. Z is -vEyePos.z; a sample is in shadow when the stored
// depth (a depth map's red, or a colour map's four bytes packed) is below
// the coordinate's depth minus the bias. White is (1, 1, 1, 0), A the
// shadow ambient colour in uFPCustom0.
#define LUMO_SHADOW_FRAGMENT_HEAD \
    "precision highp float;\n" \
    "varying highp vec4 vEyePos;\n"
// Declares one parameter by its number. A text lists the numbers its body reads, so a macro that
// starts to read another uFPCustom also needs that number added to the declarations.
#define LUMO_SHADOW_UNIFORM(N) "uniform highp vec4 uFPCustom" #N ";\n"
// Sampler and coordinate carry the same number, so that choosing a cascade always takes a map
// together with the coordinate computed for it.
#define LUMO_SHADOW_FRAGMENT_MAP(K) \
    "uniform lowp sampler2D uFPTexture" #K ";\n" \
    "varying highp vec4 vShadowCoord" #K ";\n"
// Passed as LIGHT together with LUMO_SHADOW_FACING, which reads both names. The direction is
// compared with an eye-space normal and is not normalized in the shader, so it has to arrive in
// eye space, with unit length and pointing towards the light.
#define LUMO_SHADOW_FRAGMENT_LIGHT \
    "uniform highp vec4 uFPLight0Dir;\n" \
    "varying mediump vec4 vNormal;\n"
// This and the packed form define the same function with the same signature, so the rest of a text
// does not depend on the map's format. A text includes exactly one of them.
#define LUMO_SHADOW_DEPTH_RED \
    "highp float ShadowDepth(lowp sampler2D s, highp vec2 p)\n" \
    "{\n" \
    "    return texture2D(s, p).r;\n" \
    "}\n"
// Each channel refines the one before it by a factor of 255. The bytes 127, 255, 0, 0 give 127/255
// + 1/255, the same depth as 128, 0, 0, 0, or about 0.502. The writer of the map must split the
// depth with matching factors.
#define LUMO_SHADOW_DEPTH_PACKED \
    "highp float ShadowDepth(lowp sampler2D s, highp vec2 p)\n" \
    "{\n" \
    "    return dot(texture2D(s, p), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));\n" \
    "}\n"
// Returns 1 for shadow and 0 for light, so that taps can be added up. Against r = 0.42 a stored
// 0.40 counts and a stored 0.42 does not, which agrees with the >= test in the texts without PCF.
// It calls ShadowDepth and so must come after the depth macro in the text.
#define LUMO_SHADOW_TAP \
    "highp float ShadowTap(lowp sampler2D s, highp vec2 p, highp float r)\n" \
    "{\n" \
    "    return ShadowDepth(s, p) < r ? 1.0 : 0.0;\n" \
    "}\n"
#define LUMO_SHADOW_WHITE "vec4(1.0, 1.0, 1.0, 0.0)"
// Works on a variable named f that the text has already declared. A surface turned away from the
// light gets f = 0 and thus white, so the shadow does not darken what the light would not have lit
// anyway.
#define LUMO_SHADOW_FACING "    f *= max(dot(normalize(vNormal.xyz), uFPLight0Dir.xyz), 0.0);\n"
// uFPCustom1.x is where the fade starts and uFPCustom1.y is one over its length. With 40 and 0.1,
// the strength is 1 up to Z = 40, 0.5 at 45 and 0 from 50 on. The expression has no outer
// parentheses, so it fits where it stands alone as an initializer.
#define LUMO_SHADOW_FADE_CLAMPED "1.0 - clamp((-vEyePos.z - uFPCustom1.x) * uFPCustom1.y, 0.0, 1.0)"
// Same ramp without the upper limit: past the end of the fade the value turns negative and mix
// extrapolates beyond white. With 40 and 0.1, Z = 60 gives -1. For ambient colours between 0 and
// 1, a normalized colour buffer clamps the result back to white.
#define LUMO_SHADOW_FADE_OPEN "1.0 - max((-vEyePos.z - uFPCustom1.x) * uFPCustom1.y, 0.0)"

// One map without PCF: lit gives white, shadowed mix(white, A, f n).
#define LUMO_SHADOW_ONE_MAP(DEPTH, LIGHT, FADE, FACING) \
    LUMO_SHADOW_FRAGMENT_HEAD LUMO_SHADOW_UNIFORM(0) LUMO_SHADOW_UNIFORM(1) LUMO_SHADOW_FRAGMENT_MAP(0) LIGHT DEPTH \
    "void main()\n" \
    "{\n" \
    "    highp vec4 p = vShadowCoord0;\n" \
    "    if (ShadowDepth(uFPTexture0, p.xy) >= p.z - uFPCustom1.w)\n" \
    "    {\n" \
    "        gl_FragColor = " LUMO_SHADOW_WHITE ";\n" \
    "        return;\n" \
    "    }\n" \
    "    highp float f = " FADE ";\n" FACING \
    "    gl_FragColor = mix(" LUMO_SHADOW_WHITE ", uFPCustom0, f);\n" \
    "}\n"

// One map with PCF: s, the share of the four (eight) offset samples in
// shadow, scales the shadow.
#define LUMO_SHADOW_PCF4_TAPS \
    "    highp float s = ShadowTap(uFPTexture0, p.xy + uFPCustom3.xy, r) +\n" \
    "                    ShadowTap(uFPTexture0, p.xy - uFPCustom3.xy, r) +\n" \
    "                    ShadowTap(uFPTexture0, p.xy + uFPCustom4.xy, r) +\n" \
    "                    ShadowTap(uFPTexture0, p.xy - uFPCustom4.xy, r);\n"
// Adds to the s that LUMO_SHADOW_PCF4_TAPS declares, so it has to follow those taps and be paired
// with a SHARE of 0.125.
#define LUMO_SHADOW_PCF8_TAPS \
    "    s += ShadowTap(uFPTexture0, p.xy + uFPCustom5.xy, r) + ShadowTap(uFPTexture0, p.xy - uFPCustom5.xy, r) +\n" \
    "         ShadowTap(uFPTexture0, p.xy + uFPCustom6.xy, r) +\n" \
    "         ShadowTap(uFPTexture0, p.xy - uFPCustom6.xy, r);\n"
// SHARE must be one over the number of taps, so that s ends between 0 and 1. With three of four
// taps in shadow s is 0.75, and at a fade of 0.5 the colour moves 0.375 of the way from white to
// the ambient colour. There is no early return: with no tap in shadow the weight is 0 and mix
// gives white. TAPS goes before the scaling, so extra taps are covered by the same factor.
#define LUMO_SHADOW_ONE_MAP_PCF(DEPTH, LIGHT, FADE, FACING, UNIFORMS, TAPS, SHARE) \
    LUMO_SHADOW_FRAGMENT_HEAD LUMO_SHADOW_UNIFORM(0) LUMO_SHADOW_UNIFORM(1) LUMO_SHADOW_UNIFORM(3) \
    LUMO_SHADOW_UNIFORM(4) UNIFORMS LUMO_SHADOW_FRAGMENT_MAP(0) LIGHT DEPTH LUMO_SHADOW_TAP \
    "void main()\n" \
    "{\n" \
    "    highp vec4 p = vShadowCoord0;\n" \
    "    highp float r = p.z - uFPCustom1.w;\n" LUMO_SHADOW_PCF4_TAPS TAPS \
    "    s *= " SHARE ";\n" \
    "    highp float f = " FADE ";\n" FACING \
    "    gl_FragColor = mix(" LUMO_SHADOW_WHITE ", uFPCustom0, s * f);\n" \
    "}\n"
// The two further offsets for the eight-tap form; each is used with both signs, as in the four-tap
// form.
#define LUMO_SHADOW_PCF8_UNIFORMS LUMO_SHADOW_UNIFORM(5) LUMO_SHADOW_UNIFORM(6)
// The rows of the one-map keys: without and with the light direction.
#define LUMO_SHADOW_PLAIN(DEPTH, FADE) LUMO_SHADOW_ONE_MAP(DEPTH, "", FADE, "")
// LIGHT and FACING have to be passed together: the facing line reads the names that the light
// declarations introduce.
#define LUMO_SHADOW_PLAIN_LIT(DEPTH, FADE) \
    LUMO_SHADOW_ONE_MAP(DEPTH, LUMO_SHADOW_FRAGMENT_LIGHT, FADE, LUMO_SHADOW_FACING)
#define LUMO_SHADOW_PCF4(DEPTH, FADE) LUMO_SHADOW_ONE_MAP_PCF(DEPTH, "", FADE, "", "", "", "0.25")
#define LUMO_SHADOW_PCF4_LIT(DEPTH, FADE) \
    LUMO_SHADOW_ONE_MAP_PCF(DEPTH, LUMO_SHADOW_FRAGMENT_LIGHT, FADE, LUMO_SHADOW_FACING, "", "", "0.25")
#define LUMO_SHADOW_PCF8(DEPTH, FADE) \
    LUMO_SHADOW_ONE_MAP_PCF(DEPTH, "", FADE, "", LUMO_SHADOW_PCF8_UNIFORMS, LUMO_SHADOW_PCF8_TAPS, "0.125")
#define LUMO_SHADOW_PCF8_LIT(DEPTH, FADE) \
    LUMO_SHADOW_ONE_MAP_PCF(DEPTH, LUMO_SHADOW_FRAGMENT_LIGHT, FADE, LUMO_SHADOW_FACING, LUMO_SHADOW_PCF8_UNIFORMS, \
                            LUMO_SHADOW_PCF8_TAPS, "0.125")
// The DEPTH argument of the keys below. It has to match the format of the map bound to the key:
// RED reads a single channel, PACKED combines four.
#define LUMO_SHADOW_RED LUMO_SHADOW_DEPTH_RED
#define LUMO_SHADOW_PACKED LUMO_SHADOW_DEPTH_PACKED

// Cascades: the first cascade whose split exceeds Z, else the last; lit
// fragments are discarded.
#define LUMO_SHADOW_CASCADES(MAPS, LIGHT, SELECT, RESULT) \
    LUMO_SHADOW_FRAGMENT_HEAD LUMO_SHADOW_UNIFORM(0) LUMO_SHADOW_UNIFORM(1) LUMO_SHADOW_UNIFORM(2) MAPS LIGHT \
    LUMO_SHADOW_DEPTH_RED \
    "void main()\n" \
    "{\n" \
    "    highp float z = -vEyePos.z;\n" SELECT \
    "    if (d >= p.z - uFPCustom2.w)\n" \
    "        discard;\n" \
    "    highp float t = max((z - uFPCustom2.x) * uFPCustom2.y, 0.0);\n" RESULT \
    "}\n"
// The number of maps has to match the SELECT macro passed with it, since SELECT reads the samplers
// and coordinates by name.
#define LUMO_SHADOW_FRAGMENT_MAPS2 LUMO_SHADOW_FRAGMENT_MAP(0) LUMO_SHADOW_FRAGMENT_MAP(1)
#define LUMO_SHADOW_FRAGMENT_MAPS3 LUMO_SHADOW_FRAGMENT_MAPS2 LUMO_SHADOW_FRAGMENT_MAP(2)
#define LUMO_SHADOW_FRAGMENT_MAPS4 LUMO_SHADOW_FRAGMENT_MAPS3 LUMO_SHADOW_FRAGMENT_MAP(3)
// t is 0 before the fade starts, which gives the full ambient colour, and reaches white at 1. This
// is the same blend as in the lit form, with the arguments of mix swapped instead of computing 1 -
// t.
#define LUMO_SHADOW_CASCADE_RESULT "    gl_FragColor = mix(uFPCustom0, " LUMO_SHADOW_WHITE ", t);\n"
// Turns t into the strength f first, because the facing line multiplies f. Facing scales the
// shadow rather than the fade, so a surface turned away ends up white.
#define LUMO_SHADOW_CASCADE_RESULT_LIT \
    "    highp float f = 1.0 - t;\n" LUMO_SHADOW_FACING \
    "    gl_FragColor = mix(" LUMO_SHADOW_WHITE ", uFPCustom0, f);\n"
// A SELECT has to declare p, the coordinate, and d, the stored depth, because the cascade body
// reads both right after it. With a split of 10, Z = 9.9 uses map 0, while Z = 10 and everything
// beyond use map 1, since the comparison is strict.
#define LUMO_SHADOW_SELECT2 \
    "    bool c0 = z < uFPCustom1.x;\n" \
    "    highp vec4 p = c0 ? vShadowCoord0 : vShadowCoord1;\n" \
    "    highp float d = c0 ? ShadowDepth(uFPTexture0, p.xy) : ShadowDepth(uFPTexture1, p.xy);\n"
// The nested conditions test the near split first, so c1 matters only when c0 is false. With
// splits 10 and 25, Z = 5 satisfies both and takes map 0, Z = 12 takes map 1 and Z = 40 takes map
// 2.
#define LUMO_SHADOW_SELECT3 \
    "    bool c0 = z < uFPCustom1.x;\n" \
    "    bool c1 = z < uFPCustom1.y;\n" \
    "    highp vec4 p = c0 ? vShadowCoord0 : (c1 ? vShadowCoord1 : vShadowCoord2);\n" \
    "    highp float d = c0 ? ShadowDepth(uFPTexture0, p.xy)\n" \
    "                       : (c1 ? ShadowDepth(uFPTexture1, p.xy) : ShadowDepth(uFPTexture2, p.xy));\n"
// Four maps need three splits, in uFPCustom1.x, y and z; the last cascade has no limit of its own.
// The coordinate and the depth repeat the same chain of conditions and must stay in step, or a
// depth would be compared with another map's coordinate.
#define LUMO_SHADOW_SELECT4 \
    "    bool c0 = z < uFPCustom1.x;\n" \
    "    bool c1 = z < uFPCustom1.y;\n" \
    "    bool c2 = z < uFPCustom1.z;\n" \
    "    highp vec4 p = c0 ? vShadowCoord0 : (c1 ? vShadowCoord1 : (c2 ? vShadowCoord2 : vShadowCoord3));\n" \
    "    highp float d = c0 ? ShadowDepth(uFPTexture0, p.xy)\n" \
    "                       : (c1 ? ShadowDepth(uFPTexture1, p.xy)\n" \
    "                             : (c2 ? ShadowDepth(uFPTexture2, p.xy) : ShadowDepth(uFPTexture3, p.xy)));\n"

// Single map, nearest form: a lit fragment is written as white, whereas the cascade texts discard
// it and leave the target as it was.
extern const char kShadowFragmentText13[] =
    LUMO_SHADOW_PLAIN(LUMO_SHADOW_RED, LUMO_SHADOW_FADE_CLAMPED);
extern const char kShadowFragmentText15[] =
    LUMO_SHADOW_CASCADES(LUMO_SHADOW_FRAGMENT_MAPS2, "", LUMO_SHADOW_SELECT2,
                         LUMO_SHADOW_CASCADE_RESULT);
extern const char kShadowFragmentText18[] =
    LUMO_SHADOW_CASCADES(LUMO_SHADOW_FRAGMENT_MAPS3, "", LUMO_SHADOW_SELECT3,
                         LUMO_SHADOW_CASCADE_RESULT);
extern const char kShadowFragmentText21[] =
    LUMO_SHADOW_CASCADES(LUMO_SHADOW_FRAGMENT_MAPS4, "", LUMO_SHADOW_SELECT4,
                         LUMO_SHADOW_CASCADE_RESULT);
extern const char kShadowFragmentText24[] =
    LUMO_SHADOW_PLAIN_LIT(LUMO_SHADOW_RED, LUMO_SHADOW_FADE_CLAMPED);
extern const char kShadowFragmentText26[] =
    LUMO_SHADOW_CASCADES(LUMO_SHADOW_FRAGMENT_MAPS2, LUMO_SHADOW_FRAGMENT_LIGHT, LUMO_SHADOW_SELECT2,
                         LUMO_SHADOW_CASCADE_RESULT_LIT);
extern const char kShadowFragmentText29[] =
    LUMO_SHADOW_CASCADES(LUMO_SHADOW_FRAGMENT_MAPS3, LUMO_SHADOW_FRAGMENT_LIGHT, LUMO_SHADOW_SELECT3,
                         LUMO_SHADOW_CASCADE_RESULT_LIT);
extern const char kShadowFragmentText32[] =
    LUMO_SHADOW_CASCADES(LUMO_SHADOW_FRAGMENT_MAPS4, LUMO_SHADOW_FRAGMENT_LIGHT, LUMO_SHADOW_SELECT4,
                         LUMO_SHADOW_CASCADE_RESULT_LIT);
// From here on the PCF keys use the fade without an upper limit, while the single-tap keys use the
// clamped one.
extern const char kShadowFragmentText47[] =
    LUMO_SHADOW_PCF4(LUMO_SHADOW_RED, LUMO_SHADOW_FADE_OPEN);
extern const char kShadowFragmentText48[] =
    LUMO_SHADOW_PCF8(LUMO_SHADOW_RED, LUMO_SHADOW_FADE_OPEN);
extern const char kShadowFragmentText49[] =
    LUMO_SHADOW_PCF4_LIT(LUMO_SHADOW_RED, LUMO_SHADOW_FADE_OPEN);
extern const char kShadowFragmentText50[] =
    LUMO_SHADOW_PCF8_LIT(LUMO_SHADOW_RED, LUMO_SHADOW_FADE_OPEN);
// Keys 67 to 72 repeat the one-map forms above for packed colour maps; apart from ShadowDepth
// their texts are the same as those of the depth map keys.
extern const char kShadowFragmentText67[] =
    LUMO_SHADOW_PLAIN(LUMO_SHADOW_PACKED, LUMO_SHADOW_FADE_CLAMPED);
extern const char kShadowFragmentText68[] =
    LUMO_SHADOW_PLAIN_LIT(LUMO_SHADOW_PACKED, LUMO_SHADOW_FADE_CLAMPED);
extern const char kShadowFragmentText69[] =
    LUMO_SHADOW_PCF4(LUMO_SHADOW_PACKED, LUMO_SHADOW_FADE_OPEN);
extern const char kShadowFragmentText70[] =
    LUMO_SHADOW_PCF8(LUMO_SHADOW_PACKED, LUMO_SHADOW_FADE_OPEN);
extern const char kShadowFragmentText71[] =
    LUMO_SHADOW_PCF4_LIT(LUMO_SHADOW_PACKED, LUMO_SHADOW_FADE_OPEN);
extern const char kShadowFragmentText72[] =
    LUMO_SHADOW_PCF8_LIT(LUMO_SHADOW_PACKED, LUMO_SHADOW_FADE_OPEN);
// Keys 81 to 92 pass "1.0" as the fade, so the shadow keeps its strength at every distance. They
// still read the bias from uFPCustom1.w, so that parameter has to be set even though its fade
// values go unread.
extern const char kShadowFragmentText81[] =
    LUMO_SHADOW_PLAIN(LUMO_SHADOW_RED, "1.0");
extern const char kShadowFragmentText82[] =
    LUMO_SHADOW_PLAIN_LIT(LUMO_SHADOW_RED, "1.0");
extern const char kShadowFragmentText83[] =
    LUMO_SHADOW_PCF4(LUMO_SHADOW_RED, "1.0");
extern const char kShadowFragmentText84[] =
    LUMO_SHADOW_PCF8(LUMO_SHADOW_RED, "1.0");
extern const char kShadowFragmentText85[] =
    LUMO_SHADOW_PCF4_LIT(LUMO_SHADOW_RED, "1.0");
extern const char kShadowFragmentText86[] =
    LUMO_SHADOW_PCF8_LIT(LUMO_SHADOW_RED, "1.0");
// The packed forms without fade, in the same order as keys 81 to 86.
extern const char kShadowFragmentText87[] =
    LUMO_SHADOW_PLAIN(LUMO_SHADOW_PACKED, "1.0");
extern const char kShadowFragmentText88[] =
    LUMO_SHADOW_PLAIN_LIT(LUMO_SHADOW_PACKED, "1.0");
extern const char kShadowFragmentText89[] =
    LUMO_SHADOW_PCF4(LUMO_SHADOW_PACKED, "1.0");
extern const char kShadowFragmentText90[] =
    LUMO_SHADOW_PCF8(LUMO_SHADOW_PACKED, "1.0");
extern const char kShadowFragmentText91[] =
    LUMO_SHADOW_PCF4_LIT(LUMO_SHADOW_PACKED, "1.0");
extern const char kShadowFragmentText92[] =
    LUMO_SHADOW_PCF8_LIT(LUMO_SHADOW_PACKED, "1.0");

// Assembly-style texts, translated when first used. Registers: A, S, F, P
// and the kernel offsets K1 to K4 from uFPCustom0 on. The cascaded PCF
// offsets already hold the softness: they are used as they are, so the
// sampling radius is the softness in texels as for one map.
#define LUMO_SHADOW_PROGRAM_HEAD \
    "!!ARBfp1.0\n" \
    "PARAM uFPConstant0 = { 0.0, 1.0, 0.25, 0.125 };\n" \
    "PARAM uFPConstant2 = { 1.0, 1.0, 1.0, 0.0 };\n" \
    "PARAM uFPCustom0 = program.local[0];\n" \
    "PARAM uFPCustom1 = program.local[1];\n" \
    "PARAM uFPCustom2 = program.local[2];\n" \
    "PARAM uFPCustom3 = program.local[3];\n" \
    "ATTRIB vEyePos = fragment.texcoord[7];\n" \
    "TEMP rCoord;\n" \
    "TEMP rDepth;\n" \
    "TEMP rTap;\n" \
    "TEMP rTmp0;\n" \
    "TEMP rOut0;\n"
// The normal arrives in texture coordinate 4 and the eye position in 7, clear of 0 to 3, which
// carry the cascades' coordinates. The light direction sits in local parameter 15, apart from the
// numbered uFPCustom values.
#define LUMO_SHADOW_PROGRAM_LIGHT \
    "PARAM uFPLight0Dir = program.local[15];\n" \
    "ATTRIB vNormal = fragment.texcoord[4];\n" \
    "TEMP rNrm;\n"
// rTmp0.y times the facing of the normal to the light direction.
#define LUMO_SHADOW_PROGRAM_FACING(DIRECTION) \
    "MOV rNrm, vNormal;\n" \
    "NRM rNrm.xyz, rNrm.xyz;\n" \
    "DP3_SAT rTmp0.w, rNrm, " DIRECTION ";\n" \
    "MUL rTmp0.y, rTmp0.y, rTmp0.w;\n"
// Expects the final shadow strength in rTmp0.y, so anything that scales it must come earlier. LRP
// weights its second operand by the first: 0.75 gives three quarters ambient colour and one
// quarter white.
#define LUMO_SHADOW_PROGRAM_TAIL \
    "MOV rOut0, uFPConstant2;\n" \
    "LRP rOut0, rTmp0.y, uFPCustom0, rOut0;\n" \
    "MOV result.color, rOut0;\n" \
    "END\n"

// Cascade K's taps with offset register R, both signs, counted in rSum.C
// against rRef.C.
#define LUMO_SHADOW_PROGRAM_TAPS(K, C, R) \
    "ADD rCoord.xy, vShadowCoord" #K ", " R ";\n" \
    "TEX rDepth, rCoord, texture[" #K "], 2D;\n" \
    "SLT rTap.x, rDepth.x, rRef." C ";\n" \
    "ADD rSum." C ", rSum." C ", rTap.x;\n" \
    "SUB rCoord.xy, vShadowCoord" #K ", " R ";\n" \
    "TEX rDepth, rCoord, texture[" #K "], 2D;\n" \
    "SLT rTap.x, rDepth.x, rRef." C ";\n" \
    "ADD rSum." C ", rSum." C ", rTap.x;\n"
// Sets the cascade's reference depth before its taps, because the taps compare against rRef.C.
// Cascade K and component C belong together, 0 with x up to 3 with w: the later selection reads
// the counts of rSum in that order.
#define LUMO_SHADOW_PROGRAM_CASCADE4(K, C) \
    "SUB rRef." C ", vShadowCoord" #K ".z, uFPCustom2.w;\n" \
    LUMO_SHADOW_PROGRAM_TAPS(K, C, "uFPCustom4") LUMO_SHADOW_PROGRAM_TAPS(K, C, "uFPCustom5")
// Extends the four-tap form and so reuses its reference depth and its running count, which can now
// reach 8 per cascade.
#define LUMO_SHADOW_PROGRAM_CASCADE8(K, C) \
    LUMO_SHADOW_PROGRAM_CASCADE4(K, C) LUMO_SHADOW_PROGRAM_TAPS(K, C, "uFPCustom6") \
    LUMO_SHADOW_PROGRAM_TAPS(K, C, "uFPCustom7")
// rSum is cleared here because every tap adds to it; this must run before the first cascade. The
// coordinates of all four cascades are declared, as the programs sample each of them and select
// afterwards.
#define LUMO_SHADOW_PROGRAM_CASCADE_HEAD \
    "PARAM uFPCustom4 = program.local[4];\n" \
    "PARAM uFPCustom5 = program.local[5];\n" \
    "ATTRIB vShadowCoord0 = fragment.texcoord[0];\n" \
    "ATTRIB vShadowCoord1 = fragment.texcoord[1];\n" \
    "ATTRIB vShadowCoord2 = fragment.texcoord[2];\n" \
    "ATTRIB vShadowCoord3 = fragment.texcoord[3];\n" \
    "TEMP rRef;\n" \
    "TEMP rSum;\n" \
    "TEMP rSel;\n" \
    "MOV rSum, uFPConstant0.x;\n"
// Declarations for the offsets that the eight-tap cascades add. They follow the MOV at the end of
// the cascade head, which the language allows, as a name only has to be declared before its use.
#define LUMO_SHADOW_PROGRAM_CASCADE8_HEAD \
    "PARAM uFPCustom6 = program.local[6];\n" \
    "PARAM uFPCustom7 = program.local[7];\n"
// One weight per cascade: the first whose split exceeds Z, else the last.
// Lit fragments are discarded; the share fades out from the fade start.
#define LUMO_SHADOW_PROGRAM_CASCADE_SHARE(SHARE) \
    "MOV rTmp0.x, -vEyePos.z;\n" \
    "SLT rSel.x, rTmp0.x, uFPCustom1.x;\n" \
    "SLT rSel.y, rTmp0.x, uFPCustom1.y;\n" \
    "SLT rSel.z, rTmp0.x, uFPCustom1.z;\n" \
    "MOV rSel.w, uFPConstant0.y;\n" \
    "SUB rSel.w, rSel.w, rSel.z;\n" \
    "SUB rSel.z, rSel.z, rSel.y;\n" \
    "SUB rSel.y, rSel.y, rSel.x;\n" \
    "DP4 rTmp0.y, rSum, rSel;\n" \
    "MUL rTmp0.y, rTmp0.y, " SHARE ";\n" \
    "DSC rTmp0.y, uFPConstant0.x;\n" \
    "SUB rTmp0.z, rTmp0.x, uFPCustom2.x;\n" \
    "MUL rTmp0.z, rTmp0.z, uFPCustom2.y;\n" \
    "MAX rTmp0.z, rTmp0.z, uFPConstant0.x;\n" \
    "SUB rTmp0.z, uFPConstant0.y, rTmp0.z;\n" \
    "MUL rTmp0.y, rTmp0.y, rTmp0.z;\n"

// Point light: the coordinate divided by its w plus a small value, a
// sample counted only where w reaches that value, lit fragments
// discarded, the fade scaled by 1 - (distance / range) squared.
#define LUMO_SHADOW_PROGRAM_POINT(LIGHT, FACING) \
    LUMO_SHADOW_PROGRAM_HEAD LIGHT \
    "ATTRIB vShadowCoord0 = fragment.texcoord[0];\n" \
    "TEMP rDir;\n" \
    "ADD rTmp0.w, vShadowCoord0.w, uFPCustom3.y;\n" \
    "RCP rTmp0.w, rTmp0.w;\n" \
    "MUL rCoord, vShadowCoord0, rTmp0.w;\n" \
    "TEX rDepth, rCoord, texture[0], 2D;\n" \
    "SUB rTmp0.z, rCoord.z, uFPCustom1.w;\n" \
    "SLT rTap.x, rDepth.x, rTmp0.z;\n" \
    "SGE rTap.y, vShadowCoord0.w, uFPCustom3.y;\n" \
    "MUL rTap.x, rTap.x, rTap.y;\n" \
    "DSC rTap.x, uFPConstant0.x;\n" \
    "MOV rTmp0.x, -vEyePos.z;\n" \
    "SUB rTmp0.x, rTmp0.x, uFPCustom1.x;\n" \
    "MUL rTmp0.x, rTmp0.x, uFPCustom1.y;\n" \
    "MAX rTmp0.x, rTmp0.x, uFPConstant0.x;\n" \
    "MIN rTmp0.x, rTmp0.x, uFPConstant0.y;\n" \
    "SUB rTmp0.y, uFPConstant0.y, rTmp0.x;\n" \
    "SUB rDir, uFPCustom2, vEyePos;\n" \
    "DP3 rTmp0.x, rDir, rDir;\n" \
    "RCP rTmp0.z, uFPCustom2.w;\n" \
    "MUL rTmp0.z, rTmp0.z, rTmp0.z;\n" \
    "MUL rTmp0.x, rTmp0.x, rTmp0.z;\n" \
    "MIN rTmp0.x, rTmp0.x, uFPConstant0.y;\n" \
    "SUB rTmp0.x, uFPConstant0.y, rTmp0.x;\n" \
    "MUL rTmp0.y, rTmp0.y, rTmp0.x;\n" FACING LUMO_SHADOW_PROGRAM_TAIL

// Both optional parts are empty, so the strength is the distance fade times the range falloff,
// without regard to the surface's direction.
extern const char kShadowFragmentProgram14[] =
    LUMO_SHADOW_PROGRAM_POINT("", "");
// Samples all four cascades, 16 fetches, and then keeps the count of one. The selection subtracts
// neighbouring comparisons from w down to y, so each still sees its original neighbour. With
// splits 10, 25, 60 and Z = 30 the comparisons 0, 0, 1, 1 become 0, 0, 1, 0, and the third count
// is kept. This needs ascending splits; otherwise a weight could become -1. Three shadowed taps
// then give 3 * 0.25 = 0.75.
extern const char kShadowFragmentProgram22[] =
    LUMO_SHADOW_PROGRAM_HEAD
    LUMO_SHADOW_PROGRAM_CASCADE_HEAD
    LUMO_SHADOW_PROGRAM_CASCADE4(0, "x")
    LUMO_SHADOW_PROGRAM_CASCADE4(1, "y")
    LUMO_SHADOW_PROGRAM_CASCADE4(2, "z")
    LUMO_SHADOW_PROGRAM_CASCADE4(3, "w")
    LUMO_SHADOW_PROGRAM_CASCADE_SHARE("uFPConstant0.z")
    LUMO_SHADOW_PROGRAM_TAIL;
extern const char kShadowFragmentProgram23[] =
    LUMO_SHADOW_PROGRAM_HEAD
    LUMO_SHADOW_PROGRAM_CASCADE_HEAD
    LUMO_SHADOW_PROGRAM_CASCADE8_HEAD
    LUMO_SHADOW_PROGRAM_CASCADE8(0, "x")
    LUMO_SHADOW_PROGRAM_CASCADE8(1, "y")
    LUMO_SHADOW_PROGRAM_CASCADE8(2, "z")
    LUMO_SHADOW_PROGRAM_CASCADE8(3, "w")
    LUMO_SHADOW_PROGRAM_CASCADE_SHARE("uFPConstant0.w")
    LUMO_SHADOW_PROGRAM_TAIL;
// The direction to the light varies per fragment, so facing uses rDir, the light position minus
// the eye-space position. It is normalized only here, after its length has served the falloff: a
// distance of 5 at a range of 10 gives 25 * 0.01 = 0.25 and a factor of 0.75. Normalizing earlier
// would make every distance 1.
extern const char kShadowFragmentProgram25[] =
    LUMO_SHADOW_PROGRAM_POINT(LUMO_SHADOW_PROGRAM_LIGHT,
                              "NRM rDir.xyz, rDir.xyz;\n" LUMO_SHADOW_PROGRAM_FACING("rDir"));
// Facing comes after the share, since it scales the finished rTmp0.y, and before the tail, which
// blends with it. The discard has already happened by then, so a shadowed surface turned away from
// the light is still written, as white.
extern const char kShadowFragmentProgram33[] =
    LUMO_SHADOW_PROGRAM_HEAD
    LUMO_SHADOW_PROGRAM_LIGHT
    LUMO_SHADOW_PROGRAM_CASCADE_HEAD
    LUMO_SHADOW_PROGRAM_CASCADE4(0, "x")
    LUMO_SHADOW_PROGRAM_CASCADE4(1, "y")
    LUMO_SHADOW_PROGRAM_CASCADE4(2, "z")
    LUMO_SHADOW_PROGRAM_CASCADE4(3, "w")
    LUMO_SHADOW_PROGRAM_CASCADE_SHARE("uFPConstant0.z")
    LUMO_SHADOW_PROGRAM_FACING("uFPLight0Dir")
    LUMO_SHADOW_PROGRAM_TAIL;
// The eight-tap program with the same late facing step. Its two cascade heads have to come before
// the cascades, which read all four offsets.
extern const char kShadowFragmentProgram34[] =
    LUMO_SHADOW_PROGRAM_HEAD
    LUMO_SHADOW_PROGRAM_LIGHT
    LUMO_SHADOW_PROGRAM_CASCADE_HEAD
    LUMO_SHADOW_PROGRAM_CASCADE8_HEAD
    LUMO_SHADOW_PROGRAM_CASCADE8(0, "x")
    LUMO_SHADOW_PROGRAM_CASCADE8(1, "y")
    LUMO_SHADOW_PROGRAM_CASCADE8(2, "z")
    LUMO_SHADOW_PROGRAM_CASCADE8(3, "w")
    LUMO_SHADOW_PROGRAM_CASCADE_SHARE("uFPConstant0.w")
    LUMO_SHADOW_PROGRAM_FACING("uFPLight0Dir")
    LUMO_SHADOW_PROGRAM_TAIL;

// 57, the mask: the texture's alpha in all four channels. 58, the
// composite: white where the mask is 0, the shadow ambient colour (A)
// where it is 1.
extern const char kShadowFragmentProgram57[] =
    "!!ARBfp1.0\n"
    "TEMP rOut0;\n"
    "TEX rOut0, fragment.texcoord[0], texture[0], 2D;\n"
    "MOV result.color, rOut0.w;\n"
    "END\n";
// Reads the mask's x, which suffices because program 57 writes the same value to every channel. A
// mask of 0.25 gives a quarter ambient colour and three quarters white. The constant shares its
// name with the one in the receiver programs, but here its alpha is 1 instead of 0.
extern const char kShadowFragmentProgram58[] =
    "!!ARBfp1.0\n"
    "PARAM uFPConstant2 = { 1.0, 1.0, 1.0, 1.0 };\n"
    "PARAM uFPCustom0 = program.local[0];\n"
    "TEMP rTex0;\n"
    "TEMP rOut0;\n"
    "TEX rTex0, fragment.texcoord[0], texture[0], 2D;\n"
    "LRP rOut0, rTex0.x, uFPCustom0, uFPConstant2;\n"
    "MOV result.color, rOut0;\n"
    "END\n";

} // namespace EngineCore
} // namespace Orrery
