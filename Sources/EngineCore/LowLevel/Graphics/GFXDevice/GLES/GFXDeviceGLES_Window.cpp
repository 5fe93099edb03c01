// The window and shutdown of the OpenGL ES back-ends: a render target over a
// surface of the back-end's version with its own device context. Both
// back-ends share the work; they differ in the driver type recorded and the
// log category of the shutdown lines.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "GLESDriverInfo.h"
#include "GLESWindow.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/System.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES2/GLES2DriverState.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
const int32_t kLargestWindowSide = 65535;
const uint32_t kSurfaceVersionGLES2 = 2;
const uint32_t kSurfaceVersionGLES = 1;

// Densities per unit of screen scale.
const float kPPIPhone = 163.0f;
const float kPPITablet = 132.0f;
const float kPPIUnknownMachine = 160.0f;
// The first tablet minis have a phone's density.
const char* const kPPIPhoneDensityTablets[] = {"iPad2,5", "iPad2,6", "iPad2,7"};
} // namespace

GFXRenderTarget* GFXDevice::CreateWindowShared(uint8_t driverType, uint16_t x, uint16_t y, int32_t width,
                                               int32_t height, uint8_t windowFlagA, uint8_t windowFlagB)
{
    // The context keeps 16-bit sizes: a larger window would wrap.
    if (width <= 0 || height <= 0 || width > kLargestWindowSide || height > kLargestWindowSide)
        return nullptr;
    const uint16_t w = static_cast<uint16_t>(width), h = static_cast<uint16_t>(height);
    GFXRenderTarget* target = Memory::New<GFXRenderTarget>(kMemCategoryNone);
    if (!target)
        return nullptr;
    GFXDeviceContext* context = Memory::New<GFXDeviceContext>(kMemCategoryNone, this, w, h);
    if (!context)
    {
        target->Release();
        return nullptr;
    }
    GFXDeviceContext::SetDriverType(driverType);
    target->SetPosition(x, y);
    target->SetWindowFlags(windowFlagA, windowFlagB);
    target->AttachWindowContext(context);
    // The surface's context is current once made; the host logs a failure.
    GLESWindow* window =
        GLESWindow::Create(driverType == kDriverTypeGLES2 ? kSurfaceVersionGLES2 : kSurfaceVersionGLES, w, h);
    if (!window)
    {
        target->Release();
        return nullptr;
    }
    target->AttachWindow(window);
    if (!InitializeDriverCore())
        Log::Warning(kLogCategoryRendering, "Could not initialize driver core");
    if (!InitializeDriverExtensions())
        Log::Warning(kLogCategoryRendering, "Could not initialize driver extensions");
    // A surface whose context cannot be made current is kept: its provider
    // has logged "eglMakeCurrent failed", and the window is still returned.
    window->MakeCurrent();
    GLES2DriverState::ForgetAll();
    GFXDeviceContext::MakeCurrent(context, true);
    Log::MessageF(kLogCategoryRendering, "Window created : %dx%d", static_cast<int>(w), static_cast<int>(h));
    return target;
}

GFXRenderTarget* GFXDevice::CreateWindow_GLES(uint16_t x, uint16_t y, int32_t width, int32_t height,
                                              uint8_t windowFlagA, uint8_t windowFlagB)
{
    return CreateWindowShared(kDriverTypeGLES, x, y, width, height, windowFlagA, windowFlagB);
}

GFXRenderTarget* GFXDevice::CreateWindow_GLES2(uint16_t x, uint16_t y, int32_t width, int32_t height,
                                               uint8_t windowFlagA, uint8_t windowFlagB)
{
    return CreateWindowShared(kDriverTypeGLES2, x, y, width, height, windowFlagA, windowFlagB);
}

bool GFXDevice::InitializeDriverExtensions()
{
    // No entry point is loaded, the program-binary pair among them: with
    // this driver a program taken from a binary file saves too little of a
    // start to pay for the file written per program (and it would come back
    // without the stages the shader queries list).
    for (void*& entry : m_extensionEntryPoints)
        entry = nullptr;
    SetProgramBinaryEntryPoints(nullptr, nullptr);
    return true;
}

bool GFXDevice::IsExtensionSupported_GLES2(const char* name)
{
    return name && GLESDriverInfo::HasExtension(GLESDriverInfo::GetExtensions(), name);
}

uint32_t GFXDevice::ComputeScreenPPI(float scale, const char* machine)
{
    if (!machine)
        return static_cast<uint32_t>(scale * kPPIUnknownMachine);
    bool phoneDensity = std::strstr(machine, "iPad") == nullptr;
    for (const char* model : kPPIPhoneDensityTablets)
        phoneDensity = phoneDensity || std::strstr(machine, model) != nullptr;
    return static_cast<uint32_t>(scale * (phoneDensity ? kPPIPhone : kPPITablet));
}

uint32_t GFXDevice::GetScreenPPI()
{
    float scale = 1.0f;
    if (!GetScreenScale(scale))
        scale = 1.0f;
    return ComputeScreenPPI(scale, System::GetDeviceModel());
}

bool GFXDevice::ShutdownShared(int logCategory)
{
    if (!IsInitialized())
        return true;
    GFXDeviceContext::MakeCurrent(nullptr, true);
    GLES2DriverState::ForgetAll();
    if (m_currentRenderTarget)
    {
        Log::Message(logCategory, "Releasing current render target...");
        ReplaceReference(m_currentRenderTarget, nullptr);
    }
    if (m_internal.defaultRenderTarget)
    {
        Log::Message(logCategory, "Releasing default render target...");
        ReplaceReference(m_internal.defaultRenderTarget, nullptr);
    }
    SetInitialized(false);
    Log::Message(logCategory, "Graphic device shut down...");
    return true;
}

bool GFXDevice::Shutdown_GLES2() { return ShutdownShared(kLogCategoryNone); }

bool GFXDevice::Shutdown_GLES() { return ShutdownShared(kLogCategoryRendering); }

} // namespace EngineCore
} // namespace Orrery
