#include "Platform/Linux/Host/Process/HostFolders.h"

#include "ScopedVariable.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <string>

using Orrery::Platform::HostFolders;

namespace {

// The home the password database gives this user ("" without an entry).
std::string DatabaseHome()
{
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

// The data folder followed the current folder with HOME unset or a relative
// XDG_DATA_HOME ("./.local/share/Lumo", "reldata/Lumo"), so that a run from
// another folder found no saves: a relative XDG_DATA_HOME (or HOME) is
// ignored, and without HOME the password database names the home.
TEST(HostFoldersTest, TheDataFolderNeverFollowsTheCurrentFolder)
{
    const std::string database = DatabaseHome();
    ASSERT_EQ(database.empty() ? '/' : database[0], '/') << database;
    const std::string fromDatabase = database.empty() ? "" : database + "/.local/share/Lumo";
    const struct
    {
        const char* own;  // LUMO_DATA_HOME, null: unset
        const char* xdg;  // XDG_DATA_HOME
        const char* home; // HOME
        std::string expected;
    } cases[] = {
        {"/games/lumo", "/xdg", "/home/ann", "/games/lumo"},
        {nullptr, "/xdg", "/home/ann", "/xdg/Lumo"},
        {nullptr, "reldata", "/home/ann", "/home/ann/.local/share/Lumo"},
        {nullptr, "./reldata", "/home/ann", "/home/ann/.local/share/Lumo"},
        {nullptr, "", "/home/ann", "/home/ann/.local/share/Lumo"},
        {nullptr, nullptr, "/home/ann", "/home/ann/.local/share/Lumo"},
        {nullptr, nullptr, nullptr, fromDatabase},
        {nullptr, nullptr, "", fromDatabase},
        {nullptr, nullptr, ".", fromDatabase},
        {nullptr, "reldata", nullptr, fromDatabase},
        {"", "/xdg", nullptr, "/xdg/Lumo"},
    };
    ScopedVariable own("LUMO_DATA_HOME"), xdg("XDG_DATA_HOME"), home("HOME");
    for (const auto& c : cases)
    {
        own.Set(c.own);
        xdg.Set(c.xdg);
        home.Set(c.home);
        EXPECT_EQ(HostFolders::GetDataFolder(), c.expected)
            << "LUMO_DATA_HOME " << (c.own ? c.own : "unset") << ", XDG_DATA_HOME " << (c.xdg ? c.xdg : "unset")
            << ", HOME " << (c.home ? c.home : "unset");
    }
}

} // namespace
