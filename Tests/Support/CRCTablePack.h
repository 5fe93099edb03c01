// A pack that stores only content CRCs, by entry name; it serves no bytes.
// When given a list, it keeps there the names it was asked about. Tests only.
#pragma once

#include "EngineCore/LowLevel/Core/PackSource.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CRCTablePack final : public Orrery::EngineCore::PackSource
{
public:
    using Buffer = Orrery::EngineCore::Buffer;
    using String = Orrery::EngineCore::String;

    explicit CRCTablePack(std::map<std::string, uint32_t> crcs, std::vector<std::string>* asked = nullptr)
        : m_crcs(std::move(crcs)), m_asked(asked)
    {
    }
    const String& GetSourceName() const override { return m_source; }
    const String& GetPath() const override { return m_path; }
    bool FindEntrySizes(const char*, uint32_t&, uint32_t&) override { return false; }
    bool OpenEntry(const char*, Buffer*, uint32_t&, uint32_t, uint32_t) override { return false; }
    bool ReadEntry(const char*, Buffer&, Buffer&, uint32_t, uint32_t) override { return false; }
    uint32_t GetEntryContentCRC(const char* name) override
    {
        if (m_asked)
            m_asked->push_back(name);
        auto found = m_crcs.find(name);
        return found == m_crcs.end() ? 0 : found->second;
    }
    void Destroy() override { delete this; }

private:
    std::map<std::string, uint32_t> m_crcs;
    std::vector<std::string>* m_asked;
    String m_source;
    String m_path{"crc-table"};
};
