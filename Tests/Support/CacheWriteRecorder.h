// Records what the Kernel's cache-write hook is given (name and bytes), for
// tests of code that stores files through the cache.
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <string>
#include <utility>
#include <vector>

struct CacheWriteRecorder
{
    std::vector<std::pair<std::string, std::string>> files;
    static bool Write(const Orrery::EngineCore::String& name, const Orrery::EngineCore::Buffer& data, void* self)
    {
        static_cast<CacheWriteRecorder*>(self)->files.emplace_back(
            name.GetBuffer(), std::string(reinterpret_cast<const char*>(data.GetData()), data.GetSize()));
        return true;
    }
};
