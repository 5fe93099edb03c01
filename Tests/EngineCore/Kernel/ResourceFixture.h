// An initialised Kernel whose home folder is a scratch folder, with the log
// captured, for tests of resources and of the Kernel's host services. Each
// test leaves the Kernel shut down. Tests only.
#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/CommandOracle.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ResourceFixture {

// One captured log call. The kind letter records which callback took it, so a test can tell a
// warning from an error that carries the same text.
struct Line
{
    char kind;
    int category;
    std::string text;
};

inline std::vector<Line>& Lines()
{
    // The static inside an inline function gives the program one list, shared by the callbacks and
    // by every test. It outlives each test, so SetUp has to clear it.
    static std::vector<Line> lines;
    return lines;
}

inline void OnMessage(int category, const char* text) { Lines().push_back({'M', category, text}); }
inline void OnWarning(int category, const char* text) { Lines().push_back({'W', category, text}); }
inline void OnError(int category, const char* text) { Lines().push_back({'E', category, text}); }

// The resource file header: tag length 3, the tag, the version byte.
inline std::string Header(const char* tag, uint8_t version)
{
    // The length is passed because the literal holds zero bytes: built from the pointer alone, the
    // string would stop after \x03.
    std::string bytes("\x03\x00\x00\x00", 4);
    bytes += tag;
    bytes += static_cast<char>(version);
    return bytes;
}

class Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Lines().clear();
        Orrery::EngineCore::Log::SetEnabled(1);
        // The callbacks go in before Init, so a failing start also leaves its lines in the list.
        Orrery::EngineCore::Log::SetMessageCallback(OnMessage);
        Orrery::EngineCore::Log::SetWarningCallback(OnWarning);
        Orrery::EngineCore::Log::SetErrorCallback(OnError);
        ASSERT_TRUE(m_scratch.IsValid());
        ASSERT_TRUE(m_kernel->Init(1));
        // Paths are made as m_home + relative with nothing put between, so this string has to end
        // in a separator.
        m_home = m_scratch.File("");
        m_kernel->SetHomeDirectory(Orrery::EngineCore::String(m_home.c_str()));
        m_factory = m_kernel->GetResourceFactory();
        ASSERT_NE(m_factory, nullptr);
        // Drops what the start-up logged, so that a test can expect Lines() to be empty.
        Lines().clear();
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even when an ASSERT in SetUp failed, so this can be reached
        // after an Init that did not succeed. The callbacks are still in place while the Kernel
        // shuts down.
        m_kernel->Shutdown();
        Orrery::EngineCore::Log::SetMessageCallback(nullptr);
        Orrery::EngineCore::Log::SetWarningCallback(nullptr);
        Orrery::EngineCore::Log::SetErrorCallback(nullptr);
    }

    // Writes a file under the home folder, making its folders.
    void WriteHomeFile(const std::string& relative, const std::string& bytes)
    {
        std::string path = m_home + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        CommandOracle::WriteFile(path, bytes.data(), bytes.size());
    }

    // Compares the whole text, not a part of it, and takes a line of any category; LoggedIn also
    // requires the category to match.
    static bool Logged(char kind, const std::string& text)
    {
        for (const Line& line : Lines())
        {
            if (line.kind == kind && line.text == text)
                return true;
        }
        return false;
    }

    static bool LoggedIn(char kind, int category, const std::string& text)
    {
        for (const Line& line : Lines())
        {
            if (line.kind == kind && line.category == category && line.text == text)
                return true;
        }
        return false;
    }

    Orrery::EngineCore::Kernel* m_kernel = Orrery::EngineCore::Kernel::GetInstance();
    Orrery::EngineCore::ResourceFactory* m_factory = nullptr;
    CommandOracle::ScratchFolder m_scratch;
    std::string m_home;
};

} // namespace ResourceFixture
