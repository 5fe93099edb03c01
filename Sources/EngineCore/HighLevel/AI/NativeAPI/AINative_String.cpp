// The natives of the script package "string": thin readers around the same
// routines as the Lua bindings. A text argument is a string's text or a
// number's "%g" text; anything else is no text, read as "" unless a native
// tells the two apart.
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_String.h"
#include "EngineCore/LowLevel/Core/MD5.h"
#include "EngineCore/LowLevel/Core/SHA1.h"

#include <algorithm>
#include <cstring>

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace StringNatives {

// Every native here has one shape: wrap the raw argument array in AINativeArguments, read typed
// values from it, hand them to a StringAPI, digest or String routine, and write the answer through
// AINativeResults, whose Count() becomes the return value. That value tells the caller how many
// results were written. The functions share no state, so a call depends on its arguments alone.
// Natives that differ in just a routine or a flag are instances of one template. kEntries ties
// each function to its slot, and GetNativesString hands that table out.
typedef LumoX::AIVariable Value;

// The arguments after the format, from position 1 on.
class FormatArguments : public StringAPI::FormatArguments
{
public:
    // Keeps a reference, not a copy, so the argument reader must outlive this object. Format meets
    // this by building both within one call.
    explicit FormatArguments(const AINativeArguments& in) : m_in(in) {}

    float Number(uint32_t index) const override { return m_in.Number(Position(index)); }
    // On false, bytes is null and length is left as it was, so a caller must test the result
    // before using either. The length comes from strlen and so stops at the first zero byte.
    bool Text(uint32_t index, const char*& bytes, size_t& length) const override
    {
        bytes = m_in.TextOrNull(Position(index));
        if (!bytes)
            return false;
        length = std::strlen(bytes);
        return true;
    }

private:
    // Turns an index among the format's values into an argument position, skipping the format at
    // 0: index 0 gives 1, index 2 gives 3. The clamp comes before the addition so that the sum
    // fits in int32_t: index 4294967295 is cut to 2147483646 and gives 2147483647, where a plain
    // cast would give a negative position.
    static int32_t Position(uint32_t index) { return static_cast<int32_t>(std::min<uint32_t>(index, INT32_MAX - 1)) + 1; }

    const AINativeArguments& m_in;
};

int32_t IsEmpty(int32_t count, const Value* arguments, Value* results)
{
    // Null here means an argument that is no text, which counts as empty just as "" does. The null
    // test below has to come first, because the second test reads the first character.
    const char* text = AINativeArguments(count, arguments).TextOrNull(0);
    AINativeResults out(results);
    out.Boolean(!text || !*text);
    return out.Count();
}

int32_t GetLength(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    const size_t length = std::strlen(AINativeArguments(count, arguments).Text(0));
    // Cuts a length above 32 bits to the largest value instead of letting the cast wrap it to a
    // small one. The count is in bytes, so a character encoded in two bytes adds 2.
    out.Unsigned(static_cast<uint32_t>(std::min<size_t>(length, UINT32_MAX)));
    return out.Count();
}

int32_t GetByte(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    const char* text = in.Text(0);
    out.Integer(StringAPI::GetByte(text, std::strlen(text), in.Index(1)));
    return out.Count();
}

int32_t Format(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The formatted string is a temporary that lives until the end of this statement, so its
    // characters are good for the duration of the Text call and no longer. The same holds for the
    // other natives that pass on c_str() of a returned string.
    out.Text(StringAPI::Format(in.Text(0), FormatArguments(in)).c_str());
    return out.Count();
}

int32_t Replace(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // StringAPI::Replace edits its first parameter in place, so the subject is read into a String
    // of our own, while the other two texts can be passed as plain pointers.
    String text = in.ReadString(0);
    StringAPI::Replace(text, in.Text(1), in.Text(2));
    out.Text(text);
    return out.Count();
}

int32_t Contains(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Boolean(StringAPI::Contains(in.ReadString(0), in.Text(1)));
    return out.Count();
}

int32_t FindFirst(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Integer(StringAPI::FindFirst(in.ReadString(0), in.Text(1), in.Index(2)));
    return out.Count();
}

int32_t FindFirstMatching(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Preset so that both results are defined even if the routine leaves them alone. Two values go
    // out whatever the outcome, so a script can always unpack a position and a length.
    int32_t first = -1, length = 0;
    StringAPI::FindFirstMatching(in.ReadString(0), in.Text(1), in.Index(2), first, length);
    out.Integer(first);
    out.Integer(length);
    return out.Count();
}

int32_t Explode(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The table to fill is the second argument, between the text at position 0 and the other text
    // at position 2.
    auto* table = in.HandleAs<AIVariable::Table>(1, AIScriptHost::kHandleTable);
    out.Boolean(StringAPI::Explode(table, in.ReadString(0), in.ReadString(2)));
    return out.Count();
}

// The direction is a template parameter because a table entry holds a plain function pointer with
// no room for extra data. ChangeCase<false> serves the lower slot and ChangeCase<true> the upper
// one.
template <bool Upper>
int32_t ChangeCase(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    const char* text = AINativeArguments(count, arguments).Text(0);
    out.Text(StringAPI::ChangeCase(text, std::strlen(text), Upper).c_str());
    return out.Count();
}

int32_t ToNumber(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    const char* text = AINativeArguments(count, arguments).Text(0);
    float value = 0.0f;
    // Nil marks text that the routine can't read as a number, so a script can tell that case from
    // a real 0.
    if (StringAPI::ToNumber(text, std::strlen(text), value))
        out.Number(value);
    else
        out.Nil();
    return out.Count();
}

int32_t GetSubString(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    const char* text = in.Text(0);
    // Both positions are read with Integer, where GetByte and FindFirst use Index, and go on as
    // read: any range check is up to the routine.
    out.Text(StringAPI::GetSubString(text, std::strlen(text), in.Integer(1), in.Integer(2)).c_str());
    return out.Count();
}

int32_t CRC32(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    const char* text = AINativeArguments(count, arguments).Text(0);
    out.Text(StringAPI::CRC32(text, std::strlen(text)));
    return out.Count();
}

// Serves any digest routine that takes the output string first and the input second. MD5 and SHA-1
// are the two instances in kEntries.
template <void (*Compute)(String&, const String&)>
int32_t Digest(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    String digest;
    Compute(digest, AINativeArguments(count, arguments).ReadString(0));
    out.Text(digest);
    return out.Count();
}

int32_t HMACSHA1(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    String digest;
    // Unlike Digest, this needs two input texts, so it can't be an instance of that template. They
    // are passed on in the order the script gave them.
    ComputeHMACSHA1Hex(digest, in.ReadString(0), in.ReadString(1));
    out.Text(digest);
    return out.Count();
}

int32_t Reverse(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    const char* text = AINativeArguments(count, arguments).Text(0);
    out.Text(StringAPI::Reverse(text, std::strlen(text)).c_str());
    return out.Count();
}

int32_t Compare(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Compares byte by byte, so case matters and no locale is used. Just the sign of the answer
    // has a meaning: "ab" against "abc" is negative, equal texts give 0, and the size of a nonzero
    // answer may differ between platforms. Two arguments that are no text both read as "" and so
    // compare equal.
    out.Integer(std::strcmp(in.Text(0), in.Text(1)));
    return out.Count();
}

// Codec needs a plain function taking a String&, and a member function has another pointer type.
// These three wrappers bridge that gap.
void EncodeHTML(String& text) { text.EncodeHTML(); }
void DecodeHTML(String& text) { text.DecodeHTML(); }
void EncodeURL(String& text) { text.EncodeURL(); }

// The in-place codecs.
template <void (*Code)(String&)>
int32_t Codec(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    // The codec overwrites this local copy, so the script's own string isn't changed, and the copy
    // is written out once the codec is done.
    String text = AINativeArguments(count, arguments).ReadString(0);
    Code(text);
    out.Text(text);
    return out.Count();
}

int32_t EncodeBase64(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    const char* text = in.Text(0);
    // The second argument is a flag handed straight to the encoder; the length goes along because
    // the text is passed as a bare pointer.
    out.Text(StringAPI::EncodeBase64(text, std::strlen(text), in.Boolean(1)));
    return out.Count();
}

int32_t EncodeUTF8(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    String encoded;
    // The output string comes first, as with the digest routines. The second argument is passed on
    // as bare text rather than as a String.
    String::DecodeCodePoints(encoded, in.ReadString(0), in.Text(1));
    out.Text(encoded);
    return out.Count();
}

// A native added above also needs a row here to be part of the list. StringAPI::DecodeURL already
// has the signature Codec wants, so it is used without a wrapper.
const AINativeEntry kEntries[] = {
    {kSlot_string_isEmpty, &IsEmpty},
    {kSlot_string_getLength, &GetLength},
    {kSlot_string_getByte, &GetByte},
    {kSlot_string_format, &Format},
    {kSlot_string_replace, &Replace},
    {kSlot_string_contains, &Contains},
    {kSlot_string_findFirst, &FindFirst},
    {kSlot_string_findFirstMatching, &FindFirstMatching},
    {kSlot_string_explode, &Explode},
    {kSlot_string_lower, &ChangeCase<false>},
    {kSlot_string_upper, &ChangeCase<true>},
    {kSlot_string_toNumber, &ToNumber},
    {kSlot_string_getSubString, &GetSubString},
    {kSlot_string_crc32, &CRC32},
    {kSlot_string_md5, &Digest<&ComputeMD5Hex>},
    {kSlot_string_sha1, &Digest<&ComputeSHA1Hex>},
    {kSlot_string_reverse, &Reverse},
    {kSlot_string_compare, &Compare},
    {kSlot_string_encodeHTML, &Codec<&EncodeHTML>},
    {kSlot_string_decodeHTML, &Codec<&DecodeHTML>},
    {kSlot_string_encodeURL, &Codec<&EncodeURL>},
    {kSlot_string_decodeURL, &Codec<&StringAPI::DecodeURL>},
    {kSlot_string_encodeBase64, &EncodeBase64},
    {kSlot_string_hmacsha1, &HMACSHA1},
    {kSlot_string_encodeUTF8, &EncodeUTF8},
};

} // namespace StringNatives

AINativeEntryList GetNativesString() { return MakeNativeEntryList(StringNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
