// libFuzzer target of the in-memory file reader. An input is a settings
// byte (binary or text form, which separators), an op count, that many ops,
// then the file's content, handed over by the host open hook as a download
// cache would. The ops read values, strings, waveforms, compressed blocks
// and nested sections. The cursor never passes the data unflagged; a block
// read without overrun holds exactly the zlib stream zlib itself decodes to
// those bytes; and every section ends where its size says.
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Vector4.h"
#include "EngineCore/LowLevel/Core/Waveform.h"

#include "FuzzSupport.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

typedef std::vector<uint8_t> Bytes;

const Bytes* s_content = nullptr;

int OpenHook(String&, Buffer& destination, float&, uint32_t&, uint32_t& totalSize, void*)
{
    if (!s_content || s_content->empty())
        return 0;
    destination.AddData(static_cast<uint32_t>(s_content->size()), s_content->data());
    totalSize = static_cast<uint32_t>(s_content->size());
    return 1;
}

[[noreturn]] void Fail(const char* what, uint32_t cursor)
{
    fprintf(stderr, "File fuzzer: %s at %u\n", what, cursor);
    abort();
}

// A block read without overrun: the 32-bit length, then a stream that zlib
// decodes to exactly the bytes read.
void CheckBlock(const File& file, uint32_t before, const uint8_t* read, uint32_t capacity)
{
    uint32_t length;
    std::memcpy(&length, file.GetData() + before, 4);
    if (before + 4 + length != file.GetCursor())
        Fail("a block left the cursor off its end", before);
    Bytes reference(capacity + 1);
    uLongf produced = reference.size();
    if (uncompress(reference.data(), &produced, file.GetData() + before + 4, length) != Z_OK ||
        produced != capacity || std::memcmp(reference.data(), read, capacity) != 0)
        Fail("a block differs from what zlib decodes", before);
}

void RunOps(File& file, const Bytes& ops)
{
    std::vector<uint32_t> ends; // where each open section must end
    for (uint8_t op : ops)
    {
        uint32_t before = file.GetCursor();
        bool overrun = file.HasOverrun();
        switch (op & 15) // one read per op kind
        {
        case 0: { uint8_t v; file.ReadUInt8(v); break; }
        case 1: { uint16_t v; file.ReadUInt16(v); break; }
        case 2: { uint32_t v; file.ReadUInt32(v); break; }
        case 3: { float v; file.ReadFloat(v); break; }
        case 4: { Vector3 v; file.ReadVector3(v); break; }
        case 5: { Quaternion v; file.ReadQuaternion(v); break; }
        case 6: { String v; file.ReadString(v); break; }
        case 7: { Waveform v; file.ReadWaveform(v); break; }
        case 8: { uint8_t v[40]; file.ReadBytes(v, 1 + (op >> 4), 2); break; }
        case 9:
        case 10:
        {
            uint32_t capacity = (op >> 4) * (op & 1 ? 1 : 97) + 1;
            Bytes block(capacity);
            file.ReadCompressed(block.data(), 1, capacity);
            if (!overrun && !file.HasOverrun() && file.IsBinary())
                CheckBlock(file, before, block.data(), capacity);
            break;
        }
        case 11:
        case 12:
            if (file.BeginReadSection() && !overrun)
                ends.push_back(file.GetCursor() + file.GetCurrentSectionSize());
            else
                ends.push_back(UINT32_MAX);
            break;
        case 13:
        case 14:
            if (!ends.empty())
            {
                file.EndReadSection();
                if (ends.back() != UINT32_MAX && !file.HasOverrun() && file.GetCursor() != ends.back())
                    Fail("a section ended off its size", before);
                ends.pop_back();
            }
            break;
        default: { Vector4 v; Vector2 w; uint32_t c; file.ReadVector4(v).ReadVector2(w).ReadColor(c); break; }
        }
        // A read past the end moves the cursor on, but only with the flag set.
        if (file.GetCursor() > file.GetSize() && !file.HasOverrun())
            Fail("the cursor passed the data unflagged", before);
        if (overrun && !file.HasOverrun())
            Fail("the overrun flag cleared itself", before);
    }
    while (!ends.empty())
    {
        file.EndReadSection();
        ends.pop_back();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        Log::SetEnabled(0);
        File::SetOpenFileCallback(OpenHook, nullptr);
        return true;
    }();
    (void)once;
    FuzzSupport::Input in(data, size);
    uint8_t settings = in.Byte();
    Bytes ops = in.Take(in.Byte() % 64);
    Bytes content = in.Rest();
    s_content = &content;

    static const char* const kSeparators[] = {" ", " ,;", "", "\n"};
    File file;
    if (file.OpenForLoad("memory.bin", !(settings & 1), kSeparators[(settings >> 1) & 3], settings & 8, 0, false))
    {
        if (file.GetSize() != content.size() || std::memcmp(file.GetData(), content.data(), content.size()) != 0)
            Fail("the hook's content did not arrive whole", 0);
        RunOps(file, ops);
        file.Close();
    }
    s_content = nullptr;
    return 0;
}
