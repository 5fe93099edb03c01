#include "Script.h"

#include "CompiledChunkReader.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <utility>

namespace Orrery {
namespace EngineCore {

namespace {
const uint32_t kFunctionKeywordLength = 9; // "function "

// Every carriage return not followed by a line feed gets one; false when
// there was none to mend.
bool MendLoneCarriageReturns(String& text)
{
    const char* bytes = text.GetBuffer();
    uint32_t count = text.GetCharCount();
    bool lone = false;
    for (uint32_t i = 0; i < count && !lone; ++i)
        lone = bytes[i] == '\r' && (i + 1 == count || bytes[i + 1] != '\n');
    if (!lone)
        return false;
    String mended;
    uint32_t start = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (bytes[i] != '\r' || (i + 1 < count && bytes[i + 1] == '\n'))
            continue;
        mended.AppendBuffer(i + 1 - start, bytes + start);
        mended += '\n';
        start = i + 1;
    }
    if (start < count)
        mended.AppendBuffer(count - start, bytes + start);
    text = std::move(mended);
    return true;
}
} // namespace

Script::Script() : Resource(kResourceTypeScript) { SetFlag(kResourceFlagSavable); }

void Script::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool Script::Load()
{
    // At run time only the compiled file is read; it differs from the
    // source file in the last letter of its extension.
    String path = GetFileName(nullptr);
    if (path.GetCharCount() > 0)
    {
        path.Remove(path.GetCharCount() - 1, 1);
        path += 'b';
    }
    m_compiledChunk.Reallocate(0);
    File file;
    if (!file.OpenForLoad(path.GetBuffer(), true, "", false, 0, false))
        return false;
    // A compiled chunk always has its header: an empty file is damaged (and
    // loads as a script with nothing to run).
    if (file.GetSize() == 0)
        ReportDamage("empty", "lub");
    bool stored = m_compiledChunk.AddData(file.GetSize(), file.GetData());
    file.Close();
    if (!stored)
    {
        Log::ErrorF(kLogCategoryLoadSave, "Could not keep the compiled chunk of script '%s' (out of memory)",
                    GetName().GetBuffer());
        m_compiledChunk.Reallocate(0);
        return false;
    }
    NotifyLoaded();
    return true;
}

namespace {

const uint32_t kWordCapacity = 512;

bool IsWordCharacter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The words of a chunk's string constants, as its reader meets them.
class WordCollector : public CompiledChunkReader::Listener
{
public:
    WordCollector(uint32_t minimum, uint32_t maximum, Script::WordTable& table)
        : m_minimum(minimum), m_maximum(maximum < kWordCapacity ? maximum : kWordCapacity - 1), m_table(table)
    {
    }

    // Letters and digits extend the word (up to the maximum), a zero byte
    // ends it, anything else is skipped. The end of the text ends it too.
    void OnStringConstant(const uint8_t* bytes, uint64_t count) override
    {
        m_length = 0;
        for (uint64_t i = 0; i < count; ++i)
        {
            if (IsWordCharacter(bytes[i]))
            {
                if (m_length < m_maximum)
                    m_word[m_length++] = static_cast<char>(bytes[i]);
            }
            else if (bytes[i] == 0)
            {
                EndWord();
            }
        }
        EndWord();
    }

private:
    void EndWord()
    {
        if (m_length >= m_minimum && m_length > 0 && m_length <= m_maximum)
        {
            String word;
            word.AppendBuffer(m_length, m_word);
            m_table.AddEmpty(word);
        }
        m_length = 0;
    }

    uint32_t m_minimum;
    uint32_t m_maximum;
    Script::WordTable& m_table;
    char m_word[kWordCapacity];
    uint32_t m_length = 0;
};

// The whole chunk: its header, its main function and nothing after.
bool ReadWhole(CompiledChunkReader& reader) { return reader.ReadHeader() && reader.ReadFunction() && reader.AtEnd(); }

} // namespace

uint32_t Script::CollectWords(uint32_t minimum, uint32_t maximum, WordTable& table) const
{
    WordCollector words(minimum, maximum, table);
    CompiledChunkReader reader(m_compiledChunk.GetData(), m_compiledChunk.GetSize());
    reader.SetListener(&words);
    ReadWhole(reader);
    return table.GetCount();
}

bool Script::HasNullStringConstant(const uint8_t* data, uint32_t size)
{
    // Seen anywhere, even in a chunk Lua refuses further on: the loader holds
    // the prototype while it reads, and a collection may come meanwhile.
    CompiledChunkReader reader(data, size);
    ReadWhole(reader);
    return reader.SawNullString();
}

bool Script::IsDamagedChunk(const uint8_t* data, uint32_t size)
{
    // The header reads, the function after it does not.
    CompiledChunkReader reader(data, size);
    return reader.ReadHeader() && !reader.ReadFunction();
}

bool Script::Reload()
{
    SetLocked(true);
    m_source.Empty();
    m_compiledChunk.Reallocate(0);
    SetLocked(false);
    return Load() && OnReloaded();
}

bool Script::Save(const String& path)
{
    OnWillSave();
    File file;
    if (!OpenFileForSave(file, false, path))
    {
        Log::WarningF(kLogCategoryLoadSave, "Could not save script '%s'", GetName().GetBuffer());
        OnSaved();
        return false;
    }
    MendLoneCarriageReturns(m_source);
    file.WriteString(m_source);
    return EndSave(file);
}

void Script::GetMinifiedSource(String& out, bool stripLiterals, bool joinLines) const
{
    MinifySource(out, m_source, stripLiterals, joinLines);
}

bool Script::GetFunctionName(const String& text, String& out)
{
    out.Empty();
    if (text.GetCharCount() < 2)
        return false;
    int32_t keyword = text.Find("function ");
    if (keyword < 0)
        return false;
    int32_t point = text.Find(".", keyword + static_cast<int32_t>(kFunctionKeywordLength));
    if (point < 0)
        return false;
    int32_t parenthesis = text.Find("(", point + 1);
    if (parenthesis < 0)
        return false;
    int32_t space = text.Find(" ", point + 1);
    int32_t end = space >= 0 && space < parenthesis ? space : parenthesis;
    out.AppendBuffer(static_cast<uint32_t>(end - point - 1), text.GetBuffer() + point + 1);
    return !out.IsEmpty();
}

bool Script::SetModelName(const String& modelName)
{
    if (m_source.GetCharCount() < 2)
        return false;
    int32_t keyword = m_source.Find("function ");
    if (keyword < 0)
        return false;
    uint32_t start = static_cast<uint32_t>(keyword) + kFunctionKeywordLength;
    int32_t point = m_source.Find(".", static_cast<int32_t>(start));
    if (point < 0)
        return false;
    if (static_cast<uint32_t>(point) > start)
        m_source.Remove(start, static_cast<uint32_t>(point) - start);
    m_source.Insert(modelName, start);
    return true;
}

} // namespace EngineCore
} // namespace Orrery
