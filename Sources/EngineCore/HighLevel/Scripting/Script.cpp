#include "Script.h"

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

// The compiled chunk walked through its own layout (header, then the
// function prototypes) with every count and size checked against the bytes
// left: the guards of its loading (IsDamagedChunk, HasNullStringConstant)
// and the words of its string constants.

namespace {

const uint8_t kSignature[4] = {0x1B, 'L', 'u', 'a'};
const uint8_t kVersion = 0x51;
const uint8_t kFormat = 0;
const uint32_t kHeaderSize = 12;
// Deeper nesting than Lua itself compiles is refused.
const uint32_t kMaxPrototypeDepth = 200;
const uint32_t kWordCapacity = 512;

enum ConstantType : uint8_t
{
    kConstantNil = 0,
    kConstantBoolean = 1,
    kConstantNumber = 3,
    kConstantString = 4
};

bool IsWordCharacter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

class WordCollector
{
public:
    WordCollector(uint32_t minimum, uint32_t maximum, Script::WordTable& table)
        : m_minimum(minimum), m_maximum(maximum < kWordCapacity ? maximum : kWordCapacity - 1), m_table(table)
    {
    }

    // Letters and digits extend the word (up to the maximum), a zero byte
    // ends it, anything else is skipped. The end of the text ends it too.
    void AddText(const uint8_t* bytes, uint64_t count)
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

class ChunkReader
{
public:
    // Words go to the collector when there is one.
    ChunkReader(const uint8_t* data, uint32_t size, WordCollector* words) : m_data(data), m_size(size), m_words(words)
    {
    }

    bool Read() { return ReadHeader() && ReadFunction(0) && m_position == m_size; }
    // The header reads, the function after it does not.
    bool BreaksOffAfterHeader() { return ReadHeader() && !ReadFunction(0); }
    // A string constant, local name or upvalue name of length 0 was read
    // before the walk ended.
    bool SawNullString() const { return m_nullString; }

private:
    uint64_t Left() const { return m_size - m_position; }

    bool Skip(uint64_t count)
    {
        if (count > Left())
            return false;
        m_position += static_cast<uint32_t>(count);
        return true;
    }

    bool SkipItems(uint64_t count, uint64_t itemSize)
    {
        return itemSize == 0 || (count <= Left() / itemSize && Skip(count * itemSize));
    }

    bool ReadByte(uint8_t& value)
    {
        if (Left() < 1)
            return false;
        value = m_data[m_position++];
        return true;
    }

    // An unsigned integer of the chunk's width and byte order.
    bool ReadUnsigned(uint8_t width, uint64_t& value)
    {
        if (width > Left())
            return false;
        value = 0;
        for (uint8_t i = 0; i < width; ++i)
        {
            uint8_t byte = m_data[m_position + (m_littleEndian ? width - 1 - i : i)];
            value = (value << 8) | byte;
        }
        m_position += width;
        return true;
    }

    bool ReadInt(uint64_t& value) { return ReadUnsigned(m_intSize, value); }

    // A size_t length that counts the terminating zero, then the bytes.
    bool ReadString(const uint8_t*& bytes, uint64_t& count)
    {
        if (!ReadUnsigned(m_sizeTSize, count))
            return false;
        bytes = m_data + m_position;
        return Skip(count);
    }

    bool SkipString()
    {
        const uint8_t* bytes;
        uint64_t count;
        return ReadString(bytes, count);
    }

    // A string constant or name, which only a source name may leave out:
    // one of length 0 is noted.
    bool ReadName(const uint8_t*& bytes, uint64_t& count)
    {
        const bool read = ReadString(bytes, count);
        m_nullString = m_nullString || (read && count == 0);
        return read;
    }

    bool SkipName()
    {
        const uint8_t* bytes;
        uint64_t count;
        return ReadName(bytes, count);
    }

    bool ReadHeader()
    {
        if (m_size < kHeaderSize)
            return false;
        for (uint32_t i = 0; i < sizeof(kSignature); ++i)
        {
            if (m_data[i] != kSignature[i])
                return false;
        }
        const uint8_t* h = m_data;
        if (h[4] != kVersion || h[5] != kFormat || h[6] > 1)
            return false;
        m_littleEndian = h[6] == 1;
        m_intSize = h[7];
        m_sizeTSize = h[8];
        m_instructionSize = h[9];
        m_numberSize = h[10];
        for (uint32_t i = 7; i <= 10; ++i)
        {
            if (h[i] < 1 || h[i] > 8)
                return false;
        }
        m_position = kHeaderSize;
        return true;
    }

    bool ReadConstants()
    {
        uint64_t count;
        if (!ReadInt(count))
            return false;
        // Every constant takes at least its type byte, so the loop ends with the data.
        for (uint64_t i = 0; i < count; ++i)
        {
            uint8_t type;
            if (!ReadByte(type))
                return false;
            bool read = false;
            switch (type)
            {
            case kConstantNil:
                read = true;
                break;
            case kConstantBoolean:
                read = Skip(1);
                break;
            case kConstantNumber:
                read = Skip(m_numberSize);
                break;
            case kConstantString:
            {
                const uint8_t* bytes;
                uint64_t length;
                read = ReadName(bytes, length);
                if (read && m_words)
                    m_words->AddText(bytes, length);
                break;
            }
            default:
                break;
            }
            if (!read)
                return false;
        }
        return true;
    }

    bool ReadDebugInfo()
    {
        uint64_t lines, locals, upvalues;
        if (!ReadInt(lines) || !SkipItems(lines, m_intSize) || !ReadInt(locals))
            return false;
        for (uint64_t i = 0; i < locals; ++i)
        {
            if (!SkipName() || !SkipItems(2, m_intSize))
                return false;
        }
        if (!ReadInt(upvalues))
            return false;
        for (uint64_t i = 0; i < upvalues; ++i)
        {
            if (!SkipName())
                return false;
        }
        return true;
    }

    bool ReadFunction(uint32_t depth)
    {
        uint64_t code, prototypes;
        // Source name, first and last line, then four byte-sized fields.
        if (depth > kMaxPrototypeDepth || !SkipString() || !SkipItems(2, m_intSize) || !Skip(4))
            return false;
        if (!ReadInt(code) || !SkipItems(code, m_instructionSize) || !ReadConstants() || !ReadInt(prototypes))
            return false;
        for (uint64_t i = 0; i < prototypes; ++i)
        {
            if (!ReadFunction(depth + 1))
                return false;
        }
        return ReadDebugInfo();
    }

    const uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_position = 0;
    WordCollector* m_words;
    bool m_nullString = false;
    bool m_littleEndian = true;
    uint8_t m_intSize = 4;
    uint8_t m_sizeTSize = 4;
    uint8_t m_instructionSize = 4;
    uint8_t m_numberSize = 8;
};

} // namespace

uint32_t Script::CollectWords(uint32_t minimum, uint32_t maximum, WordTable& table) const
{
    WordCollector words(minimum, maximum, table);
    ChunkReader reader(m_compiledChunk.GetData(), m_compiledChunk.GetSize(), &words);
    reader.Read();
    return table.GetCount();
}

bool Script::HasNullStringConstant(const uint8_t* data, uint32_t size)
{
    // Seen anywhere, even in a chunk Lua refuses further on: the loader holds
    // the prototype while it reads, and a collection may come meanwhile.
    ChunkReader reader(data, size, nullptr);
    reader.Read();
    return reader.SawNullString();
}

bool Script::IsDamagedChunk(const uint8_t* data, uint32_t size)
{
    ChunkReader reader(data, size, nullptr);
    return reader.BreaksOffAfterHeader();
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
    file.Close();
    NotifySaved();
    return OnSaved();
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
