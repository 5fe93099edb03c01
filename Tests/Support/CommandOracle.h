// Running outside command-line tools as test oracles (md5sum, xmllint,
// python3...): a scratch folder, file writing and a command's output and
// exit status. Tests only.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace CommandOracle {

// The command's standard output; status gets its exit status (-1 when it
// could not run).
inline std::string Run(const std::string& command, int* status = nullptr)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
    {
        if (status)
            *status = -1;
        return output;
    }
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        output.append(chunk, n);
    int result = pclose(pipe);
    if (status)
        *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

inline bool HasTool(const std::string& tool)
{
    int status = 0;
    Run("command -v " + tool + " >/dev/null 2>&1", &status);
    return status == 0;
}

inline void WriteFile(const std::string& path, const void* bytes, size_t count)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Removes the folder with everything in it; what cannot go stays.
inline void RemoveTree(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// A template for mkstemp or mkdtemp: the name under the system's temporary
// folder (TMPDIR when it is set), with the six characters they replace.
inline std::string TemporaryPattern(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
}

// A fresh folder under the system's temporary folder, removed with its content.
class ScratchFolder
{
public:
    explicit ScratchFolder(const std::string& name = "lumo-oracle")
    {
        std::string pattern = TemporaryPattern(name);
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool IsValid() const { return !m_path.empty(); }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

} // namespace CommandOracle
