// One package of the script API as data: its name as Lua sees it ("object",
// "hud"...), its function entries and its constant entries. Script layer; the
// packages are static objects of the program, listed by a ScriptAPI, read by
// the script host to build Lua tables and by AI models to find what their
// scripts use. Entries are static too: callers keep and compare them by address.
#pragma once

#include <cstdint>

struct lua_State;

namespace Orrery {
namespace EngineCore {

// A binding: takes the Lua state, returns the number of Lua results.
typedef int (*ScriptAPIFunctionPointer)(lua_State* state);

// A null name marks an empty slot: a row the table counts without naming
// its function keeps its place but is never registered.
struct ScriptAPIFunction
{
    const char* name;                  // lowerCamelCase, inside its package
    ScriptAPIFunctionPointer function; // several entries may share one
    const char* returns;               // result names separated by ", "; "" for none
    const char* arguments;             // argument names separated by ", "
    const char* remark;                // "Deprecated : do not use"...; usually ""
    uint32_t flags;                    // never read at run time
};

struct ScriptAPIConstant
{
    enum Kind : uint32_t
    {
        kKindNumber = 1,
        kKindText = 2 // any other kind registers nil
    };

    const char* name; // starts with "k"; null: never registered
    uint32_t kind;
    // Pointer-sized so that a text pointer fits on 64-bit platforms. Static
    // tables initialise it with a float or a text.
    union Value
    {
        float number;
        const char* text;
        constexpr Value() : number(0.0f) {}
        constexpr Value(float n) : number(n) {}
        constexpr Value(const char* t) : text(t) {}
    } value;
    // Bit 0: an older name kept for old scripts. Read only when the native
    // constants are built.
    uint32_t flags;
};

class ScriptAPIPackage
{
public:
    ScriptAPIPackage() = default;
    virtual ~ScriptAPIPackage();
    ScriptAPIPackage(const ScriptAPIPackage&) = delete;
    ScriptAPIPackage& operator=(const ScriptAPIPackage&) = delete;

    virtual const char* GetName() const = 0;
    // No package of the engine has a text: "".
    virtual const char* GetExtraText() const;
    virtual uint32_t GetFunctionCount() const = 0;
    virtual uint32_t GetConstantCount() const = 0;
    // Entry index (from 0) of the package's static table; null beyond the count.
    virtual const ScriptAPIFunction* GetFunctionAt(uint32_t index) const = 0;
    virtual const ScriptAPIConstant* GetConstantAt(uint32_t index) const = 0;
};

} // namespace EngineCore
} // namespace Orrery
