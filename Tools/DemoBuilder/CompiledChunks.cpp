#include "CompiledChunks.h"

#include "EngineCore/HighLevel/Scripting/CompiledChunkReader.h"

#include <cstdint>

namespace DemoBuilder {

namespace {

using Orrery::EngineCore::CompiledChunkReader;

// Keeps what the reader reads: the bytes of one chunk, its lines moved.
class ChunkCopy : public CompiledChunkReader::Listener
{
public:
    void OnBytes(const uint8_t* bytes, uint64_t count) override
    {
        chunk.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
    }
    std::string chunk;
};

} // namespace

bool SplitCompiledFiles(const std::string& combined, const std::vector<int>& lineOffsets,
                        std::vector<std::string>& chunks, std::string& error)
{
    chunks.clear();
    CompiledChunkReader reader(reinterpret_cast<const uint8_t*>(combined.data()), combined.size());
    if (!reader.ReadHeader())
        return error = "the compiler's output is not a Lua 5.1 chunk", false;
    // One file is written as its own chunk; more are the prototypes of a
    // main function that runs each.
    uint64_t prototypes = 1;
    if (lineOffsets.size() != 1 && (!reader.ReadFunctionHead(prototypes) || prototypes != lineOffsets.size()))
        return error = "the compiler's output does not hold one function per file", false;
    for (int offset : lineOffsets)
    {
        ChunkCopy copy;
        copy.chunk = combined.substr(0, CompiledChunkReader::kHeaderSize);
        reader.SetListener(&copy, offset);
        if (!reader.ReadFunction())
            return error = "the compiler's output ends early or holds an unknown constant", false;
        chunks.push_back(std::move(copy.chunk));
    }
    reader.SetListener(nullptr);
    if (lineOffsets.size() == 1 && !reader.AtEnd())
        return error = "the compiler's output holds more than the one file's chunk", false;
    return true;
}

} // namespace DemoBuilder
