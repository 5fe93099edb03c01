/*
 * Saves a cube texture resource, checks that its file is nothing but the common resource header,
 * and loads it back through the factory. It also covers how the header's version and length are
 * judged.
 */
#include "EngineCore/LowLevel/Graphics/GFXTextureCube.h"

#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace Orrery::EngineCore;

namespace {

typedef ResourceFixture::Test GFXTextureCubeTest;

TEST_F(GFXTextureCubeTest, ASavedCubeIsTheHeaderAloneAndLoadsBack)
{
    std::filesystem::create_directories(m_home + "Resources/TextureCubes");
    Resource* cube = m_factory->CreateResource(kResourceTypeTextureCube, String("Sky"), true);
    ASSERT_NE(cube, nullptr);
    ASSERT_TRUE(cube->Save(String()));
    // Gives up the created cube before the same name is looked up, so that the lookup below
    // exercises the file just saved.
    cube->Release();
    const std::string path = m_home + "Resources/TextureCubes/Sky.tcm";
    std::ifstream in(path, std::ios::binary);
    std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, ResourceFixture::Header("RkX", 1));

    Resource* loaded = m_factory->GetResource(kResourceTypeTextureCube, String("Sky"), String(), false);
    ASSERT_NE(loaded, nullptr);
    ResourceRefList list;
    EXPECT_FALSE(loaded->GetReferencedResources(kResourceTypeAll, list, false));
    EXPECT_TRUE(loaded->Reload());
    loaded->Release();
}

// A version number that is too high costs a warning but still yields a cube, since no data follows
// the header. A header cut to six bytes must yield null.
TEST_F(GFXTextureCubeTest, ANewerVersionLoadsAfterAWarningAndACutHeaderFails)
{
    WriteHomeFile("Resources/TextureCubes/New.tcm", ResourceFixture::Header("RkX", 9));
    Resource* cube = m_factory->GetResource(kResourceTypeTextureCube, String("New"), String(), false);
    ASSERT_NE(cube, nullptr);
    EXPECT_TRUE(Logged('W', "Trying to load resource file 'New' which has been saved in a more recent format"));
    cube->Release();

    WriteHomeFile("Resources/TextureCubes/Cut.tcm", ResourceFixture::Header("RkX", 1).substr(0, 6));
    EXPECT_EQ(m_factory->GetResource(kResourceTypeTextureCube, String("Cut"), String(), false), nullptr);
}

} // namespace
