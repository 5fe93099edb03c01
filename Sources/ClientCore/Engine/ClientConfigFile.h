// The client configuration file "LumoClient.cfg": key=value lines ended by a
// line feed, read into a table of at most 64 entries in file order and
// written back one "key=value" line per entry. Client host layer; every user
// makes, uses and destroys one within a single operation. Main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace ClientCore {

class ClientConfigFile
{
public:
    enum : uint32_t { kMaxEntryCount = 64 };

    // An empty path means the Kernel's home folder + "LumoClient.cfg" (empty
    // when the Kernel has no home folder). Reads the file.
    explicit ClientConfigFile(const EngineCore::String& path);
    ClientConfigFile(const ClientConfigFile&) = delete;
    ClientConfigFile& operator=(const ClientConfigFile&) = delete;

    // The default file name in the Kernel's home folder.
    static EngineCore::String GetDefaultPath();

    // Replaces the table with the file's entries; returns their count (0 for
    // an empty path or a file that cannot be read). Stops at the 64th entry;
    // a last line without a line feed is not read.
    uint32_t Parse(const EngineCore::String& path);
    // The value of the key's first entry; false, with the result untouched,
    // without one.
    bool GetString(const EngineCore::String& key, EngineCore::String& result) const;
    // The value read as a signed decimal number (0 without leading digits;
    // saturated to 32 bits).
    bool GetInteger(const EngineCore::String& key, int32_t& result) const;
    // Replaces the first entry's value, else appends; false, changing
    // nothing, when the key is new and the table is full.
    bool SetString(const EngineCore::String& key, const EngineCore::String& value);
    bool SetInteger(const EngineCore::String& key, int32_t value);
    // Replaces the file with the table, making its folder; returns the count
    // (0 for an empty path), which does not tell whether the file was written.
    uint32_t Write();

    const EngineCore::String& GetPath() const { return m_path; }
    uint32_t GetCount() const { return m_count; }
    const EngineCore::String& GetKeyAt(uint32_t index) const { return m_entries[index].key; }
    const EngineCore::String& GetValueAt(uint32_t index) const { return m_entries[index].value; }

    // Rule 8 of the file format on a value text.
    static int32_t ParseInteger(const char* text);

private:
    struct Entry
    {
        EngineCore::String key;
        EngineCore::String value;
    };

    // Index of the key's first entry, or -1.
    int32_t Find(const EngineCore::String& key) const;
    // One complete line of count bytes; false when it made no entry.
    bool AddLine(const char* line, uint32_t count);

    EngineCore::String m_path;
    uint32_t m_count = 0;
    Entry m_entries[kMaxEntryCount];
};

} // namespace ClientCore
} // namespace Orrery
