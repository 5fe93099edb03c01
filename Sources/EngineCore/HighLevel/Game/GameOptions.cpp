#include "Game.h"

#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/Kernel/INPDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

RendererShadowManager* ShadowManager()
{
    Renderer* renderer = Kernel::GetInstance()->GetRenderer();
    return renderer ? &renderer->GetShadowManager() : nullptr;
}

void SetShadowsEnabled(bool enabled)
{
    if (RendererShadowManager* shadows = ShadowManager())
        shadows->SetEnabled(enabled);
}
} // namespace

// The order matters: option 1 sets the anisotropy level option 23 then replaces.
void Game::ApplyOptionDefaults()
{
    static const struct
    {
        uint32_t index;
        uint32_t value;
    } kDefaults[] = {
        {1, 1},     {5, 1},     {4, 0},     {9, 0},     {10, 1},    {11, 2},    {12, 0},    {13, 0},
        {16, 4},    {17, 1024}, {18, 1},    {19, 0},    {20, 0},    {37, 1},    {38, 1},    {39, 1},
        {21, 1},    {25, 1},    {27, 512},  {33, 4096}, {50, 4096}, {34, 0},    {45, 0},    {23, 1},
        {40, 1},    {41, 1},    {43, 6},    {44, 12},   {71, 128},  {60, 1},    {51, 1},    {52, 1},
        {53, 8},    {54, 1048576}, {55, 1}, {56, 5},    {57, 1},    {59, 4},    {61, 1},    {62, 8192},
    };
    for (const auto& option : kDefaults)
        SetOption(option.index, option.value, 1);
    SetOption(31, FloatBits(0.064f), 1);
    SetOption(32, FloatBits(0.0f), 1);
    for (uint32_t index = 63; index <= 66; ++index)
        SetOption(index, FloatBits(0.0f), 1);
    SetOption(67, FloatBits(1.0f), 1);
    SetOption(68, FloatBits(1.0f), 1);
    SetOption(69, FloatBits(0.0f), 1);
    SetOption(70, FloatBits(0.0f), 1);
}

void Game::SetOption(uint32_t index, uint32_t value, int apply)
{
    if (index >= kOptionCount)
    {
        Log::WarningF(kLogCategoryGame, "Ignored option %u: option indexes end at %u", static_cast<unsigned>(index),
                      static_cast<unsigned>(kOptionCount - 1));
        return;
    }
    m_options[index] = value;
    if (apply != 1)
        return;
    if (m_optionChanged)
        m_optionChanged(this, index, value, m_optionChangedUserData);
    ApplyOption(index, value);
}

Game* Game::SetOptionChangedCallback(OptionChangedCallback callback, void* userData)
{
    m_optionChanged = callback;
    m_optionChangedUserData = userData;
    return this;
}

void Game::ApplyShadowQuality(uint32_t level)
{
    static const struct
    {
        uint32_t count, blur, samples, size;
    } kLevels[] = {{3, 0, 0, 1024}, {3, 1, 0, 1024}, {4, 1, 0, 1024}, {4, 1, 4, 1024}, {4, 1, 8, 1024}};
    SetShadowsEnabled(true);
    m_options[16] = kLevels[level - 1].count;
    m_options[18] = kLevels[level - 1].blur;
    m_options[19] = kLevels[level - 1].samples;
    m_options[17] = kLevels[level - 1].size;
}

// One case per option index that acts; the others are only stored.
void Game::ApplyOption(uint32_t index, uint32_t value)
{
    switch (index)
    {
    case 1:
        if (value <= 4)
            m_options[23] = 1u << value;
        break;
    case 2:
        if (value == 0)
            SetShadowsEnabled(false);
        else if (value <= 5)
            ApplyShadowQuality(value);
        break;
    case 12:
        if (value <= 3)
        {
            static const int16_t kAngles[] = {0, -90, 180, 90};
            if (INPDevice* input = Kernel::GetInstance()->GetINPDevice())
                input->SetRotationAngle(kAngles[value]);
        }
        break;
    case 16:
        if (value == 0)
            SetShadowsEnabled(false);
        else if (value <= 4)
            SetShadowsEnabled(true);
        else
            Log::Warning(kLogCategoryNone, "kOptionDynamicShadowsBufferCount : invalid parameter (use 0, 1, 2, 3 or 4)");
        break;
    case 17:
        if (value < 128 || value > 4096 || (value & (value - 1)) != 0)
            Log::Warning(kLogCategoryNone,
                         "kOptionDynamicShadowsBufferSize : invalid parameter (use 128, 256, 512, 1024, 2048 or 4096)");
        break;
    case 54:
        if (m_scriptHost)
            m_scriptHost->SetNativeStringPoolSize(value);
        break;
    default:
        break;
    }
}

} // namespace EngineCore
} // namespace Orrery
