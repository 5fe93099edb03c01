// Procedural box geometry: a six-subset box mesh (one subset per face) and a
// single-subset box at a centre, for the renderer's occlusion boxes.
// Graphics resource layer; one static instance for the whole process,
// reached through GetInstance. The buffers it makes belong to the subsets
// they are given to. Main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/ProgressData.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Orrery {
namespace EngineCore {

class GFXMesh;
class GFXMeshSubset;

class GFXMeshGenerator : public ProgressData
{
public:
    static GFXMeshGenerator& GetInstance();

    // Appends six subsets (faces -z, +x, +z, -x, +y, -y) of a box of that size
    // centred at the origin, each welded to four vertices with flat normals.
    // False when a subset or a vertex buffer cannot be made.
    bool GenerateBox(GFXMesh* mesh, const Vector3& size);
    // Fills the subset with a box of that size at centre: 36 corners welded
    // within each face to 24 vertices. False when the buffer cannot be made.
    bool GenerateBoxSubset(GFXMeshSubset* subset, const Vector3& size, const Vector3& centre);
};

} // namespace EngineCore
} // namespace Orrery
