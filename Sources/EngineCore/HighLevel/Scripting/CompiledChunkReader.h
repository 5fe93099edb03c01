// Walks a compiled Lua 5.1 chunk through its own layout (header, then the
// function prototypes), every count and size checked against the bytes
// left, and tells a listener what it reads. Script layer; a stack object of
// whoever reads a chunk (the script's guards and words, the builder's
// splitting of one compiler run into chunks). Reads only the given bytes.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class CompiledChunkReader
{
public:
    static const uint32_t kHeaderSize = 12;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        // A string constant's bytes, its terminating zero included.
        virtual void OnStringConstant(const uint8_t*, uint64_t) {}
        // The bytes read, in order, with every line number moved by the
        // reader's line offset (a function's line 0 stays 0): what they say
        // is a copy of what was read.
        virtual void OnBytes(const uint8_t*, uint64_t) {}
    };

    CompiledChunkReader(const uint8_t* data, uint64_t size) : m_data(data), m_size(size) {}

    // Who hears of what is read from now on (none when null), and by how
    // many lines the line numbers it hears of are moved.
    void SetListener(Listener* listener, int64_t lineOffset = 0)
    {
        m_listener = listener;
        m_lineOffset = lineOffset;
    }

    // The signature, the version and the sizes of int, size_t, instruction
    // and number; false when they are not a Lua 5.1 chunk's.
    bool ReadHeader();
    // One function prototype, its inner ones and their debug information
    // included; false when the bytes end early or hold a constant of no
    // known type or deeper nesting than Lua compiles.
    bool ReadFunction() { return ReadFunction(0); }
    // A function up to the count of its inner prototypes, which come next
    // (the listener hears of none of it).
    bool ReadFunctionHead(uint64_t& prototypes);
    bool AtEnd() const { return m_position == m_size; }
    // A string constant, local name or upvalue name of length 0 was read:
    // a form Lua's compiler never writes.
    bool SawNullString() const { return m_nullString; }

private:
    uint64_t Left() const { return m_size - m_position; }
    bool Skip(uint64_t count);
    bool SkipItems(uint64_t count, uint64_t itemSize);
    bool ReadUnsigned(uint8_t width, uint64_t& value, bool heard = true);
    bool ReadInt(uint64_t& value) { return ReadUnsigned(m_intSize, value); }
    // A line number, heard moved by the offset; a function's line 0 (the
    // main function's) stays 0 when keepZero.
    bool ReadLine(bool keepZero);
    bool ReadString(const uint8_t*& bytes, uint64_t& count);
    bool SkipString();
    // A string constant or name, which only a source name may leave out.
    bool ReadName(const uint8_t*& bytes, uint64_t& count);
    bool SkipName();
    bool ReadHead();
    bool ReadConstants();
    bool ReadDebugInfo();
    bool ReadFunction(uint32_t depth);

    const uint8_t* m_data;
    uint64_t m_size;
    uint64_t m_position = 0;
    Listener* m_listener = nullptr;
    int64_t m_lineOffset = 0;
    bool m_nullString = false;
    bool m_littleEndian = true;
    uint8_t m_intSize = 4;
    uint8_t m_sizeTSize = 4;
    uint8_t m_instructionSize = 4;
    uint8_t m_numberSize = 8;
};

} // namespace EngineCore
} // namespace Orrery
