// libFuzzer target of the shader program cache as it is read back from the
// data folder: each input becomes the ".lpo" file of one program pair,
// loaded by the ES 2.0 device over Mesa's surfaceless EGL (llvmpipe) with
// the driver's program-binary entry points as the device finds them; a
// program the driver accepts is drawn with once. The first byte picks how the
// file is made: the rest as it is; the rest as format and binary under a
// correct CRC (so that the driver reads it); or the file the device saved for
// a real link, its bytes changed at offsets the rest gives, under a correct
// CRC.
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/System.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESWindow.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"

#include "FuzzSupport.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Orrery::EngineCore;

namespace {

const GFXDevice::ProgramKeyRecord kKeys = {0, 0, 0x100, 0};

struct Setup
{
    GFXDevice* device = nullptr;
    std::string path;
    // The file a real link saved.
    std::string saved;
};

Setup* MakeSetup()
{
    Setup* setup = new Setup;
    const std::string& home = FuzzSupport::KernelHome({"Cache"});
    Orrery::Platform::HostGLContext::Install();
    if (!GLESWindow::IsAvailable())
    {
        fprintf(stderr, "Shader cache fuzzer: no EGL display\n");
        abort();
    }
    Kernel* kernel = Kernel::GetInstance();
    GFXDevice* device = setup->device = kernel->GetGFXDevice();
    device->SetDriverType(GFXDevice::kDriverTypeGLES2);
    GFXRenderTarget* window = device->CreateWindow(8, 8);
    if (!window)
        abort();
    kernel->SetMainRenderTarget(window);
    window->Release();
    device->LogDriverInfos();
    device->LoadProgramBinaryEntryPoints();
    if (!device->UsesProgramBinaries())
    {
        fprintf(stderr, "Shader cache fuzzer: the driver offers no program binaries\n");
        abort();
    }
    System::SetCacheFolder((home + "Cache").c_str());
    // A real link saves the pair's file.
    if (device->SetupGenericLinkedProgram(kKeys.vertexLow, kKeys.vertexHigh, kKeys.fragmentLow,
                                          kKeys.fragmentHigh) != 1)
        abort();
    setup->path = GFXDevice::GetLinkedProgramBinaryPath(kKeys, 0).GetBuffer();
    setup->saved = FuzzSupport::ReadFile(setup->path);
    if (setup->saved.size() <= 8)
        abort();
    device->DestroyLinkedPrograms();
    return setup;
}

void PutWord(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

void FixCRC(std::string& file)
{
    if (file.size() >= 8)
        PutWord(file, 0, ComputeCRC32(static_cast<uint32_t>(file.size() - 8), file.data() + 8, 0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup* setup = MakeSetup();
    FuzzSupport::Input in(data, size);
    const uint8_t mode = in.Byte() % 3;
    std::string file;
    if (mode == 2)
    {
        file = setup->saved;
        while (in.Left() >= 3)
        {
            const uint32_t at = 8 + in.U16() % static_cast<uint32_t>(file.size() - 8);
            file[at] = static_cast<char>(file[at] ^ in.Byte());
        }
        FixCRC(file);
    }
    else
    {
        const FuzzSupport::Bytes rest = in.Rest();
        if (mode == 1)
            file.assign(8, '\0');
        file.append(rest.begin(), rest.end());
        if (mode == 1)
        {
            // The format from the first bytes of the rest.
            file.erase(4, 4);
            if (file.size() < 8)
                file.resize(8, '\0');
            FixCRC(file);
        }
    }
    if (!FuzzSupport::WriteFile(setup->path, file.data(), file.size()))
        abort();
    const uint32_t program = setup->device->LoadLinkedProgramBinary(kKeys, 0);
    if (program)
    {
        glUseProgram(program);
        glDrawArrays(GL_POINTS, 0, 1);
        glFinish();
        glUseProgram(0);
        glDeleteProgram(program);
    }
    // Each error kind is flagged once, but a lost context reports itself on
    // every call: bounded, so that it cannot hold the run.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i)
    {
    }
    return 0;
}
