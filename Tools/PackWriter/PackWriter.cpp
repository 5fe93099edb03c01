#include "PackWriter.h"

#include "EngineCore/LowLevel/Core/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <lzma.h>
#include <zlib.h>

#if defined(LUMO_HAVE_UCL)
#include <ucl/ucl.h>
#endif

namespace LumoPack {

namespace {

void PutU32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutU16(Bytes& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

bool Fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

bool EncodeZlib(const Bytes& content, Bytes& stored)
{
    uLongf length = compressBound(static_cast<uLong>(content.size()));
    stored.resize(length);
    static const Bytef kNothing = 0;
    if (compress2(stored.data(), &length, content.empty() ? &kNothing : content.data(),
                  static_cast<uLong>(content.size()), 9) != Z_OK)
        return false;
    stored.resize(length);
    return true;
}

// Raw LZMA1 (with its end marker) behind the 5 property bytes.
bool EncodeLZMA(const Bytes& content, Bytes& stored)
{
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 6))
        return false;
    // A dictionary no larger than the content keeps small files cheap.
    if (options.dict_size > content.size())
        options.dict_size = content.size() < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : static_cast<uint32_t>(content.size());
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    uint8_t properties[5];
    if (lzma_properties_encode(&filters[0], properties) != LZMA_OK)
        return false;
    stored.assign(properties, properties + 5);
    stored.resize(5 + content.size() + content.size() / 2 + 1024);
    size_t position = 5;
    static const uint8_t kNothing = 0;
    lzma_ret result = lzma_raw_buffer_encode(filters, nullptr, content.empty() ? &kNothing : content.data(),
                                             content.size(), stored.data(), &position, stored.size());
    stored.resize(position);
    return result == LZMA_OK;
}

// A valid NRV2B stream made of literals only: the stored form of the
// format, which every decoder reads. Bits go MSB first into bytes that the
// decoder takes whenever it runs out of bits, interleaved with the literal
// bytes in reading order.
class BitWriter
{
public:
    explicit BitWriter(Bytes& out) : m_out(out) {}
    void Bit(unsigned bit)
    {
        if (m_used == 8)
        {
            m_at = m_out.size();
            m_out.push_back(0);
            m_used = 0;
        }
        m_out[m_at] |= static_cast<uint8_t>((bit & 1) << (7 - m_used));
        ++m_used;
    }
    void Byte(uint8_t value) { m_out.push_back(value); }

private:
    Bytes& m_out;
    size_t m_at = 0;
    unsigned m_used = 8;
};

void StoreNRV2B(const Bytes& content, Bytes& stored)
{
    stored.clear();
    stored.reserve(content.size() + content.size() / 8 + 16);
    BitWriter writer(stored);
    for (uint8_t byte : content)
    {
        writer.Bit(1);
        writer.Byte(byte);
    }
    writer.Bit(0);
    // End marker: offset prefix 0x1000002 in the interleaved gamma code,
    // then the byte 0xFF.
    const uint32_t prefix = 0x1000002;
    for (int i = 23; i >= 0; --i)
    {
        writer.Bit((prefix >> i) & 1);
        writer.Bit(i == 0 ? 1 : 0);
    }
    writer.Byte(0xFF);
}

#if !defined(LUMO_HAVE_UCL)
bool EncodeNRV2B(const Bytes& content, Bytes& stored)
{
    StoreNRV2B(content, stored);
    return true;
}
#else
// The size of the stored form: the literals, a flag bit each plus the end
// marker's 49 bits in control bytes, and the marker's last byte.
size_t StoredNRV2BSize(size_t n) { return n + (n + 49 + 7) / 8 + 1; }

// libucl documents n + n/8 + 256 as the worst case, but its compressor
// checks no room and writes past that on incompressible input (1,300,000
// random bytes take 1,463,369). This bound holds for any NRV2B stream: a
// literal costs 9 bits, a match covers at least 2 bytes near (at most 19
// bits) or 3 bytes far (at most 59 bits), longer matches cost less per
// byte, and the end marker is under 8 bytes.
size_t WorstNRV2BSize(size_t n) { return n * 5 / 2 + 256; }

bool EncodeNRV2B(const Bytes& content, Bytes& stored)
{
    static const bool initialised = ucl_init() == UCL_E_OK;
    const size_t n = content.size();
    if (!initialised || n > (UINT32_MAX - 256) / 5 * 2)
        return false;
    stored.assign(WorstNRV2BSize(n), 0);
    ucl_uint length = static_cast<ucl_uint>(stored.size());
    static const ucl_byte kNothing = 0;
    int result = ucl_nrv2b_99_compress(n == 0 ? &kNothing : content.data(), static_cast<ucl_uint>(n), stored.data(),
                                       &length, nullptr, 10, nullptr, nullptr);
    if (result != UCL_E_OK || length > WorstNRV2BSize(n))
        return false;
    stored.resize(length);
    // Compression that does not make the entry smaller than storing it.
    if (length >= StoredNRV2BSize(n))
        StoreNRV2B(content, stored);
    return true;
}
#endif

} // namespace

uint32_t Crc32(const void* bytes, size_t count, uint32_t crc)
{
    return static_cast<uint32_t>(crc32(crc, static_cast<const Bytef*>(bytes), static_cast<uInt>(count)));
}

void Scramble(uint8_t* bytes, size_t count, uint32_t key, uint32_t phase)
{
    for (size_t j = 0; j < count; ++j)
        bytes[j] ^= static_cast<uint8_t>(key >> (8 * ((phase + j) % 4)));
}

bool Encode(unsigned version, uint8_t method, const Bytes& content, Bytes& stored, std::string* error)
{
    if (version <= 2)
        return EncodeNRV2B(content, stored) || Fail(error, "engine LZ encoding failed");
    switch (method & 0x30)
    {
    case kMethodZlib:
        return EncodeZlib(content, stored) || Fail(error, "zlib encoding failed");
    case kMethodLZMA:
        return EncodeLZMA(content, stored) || Fail(error, "LZMA encoding failed");
    default:
        // No decoder exists: the content is stored as it is.
        stored = content;
        return true;
    }
}

void PackWriter::AddFile(const std::string& name, const Bytes& content, bool headScrambled)
{
    m_files.push_back(File{name, content, headScrambled});
}

bool PackWriter::EncodeBlocks(std::vector<Block>& blocks, std::vector<size_t>& blockOfFile, std::string* error) const
{
    const unsigned version = m_options.version & 0x0F;
    std::map<std::pair<bool, Bytes>, size_t> shared;
    uint32_t dataSize = 0;
    for (const File& file : m_files)
    {
        Block block;
        block.head = file.headScrambled && version >= 4 && file.content.size() > kScrambledHeadSize;
        if (block.head)
            block.bytes = file.content;
        else if (!Encode(version, m_options.method, file.content, block.bytes, error))
            return false;
        block.crc = Crc32(block.bytes.data(), block.bytes.size());
        if (m_options.shareIdentical)
        {
            auto same = shared.find({block.head, block.bytes});
            if (same != shared.end())
            {
                blockOfFile.push_back(same->second);
                continue;
            }
            shared[{block.head, block.bytes}] = blocks.size();
        }
        // Offsets and sizes are 32-bit fields: a pack past them would be cut.
        if (file.content.size() > UINT32_MAX || block.bytes.size() > UINT32_MAX - dataSize)
            return Fail(error, file.name + ": the pack would pass its 4 GiB limit");
        block.offset = dataSize;
        dataSize += static_cast<uint32_t>(block.bytes.size());
        blockOfFile.push_back(blocks.size());
        blocks.push_back(std::move(block));
    }
    return true;
}

Bytes PackWriter::BuildTable(const std::vector<Block>& blocks, const std::vector<size_t>& blockOfFile) const
{
    Bytes table;
    // Per CRC: the first record's offset, and whether another offset followed.
    std::map<uint32_t, std::pair<uint32_t, bool>> offsetsOfCrc;
    for (size_t i = 0; i < m_files.size(); ++i)
    {
        const Block& block = blocks[blockOfFile[i]];
        auto seen = offsetsOfCrc.emplace(block.crc, std::make_pair(block.offset, false)).first;
        // The CRC names the content unless an earlier record has it at another offset.
        bool named = !seen->second.second && seen->second.first == block.offset;
        if (seen->second.first != block.offset)
            seen->second.second = true;
        PutU32(table, static_cast<uint32_t>(m_files[i].name.size()));
        table.insert(table.end(), m_files[i].name.begin(), m_files[i].name.end());
        PutU32(table, block.offset);
        PutU32(table, static_cast<uint32_t>(block.bytes.size()));
        PutU32(table, static_cast<uint32_t>(m_files[i].content.size()));
        PutU32(table, block.crc);
        PutU16(table, (m_options.version & 0x0F) >= 6 && named ? 0x0004 : 0);
    }
    table.insert(table.end(), m_options.tableTail.begin(), m_options.tableTail.end());
    return table;
}

Header PackWriter::MakeHeader(Bytes& table) const
{
    const unsigned version = m_options.version & 0x0F;
    Header header;
    header.format = static_cast<uint8_t>(version | (version >= 3 ? (m_options.method & 0x30u) : 0u));
    header.key = m_options.key;
    header.count = static_cast<uint32_t>(m_files.size());
    header.dataOffset = static_cast<uint32_t>(kHeaderSize + table.size());
    header.computeKey = version >= 2;
    if (m_hook)
    {
        // A hook that grows the table without naming a data offset of its
        // own moves the data area behind the table.
        const uint32_t dataOffset = header.dataOffset;
        m_hook(table, header);
        if (header.dataOffset == dataOffset)
            header.dataOffset = static_cast<uint32_t>(kHeaderSize + table.size());
    }
    if (header.computeKey)
        header.key = Crc32(table.data(), table.size()) + (m_options.keyPlusConstant ? uint32_t(kTableCheckConstant) : 0u);
    return header;
}

bool PackWriter::Write(Bytes& pack, std::string* error) const
{
    std::vector<Block> blocks;
    std::vector<size_t> blockOfFile;
    if (!EncodeBlocks(blocks, blockOfFile, error))
        return false;
    Bytes table = BuildTable(blocks, blockOfFile);
    const Header header = MakeHeader(table);

    pack.clear();
    pack.push_back(header.format);
    PutU32(pack, header.tag);
    pack.insert(pack.end(), 8, 0);
    PutU32(pack, header.key);
    PutU32(pack, header.count);
    PutU32(pack, header.dataOffset);
    Scramble(table.data(), table.size(), header.key, 0);
    pack.insert(pack.end(), table.begin(), table.end());

    // Versions before 4 continue the table's key stream; later ones start
    // every entry at key byte 0.
    const size_t dataStart = pack.size();
    for (Block& block : blocks)
    {
        size_t at = dataStart + block.offset;
        pack.insert(pack.end(), block.bytes.begin(), block.bytes.end());
        if ((m_options.version & 0x0F) < 4)
            Scramble(pack.data() + at, block.bytes.size(), header.key, static_cast<uint32_t>((at - kHeaderSize) % 4));
        else
            Scramble(pack.data() + at, block.head ? size_t(kScrambledHeadSize) : block.bytes.size(), header.key, 0);
    }
    return true;
}

namespace {

// A folder still to walk: where it is, the name prefix of its entries, and
// the real paths of the folders it lies in, which a link must not lead back
// to (the walk would never end).
struct PendingFolder
{
    std::filesystem::path path;
    std::string prefix;
    std::vector<std::filesystem::path> chain;
};

std::string SystemReason(int number) { return std::strerror(number); }

// Where path leads when it lies outside root: its real path, or empty.
std::filesystem::path OutsidePlace(const std::filesystem::path& path, const std::filesystem::path& root)
{
    std::error_code code;
    const std::filesystem::path real = std::filesystem::canonical(path, code);
    const std::filesystem::path inside = real.lexically_relative(root);
    return !code && (inside.empty() || *inside.begin() == "..") ? real : std::filesystem::path();
}

} // namespace

bool PackWriter::AddFolder(const std::string& folder, const std::vector<std::string>& storedSuffixes,
                           std::string* error, const std::string& leftOut, std::vector<std::string>* notes)
{
    namespace fs = std::filesystem;
    std::error_code code;
    const fs::path root = fs::canonical(folder, code);
    if (code)
        return Fail(error, "cannot read folder " + folder + ": " + code.message());
    std::vector<std::pair<std::string, fs::path>> files;
    std::vector<PendingFolder> pending = {{fs::path(folder), std::string(), {root}}};
    while (!pending.empty())
    {
        const PendingFolder current = std::move(pending.back());
        pending.pop_back();
        for (fs::directory_iterator it(current.path, code), end; !code && it != end; it.increment(code))
        {
            const fs::path& path = it->path();
            const std::string name = current.prefix + path.filename().string();
            std::error_code missing;
            const fs::file_status status = fs::status(path, missing); // through links
            if (status.type() == fs::file_type::not_found)
                return Fail(error, path.string() + ": a link to nothing; not packed");
            if (missing)
                return Fail(error, path.string() + ": " + missing.message());
            if (fs::is_directory(status))
            {
                PendingFolder inner{path, name + "/", current.chain};
                inner.chain.push_back(fs::canonical(path, code));
                if (code)
                    return Fail(error, path.string() + ": " + code.message());
                if (std::find(current.chain.begin(), current.chain.end(), inner.chain.back()) != current.chain.end())
                    return Fail(error, path.string() + ": a link to a folder that holds it; not packed");
                // A link out of the folder would pack whatever it leads to
                // (the machine's own files) into the game.
                if (!OutsidePlace(path, root).empty())
                    return Fail(error, path.string() + ": a link to " + inner.chain.back().string() + ", outside " +
                                           root.string() + "; not packed");
                pending.push_back(std::move(inner));
            }
            else if (!fs::is_regular_file(status))
                return Fail(error, path.string() + ": neither a file nor a folder; not packed");
            else if (leftOut.empty() || !fs::equivalent(path, leftOut, missing))
            {
                // A file linked from elsewhere is one the user chose (a
                // shared asset), but it may as well be a key kept beside
                // the game: it is named, never shipped unseen.
                const fs::path outside = it->is_symlink(missing) ? OutsidePlace(path, root) : fs::path();
                if (!outside.empty() && notes)
                    notes->push_back(path.string() + ": a link to " + outside.string() + ", outside " + root.string() +
                                     "; packed");
                files.emplace_back(name, path);
            }
        }
        if (code)
            return Fail(error, "cannot read folder " + current.path.string() + ": " + code.message());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files)
    {
        const std::string& name = file.first;
        errno = 0;
        std::ifstream in(file.second, std::ios::binary);
        Bytes content;
        if (in)
            content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in && !in.eof())
            return Fail(error, "cannot read " + file.second.string() + " (" + SystemReason(errno) + ")");
        bool stored = std::any_of(storedSuffixes.begin(), storedSuffixes.end(), [&](const std::string& suffix) {
            return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
        });
        AddFile(name, content, stored);
    }
    return true;
}

bool CheckPackPath(const std::string& path, std::string* error)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return errno == ENOENT || Fail(error, path + ": " + SystemReason(errno));
    if (S_ISDIR(info.st_mode))
        return Fail(error, path + ": is a folder, not a pack file");
    if (!S_ISREG(info.st_mode))
        return Fail(error, path + ": is not a file; not overwritten");
    if (info.st_size == 0)
        return true;
    uint8_t head[kHeaderSize] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(head), sizeof head);
    const uint32_t tag = uint32_t(head[1]) | uint32_t(head[2]) << 8 | uint32_t(head[3]) << 16 | uint32_t(head[4]) << 24;
    if (in.gcount() != static_cast<std::streamsize>(sizeof head) || tag != kHeaderTag)
        return Fail(error, path + ": is not a pack; not overwritten");
    return true;
}

bool WriteWholeFile(const std::string& path, const Bytes& bytes, std::string* error)
{
    if (!Orrery::EngineCore::FileUtils::WriteWhole(path.c_str(), bytes.data(), bytes.size()))
        return Fail(error, path + ": cannot be written (" + SystemReason(errno) + ")");
    return true;
}

} // namespace LumoPack
