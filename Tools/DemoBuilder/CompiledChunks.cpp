#include "CompiledChunks.h"

#include <cstdint>

namespace DemoBuilder {

namespace {

const size_t kHeaderSize = 12;
const char kSignature[] = "\x1bLua";
const uint8_t kVersion = 0x51;
// Lua itself nests functions no deeper than its 200 C levels.
const int kMaxDepth = 250;

enum ConstantType : uint8_t
{
    kConstantNil = 0,
    kConstantBoolean = 1,
    kConstantNumber = 3,
    kConstantString = 4
};

// Copies function prototypes out of a chunk, in the layout its header gives
// (byte order, sizes of int, size_t, instruction and number), moving their
// line numbers by an offset.
class PrototypeCopier
{
public:
    explicit PrototypeCopier(const std::string& in) : m_in(in) {}

    bool ReadHeader()
    {
        if (m_in.size() < kHeaderSize || m_in.compare(0, 4, kSignature) != 0 || uint8_t(m_in[4]) != kVersion)
            return false;
        m_little = m_in[6] == 1;
        m_int = uint8_t(m_in[7]);
        m_size = uint8_t(m_in[8]);
        m_instruction = uint8_t(m_in[9]);
        m_number = uint8_t(m_in[10]);
        m_at = kHeaderSize;
        return m_int >= 1 && m_int <= 8 && m_size >= 1 && m_size <= 8;
    }
    std::string Header() const { return m_in.substr(0, kHeaderSize); }

    // Copies one prototype, its inner ones included, to out.
    bool Copy(std::string* out, int offset, int depth = 0)
    {
        uint64_t count = 0;
        if (depth > kMaxDepth || !Head(out, offset) || !Count(out, count))
            return false;
        for (uint64_t i = 0; i < count; ++i)
        {
            if (!Copy(out, offset, depth + 1))
                return false;
        }
        // Each instruction's line, then the locals' names and ranges and
        // the upvalues' names.
        if (!Count(out, count))
            return false;
        for (uint64_t i = 0, line = 0; i < count; ++i)
        {
            if (!Integer(m_int, line))
                return false;
            Put(out, m_int, Shift(line, offset));
        }
        if (!Count(out, count))
            return false;
        for (uint64_t i = 0; i < count; ++i)
        {
            if (!String(out) || !Take(out, 2 * uint64_t(m_int)))
                return false;
        }
        if (!Count(out, count))
            return false;
        for (uint64_t i = 0; i < count; ++i)
        {
            if (!String(out))
                return false;
        }
        return true;
    }

    // Reads the main function up to the count of its prototypes.
    bool SkipToPrototypes(uint64_t& prototypes) { return Head(nullptr, 0) && Count(nullptr, prototypes); }

    bool AtEnd() const { return m_at == m_in.size(); }

private:
    // A prototype up to its inner prototypes: source name, lines, sizes,
    // code and constants.
    bool Head(std::string* out, int offset)
    {
        uint64_t first = 0, last = 0, count = 0;
        if (!String(out) || !Integer(m_int, first) || !Integer(m_int, last))
            return false;
        // The main function's lines stay 0; a function's start and end move.
        Put(out, m_int, first ? Shift(first, offset) : 0);
        Put(out, m_int, last ? Shift(last, offset) : 0);
        if (!Take(out, 4) || !Count(out, count) || !Take(out, count * m_instruction) || !Count(out, count))
            return false;
        for (uint64_t i = 0; i < count; ++i)
        {
            if (!Take(out, 1))
                return false;
            const uint8_t type = uint8_t(m_in[m_at - 1]);
            const bool read = type == kConstantNil || (type == kConstantBoolean && Take(out, 1)) ||
                              (type == kConstantNumber && Take(out, m_number)) || (type == kConstantString && String(out));
            if (!read)
                return false;
        }
        return true;
    }
    uint64_t Shift(uint64_t line, int offset) const
    {
        const uint64_t mask = m_int >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * m_int)) - 1;
        return (line + uint64_t(int64_t(offset))) & mask;
    }
    bool Take(std::string* out, uint64_t count)
    {
        if (count > m_in.size() - m_at)
            return false;
        if (out)
            out->append(m_in, m_at, size_t(count));
        m_at += size_t(count);
        return true;
    }
    bool Integer(uint8_t size, uint64_t& value)
    {
        if (size > m_in.size() - m_at)
            return false;
        value = 0;
        for (uint8_t i = 0; i < size; ++i)
        {
            const uint64_t byte = uint8_t(m_in[m_at + (m_little ? i : size - 1 - i)]);
            value |= byte << (8 * i);
        }
        m_at += size;
        return true;
    }
    void Put(std::string* out, uint8_t size, uint64_t value) const
    {
        if (!out)
            return;
        for (uint8_t i = 0; i < size; ++i)
            out->push_back(char(value >> (8 * (m_little ? i : size - 1 - i))));
    }
    // An int count, copied.
    bool Count(std::string* out, uint64_t& count)
    {
        if (!Integer(m_int, count))
            return false;
        Put(out, m_int, count);
        return count <= m_in.size();
    }
    // A size_t length, then that many bytes.
    bool String(std::string* out)
    {
        uint64_t length = 0;
        if (!Integer(m_size, length))
            return false;
        Put(out, m_size, length);
        return Take(out, length);
    }

    const std::string& m_in;
    size_t m_at = 0;
    bool m_little = true;
    uint8_t m_int = 4, m_size = 8, m_instruction = 4, m_number = 8;
};

} // namespace

bool SplitCompiledFiles(const std::string& combined, const std::vector<int>& lineOffsets,
                        std::vector<std::string>& chunks, std::string& error)
{
    chunks.clear();
    PrototypeCopier copier(combined);
    if (!copier.ReadHeader())
        return error = "the compiler's output is not a Lua 5.1 chunk", false;
    // One file is written as its own chunk; more are the prototypes of a
    // main function that runs each.
    uint64_t prototypes = 1;
    if (lineOffsets.size() != 1 && (!copier.SkipToPrototypes(prototypes) || prototypes != lineOffsets.size()))
        return error = "the compiler's output does not hold one function per file", false;
    for (int offset : lineOffsets)
    {
        std::string chunk = copier.Header();
        if (!copier.Copy(&chunk, offset))
            return error = "the compiler's output ends early or holds an unknown constant", false;
        chunks.push_back(std::move(chunk));
    }
    if (lineOffsets.size() == 1 && !copier.AtEnd())
        return error = "the compiler's output holds more than the one file's chunk", false;
    return true;
}

} // namespace DemoBuilder
