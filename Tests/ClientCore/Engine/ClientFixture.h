// What the client host's tests share: a scratch folder with whole-file
// reads and writes, the log captured, and the client engine and the Kernel
// torn down after each test whatever it did. Tests only.
#pragma once

#include "ClientCore/Engine/LumoClient.h"
#include "CommandOracle.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/PakFile.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace ClientFixture {

class Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LogCapture::Install();
        ASSERT_TRUE(m_scratch.IsValid());
    }
    void TearDown() override
    {
        LumoClient_DestroyEngine();
        Orrery::EngineCore::Kernel::GetInstance()->Shutdown();
        Orrery::EngineCore::Log::SetLogFile(nullptr);
        Orrery::EngineCore::PakFile::SetExtractPlugins(true);
        Orrery::EngineCore::PakFile::SetExternalPlugins(false);
        LogCapture::Uninstall();
    }

    // A path in the scratch folder.
    std::string Path(const std::string& name) const { return m_scratch.File(name); }
    void Write(const std::string& name, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
        CommandOracle::WriteFile(Path(name), bytes.data(), bytes.size());
    }
    std::string Read(const std::string& name) const { return CommandOracle::ReadFile(Path(name)); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }

    CommandOracle::ScratchFolder m_scratch;
};

} // namespace ClientFixture
