// Combining the shapes of a group of 1,000 children of 100 vertices each
// into one mesh, against a plain copy of the same vertex and index bytes
// (the limit).
#include "BenchmarkRatio.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// One small mesh is built in memory and shared by all the children, so the group costs little to
// set up while the combine still handles each child's geometry. The combine and the plain copy
// take their sizes from that mesh's vertex stride and the two constants here, which keeps their
// byte counts equal. Each creator drops its own reference once the new owner has the object, and
// the benchmark's references to the group and mesh go last, after the ratio rounds that still use
// them.
const uint32_t kCombineChildren = 1000;
const uint32_t kCombineVertices = 99; // 33 triangles: about 100 vertices

// The static's initialiser runs on the first call only, so the kernel is set up once however often
// the benchmarks are entered.
Kernel* CombineKernel()
{
    static Kernel* kernel = [] {
        Log::SetEnabled(0);
        Kernel::GetInstance()->Init(1);
        return Kernel::GetInstance();
    }();
    return kernel;
}

// The caller owns the returned reference and must release it.
GFXMesh* CombineChildMesh()
{
    GFXMesh* mesh =
        static_cast<GFXMesh*>(CombineKernel()->GetResourceFactory()->CreateTemporaryResource(kResourceTypeMesh));
    GFXMeshSubset* subset = mesh->AddSubset();
    GFXVertexBuffer* vb = nullptr;
    GFXVertexBuffer::Create(1, GFXVertexBuffer::kUsageMemoryOnly, 0, kCombineVertices, vb);
    // Cleared so that the values the combine reads do not depend on what the new buffer held.
    std::memset(vb->memory, 0, vb->stride * kCombineVertices);
    subset->SetVertexBuffer(vb);
    vb->Release();
    GFXIndexBuffer* ib = nullptr;
    GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageMemoryOnly, 0, kCombineVertices, ib);
    // Index i names vertex i, so no vertex is shared between triangles. The indices are 16 bits
    // wide, which the plain copy's 2 bytes per index relies on.
    for (uint32_t i = 0; i < kCombineVertices; ++i)
        reinterpret_cast<uint16_t*>(ib->memory)[i] = static_cast<uint16_t>(i);
    subset->SetIndexBuffer(ib);
    ib->Release();
    return mesh;
}

// Floor: the combine makes a new mesh resource and transforms every vertex's position and normal by its child's matrix into the group's space (and rebases the indices), where the plain copy only moves the bytes.
// The bytes of one child's vertices then indices.
std::vector<uint8_t> PlainCopySource(GFXMesh* mesh)
{
    // For a stride of 32, as an example, this is 3168 bytes of vertices, followed by 198 bytes of
    // indices.
    const uint32_t vertexBytes = mesh->GetSubsetAt(0)->GetVertexBuffer()->stride * kCombineVertices;
    return std::vector<uint8_t>(vertexBytes + 2 * kCombineVertices, 1);
}

// Every child's bytes copied into two new arrays.
void PlainCopy(GFXMesh* mesh, const std::vector<uint8_t>& source)
{
    const uint32_t vertexBytes = mesh->GetSubsetAt(0)->GetVertexBuffer()->stride * kCombineVertices;
    const uint32_t indexBytes = 2 * kCombineVertices;
    // The arrays are made anew in each call because the combine also makes new storage each time.
    // The casts do the multiplication in size_t rather than in 32 bits.
    std::vector<uint8_t> vertices(static_cast<size_t>(vertexBytes) * kCombineChildren);
    std::vector<uint8_t> indices(static_cast<size_t>(indexBytes) * kCombineChildren);
    for (uint32_t i = 0; i < kCombineChildren; ++i)
    {
        // Child i's block starts at i times the block size, so child 2's indices start at byte
        // 396.
        std::memcpy(vertices.data() + static_cast<size_t>(i) * vertexBytes, source.data(), vertexBytes);
        std::memcpy(indices.data() + static_cast<size_t>(i) * indexBytes, source.data() + vertexBytes, indexBytes);
    }
    // The arrays are dropped on return, so without these two calls the compiler could remove the
    // copies.
    benchmark::DoNotOptimize(vertices.data());
    benchmark::DoNotOptimize(indices.data());
}

// Also its ratio to the plain copy from alternate rounds.
void BM_ObjectCombineGroupChildren(benchmark::State& state)
{
    ObjectFactory* factory = CombineKernel()->GetObjectFactory();
    GFXMesh* mesh = CombineChildMesh();
    Object* group = factory->CreateObject(Object::kTypeGroup, 1);
    for (uint32_t i = 0; i < kCombineChildren; ++i)
    {
        Object* child = factory->CreateObject(Object::kTypeShape, 2 + i);
        static_cast<ObjectShapeAttributes*>(child->GetAttributes(Object::kTypeShape))->SetMesh(mesh);
        // Each child gets a different offset, so the children's matrices differ although their
        // mesh is the same.
        child->GetTransform().SetTranslation(Vector3(static_cast<float>(i), 0.0f, 0.0f), kSpaceParent);
        group->GetGroupAttributes()->AddChild(child, false, -1);
        child->Release();
    }
    // Brings the group up to date after the moves above, before anything is timed.
    group->Update(true);
    // The group and children use the numbers 1 to 1001; the targets count up from far above them,
    // so the two ranges stay apart.
    uint32_t runtimeID = 0x80000001u;
    auto combine = [&] {
        // A new target for each run, so that no run combines into the result of an earlier one.
        // Its creation and release are part of the time.
        Object* target = factory->CreateObject(0, runtimeID++);
        benchmark::DoNotOptimize(group->CombineGroupChildrenShapes(target, String(), true));
        target->Release();
    };
    for (auto _ : state)
        combine();
    // (stride + 2) * 99 equals the size of the plain copy's source, so the two benchmarks' byte
    // rates can be compared directly.
    state.SetBytesProcessed(state.iterations() * kCombineChildren *
                            (mesh->GetSubsetAt(0)->GetVertexBuffer()->stride + 2) * kCombineVertices);
    const std::vector<uint8_t> source = PlainCopySource(mesh);
    state.counters["ratio_to_plain_copy"] =
        AlternateRoundsRatio(7, combine, [&] { PlainCopy(mesh, source); });
    group->Release();
    mesh->Release();
}
BENCHMARK(BM_ObjectCombineGroupChildren)->Unit(benchmark::kMillisecond);

void BM_ObjectCombinePlainCopy(benchmark::State& state)
{
    GFXMesh* mesh = CombineChildMesh();
    const std::vector<uint8_t> source = PlainCopySource(mesh);
    for (auto _ : state)
        PlainCopy(mesh, source);
    state.SetBytesProcessed(state.iterations() * kCombineChildren * source.size());
    mesh->Release();
}
BENCHMARK(BM_ObjectCombinePlainCopy)->Unit(benchmark::kMillisecond);

} // namespace
