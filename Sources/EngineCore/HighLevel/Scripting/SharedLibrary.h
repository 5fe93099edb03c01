// A dynamic library opened by path: the handle a registered native plug-in
// keeps to its code. Script layer; held by value in the game's plug-in table,
// so it closes nothing by itself: its owner calls Close. Main thread only.
#pragma once

namespace Orrery {
namespace EngineCore {

class SharedLibrary
{
public:
    // Closes the library held, then opens the path with lazy binding; a
    // leading "file://" is dropped and an empty path opens the program
    // itself. False, with the system's error text as a warning, when it
    // cannot be opened.
    bool Open(const char* path);
    // The symbol's address; null, with the system's error text as a warning,
    // when it is missing. Null without a library: a null handle would search
    // every library loaded in the process.
    void* GetSymbol(const char* name) const;
    void Close();
    bool IsOpen() const { return m_handle != nullptr; }

private:
    void* m_handle = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
