// A library that a feature loads on its first use rather than links, so that
// runs without the feature do not load it and what it pulls in at start-up:
// the loaders of the window, movie and bus libraries fill their function
// tables through it. Core layer; made on the stack by a loader that runs
// once, and never closes the library (the table outlives it).
#pragma once

#include <string>

namespace Orrery {
namespace EngineCore {

class OptionalLibrary
{
public:
    // Opens the library called name; what names it in the failure, as in
    // "the movie library".
    OptionalLibrary(const char* name, const char* what);

    // Sets slot to the function called symbol, null when the library or the
    // function is missing.
    template <typename Function>
    void Find(const char* symbol, Function*& slot)
    {
        slot = reinterpret_cast<Function*>(FindSymbol(symbol));
    }

    // Why the library cannot serve (it cannot be loaded, or the first
    // function not found); "" when every function asked for was found.
    const std::string& GetFailure() const { return m_failure; }

private:
    void* FindSymbol(const char* symbol);

    void* m_handle = nullptr;
    std::string m_what;
    std::string m_failure;
};

} // namespace EngineCore
} // namespace Orrery
