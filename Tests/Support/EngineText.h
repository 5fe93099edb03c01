// Test helper: the bytes of an engine buffer or string as a std::string, so
// that expectations compare and print them (stray bytes included).
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <string>

inline std::string Text(const Orrery::EngineCore::Buffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
}

// Every byte the length counts.
inline std::string Text(const Orrery::EngineCore::String& s) { return std::string(s.GetBuffer(), s.GetCharCount()); }
