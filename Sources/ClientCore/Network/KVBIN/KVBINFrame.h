// The KVBIN frame layout: a 17-byte header (protocol tag, frame letter,
// payload length, two identifiers; integers 32-bit little-endian) and a
// payload. Client host layer; constants and byte helpers shared by the frame
// writers, the reader, the tests and the fuzz target.
#pragma once

#include <cstdint>
#include <cstring>

namespace Orrery {
namespace ClientCore {

// What the network thread knows of one user of the game.
struct KVBINUserView
{
    uint32_t id;
    uint32_t scene;
    bool local;
};

struct KVBINFrame
{
    enum : uint32_t
    {
        kTagSize = 4,
        kOffsetLetter = 4,
        kOffsetLength = 5,
        kOffsetFirstID = 9,
        kOffsetSecondID = 13,
        kHeaderSize = 17
    };

    enum Letter : uint8_t
    {
        kLetterMessage = 'M',
        kLetterSceneBroadcast = 'B',
        kLetterBroadcastAll = 'C',
        kLetterVoice = 'N',
        kLetterControl = 'S',
        kLetterControlNormal = 'T',
        kLetterControlReply = 'Y'
    };

    enum ControlCode : uint32_t
    {
        kCodeJoinSession = 1,
        kCodeLeave = 2,
        kCodeHandshake = 4,
        kCodeScene = 16,
        kCodeLeftScene = 32,
        kCodeDiffusionList = 64,
        kCodePing = 256,
        kCodePong = 512,
        kCodeRefused = 1024,
        kCodeHello = 4096,
        kCodeAdditionalHello = 16384
    };

    enum : uint8_t
    {
        kProtocolLevel = 2,
        // Precedes the user ID a server assigns in a handshake or hello.
        kAssignedUserMark = 'U'
    };

    // An AI message record: 16-bit size of what follows, kind byte, 32-bit
    // target, then the rest. Kinds that travel as frames.
    enum : uint32_t
    {
        kRecordOffsetKind = 2,
        kRecordOffsetTarget = 3,
        kRecordMinimumSize = 7,
        kRecordKindUser = 17,
        kRecordKindScene = 34
    };

    // The voice payload: data length, 16-bit rate, format byte, 0, data.
    enum : uint32_t { kVoiceHeaderSize = 8 };

    // The largest payload accepted per letter: a message frame holds one
    // record of at most 0xFFFF + 2 bytes; the rest are bounded so that a
    // hostile length cannot grow the receive buffer without end.
    enum : uint32_t
    {
        kMaxRecordPayload = 0xFFFF + 2,
        kMaxOtherPayload = 1024 * 1024,
        // Bytes without a tag kept while waiting for one.
        kMaxBytesBeforeTag = kHeaderSize + kMaxOtherPayload
    };

    static uint32_t ReadU32(const uint8_t* bytes)
    {
        return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
               (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    }
    static uint16_t ReadU16(const uint8_t* bytes)
    {
        return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    }
    static void WriteU32(uint8_t* bytes, uint32_t value)
    {
        bytes[0] = static_cast<uint8_t>(value);
        bytes[1] = static_cast<uint8_t>(value >> 8);
        bytes[2] = static_cast<uint8_t>(value >> 16);
        bytes[3] = static_cast<uint8_t>(value >> 24);
    }
    static uint32_t MaxPayloadOf(uint8_t letter)
    {
        return IsRecordLetter(letter) ? static_cast<uint32_t>(kMaxRecordPayload) : static_cast<uint32_t>(kMaxOtherPayload);
    }
    static bool IsRecordLetter(uint8_t letter)
    {
        return letter == kLetterMessage || letter == kLetterSceneBroadcast || letter == kLetterBroadcastAll;
    }
    static bool IsControlLetter(uint8_t letter)
    {
        return letter == kLetterControl || letter == kLetterControlNormal || letter == kLetterControlReply;
    }
};

} // namespace ClientCore
} // namespace Orrery
