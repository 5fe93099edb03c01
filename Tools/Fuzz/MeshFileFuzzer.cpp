// libFuzzer target of the mesh file reader: each input is loaded as a mesh
// (and, for the joint sections, as a skeleton) from the Kernel's home
// folder. A mesh that loads has every geometry tool run on its subsets and is
// saved; the saved file must load again, and once it has been through one
// load and save, saving what it loads into must give the same bytes.
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Orrery::EngineCore;

namespace {

template <typename T>
T* LoadResource(uint32_t type, const std::string& path, const void* bytes, size_t size)
{
    if (!FuzzSupport::WriteFile(path, bytes, size))
        abort();
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    T* resource = static_cast<T*>(factory->CreateResource(type, String("fuzz"), false));
    if (resource && resource->Load())
        return resource;
    if (resource)
        resource->Release();
    return nullptr;
}

std::string SaveMesh(GFXMesh* mesh, const std::string& path)
{
    if (!mesh->Save(String(path.c_str())))
    {
        fprintf(stderr, "Mesh fuzzer: a loaded mesh did not save\n");
        abort();
    }
    return FuzzSupport::ReadFile(path);
}

// The tools on a copy of each subset, so the saved file is the loaded one.
void RunTools(const GFXMesh* mesh)
{
    for (uint32_t i = 0; i < mesh->GetSubsetCount() && i < 8; ++i)
    {
        GFXMeshSubset subset;
        if (!subset.Copy(mesh->GetSubsetAt(i)))
            continue;
        subset.GetIndexBufferForLOD(0.1f);
        subset.BuildExpandedBuffers();
        subset.CreateCullingTree(16);
        subset.ComputeSharedVertexNormals();
        subset.SmoothVertexNormalsByAngle(0.5f);
        subset.ComputeVertexTangents();
        subset.RemoveDuplicateVertices();
        subset.ComputeVertexNormals();
        subset.UpdateDegenerateFlag();
        GFXMeshSubset morphed;
        morphed.Copy(&subset);
        morphed.MorphVertices(mesh->GetSubsetAt(i), &subset, 0.5f, true, true, true, 0.25f);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& home = FuzzSupport::KernelHome({"Resources/Meshes", "Resources/Skeletons"});
    if (GFXSkeleton* skeleton =
            LoadResource<GFXSkeleton>(kResourceTypeSkeleton, home + "Resources/Skeletons/fuzz.ske", data, size))
        skeleton->Release();
    GFXMesh* mesh = LoadResource<GFXMesh>(kResourceTypeMesh, home + "Resources/Meshes/fuzz.msh", data, size);
    if (!mesh)
        return 0;
    RunTools(mesh);
    // The first save keeps what the input stored (normals quantised as they
    // were); loading it normalises them. From the second save on, a save of
    // the loaded file must give the same bytes.
    std::string saved = SaveMesh(mesh, home + "saved.msh");
    mesh->Release();
    std::string previous;
    for (int round = 0; round < 2; ++round)
    {
        mesh = LoadResource<GFXMesh>(kResourceTypeMesh, home + "Resources/Meshes/fuzz.msh", saved.data(), saved.size());
        if (!mesh)
        {
            fprintf(stderr, "Mesh fuzzer: a saved mesh does not load\n");
            abort();
        }
        previous.swap(saved);
        saved = SaveMesh(mesh, home + "saved.msh");
        mesh->Release();
    }
    if (previous != saved)
    {
        fprintf(stderr, "Mesh fuzzer: a mesh saved from a saved mesh saves differently after loading\n");
        abort();
    }
    return 0;
}
