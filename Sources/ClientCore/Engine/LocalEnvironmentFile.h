// The bytes of a local environment save (".kvs"): a format byte, the
// body's size (32-bit little-endian) and the zlib-compressed body, which
// lists the variables (format 2) or holds XML (format 1, read only). Client
// host layer; stateless functions used by the game manager's saves and the
// fuzz target. The files come from disk: every count and length is checked
// against the bytes present.
#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

#include <cstdint>

namespace Orrery {
namespace ClientCore {

class LocalEnvironmentFile
{
public:
    typedef EngineCore::StringHashTable<EngineCore::AIVariable, EngineCore::kMemCategoryMisc> VariableTable;

    enum : uint8_t
    {
        kFormatXML = 1,
        kFormatBinary = 2
    };
    enum : uint32_t
    {
        kHeaderBytes = 5,
        // A body larger than this is taken for damage, not allocated.
        kMaxBodyBytes = 64u * 1024u * 1024u
    };

    // The bytes one variable takes in the binary body.
    static uint64_t RecordBytes(const EngineCore::String& name, const EngineCore::AIVariable& value);
    // Appends one variable of the binary body: name length with its
    // terminator, name, type, value (numbers, strings, booleans; other
    // types carry no value).
    static bool AppendVariable(EngineCore::Buffer& body, const EngineCore::String& name,
                               const EngineCore::AIVariable& value);
    // The whole binary body of a table, its count first (written when 0).
    static bool BuildBody(const VariableTable& variables, EngineCore::Buffer& body);
    // Format byte 2, the size, the compressed body. False when zlib fails.
    static bool Encode(const EngineCore::Buffer& body, EngineCore::Buffer& file);
    // Appends the variables of a file's bytes to variables. False for a
    // short header, a size past kMaxBodyBytes, bytes zlib refuses, or a body
    // whose counts and lengths run past its end (variables then keeps what
    // was read before the fault).
    static bool Decode(const uint8_t* bytes, uint32_t size, VariableTable& variables);
    // The binary body alone; the same checks.
    static bool ParseBinaryBody(const uint8_t* body, uint32_t size, VariableTable& variables);
    // XML whose variable list is the root's first "VE" child, else its first
    // "Environnement" child, else the root itself when so named. True also
    // without a list; false when the text does not parse.
    static bool ParseXMLBody(const uint8_t* body, uint32_t size, VariableTable& variables);
};

} // namespace ClientCore
} // namespace Orrery
