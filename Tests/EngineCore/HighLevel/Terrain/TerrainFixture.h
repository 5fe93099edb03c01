// A started Kernel (chunks need its object factory) and a way to lay a grid
// of square chunks with flat geometry maps. Tests only.
#pragma once

#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "ObjectFixture.h"

namespace TerrainFixture {

// countX x countZ chunks of side size from the origin, each map samples x
// samples at the height given per chunk index; the chunk position is its box
// centre at height 0. Needs a started Kernel.
template <typename Height>
void LayGrid(Orrery::EngineCore::Terrain& terrain, uint32_t countX, uint32_t countZ, float size, uint8_t samples,
             Height height)
{
    using namespace Orrery::EngineCore;
    for (uint32_t z = 0; z < countZ; ++z)
    {
        for (uint32_t x = 0; x < countX; ++x)
        {
            uint32_t index = 0;
            ASSERT_TRUE(terrain.AddChunk(index));
            TerrainChunk& chunk = terrain.GetChunkAt(index);
            chunk.SetBox(Box(Vector3(x * size, -1.0f, z * size), Vector3((x + 1) * size, 1.0f, (z + 1) * size)));
            chunk.SetPosition(Vector3((x + 0.5f) * size, 0.0f, (z + 0.5f) * size));
            ASSERT_TRUE(chunk.GetGeometryMap().Resize(samples));
            for (uint32_t r = 0; r < samples; ++r)
                for (uint32_t c = 0; c < samples; ++c)
                    chunk.GetGeometryMap().SetHeight(c, r, height(index));
        }
    }
    terrain.UpdateBoundingBox();
}

class Test : public ObjectFixture::Test
{
protected:
    template <typename Height>
    void LayGrid(Orrery::EngineCore::Terrain& terrain, uint32_t countX, uint32_t countZ, float size, uint8_t samples,
                 Height height)
    {
        TerrainFixture::LayGrid(terrain, countX, countZ, size, samples, height);
    }
};

} // namespace TerrainFixture
