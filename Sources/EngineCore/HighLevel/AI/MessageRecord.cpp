/*
 * Checks a message's bytes once, then serves them as a view without copying. Parse walks the
 * record from size field to last argument, measuring each argument with MeasureArgument, and only
 * a walk that ends exactly at the record's end completes the view. ReadArgument then decodes with
 * no bounds checks, so it relies on that walk, and its payload sizes must stay equal to
 * MeasureArgument's. The model name and the texts point into the caller's bytes and hold only
 * while those stay in place.
 */
#include "MessageRecord.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

// Byte by byte, so that the format stays little-endian whatever the host.
uint16_t MessageRecord::ReadUInt16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint32_t MessageRecord::ReadUInt32(const uint8_t* bytes)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

void MessageRecord::WriteUInt16(uint8_t* bytes, uint16_t value)
{
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

void MessageRecord::WriteUInt32(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool MessageRecord::IsNamedKind(uint8_t kind)
{
    // Whole values are compared, not bits: kind 3 has an object target but is not named, so Parse
    // accepts it without a name argument.
    switch (kind)
    {
    case kKindObjectEvent:
    case kKindObjectStateChange:
    case kKindObjectVariableSet:
    case kKindUserEvent:
    case kKindUserStateChange:
    case kKindUserVariableSet:
    case kKindSceneEvent:
        return true;
    default:
        return false;
    }
}

bool MessageRecord::MeasureArgument(const uint8_t* bytes, uint32_t p, uint32_t end, uint32_t& payloadSize)
{
    if (p >= end)
        return false;
    // Bytes behind the type byte; the test above keeps this from wrapping.
    const uint32_t left = end - p - 1;
    switch (bytes[p])
    {
    case kArgumentNil:
        payloadSize = 0;
        break;
    case kArgumentBoolean:
    case kArgumentInt8:
    case kArgumentUInt8:
        payloadSize = 1;
        break;
    case kArgumentInt16:
    case kArgumentUInt16:
        payloadSize = 2;
        break;
    case kArgumentInt32:
    case kArgumentUInt32:
    case kArgumentFloat:
    case kArgumentObject:
        payloadSize = 4;
        break;
    case kArgumentString:
    {
        if (left < 4)
            return false;
        // The size counts the terminator: "ab" is stored as 3 and gives a payload of 7. It is
        // compared with left - 4 because adding 4 to a size near the 32-bit limit would wrap. Size
        // 0 is a null text and has no terminator to check.
        uint32_t textSize = ReadUInt32(bytes + p + 1);
        if (textSize > left - 4 || (textSize != 0 && bytes[p + 1 + 4 + textSize - 1] != 0))
            return false;
        payloadSize = 4 + textSize;
        break;
    }
    default:
        return false;
    }
    return payloadSize <= left;
}

bool MessageRecord::Parse(const uint8_t* bytes, uint32_t available)
{
    m_bytes = nullptr;
    if (!bytes || available < kSizeFieldBytes)
        return false;
    const uint32_t size = ReadUInt16(bytes);
    const uint32_t end = kSizeFieldBytes + size;
    // The kind byte is read next, so a size of 0 must stop here.
    if (end > available || size < 1)
        return false;
    uint32_t p = kSizeFieldBytes;
    const uint8_t kind = bytes[p++];
    const uint32_t targetSize = GetTargetSize(kind);
    // Target, name length, at least the name's terminator, argument count.
    if (end - p < targetSize + 4 + 1 + 1)
        return false;
    m_target[0] = ReadUInt32(bytes + p);
    m_target[1] = targetSize == 8 ? ReadUInt32(bytes + p + 4) : 0;
    p += targetSize;
    const uint32_t nameSize = ReadUInt32(bytes + p);
    p += 4;
    // The size counts the terminator, so an empty model name has size 1. The - 1 keeps a byte for
    // the argument count, and cannot wrap since the minimum length was checked above.
    if (nameSize == 0 || nameSize > end - p - 1 || bytes[p + nameSize - 1] != 0)
        return false;
    const char* name = reinterpret_cast<const char*>(bytes + p);
    p += nameSize;
    const uint8_t count = bytes[p++];
    const uint32_t argumentsOffset = p;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t payload;
        if (!MeasureArgument(bytes, p, end, payload))
            return false;
        // A payload under 5 is a null text, with four size bytes and no terminator. DeliverAt
        // copies the name without measuring it again, so the upper limit has to be kept here.
        if (i == 0 && IsNamedKind(kind))
        {
            // The name argument: a text that fits a level's name buffer.
            if (bytes[p] != kArgumentString || payload < 4 + 1 || payload - 4 > kMaxNameSize)
                return false;
        }
        p += 1 + payload;
    }
    // The loop never sees a missing name when count is 0, hence the second test.
    if (p != end || (count == 0 && IsNamedKind(kind)))
        return false;
    m_bytes = bytes;
    m_size = size;
    m_kind = kind;
    m_modelName = name;
    m_modelNameSize = nameSize;
    m_argumentCount = count;
    m_argumentsOffset = argumentsOffset;
    return true;
}

void MessageRecord::ReadArgument(uint32_t& offset, Argument& out) const
{
    const uint8_t* p = m_bytes + offset;
    out.type = p[0];
    out.payloadOffset = offset + 1;
    out.number = 0.0f;
    out.text = nullptr;
    out.textSize = 0;
    out.serial = 0;
    uint32_t payload = 0;
    switch (out.type)
    {
    case kArgumentBoolean:
        out.number = p[1] != 0 ? 1.0f : 0.0f;
        payload = 1;
        break;
    case kArgumentInt8:
        out.number = static_cast<float>(static_cast<int8_t>(p[1]));
        payload = 1;
        break;
    case kArgumentUInt8:
        out.number = static_cast<float>(p[1]);
        payload = 1;
        break;
    case kArgumentInt16:
        out.number = static_cast<float>(static_cast<int16_t>(ReadUInt16(p + 1)));
        payload = 2;
        break;
    case kArgumentUInt16:
        out.number = static_cast<float>(ReadUInt16(p + 1));
        payload = 2;
        break;
    case kArgumentInt32:
        // A float holds integers exactly only up to 2^24: 16777217 arrives as 16777216.
        out.number = static_cast<float>(static_cast<int32_t>(ReadUInt32(p + 1)));
        payload = 4;
        break;
    case kArgumentUInt32:
        out.number = static_cast<float>(ReadUInt32(p + 1));
        payload = 4;
        break;
    case kArgumentFloat:
    {
        uint32_t bits = ReadUInt32(p + 1);
        std::memcpy(&out.number, &bits, 4);
        payload = 4;
        break;
    }
    case kArgumentString:
        out.textSize = ReadUInt32(p + 1);
        out.text = out.textSize ? reinterpret_cast<const char*>(p + 5) : nullptr;
        payload = 4 + out.textSize;
        break;
    case kArgumentObject:
        out.serial = ReadUInt32(p + 1);
        payload = 4;
        break;
    default:
        break;
    }
    offset += 1 + payload;
}

} // namespace EngineCore
} // namespace Orrery
