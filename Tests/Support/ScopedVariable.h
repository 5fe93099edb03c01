// An environment variable set for a scope: given back as it was (or unset
// again) when the object goes, so that a test that stops at a failed
// assertion leaves no setting behind for the tests after it in the same
// process. Tests only.
#pragma once

#include <cstdlib>
#include <string>

class ScopedVariable
{
public:
    // Kept as it is until Set.
    explicit ScopedVariable(const char* name) : m_name(name)
    {
        const char* before = std::getenv(name);
        m_had = before != nullptr;
        m_saved = before ? before : "";
    }
    // value: nullptr unsets the variable for the scope.
    ScopedVariable(const char* name, const char* value) : ScopedVariable(name) { Set(value); }
    ScopedVariable(const char* name, const std::string& value) : ScopedVariable(name, value.c_str()) {}
    ~ScopedVariable()
    {
        if (m_had)
            setenv(m_name.c_str(), m_saved.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

    // Another value within the same scope; the first one is still what
    // comes back.
    void Set(const char* value)
    {
        if (value)
            setenv(m_name.c_str(), value, 1);
        else
            unsetenv(m_name.c_str());
    }
    void Set(const std::string& value) { Set(value.c_str()); }

private:
    std::string m_name;
    bool m_had = false;
    std::string m_saved;
};
