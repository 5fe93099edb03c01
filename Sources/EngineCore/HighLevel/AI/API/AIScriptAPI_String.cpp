#include "AIScriptAPI_String.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHostLua.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/LowLevel/Core/Base64.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/CharClass.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/MD5.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/SHA1.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

namespace StringPackage {

// A script text as bytes: the pointer belongs to Lua and lives while the slot does.
struct Text
{
    const char* bytes;
    size_t length;
};

Text ReadBytes(lua_State* state, int slot)
{
    Text text;
    text.bytes = ReadText(state, slot, &text.length);
    return text;
}

void PushBytes(lua_State* state, const std::string& bytes)
{
    lua_pushlstring(state, bytes.data(), bytes.size());
}

// string.isEmpty ( sString )
int IsEmpty(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, ReadBytes(state, 1).length == 0);
    return check.Return(1);
}

// string.getLength ( sString )
int GetLength(lua_State* state)
{
    LuaStackCheck check(state);
    const size_t length = ReadBytes(state, 1).length;
    PushUnsigned(state, length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length));
    return check.Return(1);
}

// string.getByte ( sString, nIndex ): signed on every platform.
int GetByte(lua_State* state)
{
    LuaStackCheck check(state);
    const Text text = ReadBytes(state, 1);
    const uint32_t index = ReadIndex(state, 2);
    PushInteger(state, index < text.length ? static_cast<int8_t>(text.bytes[index]) : -1);
    return check.Return(1);
}

const char* const kFormatTooLongDigits = "invalid format (width or precision too long)";
const char* const kFormatTooLong = "invalid format (too long)";
const char* const kFormatInvalidOption = "invalid option to `format'";

enum : size_t
{
    kMaxFormatConversion = 18,
    kFormatBufferSize = 512,
    kWholeTextFrom = 100
};

// Reads one conversion after its '%': flags, at most two width and two
// precision digits, then the letter. Returns the position after the letter;
// form receives "%...letter" unless the conversion is too long (then
// form is empty).
const char* ScanConversion(const char* p, char* form, bool* hasPrecision)
{
    const char* start = p;
    while (*p && std::strchr("-+ #0", *p))
        ++p;
    for (int i = 0; i < 2 && std::isdigit(static_cast<unsigned char>(*p)); ++i)
        ++p;
    *hasPrecision = *p == '.';
    if (*hasPrecision)
    {
        ++p;
        for (int i = 0; i < 2 && std::isdigit(static_cast<unsigned char>(*p)); ++i)
            ++p;
    }
    if (std::isdigit(static_cast<unsigned char>(*p)))
        Log::Warning(kLogCategoryScripting, kFormatTooLongDigits);
    const size_t length = static_cast<size_t>(p - start);
    form[0] = 0;
    if (length > kMaxFormatConversion)
        Log::Warning(kLogCategoryScripting, kFormatTooLong);
    else
    {
        form[0] = '%';
        std::memcpy(form + 1, start, length);
        form[length + 1] = *p;
        form[length + 2] = 0;
    }
    return *p ? p + 1 : p;
}

// Appends one conversion of the argument in slot; form ends with its letter.
void AppendConversion(lua_State* state, int slot, const char* form, bool hasPrecision, std::string& out)
{
    char buffer[kFormatBufferSize];
    int written = -1;
    const char letter = form[std::strlen(form) - 1];
    switch (letter)
    {
    case 'c':
    case 'd':
    case 'i':
        written = std::snprintf(buffer, sizeof(buffer), form, Math::SaturateToInteger<int32_t>(ReadNumber(state, slot)));
        break;
    case 'o':
    case 'u':
    case 'x':
    case 'X':
        written = std::snprintf(buffer, sizeof(buffer), form, Math::SaturateToInteger<uint32_t>(ReadNumber(state, slot)));
        break;
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
        written = std::snprintf(buffer, sizeof(buffer), form, static_cast<double>(ReadNumber(state, slot)));
        break;
    case 's':
    {
        if (!lua_isstring(state, slot))
            return;
        const Text text = ReadBytes(state, slot);
        if (text.length >= kWholeTextFrom && !hasPrecision)
        {
            out.append(text.bytes, text.length);
            return;
        }
        written = std::snprintf(buffer, sizeof(buffer), form, text.bytes);
        break;
    }
    default:
        Log::Warning(kLogCategoryScripting, kFormatInvalidOption);
        return;
    }
    if (written > 0)
        out.append(buffer, static_cast<size_t>(written) < sizeof(buffer) ? static_cast<size_t>(written) : sizeof(buffer) - 1);
}

// string.format ( sFormat, ... )
int Format(lua_State* state)
{
    LuaStackCheck check(state);
    const Text format = ReadBytes(state, 1);
    const char* end = format.bytes + std::strlen(format.bytes);
    std::string out;
    int slot = 2;
    for (const char* p = format.bytes; p < end;)
    {
        if (*p != '%')
        {
            out += *p++;
            continue;
        }
        if (p[1] == '%')
        {
            out += '%';
            p += 2;
            continue;
        }
        char form[kMaxFormatConversion + 3];
        bool hasPrecision = false;
        p = ScanConversion(p + 1, form, &hasPrecision);
        if (form[0])
            AppendConversion(state, slot, form, hasPrecision, out);
        ++slot;
    }
    PushBytes(state, out);
    return check.Return(1);
}

// string.replace ( sString, sPattern0, sPattern1 )
int Replace(lua_State* state)
{
    LuaStackCheck check(state);
    String text = ReadString(state, 1);
    const char* find = ReadText(state, 2);
    if (*find)
        text.Replace(find, ReadText(state, 3));
    PushText(state, text);
    return check.Return(1);
}

// string.contains ( sString, sPattern )
int Contains(lua_State* state)
{
    LuaStackCheck check(state);
    const char* pattern = ReadText(state, 2);
    PushBoolean(state, !*pattern || ReadString(state, 1).Find(pattern) >= 0);
    return check.Return(1);
}

int32_t ReadStart(lua_State* state, int slot)
{
    const uint32_t start = ReadIndex(state, slot);
    return start > INT32_MAX ? INT32_MAX : static_cast<int32_t>(start);
}

// string.findFirst ( sString, sPattern, nStartIndex )
int FindFirst(lua_State* state)
{
    LuaStackCheck check(state);
    const String text = ReadString(state, 1);
    const int32_t start = ReadStart(state, 3);
    PushInteger(state, start < static_cast<int32_t>(text.GetCharCount()) ? text.Find(ReadText(state, 2), start) : -1);
    return check.Return(1);
}

// string.findFirstMatching ( sString, sPattern, nStartIndex )
int FindFirstMatching(lua_State* state)
{
    LuaStackCheck check(state);
    const String text = ReadString(state, 1);
    const int32_t from = ReadStart(state, 3);
    int32_t start = -1, end = -1;
    if (from < static_cast<int32_t>(text.GetCharCount()) && text.FindPattern(ReadText(state, 2), start, end, from))
    {
        PushInteger(state, start);
        PushInteger(state, end - start);
    }
    else
    {
        PushInteger(state, -1);
        PushInteger(state, 0);
    }
    return check.Return(2);
}

void AppendPiece(AIVariable::Table& table, const char* bytes, uint32_t count)
{
    const int32_t index = table.AddEmpty(1, true);
    if (index < 0)
        return;
    String piece;
    piece.AppendBuffer(count, bytes);
    table[static_cast<uint32_t>(index)].SetStringValue(piece);
}

// string.explode ( sString, tResult, sDelimiter )
int Explode(lua_State* state)
{
    LuaStackCheck check(state);
    auto* table = static_cast<AIVariable::Table*>(ResolveHandle(state, 2, AIScriptHost::kHandleTable));
    const String text = ReadString(state, 1);
    const char* delimiter = ReadText(state, 3);
    const int32_t step = static_cast<int32_t>(std::strlen(delimiter));
    int32_t found = table && !text.IsEmpty() && step > 0 ? text.Find(delimiter) : -1;
    if (found < 0)
    {
        PushBoolean(state, false);
        return check.Return(1);
    }
    const int32_t length = static_cast<int32_t>(text.GetCharCount());
    int32_t start = 0;
    for (; found >= 0; found = text.Find(delimiter, start))
    {
        AppendPiece(*table, text.GetBuffer() + start, static_cast<uint32_t>(found - start));
        start = found + step;
        if (start >= length)
            break;
    }
    if (start < length)
        AppendPiece(*table, text.GetBuffer() + start, static_cast<uint32_t>(length - start));
    PushBoolean(state, true);
    return check.Return(1);
}

// Each byte through the C library's case mapping, read as unsigned.
int MapBytes(lua_State* state, int (*map)(int))
{
    LuaStackCheck check(state);
    const Text text = ReadBytes(state, 1);
    std::string out(text.bytes, text.length);
    for (char& c : out)
        c = static_cast<char>(map(static_cast<unsigned char>(c)));
    PushBytes(state, out);
    return check.Return(1);
}

// string.lower ( sString )
int Lower(lua_State* state) { return MapBytes(state, [](int c) { return std::tolower(c); }); }

// string.upper ( sString )
int Upper(lua_State* state) { return MapBytes(state, [](int c) { return std::toupper(c); }); }

// Whether the bytes spell one decimal number: a sign, digits with at most one
// point (at least one digit), then an optional exponent with its own sign and
// digits. The float reader alone takes "1.2.3" or "-" for numbers.
bool IsDecimalNumber(const Text& text)
{
    size_t i = 0;
    const auto digits = [&text, &i]() {
        const size_t from = i;
        while (i < text.length && CharClass::IsDigit(static_cast<unsigned char>(text.bytes[i])))
            ++i;
        return i - from;
    };
    if (i < text.length && (text.bytes[i] == '+' || text.bytes[i] == '-'))
        ++i;
    size_t mantissa = digits();
    if (i < text.length && text.bytes[i] == '.')
    {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (i < text.length && (text.bytes[i] == 'e' || text.bytes[i] == 'E'))
    {
        ++i;
        if (i < text.length && (text.bytes[i] == '+' || text.bytes[i] == '-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    return i == text.length;
}

// string.toNumber ( sString ): "0x" (lower-case x) reads hexadecimal digits
// up to the first other byte, saturated at 4294967295.
int ToNumber(lua_State* state)
{
    LuaStackCheck check(state);
    const Text text = ReadBytes(state, 1);
    if (text.length >= 2 && text.bytes[0] == '0' && text.bytes[1] == 'x')
    {
        uint64_t value = 0;
        for (size_t i = 2; i < text.length && CharClass::HexDigitValue(static_cast<unsigned char>(text.bytes[i])) >= 0; ++i)
        {
            value = value * 16 + static_cast<uint64_t>(CharClass::HexDigitValue(static_cast<unsigned char>(text.bytes[i])));
            if (value > UINT32_MAX)
                value = UINT32_MAX + uint64_t(1);
        }
        // Script numbers are 32-bit floats.
        PushNumber(state, static_cast<float>(value > UINT32_MAX ? UINT32_MAX : value));
        return check.Return(1);
    }
    // Every byte counts: a zero byte inside the text makes it no number.
    String number;
    number.AppendBuffer(static_cast<uint32_t>(std::min<size_t>(text.length, UINT32_MAX)), text.bytes);
    float value = 0.0f;
    if (number.GetCharCount() == text.length && IsDecimalNumber(text) && number.ToFloat(&value))
        PushNumber(state, value);
    else
        lua_pushnil(state);
    return check.Return(1);
}

// string.getSubString ( sString, nStart, nLength )
int GetSubString(lua_State* state)
{
    LuaStackCheck check(state);
    const Text text = ReadBytes(state, 1);
    const int64_t length = static_cast<int64_t>(text.length);
    int64_t start = ReadInteger(state, 2);
    const int64_t count = ReadInteger(state, 3);
    if (length == 0 || count < 1 || start >= length)
    {
        lua_pushliteral(state, "");
        return check.Return(1);
    }
    if (start < 0)
        start += length;
    if (start < 0)
        start = 0;
    const int64_t taken = count < length - start ? count : length - start;
    lua_pushlstring(state, text.bytes + start, static_cast<size_t>(taken));
    return check.Return(1);
}

// string.crc32 ( sString )
int CRC32(lua_State* state)
{
    LuaStackCheck check(state);
    const Text text = ReadBytes(state, 1);
    char digits[16];
    const uint32_t length = text.length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(text.length);
    std::snprintf(digits, sizeof(digits), "%08x", ComputeCRC32(length, text.bytes));
    PushText(state, digits);
    return check.Return(1);
}

// The hex digest of the text in slot 1.
int ReturnDigest(lua_State* state, void (*compute)(String& out, const String& text))
{
    LuaStackCheck check(state);
    String digest;
    compute(digest, ReadString(state, 1));
    PushText(state, digest);
    return check.Return(1);
}

// string.md5 ( sString )
int MD5(lua_State* state) { return ReturnDigest(state, &ComputeMD5Hex); }

// string.sha1 ( sString )
int SHA1(lua_State* state) { return ReturnDigest(state, &ComputeSHA1Hex); }

// string.hmacsha1 ( sString, sKey )
int HMACSHA1(lua_State* state)
{
    LuaStackCheck check(state);
    String digest;
    ComputeHMACSHA1Hex(digest, ReadString(state, 1), ReadString(state, 2));
    PushText(state, digest);
    return check.Return(1);
}

// string.reverse ( sString ): any length.
int Reverse(lua_State* state)
{
    LuaStackCheck check(state);
    const Text text = ReadBytes(state, 1);
    std::string out(text.bytes, text.length);
    std::reverse(out.begin(), out.end());
    PushBytes(state, out);
    return check.Return(1);
}

// string.compare ( sString, sOtherString )
int Compare(lua_State* state)
{
    LuaStackCheck check(state);
    PushInteger(state, std::strcmp(ReadText(state, 1), ReadText(state, 2)));
    return check.Return(1);
}

// The four in-place codecs of String.
int Encode(lua_State* state, void (*encode)(String&))
{
    LuaStackCheck check(state);
    String text = ReadString(state, 1);
    encode(text);
    PushText(state, text);
    return check.Return(1);
}

// string.encodeHTML ( sString )
int EncodeHTML(lua_State* state) { return Encode(state, [](String& s) { s.EncodeHTML(); }); }

// string.decodeHTML ( sString )
int DecodeHTML(lua_State* state) { return Encode(state, [](String& s) { s.DecodeHTML(); }); }

// string.encodeURL ( sString )
int EncodeURL(lua_State* state) { return Encode(state, [](String& s) { s.EncodeURL(); }); }

// string.decodeURL ( sString ): every "+" becomes a space, the last two
// bytes' too, which String::DecodeURL leaves; no escape holds a "+".
int DecodeURL(lua_State* state)
{
    return Encode(state, [](String& s) {
        s.ReplaceChar('+', ' ');
        s.DecodeURL();
    });
}

// string.encodeBase64 ( sString, bHexadecimal ): in hexadecimal mode an odd
// length or a pair that is not two hexadecimal digits gives "".
int EncodeBase64(lua_State* state)
{
    LuaStackCheck check(state);
    const Text text = ReadBytes(state, 1);
    String out;
    const uint32_t length = text.length > UINT32_MAX / 2 ? 0 : static_cast<uint32_t>(text.length);
    if (!ReadBoolean(state, 2))
        EncodeBase64(out, length, text.bytes);
    else if (length % 2 == 0)
    {
        std::string bytes;
        bytes.reserve(length / 2);
        for (uint32_t i = 0; i < length; i += 2)
        {
            const int high = CharClass::HexDigitValue(static_cast<unsigned char>(text.bytes[i]));
            const int low = CharClass::HexDigitValue(static_cast<unsigned char>(text.bytes[i + 1]));
            if (high < 0 || low < 0)
            {
                bytes.clear();
                break;
            }
            bytes += static_cast<char>(high * 16 + low);
        }
        EncodeBase64(out, static_cast<uint32_t>(bytes.size()), bytes.data());
    }
    PushText(state, out);
    return check.Return(1);
}

// string.encodeUTF8 ( sString, sFormat )
int EncodeUTF8(lua_State* state)
{
    LuaStackCheck check(state);
    String out;
    String::DecodeCodePoints(out, ReadString(state, 1), ReadText(state, 2));
    PushText(state, out);
    return check.Return(1);
}

// Rows 26 to 34 are the script library's own C functions, taken once from a
// scratch state that opens only the string library; they keep its rules and
// errors.
enum LibraryFunction
{
    kLibraryLen,
    kLibrarySub,
    kLibraryChar,
    kLibraryRep,
    kLibraryByte,
    kLibraryDump,
    kLibraryFind,
    kLibraryGMatch,
    kLibraryGSub,
    kLibraryFunctionCount
};

struct Library
{
    lua_CFunction functions[kLibraryFunctionCount] = {};

    Library()
    {
        static const char* const kNames[kLibraryFunctionCount] = {"len",  "sub",  "char",   "rep", "byte",
                                                                  "dump", "find", "gmatch", "gsub"};
        lua_State* scratch = luaL_newstate();
        if (!scratch)
            return;
        lua_pushcfunction(scratch, luaopen_string);
        if (lua_pcall(scratch, 0, 0, 0) == 0)
        {
            lua_getglobal(scratch, "string");
            for (int i = 0; i < kLibraryFunctionCount && lua_istable(scratch, -1); ++i)
            {
                lua_getfield(scratch, -1, kNames[i]);
                functions[i] = lua_tocfunction(scratch, -1);
                lua_pop(scratch, 1);
            }
        }
        // The functions are code of the library, not of the state.
        lua_close(scratch);
    }
};

int CallLibrary(lua_State* state, LibraryFunction which)
{
    static const Library library;
    const lua_CFunction function = library.functions[which];
    return function ? function(state) : 0;
}

// string.len, string.sub, string.char, string.rep, string.byte,
// string.dump, string.find, string.gfind (gmatch), string.gsub: the library's.
int Len(lua_State* state) { return CallLibrary(state, kLibraryLen); }
int Sub(lua_State* state) { return CallLibrary(state, kLibrarySub); }
int Char(lua_State* state) { return CallLibrary(state, kLibraryChar); }
int Rep(lua_State* state) { return CallLibrary(state, kLibraryRep); }
int Byte(lua_State* state) { return CallLibrary(state, kLibraryByte); }
int Dump(lua_State* state) { return CallLibrary(state, kLibraryDump); }
int Find(lua_State* state) { return CallLibrary(state, kLibraryFind); }
int GFind(lua_State* state) { return CallLibrary(state, kLibraryGMatch); }
int GSub(lua_State* state) { return CallLibrary(state, kLibraryGSub); }

} // namespace StringPackage

#include "Generated/AIScriptAPI_StringTable.inc"

} // namespace EngineCore
} // namespace Orrery
