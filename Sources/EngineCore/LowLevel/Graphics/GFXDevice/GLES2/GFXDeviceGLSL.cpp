// Line-oriented translation of assembly-style program texts into GLSL ES
// 1.00: one scan of the text per kind of declaration, then one statement per
// instruction line, with constructor casts that give every expression the
// width of its destination. Names pass through but for a fixed table.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceProgramTextWriter.h"

#include <cstdio>
#include <cstring>

namespace Orrery
{
namespace EngineCore
{

namespace
{

// The work area: one line and up to four operands of 31 characters.
const uint32_t kLineCapacity = 256;
const uint32_t kOperandCapacity = 32;
const int kMaxOperands = 4;
// Sizes the flag arrays of the declaration passes. LowestUnit and MapOperand accept the digits 0
// to 7 literally, so a larger count also needs changes there.
const int kTextureUnitCount = 8;
// Operands after mapping are at most one character longer.
const uint32_t kMappedCapacity = kOperandCapacity + 16;

inline bool KeyWordBit(uint32_t word, int bit)
{
    return ((word >> bit) & 1) != 0;
}
inline bool LineStartsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}
inline bool LineHas(const char* text, const char* part)
{
    return std::strstr(text, part) != nullptr;
}

// Copies the next line (up to ";" or a line feed, separators skipped) into
// the work line. 0 at the end of the text; -1 when the line does not fit.
int NextLine(const char*& cursor, char (&line)[kLineCapacity])
{
    // Skipping every separator first means blank lines never yield 0; only the end of the text
    // does. After "MOV a, b;" the cursor rests on the ";", which the next call skips together with
    // a following "\r\n".
    while (*cursor == '\n' || *cursor == ' ' || *cursor == ';' || *cursor == '\r')
        ++cursor;
    uint32_t n = 0;
    while (cursor[n] && cursor[n] != ';' && cursor[n] != '\n')
        ++n;
    // The terminator needs a place, so 255 characters is the longest line. The cursor stays put on
    // -1, and a caller that went on would meet the same line again.
    if (n >= kLineCapacity)
        return -1;
    std::memcpy(line, cursor, n);
    line[n] = 0;
    cursor += n;
    return static_cast<int>(n);
}

// Calls visit for each line of the text; false when a line was too long.
template <typename Visit>
bool ForEachLine(const char* text, Visit visit)
{
    char line[kLineCapacity];
    const char* cursor = text;
    for (;;)
    {
        // The text must not be null. The visitor gets the one reused buffer, so the pointer holds
        // only during its call. Lines ahead of an oversized one have already been visited by then,
        // which is why callers mark the output as overflowed on false.
        int n = NextLine(cursor, line);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        visit(static_cast<const char*>(line));
    }
}

// The word after the keyword, ending at a space, "=", ";", or "[" when
// brackets end it; its length through length.
const char* WordAfter(const char* line, const char* keyword, bool bracketEnds, size_t& length)
{
    // The caller must have checked that the line starts with the keyword. The result points into
    // the line and is not terminated, so it is usable only with the length. A comma ends the word
    // too, so only the first name of a list comes back.
    const char* p = line + std::strlen(keyword);
    while (*p == ' ')
        ++p;
    size_t n = 0;
    while (p[n] && p[n] != ' ' && p[n] != '=' && p[n] != ';' && p[n] != ',' && !(bracketEnds && p[n] == '['))
        ++n;
    length = n;
    return p;
}

// The lowest n for which the line contains prefix + "[n]" (n from 0 to 7),
// -1 when none; where points just past that reference.
int LowestUnit(const char* line, const char* prefix, const char** where = nullptr)
{
    size_t length = std::strlen(prefix);
    int lowest = -1;
    // Every occurrence is looked at, since the lowest unit need not come first: "texture[3]"
    // followed by "texture[1]" gives 1. With -1 the where pointer is left untouched, so callers
    // test the unit before they use it.
    for (const char* p = std::strstr(line, prefix); p; p = std::strstr(p + 1, prefix))
    {
        const char* digit = p + length;
        // The tests run left to right and stop at the first mismatch, so a reference cut off by
        // the end of the line is not read past its terminator.
        if (digit[0] != '[' || digit[1] < '0' || digit[1] > '7' || digit[2] != ']')
            continue;
        int unit = digit[1] - '0';
        if (lowest < 0 || unit < lowest)
        {
            lowest = unit;
            if (where)
                *where = digit + 3;
        }
    }
    return lowest;
}

// Decided once per text, from its first line, its options and the low key word, before any pass
// runs; the passes only read it.
struct Stage
{
    bool fragment;
    // Texture coordinate varyings and rBaseUV are vec4 instead of vec2. One flag covers all units.
    bool projective;
    // Set for vertex programs only; it widens the aTexCoord attributes to vec4.
    bool textureMatrix;
    // "OPTION ARB_precision_hint_nicest;": floats and uniforms at highp, for
    // the depth and coordinate arithmetic that mediump cannot hold.
    bool precise;
};

// The values 1 to 4 equal the component count, because DestinationType casts the length of a
// suffix straight to this type. They also index kTypeNames, so neither may be renumbered alone.
enum RegisterType
{
    kTypeFloat = 1,
    kTypeVec2 = 2,
    kTypeVec3 = 3,
    kTypeVec4 = 4,
    kTypeInt = 5
};
const char* const kTypeNames[] = {"", "float", "vec2", "vec3", "vec4", "int"};

// Temporaries that hold a direction or a colour in three components.
bool IsVec3Temporary(const char* name)
{
    // Has to come first: "rNormalMapHD" contains "rNormalMap" and "rNormal" and would match the
    // list below, yet TemporaryPass declares it as vec4.
    if (LineHas(name, "rNormalMapHD"))
        return false;
    static const char* const kNames[] = {"rEyeSpaceNormal", "rNormalizedEyePos", "rNormalMap", "rNormal", "rBitangent",
                                         "rTangent",        "rSpecularMap",      "rLightMap",  "rHalf"};
    // A substring search, so operands with a sign or a suffix match as well, and so does any
    // longer name that contains one of these.
    for (const char* known : kNames)
    {
        if (LineHas(name, known))
            return true;
    }
    return false;
}

// Turns an ATTRIB line into a global declaration by looking for known names anywhere in the line,
// including the binding after "=". In a fragment program without projection, "ATTRIB vTexCoord0 =
// fragment.texcoord[0]" gives "varying highp vec2 vTexCoord0;".
void InputPass(ProgramTextWriter& out, const char* line, const Stage& stage)
{
    if (!LineStartsWith(line, "ATTRIB "))
        return;
    out.Append(stage.fragment ? "varying " : "attribute ");
    if (LineHas(line, "aPosition") || LineHas(line, "aWeight") || LineHas(line, "vTexCoord") ||
        LineHas(line, "vShadowCoord"))
        out.Append("highp ");
    else if (LineHas(line, "aColor") || LineHas(line, "vColor"))
        out.Append("lowp ");
    else
        out.Append("mediump ");
    if (LineHas(line, "vFogCoord"))
        out.Append("float ");
    else if (LineHas(line, "aTexCoord"))
        out.Append(!stage.fragment && stage.textureMatrix ? "vec4 " : "vec2 ");
    else if (LineHas(line, "vTexCoord"))
        out.Append(stage.projective ? "vec4 " : "vec2 ");
    else
        out.Append("vec4 ");
    size_t length;
    const char* name = WordAfter(line, "ATTRIB", false, length);
    out.Append(name, length);
    out.Append(";\n");
}

// The name is an unterminated slice of the line, so the length is compared as well; both accepted
// forms, such as "uFPLight0Color", have 14 characters.
bool IsLowpUniform(const char* name, size_t length)
{
    if (length == 14 && std::strncmp(name, "uFPAlphaParams", 14) == 0)
        return true;
    return length == 14 && std::strncmp(name, "uFPLight", 8) == 0 && name[8] >= '0' && name[8] <= '5' &&
           std::strncmp(name + 9, "Color", 5) == 0;
}

void WriteParam(ProgramTextWriter& out, const char* line, bool precise)
{
    size_t length;
    const char* name = WordAfter(line, "PARAM", true, length);
    // Constants carry their values in the text and become GLSL constants, with nothing to upload.
    // "PARAM uFPConstant1 = {2.0, 0.5, 0.01, 1.0}" gives "const vec4 uFPConstant1 = vec4( 2.0,
    // 0.5, 0.01, 1.0);".
    if (LineHas(line, "uVPConstant") || LineHas(line, "uFPConstant"))
    {
        out.Append("const vec4 ");
        out.Append(name, length);
        out.Append(" = vec4( ");
        const char* value = name + length;
        while (*value == ' ' || *value == '=' || *value == '{')
            ++value;
        size_t n = 0;
        while (value[n] && value[n] != '}')
            ++n;
        out.Append(value, n);
        out.Append(");\n");
        return;
    }
    // A terminated copy of the name alone keeps the right side of the declaration out of the
    // searches below. It fits because the name comes from a line of the same capacity.
    char word[kLineCapacity];
    std::memcpy(word, name, length);
    word[length] = 0;
    // The precise option reaches only the last branch: the lowp uniforms stay lowp under it, and
    // the matrix uniforms are highp without it.
    if (IsLowpUniform(name, length))
        out.Append("uniform lowp vec4 ");
    else if (LineHas(word, "uVPModelView") || LineHas(word, "uVPModelMatrix") || LineHas(word, "uVPTexMod") ||
             LineHas(word, "uVPSkinMatrices"))
        out.Append("uniform highp vec4 ");
    else
        out.Append(precise ? "uniform highp vec4 " : "uniform mediump vec4 ");
    out.Append(name, length);
    // The palette keeps its full size whatever range the line declares.
    if (length == 15 && std::strncmp(name, "uVPSkinMatrices", 15) == 0)
        out.Append("[54]");
    out.Append(";\n");
}

// Writes the uniforms: one per PARAM line, and for fragment programs one sampler per unit, found
// from the instructions that read it. The flags outlive the single line, so a unit read ten times
// is declared once, with the kind its first reading line names.
void ParamPass(ProgramTextWriter& out, const char* line, const Stage& stage, bool (&samplers)[kTextureUnitCount])
{
    if (LineStartsWith(line, "PARAM "))
    {
        WriteParam(out, line, stage.precise);
        return;
    }
    if (!stage.fragment || !LineHas(line, "texture"))
        return;
    const char* after = nullptr;
    // Only the lowest unit of a line is declared. "TEX r0, vTexCoord0, texture[2], 2D" gives unit
    // 2 and leaves after at ", 2D", where the target word is looked for.
    int unit = LowestUnit(line, "texture", &after);
    if (unit < 0 || samplers[unit])
        return;
    samplers[unit] = true;
    // ES 2.0 has no rectangle sampler: a rectangle texture is an ordinary 2-D
    // one read at its texel coordinates times the texel scale (below).
    const char* kind = LineHas(after, "3D") ? "sampler3D" : "sampler2D";
    out.Append(stage.precise ? "uniform highp " : "uniform lowp ");
    out.Append(kind);
    out.Append(" uFPTexture");
    char digit[2] = {static_cast<char>('0' + unit), 0};
    out.Append(digit);
    out.Append(";\n");
}

// The reciprocal size of each unit that some line reads as a rectangle
// texture; the draw uploads it from the bound texture.
void TexelScalePass(ProgramTextWriter& out, const char* line, const Stage& stage, bool (&scales)[kTextureUnitCount])
{
    if (!stage.fragment || LineStartsWith(line, "PARAM ") || !LineHas(line, "texture"))
        return;
    const char* after = nullptr;
    int unit = LowestUnit(line, "texture", &after);
    // The flag is set only by a rectangle read, so an earlier line that reads the unit with
    // another target does not suppress the declaration. The name must match the one WriteStatement
    // multiplies by.
    if (unit < 0 || scales[unit] || !LineHas(after, "RECT"))
        return;
    scales[unit] = true;
    out.Append("uniform highp vec2 uFPTexelScale");
    char digit[2] = {static_cast<char>('0' + unit), 0};
    out.Append(digit);
    out.Append(";\n");
}

// Declares the varyings InputPass does not: the outputs of a vertex program, and in a fragment
// program the coordinates that instructions read directly as fragment.texcoord[n].
void OutputPass(ProgramTextWriter& out, const char* line, const Stage& stage, bool (&varyings)[kTextureUnitCount])
{
    if (!stage.fragment)
    {
        if (!LineStartsWith(line, "OUTPUT "))
            return;
        size_t length;
        const char* name = WordAfter(line, "OUTPUT", false, length);
        char word[kLineCapacity];
        std::memcpy(word, name, length);
        word[length] = 0;
        // GLSL ES links a varying only when both stages give it the same type, so these types must
        // agree with those in InputPass; the precision may differ. For vTexCoord this rests on
        // both stages arriving at the same projective flag.
        if (LineHas(word, "vFogCoord"))
            out.Append("varying float ");
        else if (LineHas(word, "vColor"))
            out.Append("varying lowp vec4 ");
        else if (LineHas(word, "vTexCoord"))
            out.Append(stage.projective ? "varying highp vec4 " : "varying highp vec2 ");
        else
            out.Append("varying vec4 ");
        out.Append(word, length);
        out.Append(";\n");
        return;
    }
    // InputPass has already declared the name bound by such a line; a second declaration would not
    // compile.
    if (LineStartsWith(line, "ATTRIB "))
        return;
    int unit = LowestUnit(line, "fragment.texcoord");
    if (unit < 0 || varyings[unit])
        return;
    // MapOperand rewrites fragment.texcoord[0] to vTexCoord0, so a varying of exactly that name
    // has to exist, once per unit.
    varyings[unit] = true;
    out.Append(stage.projective ? "varying highp vec4 vTexCoord" : "varying highp vec2 vTexCoord");
    char digit[2] = {static_cast<char>('0' + unit), 0};
    out.Append(digit);
    out.Append(";\n");
}

// Runs after the opening brace of main, so temporaries become locals. Their widths must agree with
// DestinationType, which picks the constructor wrapped around each value assigned to them.
void TemporaryPass(ProgramTextWriter& out, const char* line, const Stage& stage)
{
    size_t length;
    if (LineStartsWith(line, "ADDRESS "))
    {
        const char* name = WordAfter(line, "ADDRESS", false, length);
        out.Append("int ");
        out.Append(name, length);
        out.Append(";\n");
        return;
    }
    if (!LineStartsWith(line, "TEMP "))
        return;
    const char* name = WordAfter(line, "TEMP", false, length);
    char word[kLineCapacity];
    std::memcpy(word, name, length);
    word[length] = 0;
    // The explicit mediump here and below stands even in a precise program. A plain "vec4" takes
    // the default precision of the stage, which the precise option raises in fragment programs.
    if (std::strcmp(word, "rBaseUV") == 0)
        out.Append(stage.projective ? "mediump vec4 " : "mediump vec2 ");
    else if (IsVec3Temporary(word))
        out.Append("mediump vec3 ");
    else if (LineHas(word, "rNormalMapHD") || LineHas(word, "rFresnelTerm"))
        out.Append("mediump vec4 ");
    else if (LineHas(word, "rObjPos"))
        out.Append("highp vec4 ");
    else
        out.Append("vec4 ");
    out.Append(word, length);
    out.Append(";\n");
}

} // namespace

// Declarations come first, grouped by kind through repeated scans, then main with its temporaries,
// then the statements from TranslateProgramInstructionToGLSL, then the closing brace. It works in
// the device's own buffers, so two translations on one device must not overlap.
const char* GFXDevice::TranslateProgramTextToGLSL(uint32_t keyLow, uint32_t keyHigh, const char* text)
{
    (void)keyHigh; // No type decision reads the high word.
    if (!text)
        text = "";
    ProgramTextWriter out(m_programGLSL, kProgramTextCapacity, m_programScratch, sizeof(m_programScratch));
    Stage stage;
    {
        char first[kLineCapacity];
        const char* cursor = text;
        // The marker has to be on the first line that is not blank. Without it, or with an empty
        // text or an oversized first line, the text is treated as a vertex program.
        stage.fragment = NextLine(cursor, first) > 0 && LineHas(first, "!!ARBfp1.0");
    }
    // Searches the whole text because NextLine drops the ";" that is part of this pattern.
    stage.precise = LineHas(text, "OPTION ARB_precision_hint_nicest;");
    // The key is read differently per stage. Bit 20 asks for projection in a fragment program, but
    // belongs to the fourth coordinate set in a vertex program.
    if (stage.fragment)
        stage.projective = KeyWordBit(keyLow, 20) || KeyWordBit(keyLow, 31);
    else
    {
        stage.projective = false;
        // Each of the four coordinate sets has three bits from bit 9 on: two for the generation
        // mode and one for the matrix. Set 2 has its mode in bits 15 and 16 and its matrix flag in
        // bit 17. One eye-linear set makes all coordinates projective.
        for (int i = 0; i < 4; ++i)
            stage.projective |= ((keyLow >> (9 + 3 * i)) & 3) == kTexCoordGenerationEyeLinear;
    }
    stage.textureMatrix = !stage.fragment && (KeyWordBit(keyLow, 11) || KeyWordBit(keyLow, 14) ||
                                              KeyWordBit(keyLow, 17) || KeyWordBit(keyLow, 20));

    bool whole = true;
    // Volume lookups (colour grading tables) need the driver's 3-D texture
    // extension; a driver without it refuses the text at compilation.
    if (stage.fragment && LineHas(text, ", 3D;"))
        out.Line("#extension GL_OES_texture_3D : require");
    // GLSL ES gives fragment shaders no default float precision, so unqualified floats below would
    // not compile without this. It follows the extension line because that directive must precede
    // all other code.
    if (stage.fragment)
        out.Line(stage.precise ? "precision highp float;" : "precision mediump float;");
    // The order of the passes is the order of the output. The "&=" does not short-circuit, so each
    // pass still runs after one has failed.
    whole &= ForEachLine(text, [&](const char* line) { InputPass(out, line, stage); });
    bool samplers[kTextureUnitCount] = {};
    whole &= ForEachLine(text, [&](const char* line) { ParamPass(out, line, stage, samplers); });
    bool texelScales[kTextureUnitCount] = {};
    whole &= ForEachLine(text, [&](const char* line) { TexelScalePass(out, line, stage, texelScales); });
    bool varyings[kTextureUnitCount] = {};
    whole &= ForEachLine(text, [&](const char* line) { OutputPass(out, line, stage, varyings); });
    out.Line("void main()");
    out.Line("{");
    // Placed between the brace and the first statement, so every temporary is declared before an
    // instruction uses it.
    whole &= ForEachLine(text, [&](const char* line) { TemporaryPass(out, line, stage); });
    if (!whole)
        out.SetOverflowed();

    // The position and the overflow flag travel through these members. The instruction translator
    // opens its own writer there and stores the new end, and the tail writer continues from that;
    // reading them before the call would overwrite the statements.
    m_glslLength = out.GetLength();
    m_glslOverflow = out.HasOverflowed();
    TranslateProgramInstructionToGLSL(text, stage.projective);
    ProgramTextWriter tail(m_programGLSL, kProgramTextCapacity, m_programScratch, sizeof(m_programScratch),
                           m_glslLength, m_glslOverflow);
    tail.Line("}");
    const char* result = tail.Finish();
    // Cleared so that a later call of the instruction translator on its own does not continue at
    // the end of this text.
    m_glslLength = 0;
    m_glslOverflow = false;
    return result;
}

namespace
{

// Opcodes that share a statement shape share a kind: MOV and ARL, or ABS, FRC and EX2. A new kind
// needs its case in WriteStatement, whose default writes no right side.
enum OpcodeKind
{
    kOpMove,
    kOpAdd,
    kOpSubtract,
    kOpMultiply,
    kOpMultiplyAdd,
    kOpDot3,
    kOpDot4,
    kOpFunction1,
    kOpFunction2,
    kOpReciprocalSqrt,
    kOpReciprocal,
    kOpCross,
    kOpTexture,
    kOpTextureProjective,
    kOpLerp,
    kOpStep,
    kOpLessThan,
    kOpNormalize,
    kOpKill,
    kOpDiscardBelow
};

struct Opcode
{
    // Exactly three characters, since FindOpcode compares no more and no fewer.
    const char* name;
    OpcodeKind kind;
    // Operands needed after the destination. KIL has 0 because the value it tests sits in the
    // destination's place; the texture opcodes have 3: coordinate, sampler and target word.
    int sources;
    // The GLSL function of the one- and two-source functions.
    const char* function;
};

const Opcode kOpcodes[] = {
    {"MOV", kOpMove, 1, nullptr},
    {"ARL", kOpMove, 1, nullptr},
    {"ADD", kOpAdd, 2, nullptr},
    {"SUB", kOpSubtract, 2, nullptr},
    {"MUL", kOpMultiply, 2, nullptr},
    {"MAD", kOpMultiplyAdd, 3, nullptr},
    {"DP3", kOpDot3, 2, nullptr},
    {"DP4", kOpDot4, 2, nullptr},
    {"ABS", kOpFunction1, 1, "abs"},
    {"FRC", kOpFunction1, 1, "fract"},
    {"EX2", kOpFunction1, 1, "exp2"},
    {"MAX", kOpFunction2, 2, "max"},
    {"MIN", kOpFunction2, 2, "min"},
    {"POW", kOpFunction2, 2, "pow"},
    {"RSQ", kOpReciprocalSqrt, 1, nullptr},
    {"RCP", kOpReciprocal, 1, nullptr},
    {"XPD", kOpCross, 2, nullptr},
    {"TEX", kOpTexture, 3, nullptr},
    {"TXP", kOpTextureProjective, 3, nullptr},
    {"LRP", kOpLerp, 3, nullptr},
    {"SGE", kOpStep, 2, nullptr},
    {"SLT", kOpLessThan, 2, nullptr},
    {"NRM", kOpNormalize, 1, nullptr},
    {"KIL", kOpKill, 0, nullptr},
    {"DSC", kOpDiscardBelow, 1, nullptr},
};

// The opcode of the line's first word and whether it saturates; null for a
// word outside the table (declarations, "END", unsupported opcodes).
const Opcode* FindOpcode(const char* line, bool& saturate, const char*& rest)
{
    size_t n = 0;
    while (line[n] && line[n] != ' ')
        ++n;
    rest = line + n;
    // The length test comes first, so the four characters after the opcode exist when they are
    // compared. "MUL_SAT" has 7 characters and is then looked up by "MUL".
    saturate = n == 7 && std::strncmp(line + 3, "_SAT", 4) == 0;
    if (n != 3 && !saturate)
        return nullptr;
    for (const Opcode& op : kOpcodes)
    {
        if (std::strncmp(line, op.name, 3) == 0)
        {
            // These take no saturated form.
            if (saturate && (op.kind == kOpNormalize || op.kind == kOpKill || op.kind == kOpDiscardBelow ||
                             std::strcmp(op.name, "ARL") == 0))
                return nullptr;
            return &op;
        }
    }
    return nullptr;
}

// Reads up to four comma-separated operands; -1 when one is too long.
int ReadOperands(const char* p, char (&operands)[kMaxOperands][kOperandCapacity])
{
    // Operands must not contain spaces, as a space ends one. " r0.xyz, vTexCoord0, texture[0], 2D"
    // gives 4, and anything after a fourth operand is ignored.
    int count = 0;
    while (count < kMaxOperands)
    {
        while (*p == ' ')
            ++p;
        size_t n = 0;
        while (p[n] && p[n] != ',' && p[n] != ';' && p[n] != ' ')
            ++n;
        if (n == 0)
            break;
        if (n >= kOperandCapacity)
            return -1;
        std::memcpy(operands[count], p, n);
        operands[count][n] = 0;
        ++count;
        p += n;
        while (*p == ' ')
            ++p;
        if (*p != ',')
            break;
        ++p;
    }
    return count;
}

bool IsComponentSuffix(const char* suffix, size_t maxLength)
{
    // Only the letters are checked, not their order, so the length can serve as the component
    // count.
    size_t n = std::strlen(suffix);
    if (n == 0 || n > maxLength)
        return false;
    return std::strspn(suffix, "xyzwrgba") == n;
}

// Maps a built-in name of the notation to its GLSL form (fixed table);
// every other operand is copied unchanged.
void MapOperand(const char* in, char (&out)[kMappedCapacity])
{
    // The components x, y, z and w of uFPConstant1, written as literals where one is read. The
    // values on the PARAM line are not consulted, so the two have to agree.
    static const char* const kConstant1[] = {"2.0", "0.5", "0.01", "1.0"};
    const char* suffix;
    // Accepts nothing or one component. The check on s[1] is needed because strchr also finds the
    // terminator. An operand with another suffix falls through to the plain copy at the end.
    auto single = [](const char* s) { return *s == 0 || (s[0] == '.' && s[1] && !s[2] && std::strchr("xyzw", s[1])); };
    auto anyComponents = [](const char* s) { return *s == 0 || (s[0] == '.' && IsComponentSuffix(s + 1, 4)); };
    int unit = -1;
    if (LineStartsWith(in, "result.position") && single(suffix = in + 15))
        std::snprintf(out, sizeof(out), "gl_Position%s", suffix);
    else if (LineStartsWith(in, "result.color[") && (in[13] == '0' || in[13] == '1') && in[14] == ']' &&
             anyComponents(suffix = in + 15))
        std::snprintf(out, sizeof(out), "gl_FragData[%c]%s", in[13], suffix);
    else if (LineStartsWith(in, "result.color") && anyComponents(suffix = in + 12))
        std::snprintf(out, sizeof(out), "gl_FragColor%s", suffix);
    else if (LineStartsWith(in, "fragment.texcoord[") && in[18] >= '0' && in[18] <= '7' && in[19] == ']' &&
             single(suffix = in + 20))
        std::snprintf(out, sizeof(out), "vTexCoord%c%s", in[18], suffix);
    else if (LineStartsWith(in, "texture[") && in[8] >= '0' && in[8] <= '7' && in[9] == ']' && !in[10])
        std::snprintf(out, sizeof(out), "uFPTexture%c", in[8]);
    else if (std::strcmp(in, "vFogCoord.x") == 0)
        std::snprintf(out, sizeof(out), "vFogCoord");
    else if ((unit = (in[0] == '-')) >= 0 && LineStartsWith(in + unit, "uFPConstant1.") && in[unit + 13] &&
             !in[unit + 14] && std::strchr("xyzw", in[unit + 13]))
    {
        // For "-uFPConstant1.y" unit is 1, so the component is read at index 14; y picks entry 1
        // and the result is "-0.5". In this branch unit counts the sign, not a texture unit.
        const char* value = kConstant1[in[unit + 13] == 'w' ? 3 : in[unit + 13] - 'x'];
        std::snprintf(out, sizeof(out), "%s%s", unit ? "-" : "", value);
    }
    else if (std::strcmp(in, "a0.x") == 0)
        std::snprintf(out, sizeof(out), "a0");
    else if (std::strcmp(in, "uVPSkinMatrices[a0.x+0]") == 0)
        std::snprintf(out, sizeof(out), "uVPSkinMatrices[a0]");
    else if (std::strcmp(in, "uVPSkinMatrices[a0.x+1]") == 0 || std::strcmp(in, "uVPSkinMatrices[a0.x+2]") == 0)
        std::snprintf(out, sizeof(out), "uVPSkinMatrices[a0+%c]", in[21]);
    else
        std::snprintf(out, sizeof(out), "%s", in);
}

// The type of a destination after mapping: its component count, else by name.
RegisterType DestinationType(const char* d, bool projective)
{
    // The suffix outranks the name: "rNormal" is a vec3, but "rNormal.w" is a float.
    const char* dot = std::strrchr(d, '.');
    if (dot && IsComponentSuffix(dot + 1, 4))
        return static_cast<RegisterType>(std::strlen(dot + 1));
    if (IsVec3Temporary(d))
        return kTypeVec3;
    // Matches the int that TemporaryPass writes for an ADDRESS line, so "ARL a0.x, r0.x" becomes
    // "a0 = int(r0.x);".
    if (std::strcmp(d, "a0") == 0)
        return kTypeInt;
    if (std::strcmp(d, "vFogCoord") == 0)
        return kTypeFloat;
    if (LineHas(d, "vTexCoord") || LineHas(d, "rBaseUV"))
        return projective ? kTypeVec4 : kTypeVec2;
    return kTypeVec4;
}

// Writes the parts in order; a part equal to T stands for the type name.
struct Expression
{
    ProgramTextWriter& out;
    const char* type;
    Expression& operator<<(const char* part)
    {
        out.Append(part);
        return *this;
    }
    // T(x). A three-component temporary read whole into four components
    // gets w = 1.0: GLSL has no constructor that pads it.
    Expression& Cast(const char* x)
    {
        out.Append(type);
        out.Append("(");
        out.Append(x);
        bool pad = std::strcmp(type, "vec4") == 0 && IsVec3Temporary(x) && !std::strchr(x, '.') && x[0] != '-';
        out.Append(pad ? ", 1.0)" : ")");
        return *this;
    }
};

// One statement per opcode kind; the long switch dispatches the opcodes.
void WriteStatement(ProgramTextWriter& out, const Opcode& op, bool saturate,
                    const char (&v)[kMaxOperands][kMappedCapacity], RegisterType type)
{
    // The destination, then the sources in the order of the notation. Slots the opcode does not
    // use hold empty strings.
    const char* d = v[0];
    const char* a = v[1];
    const char* b = v[2];
    const char* c = v[3];
    Expression e{out, kTypeNames[type]};
    const char* T = kTypeNames[type];
    // This kind and the next have no destination, so they return before the assignment is begun.
    // GLSL compares only scalars with "<", so the operand has to name one component.
    if (op.kind == kOpKill)
    {
        e << "if(" << d << "<0.0) discard;\n";
        return;
    }
    if (op.kind == kOpDiscardBelow)
    {
        // A value equal to the threshold is discarded too.
        e << "if(" << d << "<=" << a << ") discard;\n";
        return;
    }
    // Opens the assignment; the cases write only the right side, and the ";" follows the switch.
    e << d << " = ";
    switch (op.kind)
    {
    case kOpMove:
        if (saturate)
            e << T << "(clamp(" << a << ", 0.0, 1.0))";
        else
            e.Cast(a);
        break;
    case kOpAdd:
    case kOpMultiply:
    case kOpMultiplyAdd:
    {
        // GLSL ES does not mix vector widths, so each operand is cast before the arithmetic. "MAD
        // r0.xyz, r1, r2, r3" becomes "r0.xyz = vec3(vec3(r1) * vec3(r2) + vec3(r3));". A single
        // component such as r1.x is spread over the full width by the same cast.
        const char* sign = op.kind == kOpAdd ? " + " : " * ";
        e << T << (saturate ? "(min(" : "(");
        e.Cast(a) << sign;
        e.Cast(b);
        if (op.kind == kOpMultiplyAdd)
            e << " + ", e.Cast(c);
        e << (saturate ? ", 1.0))" : ")");
        break;
    }
    case kOpSubtract:
        if (saturate)
            e << "clamp(";
        e.Cast(a) << " - ";
        e.Cast(b);
        if (saturate)
            e << ", 0.0, 1.0)";
        break;
    case kOpDot3:
        // The casts drop a fourth component, and the outer constructor copies the scalar into each
        // component of the destination.
        e << T << (saturate ? "(max(" : "(") << "dot(vec3(" << a << "), vec3(" << b << "))"
          << (saturate ? ", 0.0))" : ")");
        break;
    case kOpDot4:
        // The operands go in without casts, so both must already have the same width.
        e << T << (saturate ? "(clamp(" : "(") << "dot(" << a << ", " << b << ")" << (saturate ? ", 0.0, 1.0))" : ")");
        break;
    case kOpFunction1:
    case kOpFunction2:
        e << T << (saturate ? "(clamp(" : "(") << op.function << "(" << a;
        if (op.kind == kOpFunction2)
            e << ", " << b;
        e << ")" << (saturate ? ", 0.0, 1.0))" : ")");
        break;
    case kOpReciprocalSqrt:
        // GLSL leaves inversesqrt undefined for zero and below, so the program text has to keep
        // the operand positive.
        e << T << (saturate ? "(min(" : "(") << "inversesqrt(" << a << ")" << (saturate ? ", 1.0))" : ")");
        break;
    case kOpReciprocal:
        e << T << (saturate ? "(clamp(" : "(") << "1.0 / " << a << (saturate ? ", 0.0, 1.0))" : ")");
        break;
    case kOpCross:
        // The product is padded to four components so that T can narrow it to any destination
        // width.
        e << T << (saturate ? "(clamp(" : "(") << "vec4(cross(vec3(" << a << "), vec3(" << b << ")), 0.0)"
          << (saturate ? ", 0.0, 1.0))" : ")");
        break;
    case kOpTexture:
    case kOpTextureProjective:
    {
        const bool volume = std::strcmp(c, "3D") == 0;
        // Any word besides 3D and 2D counts as a rectangle here, while the scale is declared only
        // for RECT. In the projective form only x and y are scaled, z and w being multiplied by
        // 1.0; texture2DProj divides by w afterwards, so scaling first gives the same coordinate.
        // That product needs a vec4 coordinate.
        const bool rect = !volume && std::strcmp(c, "2D") != 0;
        bool cast = type != kTypeVec4;
        // A write mask that is not the texel's leading components (".w")
        // selects those components; a cast alone would take x.
        const char* mask = std::strrchr(d, '.');
        // For "r0.w" the mask differs from the leading "x" and is kept, giving
        // "float(texture2D(...).w)". For "r0.xyz" it is dropped, as vec3(...) already takes those
        // components.
        if (!cast || !mask || std::strncmp(mask + 1, "xyzw", std::strlen(mask + 1)) == 0)
            mask = "";
        if (cast)
            e << T << "(";
        if (saturate)
            e << "clamp(";
        // A rectangle target's unit is the sampler name's last digit.
        const char unit[2] = {b[0] ? b[std::strlen(b) - 1] : '0', 0};
        if (volume)
            e << "texture3D(" << b << ", " << a << ".xyz)" << mask;
        else if (op.kind == kOpTexture)
        {
            // With unit 1 as a rectangle this gives "texture2D(uFPTexture1, vTexCoord0.xy *
            // uFPTexelScale1)".
            e << "texture2D(" << b << ", " << a << ".xy";
            if (rect)
                e << " * uFPTexelScale" << unit;
            e << ")" << mask;
        }
        else if (rect)
            e << "texture2DProj(" << b << ", " << a << " * vec4(uFPTexelScale" << unit << ", 1.0, 1.0))" << mask;
        else
            e << "texture2DProj(" << b << ", " << a << ")" << mask;
        if (saturate)
            e << ", 0.0, 1.0)";
        if (cast)
            e << ")";
        break;
    }
    case kOpLerp:
        if (saturate)
            e << "clamp(";
        // LRP weights its second source by the first, while mix weights its second argument by the
        // last, hence the reversed order. With a = 0.25, b = 1 and c = 0 both give 0.25.
        e << "mix(";
        e.Cast(c) << ", ";
        e.Cast(b) << ", " << a << ")";
        if (saturate)
            e << ", 0.0, 1.0)";
        break;
    // step(edge, x) is 1.0 when x is at least the edge, so b comes first to test a >= b.
    case kOpStep: e << T << "(step(" << b << ", " << a << "))"; break;
    // The comparison takes scalars only; T spreads the 1.0 or 0.0 over the destination.
    case kOpLessThan: e << T << "((" << a << "<" << b << ")?1.0:0.0)"; break;
    // Written without a cast, so the source must have the width of the destination.
    case kOpNormalize: e << "normalize(" << a << ")"; break;
    default: break;
    }
    e << ";\n";
}

} // namespace

void GFXDevice::TranslateProgramInstructionToGLSL(const char* text, bool projective)
{
    // Continues in the shared buffer at the stored position, so the members must hold the end of
    // the text written so far.
    ProgramTextWriter out(m_programGLSL, kProgramTextCapacity, m_programScratch, sizeof(m_programScratch), m_glslLength,
                          m_glslOverflow);
    bool whole = ForEachLine(text ? text : "",
                             [&](const char* line)
                             {
                                 bool saturate;
                                 const char* rest;
                                 const Opcode* op = FindOpcode(line, saturate, rest);
                                 if (!op || out.HasOverflowed())
                                     return;
                                 // Zeroed because all four slots are mapped below, whether or not
                                 // the line filled them.
                                 char operands[kMaxOperands][kOperandCapacity] = {};
                                 int count = ReadOperands(rest, operands);
                                 // An operand that does not fit marks the whole output as
                                 // overflowed, whereas a line with too few operands is merely
                                 // skipped. TEX needs four, KIL one.
                                 if (count < 0)
                                 {
                                     out.SetOverflowed();
                                     return;
                                 }
                                 // The destination and the sources the opcode reads.
                                 if (count < 1 + op->sources)
                                     return;
                                 char mapped[kMaxOperands][kMappedCapacity];
                                 for (int i = 0; i < kMaxOperands; ++i)
                                     MapOperand(operands[i], mapped[i]);
                                 // The type is taken from the mapped name: "a0.x" would count as
                                 // one float component, but mapped to "a0" it is an int.
                                 WriteStatement(out, *op, saturate, mapped, DestinationType(mapped[0], projective));
                             });
    if (!whole)
        out.SetOverflowed();
    // Hands the new end back, so that the caller's next writer appends after the statements.
    m_glslLength = out.GetLength();
    m_glslOverflow = out.HasOverflowed();
}

} // namespace EngineCore
} // namespace Orrery
