// A package's entry tables as texts, for the tests that check them whole:
// the function names in table order, the flagged ones, and the constants
// with their values. Tests only.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace ScriptAPIEntryTexts {

using Orrery::EngineCore::ScriptAPIConstant;
using Orrery::EngineCore::ScriptAPIFunction;
using Orrery::EngineCore::ScriptAPIPackage;

// The function names in table order, one blank between; a nameless entry as "-".
inline std::string FunctionNames(const ScriptAPIPackage& package, bool flaggedOnly = false)
{
    std::string names;
    for (uint32_t i = 0; i < package.GetFunctionCount(); ++i)
    {
        const ScriptAPIFunction* f = package.GetFunctionAt(i);
        if (flaggedOnly && !f->flags)
            continue;
        names += (names.empty() ? "" : " ") + std::string(f->name ? f->name : "-");
    }
    return names;
}

// "name=value" of every constant (numbers by "%g"), a flagged one followed by "!".
inline std::string Constants(const ScriptAPIPackage& package)
{
    std::string texts;
    for (uint32_t i = 0; i < package.GetConstantCount(); ++i)
    {
        const ScriptAPIConstant* c = package.GetConstantAt(i);
        char value[32];
        std::snprintf(value, sizeof(value), "%g", static_cast<double>(c->value.number));
        texts += (texts.empty() ? "" : " ") + std::string(c->name) + "=" + value + (c->flags ? "!" : "");
    }
    return texts;
}

// One function entry's texts as the table should hold them at its row.
struct Row
{
    uint32_t row;
    const char* name;
    const char* returns;
    const char* arguments;
};

template <size_t N>
void ExpectRows(const ScriptAPIPackage& package, const Row (&rows)[N])
{
    for (const Row& row : rows)
    {
        const ScriptAPIFunction* f = package.GetFunctionAt(row.row);
        EXPECT_STREQ(f->name, row.name);
        EXPECT_STREQ(f->returns, row.returns) << row.name;
        EXPECT_STREQ(f->arguments, row.arguments) << row.name;
    }
}

inline const ScriptAPIFunction* Find(const ScriptAPIPackage& package, const char* name)
{
    for (uint32_t i = 0; i < package.GetFunctionCount(); ++i)
    {
        const ScriptAPIFunction* f = package.GetFunctionAt(i);
        if (f->name && std::strcmp(f->name, name) == 0)
            return f;
    }
    return nullptr;
}

} // namespace ScriptAPIEntryTexts
