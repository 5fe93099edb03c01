// Pack fixtures for the pack reader and plug-in check tests: packs written
// by the independent pack writer into a scratch folder, the log captured,
// and content generators. Tests only.
#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/PakFile.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "CommandOracle.h"
#include "LogCapture.h"
#include "PackWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace PackFixture {

using LumoPack::Bytes;

// Text-like bytes that compress, with a seed-dependent mix.
inline Bytes Content(size_t size, uint32_t seed)
{
    static const char kWords[][8] = {"pack ", "entry ", "lumo ", "data ", "\n", "0123 ", "table "};
    Bytes bytes;
    uint32_t state = seed * 2654435761u + 1;
    while (bytes.size() < size)
    {
        state = state * 1664525u + 1013904223u;
        const char* word = kWords[(state >> 24) % 7];
        for (const char* c = word; *c && bytes.size() < size; ++c)
            bytes.push_back(static_cast<uint8_t>(*c));
        if ((state & 0xF) == 0 && bytes.size() < size)
            bytes.push_back(static_cast<uint8_t>(state >> 8));
    }
    return bytes;
}

inline Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline std::string ToString(const Orrery::EngineCore::Buffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
}

// A pack file opened and mounted as its owner would, in one Memory block as
// the file manager expects of the packs it takes over; nullptr when it does
// not open.
inline Orrery::EngineCore::PakFile* NewMountedPack(const std::string& path)
{
    using namespace Orrery::EngineCore;
    PakFile* pack = Memory::New<PakFile>(kMemCategoryNone);
    if (!pack || !pack->Open(String(path.c_str()), nullptr, String(), 0, nullptr))
    {
        Memory::Delete(pack);
        return nullptr;
    }
    pack->SetMounted(true);
    return pack;
}

// A scratch folder, captured log lines, default plug-in settings and no
// home folder per test.
class Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.IsValid());
        LogCapture::Install();
        ResetSettings();
    }
    void TearDown() override
    {
        LogCapture::Uninstall();
        ResetSettings();
    }
    static void ResetSettings()
    {
        using namespace Orrery::EngineCore;
        Kernel::GetInstance()->SetHomeDirectory(String());
        Kernel::GetInstance()->SetEmbeddedFlag(0);
        PakFile::SetExtractPlugins(true);
        PakFile::SetExternalPlugins(false);
        PakFile::SetReadingMutex(nullptr);
    }

    std::string Path(const std::string& name) const { return m_folder.File(name); }

    // Writes the pack behind `base` filler bytes (and some after it).
    std::string Write(const LumoPack::PackWriter& writer, const std::string& name, uint32_t base = 0)
    {
        Bytes pack;
        std::string error;
        EXPECT_TRUE(writer.Write(pack, &error)) << error;
        Bytes file(base, 0xA5);
        file.insert(file.end(), pack.begin(), pack.end());
        if (base)
            file.insert(file.end(), 333, 0x5A);
        CommandOracle::WriteFile(Path(name), file.data(), file.size());
        return Path(name);
    }

    // A writer holding the given files.
    static LumoPack::PackWriter Writer(const LumoPack::Options& options,
                                       const std::vector<std::pair<std::string, Bytes>>& files)
    {
        LumoPack::PackWriter writer(options);
        for (const auto& file : files)
            writer.AddFile(file.first, file.second);
        return writer;
    }

    static LumoPack::Options Version(unsigned version, uint8_t method = LumoPack::kMethodZlib)
    {
        LumoPack::Options options;
        options.version = version;
        options.method = method;
        return options;
    }

    static bool OpenMounted(Orrery::EngineCore::PakFile& pack, const std::string& path, uint32_t base = 0)
    {
        using namespace Orrery::EngineCore;
        if (!pack.Open(String(path.c_str()), nullptr, String(), base, nullptr))
            return false;
        pack.SetMounted(true);
        return true;
    }

    // The whole entry, or "<failed>".
    static std::string Read(Orrery::EngineCore::PakFile& pack, const char* name)
    {
        Orrery::EngineCore::Buffer out;
        uint32_t size = 0;
        if (!pack.OpenFile(Orrery::EngineCore::String(name), &out, size))
            return "<failed>";
        return ToString(out);
    }

    CommandOracle::ScratchFolder m_folder;
};

} // namespace PackFixture
