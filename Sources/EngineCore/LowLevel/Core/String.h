// The engine's text type: UTF-8 bytes with a 32-bit length that counts the
// terminating zero (0 means empty, with no buffer). Strings keep no spare
// capacity: every change of length takes a new buffer from the StringManager.
// A buffer made on the main thread must be released on the main thread.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class String
{
public:
    String() = default;
    String(const char* text);
    String(const String& other);
    String(String&& other) noexcept;
    // Digits of value in base 2..16 (lower-case, no sign or prefix); another
    // base gives the empty String.
    String(unsigned int value, unsigned int base);
    // The text of "%f".
    explicit String(float value);
    ~String();

    String& operator=(const char* text);
    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    String& operator+=(const String& other);
    String& operator+=(const char* text);
    String& operator+=(char c);
    // Appends count bytes; nothing when count is 0, bytes is null or starts with 0.
    void AppendBuffer(uint32_t count, const char* bytes);
    // printf-style; a text longer than 2047 characters is cut there.
    String& Format(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    void Empty();

    // Bytes including the terminator; 0 for the empty String.
    uint32_t GetLength() const { return m_length; }
    // Characters, without the terminator.
    uint32_t GetCharCount() const { return m_length > 1 ? m_length - 1 : 0; }
    bool IsEmpty() const { return m_length <= 1 || !m_data; }
    // Never null: the empty String gives "".
    const char* GetBuffer() const { return m_length && m_data ? m_data : ""; }

    // Editing. Positions past the end are clamped (Insert) or refused (Remove).
    void Insert(const String& other, uint32_t position);
    void Remove(uint32_t position, uint32_t count);
    void ReplaceChar(char from, char to);
    void Replace(const char* find, const char* with, bool wholeWord = false, const char* wordCharacters = nullptr);
    void TrimLeft(const char* set);
    void TrimRight(const char* set);

    // Searching: byte positions, -1 when not found; end -1 means the end.
    int32_t Find(const char* text, int32_t start = 0, int32_t end = -1, bool caseSensitive = true, bool wholeWord = false) const;
    int32_t ReverseFind(const char* text, int32_t start = 0, int32_t end = -1, bool caseSensitive = true, bool wholeWord = false) const;
    int32_t FindFirstOf(const char* set, int32_t start = 0, int32_t end = -1, bool caseSensitive = true) const;
    int32_t ReverseFindFirstOf(const char* set, int32_t start = 0, int32_t end = -1, bool caseSensitive = true) const;
    bool BeginsWith(const String& prefix) const;
    bool EndsWith(const String& suffix) const;
    // "*" stands for any run of bytes; the text is matched from start to its end.
    bool MatchWildcard(const char* pattern, uint32_t start = 0, bool caseSensitive = true) const;
    // strcmp when case-sensitive, else -1, 0 or 1 over upper-cased bytes.
    int Compare(const String& other, bool caseSensitive = true) const;
    bool operator==(const String& other) const { return Compare(other) == 0; }
    bool operator!=(const String& other) const { return Compare(other) != 0; }

    // First match of a pattern of the script language's pattern syntax in
    // [from, to] (to -1: the end); start and end bound the match.
    bool FindPattern(const char* pattern, int32_t& start, int32_t& end, int32_t from = 0, int32_t to = -1) const;

    // Paths.
    bool SplitAtLastSlash(String& folder, String& file, bool dropSlash) const;
    // The text before the last "/" (with it unless dropSlash); a path without
    // "/" gives "" when emptyWithoutSlash, else a copy of the path.
    static String ExtractDirectory(const String& path, bool dropSlash, bool emptyWithoutSlash);

    // Conversions: false on a malformed text; out may be null where noted.
    bool ToUInt(uint32_t* out) const;   // saturates at 0xFFFFFFFF
    bool ToFloat(float* out) const;     // out null: only checks the bytes
    bool ToBool(bool* out) const;       // exactly "true" or "false"
    static bool ParseFloat(const char* bytes, uint32_t count, bool strict, float* out);

    // Encodings, in place.
    void EncodeURL();
    void DecodeURL();
    void EncodeHTML();
    // Turns HTML character references back into characters; returns *this.
    String& DecodeHTML();
    // destination = source with each match of the scanf pattern (which scans
    // one code point) replaced by its UTF-8 bytes.
    static void DecodeCodePoints(String& destination, const String& source, const char* pattern);

    // Becomes exactly count bytes, zeros included (AppendBuffer stops at a
    // leading zero): for texts that come with their length, such as a
    // script's strings. Takes a new buffer only when the length changes and
    // releases the old one only after success; false leaves the String
    // unchanged.
    bool Assign(const char* bytes, uint32_t count);

private:

    uint32_t m_length = 0;
    char* m_data = nullptr;
};

// The search rule of String::Find over count bytes of text that need not be a
// String (StaticString uses it too).
int32_t FindInBytes(const char* bytes, uint32_t count, const char* text, int32_t start, int32_t end,
                    bool caseSensitive, bool wholeWord);

// Plain digit writer for caller buffers (at least 33 bytes for base 2): base
// outside 2..16 writes the empty text. Returns buffer.
char* IntegerToString(unsigned int value, char* buffer, unsigned int base);

} // namespace EngineCore
} // namespace Orrery
