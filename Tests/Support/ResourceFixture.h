// An initialised Kernel whose home folder is a scratch folder, with the log
// captured, for tests of resources, of the Kernel's host services and of
// what reads resource files. Tests only.
#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "CommandOracle.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ResourceFixture {

using LogCapture::Line;
using LogCapture::Lines;
using LogCapture::OnError;
using LogCapture::OnMessage;
using LogCapture::OnWarning;

// The resource file header: tag length 3, the tag, the version byte.
inline std::string Header(const char* tag, uint8_t version)
{
    std::string bytes("\x03\x00\x00\x00", 4);
    bytes += tag;
    bytes += static_cast<char>(version);
    return bytes;
}

// An initialised Kernel whose home folder is a scratch folder, with the log
// captured: what the resource, game and OpenGL ES fixtures share. It is no
// fixture itself, so that each of them derives from ::testing::Test directly.
class KernelHome
{
protected:
    // Fatal failures return to the caller; check HasFatalFailure() after it.
    void StartKernel()
    {
        LogCapture::Install();
        ASSERT_TRUE(m_scratch.IsValid());
        ASSERT_TRUE(m_kernel->Init(1));
        m_home = m_scratch.File("");
        m_kernel->SetHomeDirectory(Orrery::EngineCore::String(m_home.c_str()));
        m_factory = m_kernel->GetResourceFactory();
        ASSERT_NE(m_factory, nullptr);
        Lines().clear();
    }

    void StopKernel()
    {
        m_kernel->Shutdown();
        LogCapture::Uninstall();
    }

    // Writes a file under the home folder, making its folders.
    void WriteHomeFile(const std::string& relative, const std::string& bytes)
    {
        std::string path = m_home + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        CommandOracle::WriteFile(path, bytes.data(), bytes.size());
    }

    static bool Logged(char kind, const std::string& text) { return LogCapture::Logged(kind, text); }
    static bool LoggedIn(char kind, int category, const std::string& text)
    {
        return LogCapture::LoggedIn(kind, category, text);
    }

    Orrery::EngineCore::Kernel* m_kernel = Orrery::EngineCore::Kernel::GetInstance();
    Orrery::EngineCore::ResourceFactory* m_factory = nullptr;
    CommandOracle::ScratchFolder m_scratch;
    std::string m_home;
};

// Each test leaves the Kernel shut down.
class Test : public ::testing::Test, protected KernelHome
{
protected:
    void SetUp() override { StartKernel(); }
    void TearDown() override { StopKernel(); }
};

} // namespace ResourceFixture
