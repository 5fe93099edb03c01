// A machine without an optional library, for the processes a test starts
// while it lives: a broken file of the library's name in a folder searched
// first (LD_LIBRARY_PATH) makes the loader fail on it. The variable is
// given back as it was when the object goes. Tests only.
#pragma once

#include "ScopedVariable.h"

#include <filesystem>
#include <fstream>
#include <string>

class AbsentLibrary
{
public:
    // folder: made if need be and kept by the caller; name: the library's
    // file name as the runtime asks for it.
    AbsentLibrary(const std::string& folder, const std::string& name)
        : m_path("LD_LIBRARY_PATH", Made(folder, name))
    {
    }

private:
    static const std::string& Made(const std::string& folder, const std::string& name)
    {
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/" + name) << "not a library";
        return folder;
    }

    ScopedVariable m_path;
};
