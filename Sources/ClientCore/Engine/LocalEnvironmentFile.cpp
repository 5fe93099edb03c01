/*
 * Turns a table of variables into the bytes of a save file and back. Saving takes two steps:
 * BuildBody writes a count and one record per variable, then Encode puts a format byte and the
 * body's size before the zlib-compressed body. Decode reverses this and lets the format byte
 * choose between the binary and the XML parser; Encode writes only the binary format. Both parsers
 * add to the caller's table without clearing it, so it should start empty and be discarded when
 * Decode returns false.
 */
#include "LocalEnvironmentFile.h"

#include "ClientCore/Network/NetworkEnvironment.h"
#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/LowLevel/Core/Compression.h"

#include <cstring>

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
// zlib's worst case stays within this margin over the body.
enum : uint32_t { kCompressSlackDivisor = 1000, kCompressSlackBytes = 32 };
const char* const kListElement = "VE";
const char* const kOldListElement = "Environnement";

// Lowest byte first on every machine: 0x01020304 is stored as 04 03 02 01. A failed append is not
// reported here; callers compare the buffer's size afterwards.
void PutUInt32(Buffer& buffer, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    buffer.AddData(4, bytes);
}

// The last byte is widened before the shift because, as a signed int, 0x80 or more shifted by 24
// would overflow.
uint32_t GetUInt32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// Reads within [0, size): every read is checked before it is made.
struct BodyReader
{
    const uint8_t* bytes;
    uint64_t size;
    // Stays at or below size, which keeps the subtraction in Has from wrapping.
    uint64_t at;

    bool Has(uint64_t count) const { return count <= size - at; }
    bool UInt32(uint32_t& value)
    {
        if (!Has(4))
            return false;
        value = GetUInt32(bytes + at);
        at += 4;
        return true;
    }
    // A length-prefixed text whose length counts a terminating zero. Every
    // byte before it is the text's, zeros included: a script's text may
    // begin with one.
    bool Text(String& text)
    {
        uint32_t length;
        // The order matters: a zero length would make length - 1 wrap, and the last byte may be
        // looked at only once Has has confirmed it is there. "hp" is stored as length 3, then 68
        // 70 00, and yields two characters.
        if (!UInt32(length) || length == 0 || !Has(length) || bytes[at + length - 1] != 0)
            return false;
        if (!text.Assign(reinterpret_cast<const char*>(bytes + at), length - 1))
            return false;
        at += length;
        return true;
    }
};

// Reads a type byte and the value that AppendVariable writes for it. On false the reader may stand
// in the middle of a record, so parsing must stop.
bool ReadValue(BodyReader& reader, AIVariable& value)
{
    if (!reader.Has(1))
        return false;
    const uint8_t type = reader.bytes[reader.at++];
    switch (type)
    {
    case AIVariable::kTypeNumber:
    {
        uint32_t bits;
        if (!reader.UInt32(bits))
            return false;
        float number;
        std::memcpy(&number, &bits, sizeof(number));
        value.SetNumberValue(number);
        return true;
    }
    case AIVariable::kTypeString:
    {
        String text;
        if (!reader.Text(text))
            return false;
        value.SetStringValue(text);
        return true;
    }
    case AIVariable::kTypeBoolean:
        if (!reader.Has(1))
            return false;
        // Only the lowest bit counts: 1 and 3 are true, 0 and 2 are false.
        value.SetBooleanValue((reader.bytes[reader.at++] & 1) != 0);
        return true;
    default:
        // Carries no value: a nil variable.
        value.SetType(AIVariable::kTypeNil);
        return true;
    }
}

// Accepts the list as a child of the root, under either name, or as the root itself. Null means
// there is none.
const XMLNode* FindVariableList(const XMLNode* root)
{
    if (!root)
        return nullptr;
    if (const XMLNode* list = root->GetFirstChild(kListElement))
        return list;
    if (const XMLNode* list = root->GetFirstChild(kOldListElement))
        return list;
    const String& name = root->GetName();
    return name == String(kListElement) || name == String(kOldListElement) ? root : nullptr;
}
} // namespace

// Must agree byte for byte with AppendVariable, which checks its result against it. A number
// called "hp" takes 4 + 2 + 1 + 1 + 4 = 12 bytes. The sum is kept in 64 bits so that long texts
// cannot wrap it.
uint64_t LocalEnvironmentFile::RecordBytes(const String& name, const AIVariable& value)
{
    // Name length, name and its zero, type byte, then the value.
    uint64_t bytes = 4 + uint64_t(name.GetCharCount()) + 1 + 1;
    if (value.GetType() == AIVariable::kTypeNumber)
        bytes += 4;
    else if (value.GetType() == AIVariable::kTypeString)
        bytes += 4 + uint64_t(value.GetStringValue().GetCharCount()) + 1;
    else if (value.GetType() == AIVariable::kTypeBoolean)
        bytes += 1;
    return bytes;
}

// Appends without testing each step and compares the final size instead. On false, part of the
// record may remain in the body.
bool LocalEnvironmentFile::AppendVariable(Buffer& body, const String& name, const AIVariable& value)
{
    const uint64_t expected = uint64_t(body.GetSize()) + RecordBytes(name, value);
    PutUInt32(body, name.GetCharCount() + 1);
    body.AddData(name.GetCharCount() + 1, name.GetBuffer());
    const uint8_t type = value.GetType();
    body.AddData(1, &type);
    if (type == AIVariable::kTypeNumber)
    {
        const float number = value.GetNumberValue();
        uint32_t bits;
        std::memcpy(&bits, &number, sizeof(bits));
        PutUInt32(body, bits);
    }
    else if (type == AIVariable::kTypeString)
    {
        const String& text = value.GetStringValue();
        PutUInt32(body, text.GetCharCount() + 1);
        body.AddData(text.GetCharCount() + 1, text.GetBuffer());
    }
    else if (type == AIVariable::kTypeBoolean)
    {
        const uint8_t flag = value.GetBooleanValue() ? 1 : 0;
        body.AddData(1, &flag);
    }
    // A short buffer means memory ran out part-way.
    return body.GetSize() == expected;
}

// No variables still give a valid body of four zero bytes, which is not the same as an empty
// buffer.
bool LocalEnvironmentFile::BuildBody(const VariableTable& variables, Buffer& body)
{
    body.SetSize(0);
    // The buffer grows to exactly what each append needs: reserved once, so
    // that a large environment is not copied once per variable.
    uint64_t size = 4;
    for (uint32_t i = 0; i < variables.GetCount(); ++i)
        size += RecordBytes(variables.GetKeyAt(i), variables.GetValueAt(i));
    if (size > 0xFFFFFFFFu || !body.Reserve(static_cast<uint32_t>(size)))
        return false;
    PutUInt32(body, variables.GetCount());
    bool complete = body.GetSize() == 4;
    for (uint32_t i = 0; i < variables.GetCount() && complete; ++i)
        complete = AppendVariable(body, variables.GetKeyAt(i), variables.GetValueAt(i));
    return complete;
}

bool LocalEnvironmentFile::Encode(const Buffer& body, Buffer& file)
{
    // For a body of 10000 bytes this is 10000 + 10 + 32, plus the header.
    const uint64_t capacity =
        uint64_t(body.GetSize()) + body.GetSize() / kCompressSlackDivisor + kCompressSlackBytes + kHeaderBytes;
    file.SetSize(0);
    if (capacity > 0xFFFFFFFFu || !file.Reserve(static_cast<uint32_t>(capacity)))
        return false;
    const uint8_t format = kFormatBinary;
    file.AddData(1, &format);
    PutUInt32(file, body.GetSize());
    // Goes in as the room left after the header and comes back as the compressed length, from
    // which the file's final size is set.
    uint32_t produced = static_cast<uint32_t>(capacity) - kHeaderBytes;
    if (!Compression::CompressZlib(body.GetData(), body.GetSize(), file.GetData() + kHeaderBytes, produced))
        return false;
    file.SetSize(kHeaderBytes + produced);
    return true;
}

bool LocalEnvironmentFile::Decode(const uint8_t* bytes, uint32_t size, VariableTable& variables)
{
    if (!bytes || size < kHeaderBytes)
        return false;
    const uint32_t bodySize = GetUInt32(bytes + 1);
    // The size comes from the file: capped before anything is allocated, and
    // the extra byte added in 64 bits.
    if (bodySize > kMaxBodyBytes)
        return false;
    Buffer body;
    const uint64_t capacity = uint64_t(bodySize) + 1;
    if (!body.Reserve(static_cast<uint32_t>(capacity)))
        return false;
    // Again room going in and length coming out. The parsers get the length really produced, not
    // the one the header states.
    uint32_t produced = static_cast<uint32_t>(capacity);
    if (!Compression::UncompressZlib(bytes + kHeaderBytes, size - kHeaderBytes, body.GetData(), produced))
        return false;
    if (bytes[0] == kFormatXML)
        return ParseXMLBody(body.GetData(), produced, variables);
    return ParseBinaryBody(body.GetData(), produced, variables);
}

bool LocalEnvironmentFile::ParseBinaryBody(const uint8_t* body, uint32_t size, VariableTable& variables)
{
    // A null body counts as size 0, so reading the count fails instead of touching the pointer.
    BodyReader reader{body, body ? size : 0u, 0};
    uint32_t count;
    if (!reader.UInt32(count))
        return false;
    // Each variable takes at least 6 bytes: a count past that is damage.
    if (count > (reader.size - reader.at) / 6)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        String name;
        AIVariable value;
        if (!reader.Text(name) || !ReadValue(reader, value))
            return false;
        uint32_t index;
        // A name that occurs twice keeps one entry, with the later value.
        if (variables.SearchIndex(name, index))
            variables.GetValueAt(index) = value;
        else if (!variables.Add(name, value))
            return false;
    }
    return true;
}

bool LocalEnvironmentFile::ParseXMLBody(const uint8_t* body, uint32_t size, VariableTable& variables)
{
    // The parser takes a terminated text; the body may hold none.
    String text;
    text.AppendBuffer(size, reinterpret_cast<const char*>(body));
    XMLDoc document;
    if (!document.ParseString(text.GetBuffer()))
        return false;
    // A document without a variable list is not an error: the loop is skipped and the result is
    // true with nothing added.
    const XMLNode* list = FindVariableList(document.GetRootElement());
    for (uint32_t i = 0; list && i < list->GetChildCount(); ++i)
    {
        AIVariable value;
        String name = ReadVariable(value, list->GetChildAt(i));
        // An entry that yields no name is skipped, and the rest of the list is still read.
        if (name.IsEmpty())
            continue;
        uint32_t index;
        if (variables.SearchIndex(name, index))
            variables.GetValueAt(index) = value;
        else
            variables.Add(name, value);
    }
    return true;
}

} // namespace ClientCore
} // namespace Orrery
