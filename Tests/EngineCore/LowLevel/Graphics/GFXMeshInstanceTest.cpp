#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include "EngineCore/LowLevel/Graphics/GFXCullingTree.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include "GFXMeshTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orrery::EngineCore;
using namespace MeshTest;

namespace {

class GFXMeshInstanceTest : public MeshFileTest
{
};

TEST_F(GFXMeshInstanceTest, CullingTreesGiveEachSubsetAnIndexListOfItsOwn)
{
    GFXMesh* mesh = static_cast<GFXMesh*>(m_factory->CreateTemporaryResource(kResourceTypeMesh));
    ASSERT_NE(mesh, nullptr);
    Fill(*mesh->AddSubset(), 1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 2, 1, 3});
    Fill(*mesh->AddSubset(), 1, std::vector<Vector3>(65535, Vector3(1, 1, 1)));
    mesh->AddSubset();
    GFXMeshInstance instance;
    instance.SetMesh(mesh);

    ASSERT_TRUE(instance.CreateCullingTree(0));
    EXPECT_NE(instance.GetFlags() & GFXMeshInstance::kFlagCullingTrees, 0u);
    EXPECT_NE(mesh->GetSubsetAt(0)->GetCullingTree(), nullptr);
    GFXIndexBuffer* list = instance.GetCulledIndexBuffer(0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->indexCount, 6u);
    EXPECT_EQ(list->indexSize, 2u);
    EXPECT_EQ(list->drawCount, 0u);
    EXPECT_TRUE(instance.CreateCullingTree(0));
    EXPECT_EQ(instance.GetCulledIndexBuffer(0), list);

    EXPECT_FALSE(instance.CreateCullingTree(1));
    EXPECT_TRUE(Logged('W', "Could not create culling tree (too much vertices)"));
    EXPECT_FALSE(instance.CreateCullingTree(2)); // no vertices
    EXPECT_FALSE(instance.CreateCullingTree(3)); // no such subset
    EXPECT_EQ(instance.GetCulledIndexBuffer(1), nullptr);

    instance.DestroyCullingTrees();
    EXPECT_EQ(instance.GetFlags() & GFXMeshInstance::kFlagCullingTrees, 0u);
    EXPECT_EQ(instance.GetCulledIndexBuffer(0), nullptr);
    EXPECT_NE(mesh->GetSubsetAt(0)->GetCullingTree(), nullptr);
    instance.SetMesh(nullptr);
    mesh->Release();
}

} // namespace
