// The script package "string". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/string.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Orrery {
namespace EngineCore {

// The package's engine work, shared by its Lua and native bindings. Texts
// are bytes (no UTF-8 decoding); a missing text argument arrives as "".
namespace StringAPI {
// The byte as a signed value; -1 at or past the end.
int32_t GetByte(const char* bytes, size_t length, uint32_t index);

// The arguments after the format, from 0; one past the given ones reads as
// nil (0, no text).
class FormatArguments
{
public:
    virtual float Number(uint32_t index) const = 0;
    // False for an argument that is neither number nor string.
    virtual bool Text(uint32_t index, const char*& bytes, size_t& length) const = 0;

protected:
    ~FormatArguments() = default;
};
// The walk of the format language. A malformed conversion appends nothing
// and is said as the running script's mistake, once per place, and counted.
std::string Format(const char* format, const FormatArguments& arguments);

// Every occurrence of find replaced; an empty find changes nothing.
void Replace(String& text, const char* find, const char* replacement);
// An empty pattern is in every text.
bool Contains(const String& text, const char* pattern);
// The index of the first occurrence at or after start, or -1.
int32_t FindFirst(const String& text, const char* pattern, uint32_t start);
// False, with -1 and 0, when nothing matches at or after start.
bool FindFirstMatching(const String& text, const char* pattern, uint32_t start, int32_t& first, int32_t& length);
// Appends the pieces between the delimiters to the table; false, the table
// untouched, for no table, an empty text or delimiter, or no delimiter found.
bool Explode(AIVariable::Table* table, const String& text, const String& delimiter);
// Each byte through tolower or toupper as unsigned.
std::string ChangeCase(const char* bytes, size_t length, bool upper);
// "0x" hexadecimal (saturating at 4294967295) or one decimal number; false
// for anything else.
bool ToNumber(const char* bytes, size_t length, float& value);
// The bytes taken: from start (negative counts from the end) at most count.
std::string GetSubString(const char* bytes, size_t length, int32_t start, int32_t count);
// Eight lower-case hexadecimal digits.
String CRC32(const char* bytes, size_t length);
std::string Reverse(const char* bytes, size_t length);
// Every "+" becomes a space, then the escapes their bytes.
void DecodeURL(String& text);
// In hexadecimal mode the text is read as pairs of digits: an odd length or
// a pair that is not two digits gives "".
String EncodeBase64(const char* bytes, size_t length, bool hexadecimal);
} // namespace StringAPI

class AIScriptAPI_String : public ScriptAPIPackage
{
public:
    static AIScriptAPI_String& GetInstance();

    const char* GetName() const override { return "string"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_String() = default;
};

} // namespace EngineCore
} // namespace Orrery
