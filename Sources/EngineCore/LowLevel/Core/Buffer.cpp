/*
 * Keeps a block of bytes with a used size and a capacity, and edits, searches, loads and XORs it
 * in place. Operations that enlarge the data pass through Grow to Reallocate, which may replace
 * the block, so pointers into the data do not outlive them. They check 32-bit sums before growing,
 * and input lying in the buffer's own block is first copied to a temporary Buffer. Loading starts
 * by dropping the old content, whereas a failed allocation in the other operations leaves it as it
 * was.
 */
#include "Buffer.h"

#include "FileUtils.h"
#include "Log.h"
#include "Memory.h"

#include <cstring>
#include <sys/types.h>

namespace Orrery {
namespace EngineCore {

namespace {
// Stream loads read this much per call.
const uint32_t kStreamPieceSize = 512 * 1024;
} // namespace

Buffer::~Buffer() { ReleaseData(); }

bool Buffer::AllocateData(uint8_t*& data, uint32_t count)
{
    return AllocateBlock(data, count, kMemCategoryBuffers);
}

// The capacity goes in the block header, so that any buffer can release a
// block whatever category its subclass took it from.
bool Buffer::AllocateBlock(uint8_t*& data, uint32_t count, uint8_t category)
{
    // A zero count succeeds with a null block, so a true result alone does not mean there is
    // storage.
    if (count == 0)
    {
        data = nullptr;
        return true;
    }
    data = static_cast<uint8_t*>(Memory::AllocVariable(count, count, category, __FILE__, __LINE__));
    return data != nullptr;
}

void Buffer::ReleaseData()
{
    if (m_data)
        Memory::FreeVariable(m_data, Memory::GetVariableCount(m_data));
    m_data = nullptr;
    m_capacity = 0;
    m_size = 0;
}

// Tests against the whole capacity, not just the size, because spare bytes also vanish when the
// block is replaced. The ranges are half-open: for a block at 100 with capacity 16, a source
// starting at 116 does not overlap.
bool Buffer::Overlaps(const void* bytes, uint32_t count) const
{
    uintptr_t begin = reinterpret_cast<uintptr_t>(bytes);
    uintptr_t block = reinterpret_cast<uintptr_t>(m_data);
    return m_data && bytes && count && begin < block + m_capacity && block < begin + count;
}

Buffer& Buffer::operator=(const Buffer& other)
{
    if (&other == this)
        return *this;
    // Equal sizes reuse the present block. Otherwise the capacity becomes exactly the other's
    // size, and an empty source leaves this buffer without a block.
    if (other.m_size != m_size)
    {
        // The new block first: on failure the old content stays.
        uint8_t* block = nullptr;
        if (other.m_size && !AllocateData(block, other.m_size))
        {
            Log::WarningF(kLogCategoryNone, "Not enough memory to allocate buffer (%u bytes requested)", other.m_size);
            return *this;
        }
        ReleaseData();
        m_data = block;
        m_capacity = m_size = other.m_size;
    }
    if (m_size)
        std::memcpy(m_data, other.m_data, m_size);
    return *this;
}

bool Buffer::Reserve(uint32_t capacity)
{
    if (capacity == 0 || m_capacity >= capacity)
        return true;
    return Reallocate(capacity);
}

// Sets the capacity exactly, up or down, and cuts the data when it no longer fits: size 10
// reallocated to 4 keeps the first 4 bytes. The old block is released only after the copy, so a
// failure loses nothing.
bool Buffer::Reallocate(uint32_t capacity)
{
    if (capacity == m_capacity)
        return true;
    if (capacity == 0)
    {
        ReleaseData();
        return true;
    }
    uint8_t* block = nullptr;
    if (!AllocateData(block, capacity) || !block)
    {
        Log::WarningF(kLogCategoryNone, "Not enough memory to allocate buffer (%u bytes requested)", capacity);
        return false;
    }
    uint32_t kept = m_size < capacity ? m_size : capacity;
    if (kept)
        std::memcpy(block, m_data, kept);
    ReleaseData();
    m_data = block;
    m_capacity = capacity;
    m_size = kept;
    return true;
}

// Adds no slack beyond the request, so a run of small appends copies the data each time unless
// Reserve was called first.
bool Buffer::Grow(uint32_t capacity) { return capacity <= m_capacity || Reallocate(capacity); }

// Neither allocates nor clears: raising the size exposes whatever the block already holds there.
bool Buffer::SetSize(uint32_t size)
{
    if (size > m_capacity)
        return false;
    m_size = size;
    return true;
}

bool Buffer::AddData(uint32_t count, const void* bytes)
{
    if (count == 0)
        return true;
    if (count > UINT32_MAX - m_size)
        return false;
    if (Overlaps(bytes, count))
    {
        // A reallocation would free the source.
        Buffer copy;
        // The copy has its own block, so the second call cannot overlap and the recursion ends
        // there.
        return copy.AddData(count, bytes) && AddData(count, copy.m_data);
    }
    if (!Grow(m_size + count))
        return false;
    // Null bytes still extend the size, leaving the new bytes for the caller to fill.
    if (bytes)
        std::memcpy(m_data + m_size, bytes, count);
    m_size += count;
    return true;
}

// The result counts from the start of the data, not from start. An empty pattern matches at start
// itself, provided start is below the size.
int32_t Buffer::Find(uint32_t count, const void* bytes, uint32_t start) const
{
    if (!bytes || start >= m_size || m_size < count)
        return -1;
    // memmem bounds the search to the data, whatever the pattern's length.
    const void* found = memmem(m_data + start, m_size - start, bytes, count);
    return found ? static_cast<int32_t>(static_cast<const uint8_t*>(found) - m_data) : -1;
}

bool Buffer::InsertData(uint32_t count, const void* bytes, uint32_t offset)
{
    if (!bytes)
        return count == 0;
    if (offset == m_size)
        return AddData(count, bytes);
    if (offset > m_size || count > UINT32_MAX - m_size)
        return false;
    if (count == 0)
        return true;
    if (Overlaps(bytes, count))
    {
        Buffer copy;
        return copy.AddData(count, bytes) && InsertData(count, copy.m_data, offset);
    }
    if (!Grow(m_size + count))
        return false;
    // The tail moves first, and by memmove since its old and new places may overlap. Inserting 3
    // bytes at 4 into 10 shifts bytes 4 to 9 up to 7 to 12.
    std::memmove(m_data + offset + count, m_data + offset, m_size - offset);
    std::memcpy(m_data + offset, bytes, count);
    m_size += count;
    return true;
}

// Opens a gap without clearing it, so the gap holds leftover bytes until the caller writes them.
bool Buffer::InsertEmpty(uint32_t count, uint32_t offset)
{
    if (count == 0)
        return true;
    if (offset > m_size || count > UINT32_MAX - m_size || !Grow(m_size + count))
        return false;
    if (m_size && offset != m_size)
        std::memmove(m_data + offset + count, m_data + offset, m_size - offset);
    m_size += count;
    return true;
}

// Overwrites in place and extends the data as needed; unlike InsertData it accepts an offset past
// the end. With size 4, writing 2 bytes at 6 zeroes bytes 4 and 5 and makes the size 8.
bool Buffer::WriteDataAt(uint32_t count, const void* bytes, uint32_t offset)
{
    if (!bytes)
        return count == 0;
    if (offset == m_size)
        return AddData(count, bytes);
    if (count > UINT32_MAX - offset)
        return false;
    if (Overlaps(bytes, count))
    {
        Buffer copy;
        return copy.AddData(count, bytes) && WriteDataAt(count, copy.m_data, offset);
    }
    if (!Grow(offset + count))
        return false;
    if (offset > m_size)
        std::memset(m_data + m_size, 0, offset - m_size);
    std::memcpy(m_data + offset, bytes, count);
    if (offset + count > m_size)
        m_size = offset + count;
    return true;
}

uint32_t Buffer::RemoveLeft(uint32_t count)
{
    // Never move more than the data holds.
    if (count > m_size)
        count = m_size;
    if (count)
    {
        std::memmove(m_data, m_data + count, m_size - count);
        m_size -= count;
    }
    return m_size;
}

// Moves everything from "from" to the end so that it starts at "to", closing or opening a gap
// without allocating. With size 10, moving 6 to 2 gives size 6; moving 6 to 8 needs capacity 12,
// and bytes 6 and 7 keep their old values.
bool Buffer::MoveTail(uint32_t to, uint32_t from)
{
    if (from > m_size)
        return false;
    uint32_t tail = m_size - from;
    if (to > m_capacity || tail > m_capacity - to)
        return false;
    if (tail && to != from)
        std::memmove(m_data + to, m_data + from, tail);
    m_size = to + tail;
    return true;
}

bool Buffer::SaveToFile(const char* path) const { return FileUtils::WriteWhole(path, m_data, m_size); }

bool Buffer::LoadFromFile(const char* path, uint32_t offset, uint32_t count)
{
    if (!path)
        return false;
    FILE* file = fopen(path, "rb");
    if (!file)
        return false;
    bool loaded = LoadFromStream(file, offset, count);
    fclose(file);
    return loaded;
}

bool Buffer::LoadFromStream(FILE* stream, uint32_t offset, uint32_t count)
{
    if (!stream)
        return false;
    // With the size at 0, growing copies none of the old bytes, and an early failure leaves the
    // buffer empty.
    m_size = 0;
    bool toEnd = count == 0;
    if (toEnd)
    {
        off_t here = ftello(stream);
        if (fseeko(stream, 0, SEEK_END) != 0)
            return false;
        off_t end = ftello(stream);
        fseeko(stream, here, SEEK_SET);
        // An offset past the end would wrap into a huge request.
        if (end <= static_cast<off_t>(offset) || end - static_cast<off_t>(offset) > static_cast<off_t>(UINT32_MAX))
            return false;
        count = static_cast<uint32_t>(end - static_cast<off_t>(offset));
    }
    if (!Grow(count))
        return false;
    m_size = count;
    uint32_t done = 0;
    while (done < count)
    {
        uint32_t piece = count - done < kStreamPieceSize ? count - done : kStreamPieceSize;
        // Each piece seeks from the start of the stream, so the position on entry has no effect on
        // what is read.
        if (fseeko(stream, static_cast<off_t>(offset) + done, SEEK_SET) != 0)
            break;
        size_t got = fread(m_data + done, 1, piece, stream);
        if (got == 0)
            break;
        done += static_cast<uint32_t>(got);
    }
    if (done == count)
        return true;
    // A short read fails only when the caller asked for everything up to the end. With an explicit
    // count it succeeds with what arrived, possibly nothing: asking for 100 where 30 remain gives
    // size 30, so callers must check the size.
    if (toEnd || done == 0)
    {
        ReleaseData();
        return !toEnd;
    }
    m_size = done;
    return true;
}

// The phase is the key position applied to the byte at offset, which lets data be processed in
// pieces by advancing it.
void Buffer::XorWithKey(uint32_t keyLength, const uint8_t* key, uint32_t offset, uint32_t count, uint32_t keyPhase)
{
    // An offset at or past the size touches nothing (min(count, size - offset) would wrap).
    if (offset >= m_size)
        return;
    uint32_t n = count < m_size - offset ? count : m_size - offset;
    XorBytesWithKey(m_data + offset, n, key, keyLength, keyPhase);
}

void Buffer::XorBytesWithKey(uint8_t* bytes, uint32_t count, const uint8_t* key, uint32_t keyLength,
                             uint64_t keyPhase)
{
    if (!bytes || !key || keyLength == 0)
        return;
    uint32_t j = 0;
    // True for key lengths 1, 2, 4 and 8. With length 4 and phase 3 the word holds key bytes 3, 0,
    // 1, 2, 3, 0, 1, 2.
    if (8 % keyLength == 0)
    {
        // The key's period divides the word, so one word of the key stream,
        // laid out in memory order, serves every step.
        uint8_t stream[8];
        for (uint32_t i = 0; i < 8; ++i)
            stream[i] = key[(keyPhase + i) % keyLength];
        uint64_t word;
        std::memcpy(&word, stream, 8);
        for (; j + 8 <= count; j += 8)
        {
            uint64_t value;
            std::memcpy(&value, bytes + j, 8);
            value ^= word;
            std::memcpy(bytes + j, &value, 8);
        }
    }
    // Resumes the key where the words stopped; for other key lengths j is still 0 and this loop
    // does all the work.
    uint32_t k = static_cast<uint32_t>((keyPhase + j) % keyLength);
    for (; j < count; ++j)
    {
        bytes[j] ^= key[k];
        if (++k == keyLength)
            k = 0;
    }
}

bool Buffer::ReadWrapped(uint32_t position, uint32_t count, void* out) const
{
    // Only a start at or past the end wraps to 0; a read that runs off the end is padded with
    // zeros instead. With size 10, reading 4 at 8 gives 2 bytes and 2 zeros, while reading 4 at 10
    // gives bytes 0 to 3. Both return true.
    uint32_t from = position < m_size ? position : 0;
    uint32_t available = m_size - from;
    uint32_t copied = count < available ? count : available;
    if (copied)
        std::memcpy(out, m_data + from, copied);
    if (copied < count)
        std::memset(static_cast<uint8_t*>(out) + copied, 0, count - copied);
    return position >= m_size || copied < count;
}

} // namespace EngineCore
} // namespace Orrery
