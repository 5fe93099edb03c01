// Where the runtime keeps its files on Linux: a per-user data folder with the
// Documents and Caches folders that the device gives an application.
// Plain functions of the platform layer; nothing is cached.
#pragma once

#include <string>

namespace Orrery {
namespace Platform {

class HostFolders
{
public:
    // $LUMO_DATA_HOME, else $XDG_DATA_HOME/Lumo, else $HOME/.local/share/Lumo.
    // A relative XDG_DATA_HOME or HOME is ignored; without HOME the password
    // database names the home. "" when no home is found at all.
    static std::string GetDataFolder();
    // PrepareDataFolder's answer when GetDataFolder found no home.
    static constexpr const char* kNoHomeReason =
        "no home folder (HOME is unset or relative and the password database names none)";
    static std::string GetDocumentsFolder() { return GetDataFolder() + "/Documents/"; }
    static std::string GetCachesFolder() { return GetDataFolder() + "/Caches/"; }
    // Creates the folder and its missing parents; true when it exists after.
    // On failure, failed (when given) names the folder that could not be made.
    static bool CreateFolders(const std::string& path, std::string* failed = nullptr);
    // Makes the data folder's Documents and Caches folders and checks that
    // the run can write into them: empty when it can, else the folder that
    // failed (when not the data folder itself) and the system's reason, or
    // kNoHomeReason when there is no data folder.
    static std::string PrepareDataFolder();
    // The path less its trailing '/'s ("/" stays).
    static std::string WithoutTrailingSlash(std::string path);
    // True when path names a regular file (a bundle's pack or movie).
    static bool IsFile(const char* path);
    static bool IsFolder(const char* path);
    // The folder holding the running program (from /proc/self/exe, so that it
    // does not depend on the current folder); "." when it cannot be read.
    static std::string GetExecutableFolder();
};

} // namespace Platform
} // namespace Orrery
