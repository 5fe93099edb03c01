// libFuzzer target of the vertex and index buffer record readers. The first
// byte picks the reader (bit 0: index buffer) and the skin influence limit
// (bits 1-2); the rest is the record. A record that loads must hold exactly
// what its layout says, save, and load again to the same buffer; the tools
// that run on loaded geometry (influences, welding comparison, copies,
// shortening and triangle ordering) then run over it, so that ASan sees any
// read or write past the data.
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace Orrery::EngineCore;

namespace {

// Triangle ordering is quadratic: longer lists only test time.
const uint32_t kMaxOrderedIndices = 3000;

void Fill(File& file, const uint8_t* data, size_t size)
{
    if (!file.OpenForSave("/dev/null", true, 64))
        abort();
    file.GetBuffer().SetSize(0);
    file.GetBuffer().AddData(static_cast<uint32_t>(size), data);
}

void FuzzVertices(const uint8_t* data, size_t size, uint8_t limit)
{
    GFXVertexBuffer::SetSkinInfluenceLimit(limit);
    GFXVertexBuffer* buffer = Memory::New<GFXVertexBuffer>(kMemCategoryMeshes);
    File file;
    Fill(file, data, size);
    if (buffer->Load(file))
    {
        if (buffer->stride != GFXVertexBuffer::GetFormatStride(buffer->format) ||
            (buffer->vertexCount != 0) != (buffer->memory != nullptr) ||
            (buffer->vertexCount && buffer->skinWeightsOffset != GFXVertexBuffer::kAttributeAbsent &&
             buffer->influences > limit))
            abort();
        File saved;
        if (!saved.OpenForSave("/dev/null", true, 64) || (buffer->vertexCount && !buffer->Save(saved)))
            abort();
        GFXVertexBuffer* again = Memory::New<GFXVertexBuffer>(kMemCategoryMeshes);
        File reread;
        Fill(reread, saved.GetData(), saved.GetSize());
        if (buffer->vertexCount && (!again->Load(reread) || again->vertexCount != buffer->vertexCount ||
                                    again->format != buffer->format))
            abort();
        // Formats 1 and 9 may be saved quantised; the others come back whole.
        const uint32_t bytes = buffer->vertexCount * buffer->stride;
        if (buffer->format != 1 && buffer->format != 9 && bytes &&
            std::memcmp(again->memory, buffer->memory, bytes) != 0)
            abort();
        for (uint32_t v = 0; v + 1 < buffer->vertexCount && v < 64; ++v)
            buffer->Compare(v, v + 1);
        bool color = false, alpha = false;
        buffer->AnalyzeColors(color, alpha);
        GFXVertexBuffer* skinned = nullptr;
        if (GFXVertexBuffer::Create(14, GFXVertexBuffer::kUsageMemoryOnly, 0, 8, skinned))
        {
            skinned->CopyVertices(buffer, 0, 0, 0);
            skinned->LimitSkinInfluences(1);
            skinned->ConvertFixedPoint(true);
            skinned->Release();
        }
        buffer->ConvertFixedPoint(true);
        buffer->ConvertFixedPoint(false);
        again->Release();
    }
    buffer->Release();
}

void FuzzIndices(const uint8_t* data, size_t size)
{
    GFXIndexBuffer* buffer = Memory::New<GFXIndexBuffer>(kMemCategoryMeshes);
    File file;
    Fill(file, data, size);
    if (buffer->Load(file))
    {
        if ((buffer->indexSize != 2 && buffer->indexSize != 4) ||
            (buffer->indexCount != 0) != (buffer->memory != nullptr))
            abort();
        File saved;
        if (!saved.OpenForSave("/dev/null", true, 64) || (buffer->indexCount && !buffer->Save(saved)))
            abort();
        GFXIndexBuffer* again = Memory::New<GFXIndexBuffer>(kMemCategoryMeshes);
        File reread;
        Fill(reread, saved.GetData(), saved.GetSize());
        const uint32_t bytes = buffer->indexCount * buffer->indexSize;
        if (buffer->indexCount && (!again->Load(reread) || again->indexCount != buffer->indexCount ||
                                   std::memcmp(again->memory, buffer->memory, bytes) != 0))
            abort();
        GFXIndexBuffer* copy = nullptr;
        if (GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageMemoryOnly, 0, 16, copy))
        {
            copy->CopyIndices(buffer, 0, 0, 0, 7);
            copy->Release();
        }
        buffer->Optimize(buffer->indexCount <= kMaxOrderedIndices);
        again->Release();
    }
    buffer->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (Log::SetEnabled(0), true);
    (void)quiet;
    if (size < 1 || size > (1u << 20))
        return 0;
    if (data[0] & 1)
        FuzzIndices(data + 1, size - 1);
    else
        FuzzVertices(data + 1, size - 1, static_cast<uint8_t>(((data[0] >> 1) & 3) + 1));
    return 0;
}
