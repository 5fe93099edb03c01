// What the download cache's tests share: an initialised Kernel whose home is
// a scratch folder, a cache manager set up on it with an empty root, the log
// captured, whole-file helpers and a "KVC2" file maker. Tests only.
#pragma once

#include "ClientCore/Cache/CacheFileEntry.h"
#include "ClientCore/Cache/CacheManager.h"
#include "CommandOracle.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace CacheFixture {

using Orrery::EngineCore::String;

inline std::string Text(const String& text) { return text.GetBuffer(); }

// A "KVC2" file's bytes: header then body, the length written as given.
inline std::string CacheFileBytes(const std::string& url, const std::string& lastModified, const std::string& etag,
                                  const std::string& contentLength, const std::string& body, uint32_t day = 0,
                                  int headerLength = -1)
{
    std::string header = "KVC2";
    for (int i = 0; i < 4; ++i)
        header += static_cast<char>(day >> (8 * i));
    uint32_t length = headerLength >= 0 ? static_cast<uint32_t>(headerLength)
                                        : static_cast<uint32_t>(15 + url.size() + lastModified.size() + etag.size() +
                                                                contentLength.size());
    header += static_cast<char>(length & 0xFF);
    header += static_cast<char>(length >> 8);
    for (const std::string* text : {&url, &lastModified, &etag, &contentLength})
    {
        header += static_cast<char>(text->size());
        header += *text;
    }
    header += '\n';
    return header + body;
}

class Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.IsValid());
        LogCapture::Install();
        Kernel()->Init(1);
        Kernel()->SetHomeDirectory(String(Home().c_str()));
        m_cache = Orrery::EngineCore::Memory::New<Orrery::ClientCore::CacheManager>(
            Orrery::EngineCore::kMemCategoryCache);
        m_cache->Setup(nullptr, Kernel());
        m_cache->SelectRoot(String());
    }
    void TearDown() override
    {
        Orrery::EngineCore::Memory::DeleteAndClear(m_cache);
        Kernel()->Shutdown();
        LogCapture::Uninstall();
    }

    static Orrery::EngineCore::Kernel* Kernel() { return Orrery::EngineCore::Kernel::GetInstance(); }
    Orrery::EngineCore::FileManager* Files() const { return Kernel()->GetFileManager(); }
    // The home folder, ending with "/".
    std::string Home() const { return m_scratch.File("home") + "/"; }
    std::string CacheFolder() const { return Text(m_cache->GetFolder()); }
    std::string CachePathOf(const std::string& key) const
    {
        return CacheFolder() + Text(Orrery::ClientCore::CacheManager::CacheFileName(String(key.c_str())));
    }
    static void Write(const std::string& path, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        CommandOracle::WriteFile(path, bytes.data(), bytes.size());
    }
    static std::string Read(const std::string& path) { return CommandOracle::ReadFile(path); }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

    // Runs the file manager's frame step until done holds; false after a
    // bound (a minute) far beyond any real wait, even on a busy
    // machine.
    template <typename Done>
    bool PumpUntil(Done done)
    {
        for (int i = 0; i < 60000; ++i)
        {
            if (done())
                return true;
            Files()->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    CommandOracle::ScratchFolder m_scratch;
    Orrery::ClientCore::CacheManager* m_cache = nullptr;
};

} // namespace CacheFixture
