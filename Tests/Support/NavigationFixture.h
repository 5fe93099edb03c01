// Navigation meshes for tests: grids of nodes added in a scrambled order and
// rebuilt, payloads of the scene file's navigation section written from the
// table alone, and a check that every index of a mesh stays inside its
// tables. Tests only.
#pragma once

#include "BinaryWriter.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/LowLevel/Core/File.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NavigationFixture {

typedef Orrery::EngineCore::SceneNavigationManager Mesh;

// A w x h grid at height y from (x0, z0), added last row first so that the
// rebuild has to sort it. Node (i, k) ends up at index i * h + k.
inline void AddGrid(Mesh& mesh, uint32_t w, uint32_t h, float spacing, float x0 = 0.0f, float z0 = 0.0f,
                    float y = 0.0f)
{
    for (uint32_t n = w * h; n-- > 0;)
        mesh.AddNode(Orrery::EngineCore::Vector3(x0 + spacing * (n % w), y, z0 + spacing * (n / w)));
}

inline void BuildGrid(Mesh& mesh, uint32_t w, uint32_t h, float spacing = 1.0f)
{
    mesh.SetNodeSpacing(spacing);
    AddGrid(mesh, w, h, spacing);
    mesh.RebuildMesh();
}

// A node record as the payload stores it.
struct StoredNode
{
    uint16_t flags = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    std::vector<int32_t> neighbours = std::vector<int32_t>(8, -1);
    int32_t cluster = -1;
};
struct StoredLookup
{
    float key;
    uint32_t first;
    uint32_t count;
};

// The payload of a version from the field table: spacing from 3, lookup
// from 2, four diagonal slots from 4, clusters from 6.
struct Payload
{
    uint8_t version = 6;
    float spacing = 1.0f;
    std::vector<StoredNode> nodes;
    std::vector<StoredLookup> lookup;
    std::vector<std::vector<uint32_t>> clusters;

    std::string Bytes() const
    {
        BinaryWriter w;
        w.U8(version);
        if (version >= 3)
            w.F32(spacing);
        w.U32(static_cast<uint32_t>(nodes.size()));
        for (const StoredNode& n : nodes)
        {
            w.bytes += std::string(reinterpret_cast<const char*>(&n.flags), 2);
            w.F32(n.x);
            w.F32(n.y);
            w.F32(n.z);
            for (uint32_t slot = 0; slot < (version >= 4 ? 8u : 4u); ++slot)
                w.U32(static_cast<uint32_t>(n.neighbours[slot]));
            if (version >= 6)
                w.U32(static_cast<uint32_t>(n.cluster));
        }
        if (version >= 2)
        {
            w.U32(static_cast<uint32_t>(lookup.size()));
            for (const StoredLookup& l : lookup)
            {
                w.F32(l.key);
                w.U32(l.first);
                w.U32(l.count);
            }
        }
        if (version >= 6)
        {
            w.U32(static_cast<uint32_t>(clusters.size()));
            for (const std::vector<uint32_t>& c : clusters)
            {
                w.U32(static_cast<uint32_t>(c.size()));
                for (uint32_t i : c)
                    w.U32(i);
            }
        }
        return w.bytes;
    }
};

// The mesh's tables as a payload would store them.
inline Payload Snapshot(const Mesh& mesh)
{
    Payload p;
    p.spacing = mesh.GetNodeSpacing();
    for (uint32_t i = 0; i < mesh.GetNodeCount(); ++i)
    {
        const Mesh::Node& node = *mesh.GetNode(i);
        StoredNode n;
        n.flags = node.flags;
        n.x = node.position.x;
        n.y = node.position.y;
        n.z = node.position.z;
        n.neighbours.assign(node.neighbours, node.neighbours + 8);
        n.cluster = node.cluster;
        p.nodes.push_back(n);
    }
    for (uint32_t i = 0; i < mesh.GetLookupCount(); ++i)
    {
        const Mesh::NodeLookupInfo& l = mesh.GetLookupAt(i);
        p.lookup.push_back({l.keyX, l.firstNode, l.nodeCount});
    }
    for (uint32_t g = 0; g < mesh.GetClusterCount(); ++g)
    {
        const Mesh::NodeIndexList& list = mesh.GetClusterAt(g);
        p.clusters.emplace_back(list.GetItems(), list.GetItems() + list.GetCount());
    }
    return p;
}

// Every link, lookup range and cluster entry inside its table, and every
// node in the cluster that lists it.
inline void ExpectIndicesInside(const Mesh& mesh)
{
    const uint32_t count = mesh.GetNodeCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        const Mesh::Node& node = *mesh.GetNode(i);
        for (int32_t n : node.neighbours)
            EXPECT_TRUE(n == -1 || (n >= 0 && static_cast<uint32_t>(n) < count)) << "node " << i << " links " << n;
        EXPECT_TRUE(node.cluster >= 0 && static_cast<uint32_t>(node.cluster) < mesh.GetClusterCount()) << i;
    }
    for (uint32_t c = 0; c < mesh.GetLookupCount(); ++c)
    {
        const Mesh::NodeLookupInfo& l = mesh.GetLookupAt(c);
        EXPECT_TRUE(l.nodeCount > 0 && uint64_t(l.firstNode) + l.nodeCount <= count) << "column " << c;
    }
    for (uint32_t g = 0; g < mesh.GetClusterCount(); ++g)
    {
        const Mesh::NodeIndexList& list = mesh.GetClusterAt(g);
        for (uint32_t k = 0; k < list.GetCount(); ++k)
        {
            ASSERT_LT(list[k], count);
            EXPECT_EQ(static_cast<int32_t>(g), mesh.GetNode(list[k])->cluster);
        }
    }
}

// The payload bytes through a file, as the scene reader hands them over.
inline bool LoadPayload(Mesh& mesh, const std::string& bytes, const std::string& scratchPath)
{
    {
        FILE* out = std::fopen(scratchPath.c_str(), "wb");
        if (!out)
            return false;
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    Orrery::EngineCore::File file;
    // An empty file does not open: the reader then meets no bytes at all.
    EXPECT_EQ(!bytes.empty(), file.OpenForLoad(scratchPath.c_str(), true, "", false, 0, false));
    const bool loaded = mesh.Load(file);
    EXPECT_FALSE(file.HasOverrun()) << "the reader stays inside its payload";
    file.Close();
    return loaded;
}

inline std::string SavePayload(const Mesh& mesh)
{
    Orrery::EngineCore::File file;
    EXPECT_TRUE(file.OpenForSave("/dev/null", true, 1024));
    EXPECT_TRUE(mesh.Save(file));
    std::string bytes(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    file.Close();
    return bytes;
}

} // namespace NavigationFixture
