// What the mesh, subset, skeleton and generator tests share: file bytes of
// mesh records written from their tables (vertex and index records, subset
// records), and a fixture that loads meshes from those bytes; subsets built
// from position lists and attribute reads come with MeshBuffers.h.
// Tests only.
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXMesh.h"

#include "BinaryWriter.h"
#include "CommandOracle.h"
#include "MeshBuffers.h"
#include "ResourceFixture.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace MeshTest {

// One vertex of format 1 (position, normal, texture coordinates 0).
struct Vertex1
{
    Vector3 p, n;
    Vector2 uv;
};

inline void U16(BinaryWriter& w, uint16_t v) { w.bytes.append(reinterpret_cast<const char*>(&v), 2); }
inline void Vec3(BinaryWriter& w, const Vector3& v)
{
    w.F32(v.x);
    w.F32(v.y);
    w.F32(v.z);
}

// A raw format 1 vertex record; old form (no marker) when oldForm.
inline void VertexRecord1(BinaryWriter& w, const std::vector<Vertex1>& vertices, bool oldForm = false)
{
    if (!oldForm)
    {
        w.U32(0xFFFFFFFF);
        w.U8(3);
    }
    w.U32(static_cast<uint32_t>(vertices.size()));
    w.U8(32);
    w.U8(1);
    if (!oldForm)
        w.U8(0);
    for (const Vertex1& v : vertices)
    {
        Vec3(w, v.p);
        Vec3(w, v.n);
        w.F32(v.uv.x);
        w.F32(v.uv.y);
    }
}

inline void IndexRecord16(BinaryWriter& w, const std::vector<uint16_t>& indices)
{
    w.U32(0xFFFFFFFF);
    w.U8(1);
    w.U32(static_cast<uint32_t>(indices.size()));
    w.U8(2);
    for (uint16_t i : indices)
        U16(w, i);
}

// Vertices at the positions, normal and texture coordinates zero.
inline std::vector<Vertex1> AtPositions(const std::vector<Vector3>& positions)
{
    std::vector<Vertex1> vertices;
    for (const Vector3& p : positions)
        vertices.push_back({p, Vector3(), Vector2()});
    return vertices;
}

// Whether a and b differ by less than 1e-5 in every component.
inline bool Near(const Vector3& a, const Vector3& b)
{
    auto close = [](float x, float y) { return x - y < 1e-5f && y - x < 1e-5f; };
    return close(a.x, b.x) && close(a.y, b.y) && close(a.z, b.z);
}

// zlib's CRC-32 of each text, from one python3 run.
inline std::vector<uint32_t> PythonCRC32(const std::vector<std::string>& texts)
{
    std::string command = "python3 -c 'import zlib,sys; [print(zlib.crc32(a.encode())) for a in sys.argv[1:]]'";
    for (const std::string& text : texts)
        command += " '" + text + "'";
    std::vector<uint32_t> crcs;
    size_t at = 0;
    const std::string out = CommandOracle::Run(command);
    while (at < out.size())
    {
        size_t end = out.find('\n', at);
        end = end == std::string::npos ? out.size() : end;
        if (end > at)
            crcs.push_back(static_cast<uint32_t>(std::stoul(out.substr(at, end - at))));
        at = end + 1;
    }
    return crcs;
}

} // namespace MeshTest

namespace MeshTest {

// A subset record as a mesh file of a version holds it.
struct SubsetBytes
{
    uint32_t flags = 0;
    std::vector<Vertex1> vertices;
    std::vector<uint16_t> indices;              // written with flag 0x1
    uint32_t tangentCount = 0;                  // from version 8, with flag 0x10; format 4, (1, 0, 0, 1)
    std::vector<std::pair<float, std::vector<uint16_t>>> lods; // with flag 0x2
    std::vector<std::string> jointNames;        // before version 7, with flag 0x4
    std::vector<uint32_t> jointKeys;            // from version 7, with flag 0x4
    Vector3 boxMin, boxMax;                     // from version 9
};

inline void SubsetRecord(BinaryWriter& w, uint8_t version, const SubsetBytes& s)
{
    w.U32(s.flags);
    w.U32(0);
    VertexRecord1(w, s.vertices, version < 3);
    if (s.flags & 0x1)
        IndexRecord16(w, s.indices);
    if ((s.flags & 0x10) && version >= 8)
    {
        w.U32(0xFFFFFFFF);
        w.U8(3);
        w.U32(s.tangentCount);
        w.U8(16);
        w.U8(4);
        w.U8(0);
        for (uint32_t i = 0; i < s.tangentCount; ++i)
        {
            w.F32(1);
            w.F32(0);
            w.F32(0);
            w.F32(1);
        }
    }
    if (version == 1)
        w.Str("legacy");
    if (s.flags & 0x2)
    {
        w.U32(static_cast<uint32_t>(s.lods.size()));
        for (const auto& lod : s.lods)
        {
            w.F32(lod.first);
            IndexRecord16(w, lod.second);
        }
    }
    if ((s.flags & 0x4) && version >= 6)
    {
        if (version >= 7)
        {
            w.U32(static_cast<uint32_t>(s.jointKeys.size()));
            for (uint32_t k : s.jointKeys)
                w.U32(k);
        }
        else
        {
            w.U32(static_cast<uint32_t>(s.jointNames.size()));
            for (const std::string& name : s.jointNames)
                w.Str(name);
        }
    }
    if (version >= 9)
    {
        Vec3(w, s.boxMin);
        Vec3(w, s.boxMax);
    }
}

struct MeshBytes
{
    uint32_t flags = 0;
    Vector3 sphereCentre;
    float radius = 0;
    Vector3 boxMin, boxMax;
    std::vector<SubsetBytes> subsets;
    std::string skeleton; // written with flag 0x1
};

inline std::string MeshFile(uint8_t version, const MeshBytes& m, const char* tag = "RkX")
{
    BinaryWriter w;
    w.bytes = std::string("\x03\x00\x00\x00", 4) + tag + static_cast<char>(version);
    w.U32(m.flags);
    if (version >= 3)
    {
        Vec3(w, m.sphereCentre);
        w.F32(m.radius);
    }
    if (version >= 9)
    {
        Vec3(w, m.boxMin);
        Vec3(w, m.boxMax);
    }
    w.U32(static_cast<uint32_t>(m.subsets.size()));
    for (const SubsetBytes& s : m.subsets)
        SubsetRecord(w, version, s);
    if (m.flags & 0x1)
        w.Str(m.skeleton);
    return w.bytes;
}

class MeshFileTest : public ResourceFixture::Test
{
protected:
    // The mesh loaded from bytes under the name; null when refused.
    Orrery::EngineCore::GFXMesh* Load(const std::string& name, const std::string& bytes)
    {
        using namespace Orrery::EngineCore;
        WriteHomeFile("Resources/Meshes/" + name + ".msh", bytes);
        return static_cast<GFXMesh*>(m_factory->GetResource(kResourceTypeMesh, String(name.c_str()), String(), false));
    }
};

} // namespace MeshTest
