// A reader of AI message records written from the record layout alone (not
// from the engine's reader), to check what the message queue writes. Tests
// only.
#pragma once

#include "EngineCore/HighLevel/AI/MessageRecord.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace MessageRecordOracle {

// One record decoded field by field from the documented layout.
struct Decoded
{
    bool ok = false;
    uint32_t size = 0;
    uint32_t kind = 0;
    std::vector<uint32_t> target;
    std::string model;
    // Each argument as "type:value".
    std::vector<std::string> arguments;
};

inline Decoded Decode(const std::string& bytes)
{
    Decoded out;
    size_t p = 0;
    auto u8 = [&]() { return p < bytes.size() ? static_cast<uint8_t>(bytes[p++]) : 0u; };
    auto u32 = [&]() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(u8()) << (8 * i);
        return v;
    };
    out.size = u8();
    out.size |= u8() << 8;
    out.kind = u8();
    for (int i = 0; i < ((out.kind & Orrery::EngineCore::MessageRecord::kKindTargetMask) == 0 ? 2 : 1); ++i)
        out.target.push_back(u32());
    uint32_t nameSize = u32();
    out.model = bytes.substr(p, nameSize ? nameSize - 1 : 0);
    p += nameSize;
    uint32_t count = u8();
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t type = u8();
        std::string value;
        if (type == 1 || type == 3)
            value = std::to_string(u8());
        else if (type == 7 || type == 10)
            value = std::to_string(u32());
        else if (type == 8)
        {
            uint32_t bits = u32();
            float f;
            std::memcpy(&f, &bits, 4);
            value = std::to_string(f);
        }
        else if (type == 9)
        {
            uint32_t size = u32();
            value = bytes.substr(p, size ? size - 1 : 0);
            p += size;
        }
        out.arguments.push_back(std::to_string(type) + ":" + value);
    }
    out.ok = p == bytes.size() && out.size + 2 == bytes.size();
    return out;
}

} // namespace MessageRecordOracle
