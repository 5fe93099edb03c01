// Builds pack files from named contents: the fixture and demo-game tool
// behind lumo-pack, and a library that tests and benchmarks link. It is not
// part of the runtime and shares no code with the reader, so that tests
// check one against the other; it uses zlib, liblzma and libucl directly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace LumoPack {

typedef std::vector<uint8_t> Bytes;

// Compression method bits of the format byte (versions 3 and later). The
// last two name no decoder; they exist to build packs the reader refuses.
enum Method : uint8_t
{
    kMethodZlib = 0x00,
    kMethodLZMA = 0x10,
    kMethodBits20 = 0x20,
    kMethodBits30 = 0x30
};

enum : uint32_t
{
    kHeaderSize = 25,
    kHeaderTag = 8,
    kScrambledHeadSize = 4096,
    // Shared with the reader: a table check passes when the key equals the
    // table CRC or the CRC plus this value.
    kTableCheckConstant = 0x9E3779B9u
};

struct Options
{
    unsigned version = 6;           // 0 to 15
    uint8_t method = kMethodZlib;   // versions 3 and later
    uint32_t key = 0x5A17C0DEu;     // versions 0 and 1, which have no table check
    bool keyPlusConstant = false;   // versions 2 and later: key = CRC + constant
    bool shareIdentical = true;     // identical stored forms share their bytes
    Bytes tableTail;                // bytes after the records, inside the table
};

// The header as written; a table hook may change any field to build a
// hostile pack. With computeKey the key is derived from the final table.
struct Header
{
    uint8_t format = 0;
    uint32_t tag = kHeaderTag;
    uint32_t key = 0;
    uint32_t count = 0;
    uint32_t dataOffset = 0;
    bool computeKey = false;
};

// Called with the plain (unscrambled) table before the key is computed.
typedef std::function<void(Bytes& table, Header& header)> TableHook;

class PackWriter
{
public:
    explicit PackWriter(const Options& options) : m_options(options) {}

    // headScrambled stores the file as it is with only its first 4096 bytes
    // scrambled; it applies to versions 4 and later and files larger than
    // 4096 bytes (smaller ones could not be told apart and are compressed).
    void AddFile(const std::string& name, const Bytes& content, bool headScrambled = false);
    void SetTableHook(TableHook hook) { m_hook = hook; }

    // False with a reason when a content cannot be encoded.
    bool Write(Bytes& pack, std::string* error = nullptr) const;

    // Adds every file under folder, named by its path relative to it with
    // "/" separators, in byte order; files whose name ends with one of
    // storedSuffixes are head-scrambled. Links are followed and stored under
    // their own name. The file leftOut (the pack being made, when it lies in
    // the folder) is not added. False, naming the entry, when the folder
    // cannot be read or holds a link to nothing, a link loop, a link to a
    // folder outside it or something that is neither a file nor a folder. A
    // link to a file outside it is packed, and notes gets a line naming it
    // and the file it packs, for the user to see what the pack takes from
    // elsewhere.
    bool AddFolder(const std::string& folder, const std::vector<std::string>& storedSuffixes,
                   std::string* error = nullptr, const std::string& leftOut = std::string(),
                   std::vector<std::string>* notes = nullptr);

private:
    struct File
    {
        std::string name;
        Bytes content;
        bool headScrambled;
    };
    // The stored bytes of one or more files, before scrambling.
    struct Block
    {
        Bytes bytes;
        bool head;
        uint32_t crc;
        uint32_t offset;
    };

    bool EncodeBlocks(std::vector<Block>& blocks, std::vector<size_t>& blockOfFile, std::string* error) const;
    Bytes BuildTable(const std::vector<Block>& blocks, const std::vector<size_t>& blockOfFile) const;
    Header MakeHeader(Bytes& table) const;

    Options m_options;
    std::vector<File> m_files;
    TableHook m_hook;
};

// Whether path may take a new pack: false with the reason when it is a
// folder or an existing file other than a pack (an empty one may go).
bool CheckPackPath(const std::string& path, std::string* error = nullptr);
// Writes bytes to path whole or not at all: into a new file beside it,
// synced, then renamed over it, so that the old file stays until the new
// one is complete (a link is followed: the file it names is replaced).
// False with the reason, the system's word for it included.
bool WriteWholeFile(const std::string& path, const Bytes& bytes, std::string* error = nullptr);

// The standard CRC-32 (zlib's).
uint32_t Crc32(const void* bytes, size_t count, uint32_t crc = 0);
// The stored form of a content for a version and method, before scrambling.
bool Encode(unsigned version, uint8_t method, const Bytes& content, Bytes& stored, std::string* error = nullptr);
// XOR with the 4 key bytes (little-endian key), starting at key byte phase.
void Scramble(uint8_t* bytes, size_t count, uint32_t key, uint32_t phase);

} // namespace LumoPack
