// A machine without an optional library, for the processes a test starts
// while it lives: a broken file of the library's name in a folder searched
// first (LD_LIBRARY_PATH) makes the loader fail on it. The variable is
// given back as it was when the object goes. Tests only.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class AbsentLibrary
{
public:
    // folder: made if need be and kept by the caller; name: the library's
    // file name as the runtime asks for it.
    AbsentLibrary(const std::string& folder, const std::string& name)
    {
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/" + name) << "not a library";
        const char* before = std::getenv("LD_LIBRARY_PATH");
        m_hadPath = before != nullptr;
        m_savedPath = before ? before : "";
        setenv("LD_LIBRARY_PATH", folder.c_str(), 1);
    }
    ~AbsentLibrary()
    {
        if (m_hadPath)
            setenv("LD_LIBRARY_PATH", m_savedPath.c_str(), 1);
        else
            unsetenv("LD_LIBRARY_PATH");
    }
    AbsentLibrary(const AbsentLibrary&) = delete;
    AbsentLibrary& operator=(const AbsentLibrary&) = delete;

private:
    bool m_hadPath = false;
    std::string m_savedPath;
};
