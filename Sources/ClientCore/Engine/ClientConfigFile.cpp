/*
 * Reads a text file of key=value lines into a table of limited size, looks up and changes values
 * by key, and writes the table back as text. The constructor parses the given path, or the default
 * one in the Kernel's home folder, and the setters change memory only until Write is called.
 * Lookups scan from the start, so the first of several equal keys in a file wins. Write puts out
 * nothing but the stored pairs, so section lines are not preserved.
 */
#include "ClientConfigFile.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"

#include <cstring>

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

namespace {
const char* const kConfigTrimSet = " \t\n\r";
const char* const kConfigFileName = "LumoClient.cfg";

// The bytes up to count or the first zero byte, trimmed at both ends.
String TrimmedText(const char* bytes, uint32_t count)
{
    const void* zero = std::memchr(bytes, 0, count);
    if (zero)
        count = static_cast<uint32_t>(static_cast<const char*>(zero) - bytes);
    String text;
    text.AppendBuffer(count, bytes);
    text.TrimLeft(kConfigTrimSet);
    text.TrimRight(kConfigTrimSet);
    return text;
}
} // namespace

ClientConfigFile::ClientConfigFile(const String& path) : m_path(path.IsEmpty() ? GetDefaultPath() : path)
{
    Parse(m_path);
}

String ClientConfigFile::GetDefaultPath()
{
    const String& home = Kernel::GetInstance()->GetHomeDirectory();
    if (home.IsEmpty())
        return String();
    String path(home);
    // No separator is added, so the home folder has to end with one.
    path += kConfigFileName;
    return path;
}

uint32_t ClientConfigFile::Parse(const String& path)
{
    if (path.IsEmpty())
        return 0;
    Buffer file;
    // A file that cannot be read leaves the entries already held as they are.
    if (!FileUtils::ReadFile(0, path, file))
        return m_count;
    m_count = 0;
    const char* bytes = reinterpret_cast<const char*>(file.GetData());
    uint32_t size = file.GetSize();
    // A line runs to the next line feed; the line feed of a blank line
    // starts the next line (and is trimmed from it).
    uint32_t lineStart = 0;
    for (uint32_t i = 0; i < size && m_count < kMaxEntryCount; ++i)
    {
        if (bytes[i] != '\n' || i == lineStart)
            continue;
        AddLine(bytes + lineStart, i - lineStart);
        lineStart = i + 1;
    }
    return m_count;
}

bool ClientConfigFile::AddLine(const char* line, uint32_t count)
{
    if (line[0] == '[')
        return false;
    // The first "=" splits the line, so "a=b=c" gives the key "a" and the value "b=c".
    const void* equals = std::memchr(line, '=', count);
    if (!equals)
        return false;
    uint32_t keyCount = static_cast<uint32_t>(static_cast<const char*>(equals) - line);
    // There is no bounds check here: Parse calls this only while the table has a free place.
    Entry& entry = m_entries[m_count];
    entry.key = TrimmedText(line, keyCount);
    entry.value = TrimmedText(line + keyCount + 1, count - keyCount - 1);
    ++m_count;
    return true;
}

int32_t ClientConfigFile::Find(const String& key) const
{
    for (uint32_t i = 0; i < m_count; ++i)
    {
        if (m_entries[i].key == key)
            return static_cast<int32_t>(i);
    }
    return -1;
}

bool ClientConfigFile::GetString(const String& key, String& result) const
{
    int32_t index = Find(key);
    if (index < 0)
        return false;
    result = m_entries[index].value;
    return true;
}

bool ClientConfigFile::GetInteger(const String& key, int32_t& result) const
{
    int32_t index = Find(key);
    if (index < 0)
        return false;
    result = ParseInteger(m_entries[index].value.GetBuffer());
    return true;
}

int32_t ClientConfigFile::ParseInteger(const char* text)
{
    // Reading stops at the first character that is not a digit: "12abc" gives 12, and text without
    // leading digits gives 0.
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
    {
        value = value * 10 + (*text - '0');
        // Holding the value at 2147483648 keeps a long row of digits from overflowing. Negated,
        // that is exactly the smallest int32_t; a positive result is lowered to 2147483647 at the
        // end.
        if (value > INT32_MAX + int64_t(1))
            value = INT32_MAX + int64_t(1);
    }
    if (negative)
        return static_cast<int32_t>(-value);
    return static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value);
}

bool ClientConfigFile::SetString(const String& key, const String& value)
{
    int32_t index = Find(key);
    if (index >= 0)
    {
        m_entries[index].value = value;
        return true;
    }
    // A full table refuses only new keys; the values of existing ones can still be changed.
    if (m_count >= kMaxEntryCount)
        return false;
    m_entries[m_count].key = key;
    m_entries[m_count].value = value;
    ++m_count;
    return true;
}

bool ClientConfigFile::SetInteger(const String& key, int32_t value)
{
    String text;
    text.Format("%i", value);
    return SetString(key, text);
}

uint32_t ClientConfigFile::Write()
{
    if (m_path.IsEmpty())
        return 0;
    // Lines are joined byte by byte, so that no line is cut whatever its
    // length. Without the memory for all of them the file is left as it was.
    uint32_t size = 0;
    // The 2 stands for the "=" and the line feed: key "a" with value "bc" takes 5 bytes.
    for (uint32_t i = 0; i < m_count; ++i)
        size += m_entries[i].key.GetCharCount() + m_entries[i].value.GetCharCount() + 2;
    Buffer file;
    if (!file.Reserve(size))
        return m_count;
    for (uint32_t i = 0; i < m_count; ++i)
    {
        const Entry& entry = m_entries[i];
        file.AddData(entry.key.GetCharCount(), entry.key.GetBuffer());
        file.AddData(1, "=");
        file.AddData(entry.value.GetCharCount(), entry.value.GetBuffer());
        file.AddData(1, "\n");
    }
    int32_t separator = m_path.ReverseFindFirstOf("/\\");
    // Without a separator, or with one only at position 0, there is no folder to create.
    if (separator > 0)
    {
        String folder;
        folder.AppendBuffer(static_cast<uint32_t>(separator), m_path.GetBuffer());
        FileUtils::CreateDirectory(0, folder);
    }
    FileUtils::WriteFile(0, m_path, file);
    return m_count;
}

} // namespace ClientCore
} // namespace Orrery
