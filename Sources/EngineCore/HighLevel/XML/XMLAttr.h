// One attribute of an XML node: a name and a value. Core library (XML model);
// created and destroyed only by the XMLNode that owns it, each attribute in a
// block of its own in the XML memory category.
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Orrery {
namespace EngineCore {

class XMLAttr
{
public:
    // Null when memory is exhausted; null texts give empty ones.
    static XMLAttr* Create(const char* name, const char* value);
    static void Destroy(XMLAttr* attribute);

    const String& GetName() const { return m_name; }
    const String& GetValue() const { return m_value; }
    String& GetName() { return m_name; }
    String& GetValue() { return m_value; }
    void SetName(const char* name) { m_name = name; }
    void SetValue(const char* value) { m_value = value; }

private:
    friend class Memory;
    XMLAttr() = default;
    ~XMLAttr() = default;
    XMLAttr(const XMLAttr&) = delete;
    XMLAttr& operator=(const XMLAttr&) = delete;

    String m_name;
    String m_value;
};

} // namespace EngineCore
} // namespace Orrery
