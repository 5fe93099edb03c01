/*
 * Steps through a compiled chunk from front to back without copying it. ReadHeader must come
 * first, since it sets the byte order and field widths that later reads depend on. Skip and
 * ReadUnsigned alone move the position forward, after checking the bytes left, and they pass what
 * they read to the listener; ReadLine passes on its adjusted number itself. ReadFunction calls
 * itself for inner prototypes, and the first failure ends the whole walk with false.
 */
#include "CompiledChunkReader.h"

namespace Orrery {
namespace EngineCore {

namespace {

const uint8_t kSignature[4] = {0x1B, 'L', 'u', 'a'};
const uint8_t kVersion = 0x51;
const uint8_t kFormat = 0;
// Deeper nesting than Lua itself compiles is refused.
const uint32_t kMaxPrototypeDepth = 200;
// Eight bytes is the widest integer that fits the uint64_t values here, and it also sizes the
// buffer in ReadLine.
const uint32_t kMaxIntegerSize = 8;

// These are Lua's own type tags; 2 is light userdata, which is never a constant in a chunk.
enum ConstantType : uint8_t
{
    kConstantNil = 0,
    kConstantBoolean = 1,
    kConstantNumber = 3,
    kConstantString = 4
};

} // namespace

// Since the count is checked first, the position never passes the size and Left cannot wrap below
// zero.
bool CompiledChunkReader::Skip(uint64_t count)
{
    if (count > Left())
        return false;
    if (m_listener)
        m_listener->OnBytes(m_data + m_position, count);
    m_position += count;
    return true;
}

bool CompiledChunkReader::SkipItems(uint64_t count, uint64_t itemSize)
{
    // Dividing avoids an overflowing product: 2^62 items of 4 bytes would multiply to 0 and seem
    // to fit. With 10 bytes left, at most 2 such items pass.
    return itemSize == 0 || (count <= Left() / itemSize && Skip(count * itemSize));
}

// An unsigned integer of the chunk's width and byte order.
bool CompiledChunkReader::ReadUnsigned(uint8_t width, uint64_t& value, bool heard)
{
    if (width > Left())
        return false;
    value = 0;
    // The most significant byte is taken first in either order. Little-endian bytes 34 12 (hex)
    // are read from the back: 0x12, then 0x1234.
    for (uint8_t i = 0; i < width; ++i)
        value = (value << 8) | m_data[m_position + (m_littleEndian ? width - 1 - i : i)];
    if (heard && m_listener)
        m_listener->OnBytes(m_data + m_position, width);
    m_position += width;
    return true;
}

bool CompiledChunkReader::ReadLine(bool keepZero)
{
    uint64_t line = 0;
    if (!ReadUnsigned(m_intSize, line, false))
        return false;
    if (!m_listener)
        return true;
    if (!(keepZero && line == 0))
    {
        const uint64_t mask = m_intSize >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * m_intSize)) - 1;
        line = (line + static_cast<uint64_t>(m_lineOffset)) & mask;
    }
    uint8_t bytes[kMaxIntegerSize];
    // Written back in the chunk's width and byte order, so the copy a listener builds keeps its
    // layout.
    for (uint8_t i = 0; i < m_intSize; ++i)
        bytes[m_littleEndian ? i : m_intSize - 1 - i] = static_cast<uint8_t>(line >> (8 * i));
    m_listener->OnBytes(bytes, m_intSize);
    return true;
}

// A size_t length that counts the terminating zero, then the bytes.
bool CompiledChunkReader::ReadString(const uint8_t*& bytes, uint64_t& count)
{
    if (!ReadUnsigned(m_sizeTSize, count))
        return false;
    // Points into the caller's data, and may be used only when the Skip below succeeds.
    bytes = m_data + m_position;
    return Skip(count);
}

bool CompiledChunkReader::SkipString()
{
    const uint8_t* bytes;
    uint64_t count;
    return ReadString(bytes, count);
}

// The flag stays set once a zero length is seen, even if the walk fails later. Source names go
// through SkipString instead, so an absent one does not set it.
bool CompiledChunkReader::ReadName(const uint8_t*& bytes, uint64_t& count)
{
    const bool read = ReadString(bytes, count);
    m_nullString = m_nullString || (read && count == 0);
    return read;
}

bool CompiledChunkReader::SkipName()
{
    const uint8_t* bytes;
    uint64_t count;
    return ReadName(bytes, count);
}

bool CompiledChunkReader::ReadHeader()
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
    for (uint32_t i = 7; i <= 10; ++i)
    {
        if (h[i] < 1 || h[i] > kMaxIntegerSize)
            return false;
    }
    m_littleEndian = h[6] == 1;
    m_intSize = h[7];
    m_sizeTSize = h[8];
    m_instructionSize = h[9];
    m_numberSize = h[10];
    // Starting again from 0 lets Skip pass the header to the listener too.
    m_position = 0;
    return Skip(kHeaderSize);
}

bool CompiledChunkReader::ReadConstants()
{
    uint64_t count;
    if (!ReadInt(count))
        return false;
    // Every constant takes at least its type byte, so the loop ends with the data.
    for (uint64_t i = 0; i < count; ++i)
    {
        if (!Skip(1))
            return false;
        bool read = false;
        switch (m_data[m_position - 1])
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
            if (read && m_listener)
                m_listener->OnStringConstant(bytes, length);
            break;
        }
        // The size of an unknown type cannot be told, so nothing after it could be found.
        default:
            break;
        }
        if (!read)
            return false;
    }
    return true;
}

// Each instruction's line, then the locals' names and ranges and the
// upvalues' names.
bool CompiledChunkReader::ReadDebugInfo()
{
    uint64_t lines, locals, upvalues;
    // Each line takes m_intSize bytes, so a count that cannot fit is refused before the loop: 20
    // bytes left allow 5 lines of 4 bytes.
    if (!ReadInt(lines) || lines > Left() / m_intSize)
        return false;
    for (uint64_t i = 0; i < lines; ++i)
    {
        if (!ReadLine(false))
            return false;
    }
    if (!ReadInt(locals))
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

// Source name, first and last line, four byte-sized fields, the code and
// the constants.
bool CompiledChunkReader::ReadHead()
{
    uint64_t code;
    return SkipString() && ReadLine(true) && ReadLine(true) && Skip(4) && ReadInt(code) &&
           SkipItems(code, m_instructionSize) && ReadConstants();
}

// The listener is put back even when reading fails. On success the position is at the first inner
// prototype, ready for ReadFunction.
bool CompiledChunkReader::ReadFunctionHead(uint64_t& prototypes)
{
    Listener* listener = m_listener;
    m_listener = nullptr;
    const bool read = ReadHead() && ReadInt(prototypes);
    m_listener = listener;
    return read;
}

bool CompiledChunkReader::ReadFunction(uint32_t depth)
{
    uint64_t prototypes;
    // The main function has depth 0, so 200 levels below it pass and the next is refused, which
    // bounds the recursion.
    if (depth > kMaxPrototypeDepth || !ReadHead() || !ReadInt(prototypes))
        return false;
    for (uint64_t i = 0; i < prototypes; ++i)
    {
        if (!ReadFunction(depth + 1))
            return false;
    }
    return ReadDebugInfo();
}

} // namespace EngineCore
} // namespace Orrery
