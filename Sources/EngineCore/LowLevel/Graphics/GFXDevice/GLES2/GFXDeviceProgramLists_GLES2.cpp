// The debug side of the ES 2.0 program caches: reload within a time limit,
// the lists of compiled and failed stages with their estimated variations,
// precompiling a named list, and the source dump.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

namespace Orrery
{
namespace EngineCore
{

namespace
{

const uint32_t kProgramDumpCapacity = 1024 * 1024;
// "G" + 16 digits + ".vps".
const uint32_t kProgramStageNameLength = 21;
// "G" + 16 digits + "V." + "G" + 16 digits + "F".
const uint32_t kProgramPairNameLength = 37;

// Light-count fields of a stage key that the variations enumerate.
struct ProgramCountField
{
    // The shift is the field's lowest bit and the width its number of bits: {3, 2} covers bits 3
    // and 4, which is the mask 0x18.
    int shift;
    int width;
};
const ProgramCountField kProgramVertexCountFields[] = {{3, 2}, {5, 2}, {32, 2}, {34, 2}, {36, 2}};
// The five fragment fields lie side by side from bit 32 to bit 50, 19 bits in all, so a name with
// all of them full expands to 2^19 = 524288 variations. Five full vertex fields of two bits give
// 4^5 = 1024.
const ProgramCountField kProgramFragmentCountFields[] = {{32, 3}, {35, 4}, {39, 4}, {43, 4}, {47, 4}};
// Both tables must have exactly this many rows, as one loop walks either of them.
const uint32_t kProgramCountFieldCount = 5;

void AppendProgramListName(String& list, const char* name)
{
    if (!list.IsEmpty())
        list += " ";
    list += name;
}

void FormatProgramStageName(char (&name)[32], char letter, uint64_t key, bool fragment)
{
    // High word first, so the digits read as one 64-bit number: 'G' with vertex key 0x1000000002
    // gives "G0000001000000002.vps". The 21 characters and the terminator fit the 32-byte array.
    std::snprintf(name, sizeof(name), "%c%08x%08x.%s", letter, static_cast<unsigned>(key >> 32),
                  static_cast<unsigned>(key), fragment ? "fps" : "vps");
}

// Sixteen hexadecimal digits (either case) into a key.
bool ParseProgramKeyDigits(const char* text, uint64_t& key)
{
    // The key is built up in place, so after a failure it holds a partial value that callers must
    // not use. A terminating zero is not a digit and ends the loop, so a short text is not read
    // past its end.
    key = 0;
    for (int i = 0; i < 16; ++i)
    {
        const char c = text[i];
        uint64_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint64_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint64_t>(c - 'A' + 10);
        else
            return false;
        key = (key << 4) | digit;
    }
    return true;
}

bool IsProgramFamilyLetter(char c) { return c == 'G' || c == 'S'; }

// A stage name "G%016x.vps" / ".fps": its family, stage and key.
bool ParseProgramStageName(const char* token, uint32_t length, bool& special, bool& fragment, uint64_t& key)
{
    // The length is tested first, which makes the fixed positions below lie inside the token.
    // Tokens point into a longer list and end at a space, not at a zero.
    if (length != kProgramStageNameLength || !IsProgramFamilyLetter(token[0]) || token[17] != '.' ||
        !ParseProgramKeyDigits(token + 1, key))
        return false;
    if (std::strncmp(token + 18, "vps", 3) != 0 && std::strncmp(token + 18, "fps", 3) != 0)
        return false;
    special = token[0] == 'S';
    fragment = token[18] == 'f';
    return true;
}

// A pair name "G%016xV.G%016xF".
bool ParseProgramPairName(const char* token, uint32_t length, bool& special, uint64_t& vertexKey,
                          uint64_t& fragmentKey)
{
    // Position 0 is the family letter, 1 to 16 the vertex digits, 17 the V, 18 the dot, 19 the
    // second letter, 20 to 35 the fragment digits and 36 the F. The first letter alone sets the
    // family; the second need only be G or S.
    if (length != kProgramPairNameLength || !IsProgramFamilyLetter(token[0]) || token[17] != 'V' ||
        token[18] != '.' || !IsProgramFamilyLetter(token[19]) || token[36] != 'F' ||
        !ParseProgramKeyDigits(token + 1, vertexKey) || !ParseProgramKeyDigits(token + 20, fragmentKey))
        return false;
    special = token[0] == 'S';
    return true;
}

// Calls visit(token, length) for each run of characters between spaces.
template <typename Visit>
void ForEachProgramListToken(const String& list, Visit visit)
{
    // An empty String may have no buffer, hence the null test. Only the space separates tokens, so
    // a tab or line break becomes part of a name. The visitor receives a pointer into the list and
    // must not change that list.
    const char* text = list.GetBuffer();
    if (!text)
        return;
    while (*text)
    {
        while (*text == ' ')
            ++text;
        uint32_t length = 0;
        while (text[length] && text[length] != ' ')
            ++length;
        // Spaces at the end of the list leave a run of length 0, which is no token.
        if (length)
            visit(text, length);
        text += length;
    }
}

template <typename Record>
void AppendProgramStages(String& list, const IntegerHashTable64<Record, 0>& table, char letter, bool fragment,
                         bool failed)
{
    for (uint32_t i = 0; i < table.GetCount(); ++i)
    {
        // With failed set, only stages remembered as -1 pass; otherwise all the others do.
        if ((table.GetValueAt(i).handle == -1) != failed)
            continue;
        char name[32];
        FormatProgramStageName(name, letter, table.GetKeyAt(i), fragment);
        AppendProgramListName(list, name);
    }
}

template <typename Record>
void CopyProgramKeys(const IntegerHashTable64<Record, 0>& table, Array<uint64_t, 0>& keys)
{
    for (uint32_t i = 0; i < table.GetCount(); ++i)
        keys.Add(table.GetKeyAt(i));
}

void CopyProgramKeys(const IntegerHashTable128<GFXDevice::LinkedProgram, 0>& table, Array<uint128, 0>& keys)
{
    for (uint32_t i = 0; i < table.GetCount(); ++i)
        keys.Add(table.GetKeyAt(i));
}

GFXDevice::ProgramKeyRecord ProgramKeyRecordOf(const uint128& pair)
{
    // The low half of the pair is the vertex key and the high half the fragment key. The four
    // words must follow the field order of ProgramKeyRecord, low word before high.
    return {static_cast<uint32_t>(pair.low), static_cast<uint32_t>(pair.low >> 32), static_cast<uint32_t>(pair.high),
            static_cast<uint32_t>(pair.high >> 32)};
}

} // namespace

// Copies the keys of all six tables, destroys everything and creates it again from the keys.
// Stages come before pairs because linking looks them up in the tables. Stages that failed before
// are among the keys, so they get a new attempt. What the time limit cuts off is missing from the
// tables until something asks for it again.
int GFXDevice::ReloadShaders(float timeLimit)
{
    Log::Message(kLogCategoryDebug, "Reloading shaders...");
    Timer timer;
    Array<uint64_t, 0> stageKeys[4];
    Array<uint128, 0> pairKeys[2];
    // The position in these arrays selects the creator in the loops below, so both orders must
    // change together.
    CopyProgramKeys(m_internal.genericVertexPrograms, stageKeys[0]);
    CopyProgramKeys(m_internal.specialVertexPrograms, stageKeys[1]);
    CopyProgramKeys(m_internal.genericFragmentPrograms, stageKeys[2]);
    CopyProgramKeys(m_internal.specialFragmentPrograms, stageKeys[3]);
    CopyProgramKeys(m_internal.genericLinkedPrograms, pairKeys[0]);
    CopyProgramKeys(m_internal.specialLinkedPrograms, pairKeys[1]);
    // The keys have to be copied by now, and the tables emptied before anything is created: the
    // creators that search first would otherwise find the old stage and compile nothing.
    DestroyLinkedPrograms();
    DestroyVertexPrograms();
    DestroyFragmentPrograms();
    // Linked programs then come back from their binary files alone.
    if (m_caps.programBinaries)
    {
        for (auto& keys : stageKeys)
            keys.RemoveAll();
    }
    for (int list = 0; list < 4; ++list)
    {
        // The time is checked before each stage, never during one, so a single slow compile can
        // overrun the limit. A limit of 0 rebuilds nothing.
        for (uint32_t i = 0; i < stageKeys[list].GetCount() && timer.Update() < timeLimit; ++i)
        {
            const uint32_t low = static_cast<uint32_t>(stageKeys[list][i]);
            const uint32_t high = static_cast<uint32_t>(stageKeys[list][i] >> 32);
            if (list == 0)
                CreateGenericVertexProgram(low, high);
            else if (list == 1)
                CreateSpecialVertexProgram(low, high);
            else if (list == 2)
                CreateGenericFragmentProgram(low, high);
            else
                CreateSpecialFragmentProgram(low, high);
        }
    }
    for (int list = 0; list < 2; ++list)
    {
        // A pair whose stages were not rebuilt in time can still come from its binary file;
        // without one the link fails and the pair stays out.
        for (uint32_t i = 0; i < pairKeys[list].GetCount() && timer.Update() < timeLimit; ++i)
        {
            if (list == 0)
                LinkGenericProgram(ProgramKeyRecordOf(pairKeys[list][i]));
            else
                LinkSpecialProgram(ProgramKeyRecordOf(pairKeys[list][i]));
        }
    }
    // Reports only whether the time limit held, not whether the shaders compiled.
    return timer.Update() <= timeLimit ? 1 : 0;
}

// Lists the stages remembered as failed. A stage that had no source is not among them, because it
// never entered a table.
void GFXDevice::GetFailedToCompileShaderList(String& list) const
{
    list.Empty();
    AppendProgramStages(list, m_internal.genericVertexPrograms, 'G', false, true);
    AppendProgramStages(list, m_internal.specialVertexPrograms, 'S', false, true);
    AppendProgramStages(list, m_internal.genericFragmentPrograms, 'G', true, true);
    AppendProgramStages(list, m_internal.specialFragmentPrograms, 'S', true, true);
}

// Writes names that CompileShaderList can read back. Linked pairs are not listed.
void GFXDevice::GetCompiledShaderList(String& list) const
{
    list.Empty();
    AppendProgramStages(list, m_internal.genericVertexPrograms, 'G', false, false);
    AppendProgramStages(list, m_internal.specialVertexPrograms, 'S', false, false);
    AppendProgramStages(list, m_internal.genericFragmentPrograms, 'G', true, false);
    AppendProgramStages(list, m_internal.specialFragmentPrograms, 'S', true, false);
}

// Adds to each generic stage name the names with smaller light counts. The output is emptied
// before the input is read, so the two must be different strings.
void GFXDevice::GetEstimatedShaderVariations(String& list, const String& input) const
{
    list.Empty();
    // A fragment name with every count at its widest expands to half a
    // million names: the text grows in one buffer and the names already in
    // it are kept in a set, not searched for.
    std::string text;
    std::unordered_set<std::string> written;
    auto append = [&text, &written](const char* name, size_t length) {
        written.emplace(name, length);
        if (!text.empty())
            text += ' ';
        text.append(name, length);
    };
    auto contains = [&written](const char* name, size_t length) {
        return written.count(std::string(name, length)) != 0;
    };
    ForEachProgramListToken(input, [&](const char* token, uint32_t length) {
        if (!IsProgramFamilyLetter(token[0]))
            return;
        bool special, fragment;
        uint64_t key;
        // Pair names begin with a family letter but are no stage names, so generic ones are copied
        // here too, once each.
        if (token[0] == 'S' || !ParseProgramStageName(token, length, special, fragment, key))
        {
            // Special names, and generic ones that name no key, are copied.
            if (token[0] == 'S' || !contains(token, length))
                append(token, length);
            return;
        }
        if (!contains(token, length))
            append(token, length);
        const ProgramCountField* fields = fragment ? kProgramFragmentCountFields : kProgramVertexCountFields;
        uint32_t limits[kProgramCountFieldCount], counts[kProgramCountFieldCount] = {};
        uint64_t base = key;
        for (uint32_t f = 0; f < kProgramCountFieldCount; ++f)
        {
            // Splits the key into field values and a base with those fields cleared. For the
            // vertex field {3, 2} and key 0x11, the mask is 0x18, the limit is 2 and the base is
            // 0x01.
            const uint64_t mask = ((uint64_t(1) << fields[f].width) - 1) << fields[f].shift;
            limits[f] = static_cast<uint32_t>((key & mask) >> fields[f].shift);
            base &= ~mask;
        }
        // Every combination of counts from 0 to the name's, first field slowest.
        for (;;)
        {
            uint64_t variant = base;
            for (uint32_t f = 0; f < kProgramCountFieldCount; ++f)
                variant |= uint64_t(counts[f]) << fields[f].shift;
            char name[32];
            FormatProgramStageName(name, 'G', variant, fragment);
            const size_t nameLength = std::strlen(name);
            if (!contains(name, nameLength))
                append(name, nameLength);
            // Counts like an odometer: fields at their limit go back to 0 from the right, and the
            // next one to the left goes up by one. When all are at their limits, f drops below 0
            // and the loop ends. Limits of 2, 0, 0, 0 and 1 give 3 * 2 = 6 names.
            int f = static_cast<int>(kProgramCountFieldCount) - 1;
            while (f >= 0 && counts[f] == limits[f])
                counts[f--] = 0;
            if (f < 0)
                break;
            ++counts[f];
        }
    });
    // The String takes a 32-bit length, so a longer text is dropped whole and the list stays
    // empty.
    if (!text.empty() && text.size() < UINT32_MAX)
        list.AppendBuffer(static_cast<uint32_t>(text.size()), text.data());
}

// A pair name is set up completely, which also makes it the context's current program and needs a
// current context. A stage name is only compiled into its table. Tokens that fit neither form are
// skipped without a message.
void GFXDevice::CompileShaderList(const String& list)
{
    ForEachProgramListToken(list, [this](const char* token, uint32_t length) {
        bool special, fragment;
        uint64_t vertexKey, fragmentKey;
        if (ParseProgramPairName(token, length, special, vertexKey, fragmentKey))
        {
            const uint32_t vl = static_cast<uint32_t>(vertexKey), vh = static_cast<uint32_t>(vertexKey >> 32);
            const uint32_t fl = static_cast<uint32_t>(fragmentKey), fh = static_cast<uint32_t>(fragmentKey >> 32);
            if (special)
                SetupSpecialLinkedProgram(vl, vh, fl, fh);
            else
                SetupGenericLinkedProgram(vl, vh, fl, fh);
            return;
        }
        uint64_t key;
        if (!ParseProgramStageName(token, length, special, fragment, key))
            return;
        const uint32_t low = static_cast<uint32_t>(key), high = static_cast<uint32_t>(key >> 32);
        uint32_t index;
        // The search keeps a known stage, even a failed one, from being compiled again. When it
        // finds the key, the remaining tests ask for another family or stage, so nothing runs.
        if (!fragment && !special && !m_internal.genericVertexPrograms.SearchIndex(key, index))
            CreateGenericVertexProgram(low, high);
        else if (!fragment && special && !m_internal.specialVertexPrograms.SearchIndex(key, index))
            CreateSpecialVertexProgram(low, high);
        else if (fragment && !special && !m_internal.genericFragmentPrograms.SearchIndex(key, index))
            CreateGenericFragmentProgram(low, high);
        else if (fragment && special && !m_internal.specialFragmentPrograms.SearchIndex(key, index))
            CreateSpecialFragmentProgram(low, high);
    });
}

void GFXDevice::DumpProgramSource(uint32_t keyLow, uint32_t keyHigh, const char* source, uint8_t special,
                                  uint8_t fragment)
{
    Kernel* kernel = Kernel::GetInstance();
    if (!m_shaderDump || !source || !kernel)
        return;
    const String& home = kernel->GetHomeDirectory();
    String folder = home;
    // Nothing is put between the home directory and the folder name, so a home directory that is
    // not empty has to end with its own separator. The path below relies on the same.
    folder += "Shaders";
    if (!FileUtils::CreateDirectoryRecursive(folder))
        return;
    String path;
    path.Format("%sShaders/%c%08x%08x.%s", home.IsEmpty() ? "" : home.GetBuffer(), special ? 'S' : 'G', keyHigh,
                keyLow, fragment ? "fps" : "vps");
    File file;
    if (!file.OpenForSave(path.GetBuffer(), true, kProgramDumpCapacity))
        return;
    // Writes the text without its terminating zero.
    file.WriteBytes(source, 1, static_cast<uint32_t>(std::strlen(source)));
    file.Close();
}

int GFXDevice::PreloadPackedPrograms(PakFile*)
{
    // Packed programs exist only for driver types 5 and 10, which this
    // platform never chooses.
    return 0;
}

// Nothing has to be prepared: the tables fill as programs are asked for.
int GFXDevice::InitializeProgramCaches(const String&) { return 0; }

} // namespace EngineCore
} // namespace Orrery
