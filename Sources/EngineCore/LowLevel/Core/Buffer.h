// The engine's growable byte array: capacity, used size and one data block.
// Core library: storage of in-memory files, loaded and streamed files, pack
// entries and command streams; owned by value. Growth is exact, never by
// doubling: writers that append much reserve first. Subclasses may take their
// blocks from another memory category by replacing AllocateData. No lock:
// owners guard a buffer that two threads touch.
#pragma once

#include <cstdint>
#include <cstdio>

namespace Orrery {
namespace EngineCore {

class Buffer
{
public:
    Buffer() = default;
    virtual ~Buffer();
    Buffer(const Buffer&) = delete;
    // Holds exactly other's size and bytes afterwards; when a new block cannot
    // be had this buffer keeps its old content (and the warning is logged).
    Buffer& operator=(const Buffer& other);

    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetSize() const { return m_size; }
    uint8_t* GetData() { return m_data; }
    const uint8_t* GetData() const { return m_data; }

    // Never shrinks.
    bool Reserve(uint32_t capacity);
    // Capacity becomes exactly capacity (0 frees the block); the size is cut
    // to it. False, with the buffer unchanged, when memory ran out.
    bool Reallocate(uint32_t capacity);
    // For callers that filled reserved capacity directly; false (no change)
    // for a size above the capacity.
    bool SetSize(uint32_t size);

    // Null bytes still grow the size by count (the new bytes are unset).
    bool AddData(uint32_t count, const void* bytes);
    // Offset of the first occurrence in [start, size - count], or -1.
    int32_t Find(uint32_t count, const void* bytes, uint32_t start) const;
    // Offsets past the size are refused.
    bool InsertData(uint32_t count, const void* bytes, uint32_t offset);
    // Opens a gap of count unset bytes at offset.
    bool InsertEmpty(uint32_t count, uint32_t offset);
    // Overwrites and extends; a gap between the size and offset is zeroed.
    bool WriteDataAt(uint32_t count, const void* bytes, uint32_t offset);
    // Removes the first min(count, size) bytes; returns the new size.
    uint32_t RemoveLeft(uint32_t count);
    // Moves [from, size) to start at to; the size changes by to - from. A gap
    // opened this way needs reserved capacity: false, no change, otherwise.
    bool MoveTail(uint32_t to, uint32_t from);

    // Replaces the file whole or leaves it as it was (FileUtils::WriteWhole);
    // errno says why it failed.
    bool SaveToFile(const char* path) const;
    // count 0 loads from offset to the end of the file, which fails when that
    // is nothing. An explicit count keeps what could be read.
    bool LoadFromFile(const char* path, uint32_t offset = 0, uint32_t count = 0);
    bool LoadFromStream(FILE* stream, uint32_t offset, uint32_t count);

    // XOR of [offset, offset + count) (cut at the size) with the key repeated
    // from keyPhase. Applying it twice restores the bytes.
    void XorWithKey(uint32_t keyLength, const uint8_t* key, uint32_t offset, uint32_t count, uint32_t keyPhase);
    // The same on raw bytes: eight bytes at a time when the key's length
    // divides eight, a byte at a time otherwise.
    static void XorBytesWithKey(uint8_t* bytes, uint32_t count, const uint8_t* key, uint32_t keyLength,
                                uint64_t keyPhase);

protected:
    // Cursor read shared by File and CommandBuffer: a position at or past the
    // size reads from offset 0 (readers rely on reads never failing), bytes the
    // data cannot supply read as zero. Returns true when either happened.
    bool ReadWrapped(uint32_t position, uint32_t count, void* out) const;

    // A new uninitialised block of count bytes (null and true for 0 bytes).
    // Replacements must get their block from AllocateBlock so that the buffer
    // can release it.
    virtual bool AllocateData(uint8_t*& data, uint32_t count);
    static bool AllocateBlock(uint8_t*& data, uint32_t count, uint8_t category);

private:
    void ReleaseData();
    bool Grow(uint32_t capacity);
    // True when [bytes, bytes + count) lies within this buffer's block.
    bool Overlaps(const void* bytes, uint32_t count) const;

    uint32_t m_capacity = 0;
    uint32_t m_size = 0;
    uint8_t* m_data = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
