// A library that a feature loads on its first use rather than links, so that
// runs without the feature do not load it and what it pulls in at start-up:
// the loaders of the window, movie, bus, TLS and font libraries fill their
// function tables through it. Core layer; made on the stack by a loader that runs
// once, and never closes the library (the table outlives it).
#pragma once

#include <mutex>
#include <string>
#include <type_traits>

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

    // Loads the library called name once for the process, filling a Table
    // through fill (OptionalLibrary&, Table&); published is set to the table
    // only when every function was found. Every call answers as the first:
    // the failure, "" when the table is there. The table lives per Fill
    // type, so fill must be a lambda of the caller's own.
    template <typename Table, typename Fill>
    static const std::string& LoadOnce(const char* name, const char* what, const Table*& published, Fill fill)
    {
        static_assert(std::is_class<Fill>::value, "each loader passes a lambda of its own");
        static std::once_flag once;
        static Table table;
        static std::string failure;
        std::call_once(once, [&] {
            OptionalLibrary library(name, what);
            fill(library, table);
            failure = library.GetFailure();
            if (failure.empty())
                published = &table;
        });
        return failure;
    }

private:
    void* FindSymbol(const char* symbol);

    void* m_handle = nullptr;
    std::string m_what;
    std::string m_failure;
};

} // namespace EngineCore
} // namespace Orrery
