// The ES 2.0 program caches: stages created on first use from their selected
// sources, compiled once (a failure is remembered as -1), linked with the
// fixed attribute slots, and the uniform location table every draw reads.
#include "EngineCore/LowLevel/Core/Assert.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES2/GLES2DriverState.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES2/GLES2AttributeSlots.h"

#include <GLES2/gl2.h>

#include <cstdio>
#include <cstring>

namespace Orrery
{
namespace EngineCore
{

namespace
{

// Room for any int the name formats could print, so the compiler can prove
// no name is cut.
const uint32_t kProgramNameCapacity = 40;
// Sampler entries come after the two reserved ranges, vertex then fragment. The ranges are sized
// by capacity, not by name count, so entries between the last name of a range and the next range
// belong to no uniform.
const uint32_t kProgramSamplerEntry = GFXDevice::kLinkedVertexUniforms + GFXDevice::kLinkedFragmentUniforms;
// Stored as a stage's handle after a failed compile. The key is then found in the table, so the
// same source is not compiled again until the table is cleared. The stage lists compare with a
// literal -1, so the two values must change together.
const int32_t kProgramStageFailed = -1;

// The uniform names in location-table order, made once.
struct ProgramUniformNames
{
    // In each of these arrays the position of a name is also the position of its location in a
    // LinkedProgram, because FillProgramLocations copies index by index. Reordering names here
    // therefore moves the locations that draws read.
    char vertex[GFXDevice::kVertexUniformNameCount][kProgramNameCapacity];
    char fragment[GFXDevice::kFragmentUniformNameCount][kProgramNameCapacity];
    char samplers[GFXDevice::kLinkedSamplers][kProgramNameCapacity];
    char texelScales[GFXDevice::kLinkedSamplers][kProgramNameCapacity];

    // The order of the blocks below is the table layout, with n as the running index. A name put
    // in the middle shifts those after it; the asserts check only the totals and would not notice
    // two blocks that changed places.
    ProgramUniformNames()
    {
        uint32_t n = 0;
        // Both numbers are passed to each format. printf ignores arguments beyond the conversions,
        // so a format with one %d prints only the first, and a plain name prints neither.
        auto addVertex = [&](const char* format, int a, int b) {
            std::snprintf(vertex[n++], kProgramNameCapacity, format, a, b);
        };
        for (int row = 0; row < 4; ++row)
            addVertex("uVPModelViewRow%d", row, 0);
        for (int row = 0; row < 3; ++row)
            addVertex("uVPModelViewITRow%d", row, 0);
        for (int row = 0; row < 4; ++row)
            addVertex("uVPModelViewProjRow%d", row, 0);
        addVertex("uVPModelMatrixRow1", 0, 0);
        // Rows are the outer loop, so the four stages of one row lie side by side. The block
        // starts at 4 + 3 + 4 + 1 = 12, and an entry is 12 + row * 4 + stage: row 1 of stage 2 is
        // entry 18.
        for (int row = 0; row < 4; ++row)
            for (int stage = 0; stage < 4; ++stage)
                addVertex("uVPTexGen%dRow%d", stage, row);
        for (int row = 0; row < 2; ++row)
            for (int stage = 0; stage < 4; ++stage)
                addVertex("uVPTexMod%dRow%d", stage, row);
        for (const char* name : {"uVPHeightFogParams", "uVPEmissive", "uVPShininess", "uVPSpecular"})
            addVertex(name, 0, 0);
        // Four entries per light, from 12 + 16 + 8 + 4 = 40 on. The colour of light 2 is 40 + 2 *
        // 4 + 2 = entry 50.
        for (int light = 0; light < 6; ++light)
            for (const char* part : {"Dir", "Half", "Color", "Pos"})
                std::snprintf(vertex[n++], kProgramNameCapacity, "uVPLight%d%s", light, part);
        for (int custom = 0; custom < 8; ++custom)
            addVertex("uVPCustom%d", custom, 0);
        // One entry serves the whole uniform: for an array, GL gives the location of its first
        // element when asked for the bare name.
        addVertex("uVPSkinMatrices", 0, 0);
        // The blocks above make 73 names: 12 rows, 16 TexGen, 8 TexMod, 4 single names, 24 for
        // lights, 8 custom and the skin matrices. The array is sized by the same constant, so a
        // new name needs the constant raised with it.
        LUMO_ASSERT(n == GFXDevice::kVertexUniformNameCount);

        n = 0;
        for (const char* name : {"uFPEffectParams", "uFPFogParams", "uFPAlphaParams", "uFPSpecular", "uFPFresnel"})
            std::snprintf(fragment[n++], kProgramNameCapacity, "%s", name);
        for (int custom = 0; custom < 10; ++custom)
            std::snprintf(fragment[n++], kProgramNameCapacity, "uFPCustom%d", custom);
        // Lights start at entry 15, four entries each, up to light 22. Light 23 has only Color and
        // Pos, at 107 and 108, so later lights sit two entries lower than the plain formula: light
        // 24 starts at 15 + 24 * 4 - 2 = 109. The total is 5 + 10 + 128 - 2 = 141.
        for (int light = 0; light < 32; ++light)
        {
            for (const char* part : {"Dir", "Half", "Color", "Pos"})
            {
                // Light 23 has no direction or half-vector entry in the table.
                if (light == 23 && (part[0] == 'D' || part[0] == 'H'))
                    continue;
                std::snprintf(fragment[n++], kProgramNameCapacity, "uFPLight%d%s", light, part);
            }
        }
        LUMO_ASSERT(n == GFXDevice::kFragmentUniformNameCount);
        for (uint32_t unit = 0; unit < GFXDevice::kLinkedSamplers; ++unit)
        {
            std::snprintf(samplers[unit], kProgramNameCapacity, "uFPTexture%u", unit);
            std::snprintf(texelScales[unit], kProgramNameCapacity, "uFPTexelScale%u", unit);
        }
    }
};

const ProgramUniformNames& GetProgramUniformNames()
{
    // Built on the first call, and C++ makes that initialisation happen once even with several
    // threads. The object lives until the program ends, so GetProgramUniformName can hand out
    // pointers into it.
    static const ProgramUniformNames names;
    return names;
}

// The high word comes first here, while the Setup and Create methods take the low word first. Both
// are plain 32-bit integers, so swapped arguments compile silently. The widening must precede the
// shift, since shifting a 32-bit value by 32 is undefined. High 1 and low 2 give
// 0x0000000100000002.
inline uint64_t ProgramCacheKey(uint32_t high, uint32_t low) { return (uint64_t(high) << 32) | low; }

// A table lookup that tries the index the last one found first: the key
// there proves it still holds, whatever was added or removed since. Inline:
// consecutive draws mostly find their program where the last one did.
template <typename Table, typename Key>
inline bool FindRemembered(const Table& table, const Key& key, uint32_t& remembered, uint32_t& index)
{
    // The count is tested first because the table may have shrunk or been emptied since the index
    // was stored; only then may the key at that place be read.
    if (remembered < table.GetCount() && table.GetKeyAt(remembered) == key)
    {
        index = remembered;
        return true;
    }
    // On a miss the remembered index is left alone and index holds nothing a caller may use.
    // Callers that create the entry have to search again.
    if (!table.SearchIndex(key, index))
        return false;
    remembered = index;
    return true;
}

// The driver's info log as one warning; an allocation failure drops it.
void LogProgramInfo(GLuint object, bool program, const char* format)
{
    // Stays 0 if the query fails, which then counts as having no log.
    GLint length = 0;
    if (program)
        LUMO_GL_CALL(glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length));
    else
        LUMO_GL_CALL(glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length));
    // GL counts the terminating zero in the length, so 1 means an empty log.
    if (length <= 1)
        return;
    const uint32_t size = static_cast<uint32_t>(length);
    char* text = static_cast<char*>(Memory::Alloc(size, kMemCategoryShaders, __FILE__, __LINE__));
    if (!text)
        return;
    if (program)
        LUMO_GL_CALL(glGetProgramInfoLog(object, length, nullptr, text));
    else
        LUMO_GL_CALL(glGetShaderInfoLog(object, length, nullptr, text));
    // Ends the text even if the driver wrote nothing or filled the buffer without a terminator;
    // the warning prints it with %s.
    text[size - 1] = 0;
    Log::WarningF(kLogCategoryRendering, format, text);
    Memory::Free(text, size);
}

} // namespace

// Maps an entry of the combined table to its name. Entries in the gaps between the ranges, and
// those past the samplers, give null, so callers must check. Texel scales have no entry in this
// numbering.
const char* GFXDevice::GetProgramUniformName(uint32_t entry)
{
    const ProgramUniformNames& names = GetProgramUniformNames();
    if (entry < kVertexUniformNameCount)
        return names.vertex[entry];
    if (entry >= kLinkedVertexUniforms && entry < kLinkedVertexUniforms + kFragmentUniformNameCount)
        return names.fragment[entry - kLinkedVertexUniforms];
    if (entry >= kProgramSamplerEntry && entry < kProgramSamplerEntry + kLinkedSamplers)
        return names.samplers[entry - kProgramSamplerEntry];
    return nullptr;
}

// Takes a program by its pair key: the low 64 bits are the vertex key and the high 64 the fragment
// key. It goes through the same setup as a draw, so on success the preloaded program also becomes
// the context's current one.
int GFXDevice::PreloadLinkedProgram(uint8_t kind, const uint128& key)
{
    if (!IsInitialized() || !m_caps.linkedPrograms || kind > kProgramFamilySpecial)
        return 0;
    const uint32_t vertexLow = static_cast<uint32_t>(key.low), vertexHigh = static_cast<uint32_t>(key.low >> 32);
    const uint32_t fragmentLow = static_cast<uint32_t>(key.high), fragmentHigh = static_cast<uint32_t>(key.high >> 32);
    return kind == kProgramFamilyGeneric
               ? SetupGenericLinkedProgram(vertexLow, vertexHigh, fragmentLow, fragmentHigh)
               : SetupSpecialLinkedProgram(vertexLow, vertexHigh, fragmentLow, fragmentHigh);
}

// Turns the current input state into the two generic stage keys and sets up that program.
// Computing the keys is skipped while the state equals the one remembered in m_genericKeyMemo, so
// consecutive draws with the same state cost only the comparisons.
int GFXDevice::SetGenericProgramKeysAndProgram()
{
    const InputDatas& in = m_inputs;
    static_assert(sizeof(GFXVertexStateDescriptor::v) == sizeof(in.vertexState), "vertex descriptor size");
    // The fragment descriptor runs on into the two floats and the last byte.
    const size_t floatsAt = sizeof(in.fragmentState);
    static_assert(sizeof(GFXFragmentStateDescriptor::f) == floatsAt + sizeof(in.fragmentStateFloats) + 1,
                  "fragment descriptor size");
    // The keys depend on the descriptors and the two capabilities only; the
    // inputs are compared where they lie, and copied only for a new key.
    GenericKeyMemo& memo = m_genericKeyMemo;
    // The valid flag has to be tested first, as the memo's other fields mean nothing before the
    // first fill. The fragment state is compared in three pieces because the inputs hold it as
    // three members, while the memo holds it as one run of bytes.
    if (!memo.valid || memo.vertexPrograms != m_caps.vertexPrograms ||
        memo.fragmentPrograms != m_caps.fragmentPrograms ||
        std::memcmp(memo.vertex, in.vertexState, sizeof(in.vertexState)) ||
        std::memcmp(memo.fragment, in.fragmentState, floatsAt) ||
        std::memcmp(memo.fragment + floatsAt, in.fragmentStateFloats, sizeof(in.fragmentStateFloats)) ||
        memo.fragment[kFragmentStateByteCount - 1] != in.fragmentStateByte)
    {
        GFXVertexStateDescriptor vertex;
        GFXFragmentStateDescriptor fragment;
        std::memcpy(vertex.v, in.vertexState, sizeof(vertex.v));
        std::memcpy(fragment.f, in.fragmentState, floatsAt);
        // The floats follow the state bytes directly and the single byte takes the last place. The
        // static_assert above holds this layout together: a change in the size of one of the parts
        // stops the build instead of shifting the bytes that the key is made from.
        std::memcpy(fragment.f + floatsAt, in.fragmentStateFloats, sizeof(in.fragmentStateFloats));
        fragment.f[kFragmentStateByteCount - 1] = in.fragmentStateByte;
        memo.vertexKey = ComputeGenericVertexProgramKey(vertex);
        memo.fragmentKey = ComputeGenericFragmentProgramKey(fragment);
        std::memcpy(memo.vertex, vertex.v, sizeof(vertex.v));
        std::memcpy(memo.fragment, fragment.f, sizeof(fragment.f));
        memo.vertexPrograms = m_caps.vertexPrograms;
        memo.fragmentPrograms = m_caps.fragmentPrograms;
        // Set last, when keys, descriptors and both capabilities belong together. Whatever else
        // the key functions come to depend on must be added to the memo and to the comparison
        // above, or an old key will be reused.
        memo.valid = true;
    }
    const uint64_t vertexKey = memo.vertexKey, fragmentKey = memo.fragmentKey;
    return SetupGenericLinkedProgram(static_cast<uint32_t>(vertexKey), static_cast<uint32_t>(vertexKey >> 32),
                                     static_cast<uint32_t>(fragmentKey), static_cast<uint32_t>(fragmentKey >> 32));
}

int GFXDevice::SetupGenericLinkedProgram(uint32_t vertexLow, uint32_t vertexHigh, uint32_t fragmentLow,
                                         uint32_t fragmentHigh)
{
    return SetupLinkedProgram(kProgramFamilyGeneric, vertexLow, vertexHigh, fragmentLow, fragmentHigh);
}

int GFXDevice::SetupSpecialLinkedProgram(uint32_t vertexLow, uint32_t vertexHigh, uint32_t fragmentLow,
                                         uint32_t fragmentHigh)
{
    return SetupLinkedProgram(kProgramFamilySpecial, vertexLow, vertexHigh, fragmentLow, fragmentHigh);
}

// Handle 0 with null location tables stands for no program. Without a current context there is
// nothing to clear.
void GFXDevice::ClearCurrentProgram()
{
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent())
        context->SetLinkedProgram(0, nullptr, nullptr, nullptr);
}

// The path every program takes to the context. It tries the linked table, then the binary file if
// binaries are in use, then finds or compiles both stages, links them and hands the record over.
// It returns 1 when the program is set, or when both stages are set on a device without linked
// programs; a failure at any step returns 0.
int GFXDevice::SetupLinkedProgram(ProgramFamily family, uint32_t vertexLow, uint32_t vertexHigh,
                                  uint32_t fragmentLow, uint32_t fragmentHigh)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (m_driverType != kDriverTypeGLES2 || !context)
        return 0;
    const bool generic = family == kProgramFamilyGeneric;
    // Each family has its own three tables, so equal keys in the generic and the special family
    // are different programs.
    auto& vertexTable = generic ? m_internal.genericVertexPrograms : m_internal.specialVertexPrograms;
    auto& fragmentTable = generic ? m_internal.genericFragmentPrograms : m_internal.specialFragmentPrograms;
    auto& linkedTable = generic ? m_internal.genericLinkedPrograms : m_internal.specialLinkedPrograms;
    const uint64_t vertexKey = ProgramCacheKey(vertexHigh, vertexLow);
    const uint64_t fragmentKey = ProgramCacheKey(fragmentHigh, fragmentLow);
    const uint128 pair = MakeLinkedProgramKey(vertexKey, fragmentKey);
    const ProgramKeyRecord keys = {vertexLow, vertexHigh, fragmentLow, fragmentHigh};
    // One row per family: slot 0 remembers the last vertex index, slot 1 the fragment index, slot
    // 2 the linked index. They must not be mixed, as each belongs to a different table.
    uint32_t* remembered = m_programIndexMemo[generic ? 0 : 1];
    uint32_t index;
    bool linked = false;
    // A program in the binary cache needs no stages at all.
    if (m_caps.linkedPrograms && UsesProgramBinaries())
    {
        // With only the entry points, a miss goes on to the stages below
        // rather than linking (and logging a failure) twice.
        linked = FindRemembered(linkedTable, pair, remembered[2], index);
        if (!linked)
        {
            // The flag limits the call to the binary file when only the entry points are set. With
            // the programBinaries capability it is false, and LinkProgram may also link from
            // stages that are already in the tables.
            LinkProgram(family, keys, !m_caps.programBinaries);
            linked = FindRemembered(linkedTable, pair, remembered[2], index);
        }
    }
    if (!linked)
    {
        // A special stage may carry name 0 only if a driver gave it; a
        // generic one must be a real shader.
        auto usable = [generic](int32_t handle) {
            return handle != kProgramStageFailed && (!generic || handle != 0);
        };
        // A generic program skips a stage whose program path is off, while a special program needs
        // both stages in every case.
        if (!generic || GetVertexProgramPath())
        {
            bool found = FindRemembered(vertexTable, vertexKey, remembered[0], index);
            if (!found)
            {
                if (generic)
                    CreateGenericVertexProgram(vertexLow, vertexHigh);
                else
                    CreateSpecialVertexProgram(vertexLow, vertexHigh);
                // The creator's result is not enough, since it does not say where the record went.
                // A failed compile is found here too, with handle -1, which is why the handle is
                // tested as well. Nothing is found if the stage had no source or the table could
                // not take it.
                found = FindRemembered(vertexTable, vertexKey, remembered[0], index);
            }
            if (!found || !usable(vertexTable.GetValueAt(index).handle))
            {
                // Only the failed stage is set to 0; the context keeps its other one.
                context->SetCurrentStages(0, context->GetCurrentFragmentStage());
                return 0;
            }
            context->SetCurrentStages(vertexTable.GetValueAt(index).handle, context->GetCurrentFragmentStage());
        }
        if (!generic || GetFragmentProgramPath())
        {
            // The creators search first; a stage found here needs neither.
            bool found = FindRemembered(fragmentTable, fragmentKey, remembered[1], index);
            if (!found)
            {
                if (generic)
                    CreateGenericFragmentProgram(fragmentLow, fragmentHigh);
                else
                    CreateSpecialFragmentProgram(fragmentLow, fragmentHigh);
                found = FindRemembered(fragmentTable, fragmentKey, remembered[1], index);
            }
            if (!found || !usable(fragmentTable.GetValueAt(index).handle))
            {
                context->SetCurrentStages(context->GetCurrentVertexStage(), 0);
                return 0;
            }
            context->SetCurrentStages(context->GetCurrentVertexStage(), fragmentTable.GetValueAt(index).handle);
        }
        // Without linked programs the two current stages are the whole result.
        if (!m_caps.linkedPrograms)
            return 1;
        if (!FindRemembered(linkedTable, pair, remembered[2], index))
        {
            LinkProgram(family, keys);
            if (!FindRemembered(linkedTable, pair, remembered[2], index))
            {
                // A draw after a failed link must not go on with the program and the locations of
                // the one before.
                ClearCurrentProgram();
                return 0;
            }
        }
    }
    // The index is valid here because each path to this point ended in a successful search of the
    // linked table. The location arrays passed on are those inside the table's own record.
    LinkedProgram& record = linkedTable.GetValueAt(index);
    context->SetLinkedProgram(static_cast<uint32_t>(record.handle), record.vertexUniforms, record.fragmentUniforms,
                              record.samplers, record.texelScales);
    return 1;
}

int GFXDevice::CreateGenericVertexProgram(uint32_t keyLow, uint32_t keyHigh, const char*)
{
    // Its callers have searched the cache already.
    return CreateStage(m_internal.genericVertexPrograms, kProgramFamilyGeneric, kProgramStageVertex, keyLow, keyHigh,
                       false);
}

// Searches the table first, so a call for a known key compiles nothing and reports how the earlier
// attempt ended.
int GFXDevice::CreateSpecialVertexProgram(uint32_t keyLow, uint32_t keyHigh, const char*)
{
    return CreateStage(m_internal.specialVertexPrograms, kProgramFamilySpecial, kProgramStageVertex, keyLow, keyHigh,
                       true);
}

int GFXDevice::CreateGenericFragmentProgram(uint32_t keyLow, uint32_t keyHigh, const char*)
{
    return CreateStage(m_internal.genericFragmentPrograms, kProgramFamilyGeneric, kProgramStageFragment, keyLow,
                       keyHigh, true);
}

int GFXDevice::CreateSpecialFragmentProgram(uint32_t keyLow, uint32_t keyHigh, const char*)
{
    return CreateStage(m_internal.specialFragmentPrograms, kProgramFamilySpecial, kProgramStageFragment, keyLow,
                       keyHigh, true);
}

// Shared by the four creators. A stage with no source leaves no trace and is tried again next
// time; a failed compile is stored as -1 and not repeated; a good shader is stored with its
// handle. With searchFirst false the caller must already know that the key is missing.
template <typename Record>
int GFXDevice::CreateStage(IntegerHashTable64<Record, 0>& table, ProgramFamily family, ProgramStage stage,
                           uint32_t keyLow, uint32_t keyHigh, bool searchFirst)
{
    if (m_driverType != kDriverTypeGLES2)
        return 0;
    // Counts up before the outcome is known, so it also rises for a cached stage or a failed
    // compile.
    ++m_programTableChanges;
    const uint64_t key = ProgramCacheKey(keyHigh, keyLow);
    uint32_t index;
    if (searchFirst && table.SearchIndex(key, index))
    {
        const int32_t handle = table.GetValueAt(index).handle;
        return handle != kProgramStageFailed && handle != 0 ? 1 : 0;
    }
    const bool special = family == kProgramFamilySpecial;
    const bool fragment = stage == kProgramStageFragment;
    const char* source = SelectShaderSource(family, stage, keyLow, keyHigh);
    // An empty string means that no source exists for this key. The pointer itself must not be
    // null, since it is read without a test.
    if (!source[0])
        return 0;
    // A fragment source is dumped before it is compiled, so a failing one can be read in the dump
    // folder. A vertex source is dumped only after it has compiled.
    if (fragment)
        DumpProgramSource(keyLow, keyHigh, source, special ? 1 : 0, 1);
    Record record{};
    if (!CompileShader(fragment, source, record.handle))
    {
        // CompileShader writes the handle only on success, so the failure mark has to be set here.
        // The result of Add can be ignored: there is no shader to lose, and a key that was not
        // kept is just compiled again.
        record.handle = kProgramStageFailed;
        table.Add(key, record);
        if (fragment)
            Log::WarningF(kLogCategoryRendering, "Could not create %s fragment program : 0x%08x%08x",
                          special ? "special" : "generic", keyHigh, keyLow);
        return 0;
    }
    if (!fragment)
        DumpProgramSource(keyLow, keyHigh, source, special ? 1 : 0, 0);
    Log::MessageF(kLogCategoryRendering, "Created %s %s program %d : 0x%08x%08x", special ? "special" : "generic",
                  fragment ? "fragment" : "vertex", record.handle, keyHigh, keyLow);
    if (!table.Add(key, record))
    {
        // A record the table cannot keep would leak its shader.
        DeleteShader_GLES(record.handle);
        return 0;
    }
    return 1;
}

// Compiles outside the tables: the record is reset first, so after a failure its handle is 0, and
// the shader belongs to whoever holds the record.
int GFXDevice::CompileVertexShader(VertexProgram& program, const char* source)
{
    program = VertexProgram{};
    return CompileShader(false, source, program.handle);
}

int GFXDevice::CompileFragmentShader(FragmentProgram& program, const char* source)
{
    program = FragmentProgram{};
    return CompileShader(true, source, program.handle);
}

int GFXDevice::CompileShader(bool fragment, const char* source, int32_t& handle)
{
    if (m_driverType != kDriverTypeGLES2 || !source)
        return 0;
    Timer timer;
    const GLuint shader = glCreateShader(fragment ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER);
    if (shader == 0)
        return 0;
    // With a null length array GL reads the source up to its terminating zero.
    LUMO_GL_CALL(glShaderSource(shader, 1, &source, nullptr));
    LUMO_GL_CALL(glCompileShader(shader));
    GLint status = GL_FALSE;
    LUMO_GL_CALL(glGetShaderiv(shader, GL_COMPILE_STATUS, &status));
    if (status != GL_TRUE)
    {
        // The log belongs to the shader object, so it must be read before the delete.
        LogProgramInfo(shader, false,
                       fragment ? "Error compiling fragment shader : %s" : "Error compiling vertex shader : %s");
        LUMO_GL_CALL(glDeleteShader(shader));
        return 0;
    }
    handle = static_cast<int32_t>(shader);
    // Only successful compiles count; the time spent on a failed one is not added.
    m_shaderStats.compileSeconds += timer.Update();
    ++m_shaderStats.compiledShaders;
    return 1;
}

int GFXDevice::LinkGenericProgram(const ProgramKeyRecord& keys) { return LinkProgram(kProgramFamilyGeneric, keys); }

int GFXDevice::LinkSpecialProgram(const ProgramKeyRecord& keys) { return LinkProgram(kProgramFamilySpecial, keys); }

// Puts one linked program into the family's table, from its binary file if that loads, otherwise
// from the stages. It does not make the program current; SetupLinkedProgram does that after
// finding the new record.
int GFXDevice::LinkProgram(ProgramFamily family, const ProgramKeyRecord& keys, bool binaryOnly)
{
    if (m_driverType != kDriverTypeGLES2)
        return 0;
    ++m_programTableChanges;
    const bool special = family == kProgramFamilySpecial;
    auto& table = special ? m_internal.specialLinkedPrograms : m_internal.genericLinkedPrograms;
    const uint128 pair = MakeLinkedProgramKey(ProgramCacheKey(keys.vertexHigh, keys.vertexLow),
                                              ProgramCacheKey(keys.fragmentHigh, keys.fragmentLow));
    uint32_t index;
    // Only the special family looks for an existing program. Callers linking a generic pair must
    // have searched, or emptied the table, beforehand.
    if (special && table.SearchIndex(pair, index) && table.GetValueAt(index).handle != 0)
        return 1;
    Timer timer;
    const char* cachedSuffix = ", cached";
    uint32_t program = LoadLinkedProgramBinary(keys, family);
    if (program == 0)
    {
        if (binaryOnly || !LinkFromStages(family, keys, program))
            return 0;
        // The result is ignored because a program that could not be saved still works; it is only
        // linked from its stages again next time.
        SaveLinkedProgramBinary(keys, program, family);
        cachedSuffix = "";
    }
    m_shaderStats.linkSeconds += timer.Update();
    ++m_shaderStats.linkedPrograms;

    LinkedProgram record;
    // All bits set make each signed location -1, which GL treats as no such uniform and ignores in
    // glUniform calls. Places that FillProgramLocations does not reach keep this value. The handle
    // and word are set after the fill, or they would be lost.
    std::memset(&record, 0xFF, sizeof(record));
    record.handle = static_cast<int32_t>(program);
    record.word = 0;
    FillProgramLocations(program, record);
    GLint uniforms = 0;
    LUMO_GL_CALL(glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &uniforms));
    Log::MessageF(kLogCategoryRendering, "Created %s linked program %d : 0x%08x%08x - 0x%08x%08x (%d uniforms%s)",
                  special ? "special" : "generic", record.handle, keys.vertexHigh, keys.vertexLow, keys.fragmentHigh,
                  keys.fragmentLow, uniforms, cachedSuffix);
    // The table is the only holder of the handle, so a program it cannot take has to be deleted
    // here.
    if (!table.Add(pair, record))
    {
        DeleteProgram_GLES(record.handle);
        return 0;
    }
    return 1;
}

// Links two stages that must already be in the tables; nothing is compiled here. The program
// argument is written only on success, so the caller's 0 survives each failure.
bool GFXDevice::LinkFromStages(ProgramFamily family, const ProgramKeyRecord& keys, uint32_t& program)
{
    const bool special = family == kProgramFamilySpecial;
    const auto& vertexTable = special ? m_internal.specialVertexPrograms : m_internal.genericVertexPrograms;
    const auto& fragmentTable = special ? m_internal.specialFragmentPrograms : m_internal.genericFragmentPrograms;
    uint32_t vertexIndex, fragmentIndex;
    if (!vertexTable.SearchIndex(ProgramCacheKey(keys.vertexHigh, keys.vertexLow), vertexIndex) ||
        !fragmentTable.SearchIndex(ProgramCacheKey(keys.fragmentHigh, keys.fragmentLow), fragmentIndex))
        return false;
    const int32_t vertexShader = vertexTable.GetValueAt(vertexIndex).handle;
    const int32_t fragmentShader = fragmentTable.GetValueAt(fragmentIndex).handle;
    if (vertexShader == kProgramStageFailed || fragmentShader == kProgramStageFailed)
        return false;
    const GLuint created = glCreateProgram();
    if (created == 0)
        return false;
    // GL may give a new program the name of a deleted one, so state remembered under that number
    // must go before the program is first used.
    GLES2DriverState::ForgetProgram(created);
    LUMO_GL_CALL(glAttachShader(created, static_cast<GLuint>(vertexShader)));
    LUMO_GL_CALL(glAttachShader(created, static_cast<GLuint>(fragmentShader)));
    // Attribute slots take effect only at the next link, so all bindings have to come before
    // glLinkProgram. aTexCoord1 is bound apart from the fixed list because its slot depends on how
    // many attributes the device has.
    for (const GLES2AttributeBinding& binding : kGLES2FixedAttributeBindings)
        LUMO_GL_CALL(glBindAttribLocation(created, binding.slot, binding.name));
    LUMO_GL_CALL(glBindAttribLocation(created, GetGLES2TexCoord1Slot(static_cast<int32_t>(m_caps.vertexAttributes)),
                                      "aTexCoord1"));
    LUMO_GL_CALL(glLinkProgram(created));
    GLint status = GL_FALSE;
    LUMO_GL_CALL(glGetProgramiv(created, GL_LINK_STATUS, &status));
    if (status != GL_TRUE)
    {
        // Read before any validation, which replaces the driver's log.
        LogProgramInfo(created, true, "Error linking program : %s");
        LUMO_GL_CALL(glDeleteProgram(created));
        return false;
    }
    // The validation status is not read, so a program that does not validate against the current
    // GL state is still kept.
    LUMO_GL_CALL(glValidateProgram(created));
    program = created;
    return true;
}

// Asks for each known name in every program. GL answers -1 for a name the program lacks or the
// linker removed, so shaders need not declare the full set. The program must be linked already,
// since locations do not exist before that.
void GFXDevice::FillProgramLocations(uint32_t program, LinkedProgram& record) const
{
    const ProgramUniformNames& names = GetProgramUniformNames();
    for (uint32_t i = 0; i < kVertexUniformNameCount; ++i)
        record.vertexUniforms[i] = glGetUniformLocation(program, names.vertex[i]);
    for (uint32_t i = 0; i < kFragmentUniformNameCount; ++i)
        record.fragmentUniforms[i] = glGetUniformLocation(program, names.fragment[i]);
    for (uint32_t i = 0; i < kLinkedSamplers; ++i)
    {
        record.samplers[i] = glGetUniformLocation(program, names.samplers[i]);
        record.texelScales[i] = glGetUniformLocation(program, names.texelScales[i]);
    }
}

} // namespace EngineCore
} // namespace Orrery
