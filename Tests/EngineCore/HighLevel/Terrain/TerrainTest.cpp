#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

namespace {

TEST(TerrainTest, TheStreamingURLEndsWithOneSlash)
{
    const struct
    {
        const char* given;
        const char* kept;
    } cases[] = {
        {"http://host/chunks", "http://host/chunks/"},
        {"Terrain/Island/", "Terrain/Island/"},
        {"/", "/"},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        Terrain terrain;
        terrain.SetStreamingURL(String(c.given));
        EXPECT_STREQ(terrain.GetStreamingURL().GetBuffer(), c.kept) << c.given;
    }
}

} // namespace
