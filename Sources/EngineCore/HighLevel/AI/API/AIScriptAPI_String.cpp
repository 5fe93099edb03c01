/*
 * Implements the script string functions in two layers. StringAPI does the work on byte ranges or
 * String objects, without touching a Lua state, and reaches format arguments through the
 * FormatArguments interface. StringPackage sits above it: its functions read their arguments from
 * Lua slots, call StringAPI or a core routine, and push the result. The wrappers that push results
 * themselves open a LuaStackCheck first and return their result count through it. Nine more
 * functions hand the caller's state straight to Lua's own string library, through function
 * pointers collected once on first use.
 */
#include "AIScriptAPI_String.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHostLua.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/LowLevel/Core/Base64.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/CharClass.h"
#include "EngineCore/LowLevel/Core/MD5.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/SHA1.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

namespace StringAPI {

namespace {
// A malformed format is the script's mistake (SayScriptMistake): said once at
// the line that formats with it, however often that line runs, and counted
// with the run's script errors, so that an author can find it.
const char* const kFormatTooLongDigits = "invalid format (width or precision too long)";
// ScanConversion says this one and leaves form empty, so Format skips AppendConversion for that
// conversion.
const char* const kFormatTooLong = "invalid format (too long)";
const char* const kFormatInvalidOption = "invalid option to `format'";

// The three limits depend on each other. Widths and precisions stop at 99, so the longest number,
// "%.99f" of the largest float with its sign, takes 140 characters and fits the 512. A text of 100
// bytes or more cannot need padding. Allowing a third digit would break both.
enum : size_t
{
    // Counts the characters between the '%' and the letter, without either of them.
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
    // Points just after the '%', so that the length taken below leaves the '%' out.
    const char* start = p;
    // The test of *p must come first: strchr also finds the terminating zero, and the loop would
    // run past the end of the format.
    while (*p && std::strchr("-+ #0", *p))
        ++p;
    // The cast is needed because isdigit is undefined for negative values, which a plain char may
    // hold.
    for (int i = 0; i < 2 && std::isdigit(static_cast<unsigned char>(*p)); ++i)
        ++p;
    *hasPrecision = *p == '.';
    // A point without digits counts as a precision too: C reads "%.f" as precision zero.
    if (*hasPrecision)
    {
        ++p;
        for (int i = 0; i < 2 && std::isdigit(static_cast<unsigned char>(*p)); ++i)
            ++p;
    }
    // A third digit is not skipped; it ends up as the letter. "%123d" yields the form "%123", and
    // AppendConversion has no case for '3'.
    if (std::isdigit(static_cast<unsigned char>(*p)))
        SayScriptMistake(kFormatTooLongDigits);
    const size_t length = static_cast<size_t>(p - start);
    form[0] = 0;
    // Width, point and precision take at most 5 characters, so only a run of 14 or more flags gets
    // here.
    if (length > kMaxFormatConversion)
        SayScriptMistake(kFormatTooLong);
    else
    {
        // Rebuilds the conversion as a format of its own for snprintf. In "%-5.2f" the length is
        // 4: "-5.2" goes to positions 1 to 4, 'f' to 5 and the zero to 6.
        form[0] = '%';
        std::memcpy(form + 1, start, length);
        // If the format ends early, this copies its terminating zero. The form then ends in '%', a
        // flag, a digit or a point, none of which is a known letter.
        form[length + 1] = *p;
        form[length + 2] = 0;
    }
    // Stays on the terminating zero instead of stepping over it, so that the loop in Format stops
    // there.
    return *p ? p + 1 : p;
}

// Appends one conversion of argument index; form ends with its letter.
void AppendConversion(const FormatArguments& arguments, uint32_t index, const char* form, bool hasPrecision,
                      std::string& out)
{
    char buffer[kFormatBufferSize];
    int written = -1;
    // Needs a form that is not empty, which Format checks before the call.
    const char letter = form[std::strlen(form) - 1];
    switch (letter)
    {
    case 'c':
    case 'd':
    case 'i':
        // Script numbers are floats, and a plain cast of one outside the integer's range is
        // undefined, hence the conversion through SaturateToInteger. The same goes for the
        // unsigned letters below.
        written = std::snprintf(buffer, sizeof(buffer), form, Math::SaturateToInteger<int32_t>(arguments.Number(index)));
        break;
    case 'o':
    case 'u':
    case 'x':
    case 'X':
        written = std::snprintf(buffer, sizeof(buffer), form, Math::SaturateToInteger<uint32_t>(arguments.Number(index)));
        break;
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
        // The digits printed are those of the 32-bit float: "%.10f" of 0.1 gives 0.1000000015.
        written = std::snprintf(buffer, sizeof(buffer), form, static_cast<double>(arguments.Number(index)));
        break;
    case 's':
    {
        const char* bytes = nullptr;
        size_t length = 0;
        // Appends nothing for a value without text. Format still counts the argument as used.
        if (!arguments.Text(index, bytes, length))
            return;
        // Such a text goes out whole, zero bytes included, without passing through the buffer. The
        // width can be ignored since it is at most 99. With a precision at most 99 bytes are
        // wanted, so snprintf handles it.
        if (length >= kWholeTextFrom && !hasPrecision)
        {
            out.append(bytes, length);
            return;
        }
        // Reads bytes as a C text, so an implementation of FormatArguments must end it with a
        // zero.
        written = std::snprintf(buffer, sizeof(buffer), form, bytes);
        break;
    }
    default:
        SayScriptMistake(kFormatInvalidOption);
        return;
    }
    // snprintf returns the length the full output would have had, so it is limited to the 511
    // characters the buffer can hold. Appending by count also keeps the zero byte that "%c" writes
    // for 0. A negative result is an error and appends nothing.
    if (written > 0)
        out.append(buffer, static_cast<size_t>(written) < sizeof(buffer) ? static_cast<size_t>(written) : sizeof(buffer) - 1);
}

// Whether the bytes spell one decimal number: a sign, digits with at most one
// point (at least one digit), then an optional exponent with its own sign and
// digits. The float reader alone takes "1.2.3" or "-" for numbers.
bool IsDecimalNumber(const char* bytes, size_t length)
{
    // One cursor for the whole check; the digits lambda moves it and returns how many digits it
    // passed. For "-1.5e3" it goes over the sign, 1, the point, 5, the e and 3, and ends at 6, the
    // length.
    size_t i = 0;
    const auto digits = [bytes, length, &i]() {
        const size_t from = i;
        while (i < length && CharClass::IsDigit(static_cast<unsigned char>(bytes[i])))
            ++i;
        return i - from;
    };
    if (i < length && (bytes[i] == '+' || bytes[i] == '-'))
        ++i;
    // Counts the digits on both sides of the point together, so "5." and ".5" pass while "." and
    // "-" fail.
    size_t mantissa = digits();
    if (i < length && bytes[i] == '.')
    {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (i < length && (bytes[i] == 'e' || bytes[i] == 'E'))
    {
        ++i;
        if (i < length && (bytes[i] == '+' || bytes[i] == '-'))
            ++i;
        // An exponent needs digits of its own: "1e" and "1e+" are refused.
        if (digits() == 0)
            return false;
    }
    // Anything left over refuses the text. "1.2.3" stops at the second point, at 3 of 5; a space
    // before or after the number fails as well.
    return i == length;
}

// Adds one element at the end of the table and sets it to the piece. The count is passed because
// bytes points into a longer text, where no zero marks the end of the piece.
void AppendPiece(AIVariable::Table& table, const char* bytes, uint32_t count)
{
    const int32_t index = table.AddEmpty(1, true);
    // A negative index means that no element was added; the piece is dropped and the caller is not
    // told.
    if (index < 0)
        return;
    String piece;
    piece.Assign(bytes, count);
    table[static_cast<uint32_t>(index)].SetStringValue(piece);
}

// Limits the start before it becomes signed. Without this, 4294967295 would turn into -1 and pass
// the "from < count" tests below; limited to 2147483647, it fails them.
int32_t ToStart(uint32_t start) { return start > INT32_MAX ? INT32_MAX : static_cast<int32_t>(start); }
} // namespace

int32_t GetByte(const char* bytes, size_t length, uint32_t index)
{
    // The int8_t cast fixes the sign whatever the platform's char is: byte 0xE9 gives -23. Byte
    // 0xFF gives -1, the same as past the end, so a caller that must tell them apart has to
    // compare the length.
    return index < length ? static_cast<int8_t>(bytes[index]) : -1;
}

// Copies plain characters and passes each '%' to ScanConversion, which cuts out one conversion,
// and AppendConversion, which prints it. The index ties the conversions to the arguments by order.
std::string Format(const char* format, const FormatArguments& arguments)
{
    const char* end = format + std::strlen(format);
    std::string out;
    uint32_t index = 0;
    for (const char* p = format; p < end;)
    {
        if (*p != '%')
        {
            out += *p++;
            continue;
        }
        // Looking one ahead is allowed because p is before end: at worst p[1] is the terminating
        // zero. "%%" uses up no argument.
        if (p[1] == '%')
        {
            out += '%';
            p += 2;
            continue;
        }
        // Room for the 18 characters allowed, plus the '%', the letter and the zero.
        char form[kMaxFormatConversion + 3];
        bool hasPrecision = false;
        p = ScanConversion(p + 1, form, &hasPrecision);
        if (form[0])
            AppendConversion(arguments, index, form, hasPrecision, out);
        // Moves on even when nothing was appended, so that a bad conversion does not shift the
        // later ones: "%y %d" with 1 and 2 gives " 2".
        ++index;
    }
    return out;
}

void Replace(String& text, const char* find, const char* replacement)
{
    // An empty find is settled here, so the result does not depend on how String::Replace treats
    // it.
    if (*find)
        text.Replace(find, replacement);
}

// The empty pattern is answered before Find is asked. FindFirst has no such rule: in an empty text
// it gives -1 for any pattern.
bool Contains(const String& text, const char* pattern) { return !*pattern || text.Find(pattern) >= 0; }

int32_t FindFirst(const String& text, const char* pattern, uint32_t start)
{
    const int32_t from = ToStart(start);
    // A start at or past the end gives -1 without a search.
    return from < static_cast<int32_t>(text.GetCharCount()) ? text.Find(pattern, from) : -1;
}

bool FindFirstMatching(const String& text, const char* pattern, uint32_t start, int32_t& first, int32_t& length)
{
    const int32_t from = ToStart(start);
    int32_t end = -1;
    first = -1;
    if (from < static_cast<int32_t>(text.GetCharCount()) && text.FindPattern(pattern, first, end, from))
    {
        // FindPattern reports the end as the position after the match: first 2 and end 5 make a
        // length of 3.
        length = end - first;
        return true;
    }
    // FindPattern was handed first itself and may have changed it before failing, so it is set
    // again.
    first = -1;
    length = 0;
    return false;
}

bool Explode(AIVariable::Table* table, const String& text, const String& delimiter)
{
    // Bytes, not C texts: a zero byte is a delimiter like any other.
    const std::string_view bytes(text.GetBuffer() ? text.GetBuffer() : "", text.GetCharCount());
    const std::string_view cut(delimiter.GetBuffer() ? delimiter.GetBuffer() : "", delimiter.GetCharCount());
    // All the refusals meet in npos. The empty delimiter must be among them: it would be found at
    // every start without moving it, and the loop below would not end.
    size_t found = table && !bytes.empty() && !cut.empty() ? bytes.find(cut) : std::string_view::npos;
    // Returns before the first AppendPiece, which is what keeps the table untouched.
    if (found == std::string_view::npos)
        return false;
    size_t start = 0;
    // "a,,b," cut at "," gives "a", "" and "b": two delimiters in a row make an empty piece.
    for (; found != std::string_view::npos; found = bytes.find(cut, start))
    {
        AppendPiece(*table, bytes.data() + start, static_cast<uint32_t>(found - start));
        start = found + cut.size();
    }
    // Adds the text after the last delimiter, if there is some. A text ending in a delimiter
    // leaves start equal to the size, so no empty piece follows.
    if (start < bytes.size())
        AppendPiece(*table, bytes.data() + start, static_cast<uint32_t>(bytes.size() - start));
    return true;
}

std::string ChangeCase(const char* bytes, size_t length, bool upper)
{
    std::string out(bytes, length);
    for (char& c : out)
    {
        // tolower and toupper are undefined for negative values other than EOF, so bytes from 0x80
        // up must be made unsigned first.
        const int byte = static_cast<unsigned char>(c);
        c = static_cast<char>(upper ? std::toupper(byte) : std::tolower(byte));
    }
    return out;
}

bool ToNumber(const char* bytes, size_t length, float& value)
{
    // Only a lower-case x is recognised; "0X1F" goes on to the decimal check, which refuses it at
    // the X.
    if (length >= 2 && bytes[0] == '0' && bytes[1] == 'x')
    {
        uint64_t number = 0;
        for (size_t i = 2; i < length && CharClass::HexDigitValue(static_cast<unsigned char>(bytes[i])) >= 0; ++i)
        {
            // "0x1F" runs through 1 and then 1 * 16 + 15 = 31.
            number = number * 16 + static_cast<uint64_t>(CharClass::HexDigitValue(static_cast<unsigned char>(bytes[i])));
            // Once past 32 bits the number is held at 4294967296. Further digits then cannot
            // overflow the 64 bits, and it stays above the limit, so that the conversion below
            // still saturates.
            if (number > UINT32_MAX)
                number = UINT32_MAX + uint64_t(1);
        }
        // Script numbers are 32-bit floats.
        value = static_cast<float>(number > UINT32_MAX ? UINT32_MAX : number);
        return true;
    }
    // Every byte counts: a zero byte inside the text makes it no number.
    String number;
    number.AppendBuffer(static_cast<uint32_t>(std::min<size_t>(length, UINT32_MAX)), bytes);
    // The order matters: ToFloat comes last, so value is not written for a text that either check
    // refuses.
    return number.GetCharCount() == length && IsDecimalNumber(bytes, length) && number.ToFloat(&value);
}

std::string GetSubString(const char* bytes, size_t length, int32_t start, int32_t count)
{
    // Counts in 64 bits, so that neither adding the size to a negative start nor subtracting the
    // start can overflow.
    const int64_t size = static_cast<int64_t>(length);
    int64_t from = start;
    if (size == 0 || count < 1 || from >= size)
        return std::string();
    // In a text of 5 bytes, -3 becomes 2. A start of -9 becomes -4 and then 0, without shortening
    // the count.
    if (from < 0)
        from += size;
    if (from < 0)
        from = 0;
    // Takes what is left if the count asks for more: "hello" from -3 with count 10 has 3 bytes
    // left and gives "llo".
    const int64_t taken = count < size - from ? count : size - from;
    return std::string(bytes + from, static_cast<size_t>(taken));
}

String CRC32(const char* bytes, size_t length)
{
    char digits[16];
    // The checksum takes a 32-bit count, so a longer text has only its first 4294967295 bytes
    // counted.
    const uint32_t counted = length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length);
    // The padding keeps leading zeros, so the result has the same width for every checksum.
    std::snprintf(digits, sizeof(digits), "%08x", ComputeCRC32(counted, bytes));
    return String(digits);
}

std::string Reverse(const char* bytes, size_t length)
{
    typedef std::reverse_iterator<const char*> Backward;
    // A reverse iterator reads the byte before its position, so the range starts at the last byte
    // and ends with the first. With length 0 both ends are equal and the result is empty.
    return std::string(Backward(bytes + length), Backward(bytes));
}

// The last two bytes' "+" too, which String::DecodeURL leaves; no escape
// holds a "+".
void DecodeURL(String& text)
{
    // Must come before the escapes are decoded: "%2B" decodes to a "+" that has to stay. "a+b%2Bc"
    // becomes "a b+c".
    text.ReplaceChar('+', ' ');
    text.DecodeURL();
}

String EncodeBase64(const char* bytes, size_t length, bool hexadecimal)
{
    String out;
    // A text over 2147483647 bytes is treated as empty instead of being cut short. Up to that size
    // the encoded form, four characters for three bytes, still fits a 32-bit count.
    const uint32_t counted = length > UINT32_MAX / 2 ? 0 : static_cast<uint32_t>(length);
    if (!hexadecimal)
        EngineCore::EncodeBase64(out, counted, bytes);
    else if (counted % 2 == 0)
    {
        std::string decoded;
        decoded.reserve(counted / 2);
        for (uint32_t i = 0; i < counted; i += 2)
        {
            const int high = CharClass::HexDigitValue(static_cast<unsigned char>(bytes[i]));
            const int low = CharClass::HexDigitValue(static_cast<unsigned char>(bytes[i + 1]));
            if (high < 0 || low < 0)
            {
                // Drops the pairs already read, so that one bad pair makes the whole input empty
                // and not a shortened text.
                decoded.clear();
                break;
            }
            // The pair "4f" gives 4 * 16 + 15 = 79, the byte 'O'.
            decoded += static_cast<char>(high * 16 + low);
        }
        EngineCore::EncodeBase64(out, static_cast<uint32_t>(decoded.size()), decoded.data());
    }
    return out;
}

} // namespace StringAPI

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
    // Lua copies the bytes by count, so zero bytes survive and the argument may be a temporary.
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
    // Limited before the cast, which would otherwise turn a length of 4294967296 into 0.
    PushUnsigned(state, length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length));
    return check.Return(1);
}

// string.getByte ( sString, nIndex ): signed on every platform.
int GetByte(lua_State* state)
{
    LuaStackCheck check(state);
    const Text text = ReadBytes(state, 1);
    PushInteger(state, StringAPI::GetByte(text.bytes, text.length, ReadIndex(state, 2)));
    return check.Return(1);
}

// The arguments after the format, from slot 2 on.
class LuaFormatArguments : public StringAPI::FormatArguments
{
public:
    explicit LuaFormatArguments(lua_State* state) : m_state(state) {}

    float Number(uint32_t index) const override { return ReadNumber(m_state, Slot(index)); }
    bool Text(uint32_t index, const char*& bytes, size_t& length) const override
    {
        // Argument 0 is in slot 2, since slot 1 holds the format. Slot limits the index before
        // adding 2, so that the sum cannot overflow an int.
        const int slot = Slot(index);
        // True for numbers as well as strings, so "%s" accepts both; nil, booleans and tables are
        // refused.
        if (!lua_isstring(m_state, slot))
            return false;
        bytes = ReadText(m_state, slot, &length);
        return true;
    }

private:
    // Past the arguments a slot is none, which reads as nil.
    static int Slot(uint32_t index) { return static_cast<int>(std::min<uint32_t>(index, INT32_MAX - 2)) + 2; }

    // Borrowed. The object is a temporary inside the call of Format and does not outlive it.
    lua_State* m_state;
};

// string.format ( sFormat, ... )
int Format(lua_State* state)
{
    LuaStackCheck check(state);
    PushBytes(state, StringAPI::Format(ReadText(state, 1), LuaFormatArguments(state)));
    return check.Return(1);
}

// string.replace ( sString, sPattern0, sPattern1 )
int Replace(lua_State* state)
{
    LuaStackCheck check(state);
    String text = ReadString(state, 1);
    StringAPI::Replace(text, ReadText(state, 2), ReadText(state, 3));
    PushText(state, text);
    return check.Return(1);
}

// string.contains ( sString, sPattern )
int Contains(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, StringAPI::Contains(ReadString(state, 1), ReadText(state, 2)));
    return check.Return(1);
}

// string.findFirst ( sString, sPattern, nStartIndex )
int FindFirst(lua_State* state)
{
    LuaStackCheck check(state);
    PushInteger(state, StringAPI::FindFirst(ReadString(state, 1), ReadText(state, 2), ReadIndex(state, 3)));
    return check.Return(1);
}

// string.findFirstMatching ( sString, sPattern, nStartIndex )
int FindFirstMatching(lua_State* state)
{
    LuaStackCheck check(state);
    int32_t first = -1, length = 0;
    // The returned flag can be ignored: without a match the two outputs already hold the -1 and 0
    // that the script gets.
    StringAPI::FindFirstMatching(ReadString(state, 1), ReadText(state, 2), ReadIndex(state, 3), first, length);
    PushInteger(state, first);
    PushInteger(state, length);
    return check.Return(2);
}

// string.explode ( sString, tResult, sDelimiter )
int Explode(lua_State* state)
{
    LuaStackCheck check(state);
    // The cast is valid only because ResolveHandle is asked for a table handle. A null result is
    // accepted by StringAPI::Explode, which returns false for it.
    auto* table = static_cast<AIVariable::Table*>(ResolveHandle(state, 2, AIScriptHost::kHandleTable));
    PushBoolean(state, StringAPI::Explode(table, ReadString(state, 1), ReadString(state, 3)));
    return check.Return(1);
}

int MapBytes(lua_State* state, bool upper)
{
    LuaStackCheck check(state);
    const Text text = ReadBytes(state, 1);
    PushBytes(state, StringAPI::ChangeCase(text.bytes, text.length, upper));
    return check.Return(1);
}

// string.lower ( sString )
int Lower(lua_State* state) { return MapBytes(state, false); }

// string.upper ( sString )
int Upper(lua_State* state) { return MapBytes(state, true); }

// string.toNumber ( sString )
int ToNumber(lua_State* state)
{
    LuaStackCheck check(state);
    const Text text = ReadBytes(state, 1);
    float value = 0.0f;
    // A text that is no number gives nil, so that the script can tell it from the number 0.
    if (StringAPI::ToNumber(text.bytes, text.length, value))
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
    PushBytes(state, StringAPI::GetSubString(text.bytes, text.length, ReadInteger(state, 2), ReadInteger(state, 3)));
    return check.Return(1);
}

// string.crc32 ( sString )
int CRC32(lua_State* state)
{
    LuaStackCheck check(state);
    const Text text = ReadBytes(state, 1);
    PushText(state, StringAPI::CRC32(text.bytes, text.length));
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
    // The text comes first and the key second; HMAC gives another digest if they change places.
    ComputeHMACSHA1Hex(digest, ReadString(state, 1), ReadString(state, 2));
    PushText(state, digest);
    return check.Return(1);
}

// string.reverse ( sString ): any length.
int Reverse(lua_State* state)
{
    LuaStackCheck check(state);
    const Text text = ReadBytes(state, 1);
    PushBytes(state, StringAPI::Reverse(text.bytes, text.length));
    return check.Return(1);
}

// string.compare ( sString, sOtherString )
int Compare(lua_State* state)
{
    LuaStackCheck check(state);
    // Scripts may rely only on the sign: the size of strcmp's result differs between C libraries.
    // It compares up to the first zero byte.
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

// string.decodeURL ( sString )
int DecodeURL(lua_State* state) { return Encode(state, &StringAPI::DecodeURL); }

// string.encodeBase64 ( sString, bHexadecimal )
int EncodeBase64(lua_State* state)
{
    LuaStackCheck check(state);
    const Text text = ReadBytes(state, 1);
    PushText(state, StringAPI::EncodeBase64(text.bytes, text.length, ReadBoolean(state, 2)));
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
    // The order must match kNames in Library, since the enumerator is the index into both arrays.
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
    // All null at first, so that whatever fails in the constructor leaves entries that CallLibrary
    // can recognise.
    lua_CFunction functions[kLibraryFunctionCount] = {};

    Library()
    {
        static const char* const kNames[kLibraryFunctionCount] = {"len",  "sub",  "char",   "rep", "byte",
                                                                  "dump", "find", "gmatch", "gsub"};
        lua_State* scratch = luaL_newstate();
        if (!scratch)
            return;
        lua_pushcfunction(scratch, luaopen_string);
        // The library is opened in a protected call, so that an error in it skips the lookup
        // instead of reaching Lua's panic handler.
        if (lua_pcall(scratch, 0, 0, 0) == 0)
        {
            lua_getglobal(scratch, "string");
            // The table test covers a missing "string" global, on which lua_getfield would raise
            // an error outside any protected call.
            for (int i = 0; i < kLibraryFunctionCount && lua_istable(scratch, -1); ++i)
            {
                lua_getfield(scratch, -1, kNames[i]);
                functions[i] = lua_tocfunction(scratch, -1);
                // Brings the table back to the top for the next name.
                lua_pop(scratch, 1);
            }
        }
        // The functions are code of the library, not of the state.
        lua_close(scratch);
    }
};

int CallLibrary(lua_State* state, LibraryFunction which)
{
    // Built on the first call and kept for the rest of the program; C++ runs the constructor once
    // even if threads race here.
    static const Library library;
    const lua_CFunction function = library.functions[which];
    // The library function works directly on the caller's stack, so its result count is passed on
    // unchanged. Without a function the script gets no results.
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
