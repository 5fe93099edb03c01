/*
 * Checks the plug-in set on its own, with no Game behind it: first the list of references, then
 * the refusal of real libraries when there is no script host to register with. Install lays out a
 * plug-in folder under the fixture's home, and IsLoaded asks the dynamic loader whether the
 * library at the returned path is still open, which is how a test sees that the set closed what it
 * opened.
 */
#include "EngineCore/HighLevel/Game/GamePluginSet.h"

#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>

using namespace Orrery::EngineCore;

namespace {

class GamePluginSetTest : public ResourceFixture::Test
{
protected:
    // A plug-in folder with its manifest and its own copy of the library.
    std::string Install(const std::string& reference)
    {
        const std::string library = "lib" + reference + ".so";
        WriteHomeFile("Plugins/" + reference + "/Manifest.xml",
                      "<manifest><plugin name=\"" + reference + "\"><files><platform type=\"Linux\"><arch type=\"x\">" +
                          library + "</arch></platform></files></plugin></manifest>");
        const std::string folder = m_home + "Plugins/" + reference + "/Contents/Linux/";
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(LUMO_TEST_PLUGIN_V0009, folder + library);
        return folder + library;
    }
    static bool IsLoaded(const std::string& path)
    {
        // RTLD_NOLOAD opens nothing new: a handle comes back only for a library that is already
        // loaded. That handle still counts as a reference, so it is given back at once.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    }
};

TEST_F(GamePluginSetTest, ReferencesAreUniqueAndKeepTheirOrder)
{
    GamePluginSet plugins;
    EXPECT_TRUE(plugins.AddReference(String("b")));
    EXPECT_TRUE(plugins.AddReference(String("a")));
    EXPECT_FALSE(plugins.AddReference(String("b")));
    ASSERT_EQ(plugins.GetReferenceCount(), 2u);
    EXPECT_EQ(plugins.GetReferenceAt(0), String("b"));
    EXPECT_EQ(plugins.GetReferenceAt(1), String("a"));
    plugins.RemoveAllReferences();
    EXPECT_EQ(plugins.GetReferenceCount(), 0u);
}

// Without a script host nothing can register: each referenced plug-in is
// tried, refused with its warning and closed, and its name is free again.
TEST_F(GamePluginSetTest, WithoutAScriptHostEveryPluginIsRefusedAndClosed)
{
    const std::string first = Install("first");
    const std::string second = Install("second");
    GamePluginSet plugins;
    ASSERT_TRUE(plugins.AddReference(String("first")));
    ASSERT_TRUE(plugins.AddReference(String("second")));
    EXPECT_FALSE(plugins.RegisterAll());
    EXPECT_TRUE(Logged('W', "Could not register native plugin : first"));
    EXPECT_TRUE(Logged('W', "Could not register native plugin : second"));
    EXPECT_EQ(plugins.GetCount(), 0u);
    EXPECT_FALSE(IsLoaded(first));
    EXPECT_FALSE(IsLoaded(second));
    // The first attempt logged the same text, so the captured lines are emptied to make the next
    // match prove a second attempt.
    ResourceFixture::Lines().clear();
    EXPECT_FALSE(plugins.Register(String("first")));
    EXPECT_TRUE(Logged('W', "Could not register native plugin : first"));
}

} // namespace
