// A graphics device with the program capabilities of an OpenGL ES 2.0 start
// (no context needed), and helpers that split program texts into lines.
// Tests of the program keys and texts only.
#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// Generic key bits the tests name.
const uint32_t kOneMap = 0x101;
const uint32_t kFirstMapProjective = 1u << 20;
const uint32_t kLightmapAdd = 1u << 21;
const uint32_t kNormalOutput = 1u << 29;

class ProgramsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_device = Orrery::EngineCore::Memory::New<Orrery::EngineCore::GFXDevice>(Orrery::EngineCore::kMemCategoryNone);
        ASSERT_NE(m_device, nullptr);
        SetES2ProgramCapabilities(m_device);
    }

public:
    // What an ES 2.0 start gives the program texts: programs, 128 vertex and
    // 64 fragment uniform vectors, 8 units, texel-coordinate programs.
    static void SetES2ProgramCapabilities(Orrery::EngineCore::GFXDevice* device)
    {
        device->SetCapabilities(false, true, true);
        device->SetMaxVertexUniformVectors(128);
        device->SetMaxFragmentUniformVectors(64);
        device->SetTextureUnits(8);
        device->SetAPIVersionCode(20);
        device->SetTexelCoordinatePrograms(true);
    }

protected:
    void TearDown() override { Orrery::EngineCore::Memory::DeleteAndClear(m_device); }

    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        size_t start = 0;
        while (start <= text.size())
        {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        if (!lines.empty() && lines.back().empty())
            lines.pop_back();
        return lines;
    }
    static int Count(const std::vector<std::string>& lines, const std::string& line)
    {
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& line) { return Count(lines, line) > 0; }

    std::string Fragment(uint32_t low, uint32_t high = 0)
    {
        return m_device->BuildGenericFragmentProgramText(low, high,
                                                         Orrery::EngineCore::GFXDevice::kFragmentProgramFeaturesGLES2);
    }
    std::string Vertex(uint32_t low, uint32_t high = 0, uint16_t* joints = nullptr)
    {
        return m_device->BuildGenericVertexProgramText(low, high, joints,
                                                       Orrery::EngineCore::GFXDevice::kVertexProgramFeaturesGLES2);
    }

    Orrery::EngineCore::GFXDevice* m_device = nullptr;
};
