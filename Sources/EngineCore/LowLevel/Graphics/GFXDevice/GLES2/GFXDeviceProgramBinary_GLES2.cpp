// The program binary cache: a linked program kept as one ".lpo" file (CRC-32
// of the binary, the binary format, the binary) named after the engine build
// and the two stage keys. Works once the driver's binary entry points are
// set (the start-up on this platform sets none); every failure is silent and
// the link falls back to the stages.
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES2/GLES2DriverState.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/System.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESDriverInfo.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Orrery
{
namespace EngineCore
{

namespace
{

// CRC-32 of the binary, then the binary format.
const uint32_t kProgramBinaryHeaderSize = 8;

void PutProgramBinaryWord(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetProgramBinaryWord(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

} // namespace

} // namespace EngineCore
} // namespace Orrery

// The GL library here exports the program-binary entry points under their
// core names; for an ES 2.0 context that offers GL_OES_get_program_binary the
// driver serves them as the extension's.
extern "C" GL_APICALL void GL_APIENTRY glGetProgramBinary(GLuint program, GLsizei bufferSize, GLsizei* length,
                                                          GLenum* format, void* binary);
extern "C" GL_APICALL void GL_APIENTRY glProgramBinary(GLuint program, GLenum format, const void* binary,
                                                       GLsizei length);

namespace Orrery
{
namespace EngineCore
{

namespace
{

void GetProgramBinaryGLES2(uint32_t program, int32_t bufferSize, int32_t* length, uint32_t* format, void* binary)
{
    LUMO_GL_CALL(glGetProgramBinary(program, bufferSize, length, format, binary));
}

void ProgramBinaryGLES2(uint32_t program, uint32_t format, const void* binary, int32_t length)
{
    LUMO_GL_CALL(glProgramBinary(program, format, binary, length));
}

} // namespace

void GFXDevice::LoadProgramBinaryEntryPoints()
{
    SetProgramBinaryEntryPoints(nullptr, nullptr);
    if (GFXDeviceContext::GetDriverType() != kDriverTypeGLES2)
        return;
    GLint formats = 0;
    if (GLESDriverInfo::HasExtension(GLESDriverInfo::GetExtensions(), "GL_OES_get_program_binary"))
        LUMO_GL_CALL(glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS_OES, &formats));
    // A driver that names the extension but has no format keeps no binary.
    if (formats > 0)
        SetProgramBinaryEntryPoints(GetProgramBinaryGLES2, ProgramBinaryGLES2);
}

bool GFXDevice::UsesProgramBinaries() const
{
    return m_caps.programBinaries || (m_getProgramBinary && m_programBinary);
}

void GFXDevice::SetProgramBinaryEntryPoints(GetProgramBinaryEntry get, ProgramBinaryEntry load)
{
    m_getProgramBinary = get;
    m_programBinary = load;
}

String GFXDevice::GetLinkedProgramBinaryPath(const ProgramKeyRecord& keys, uint8_t family)
{
    String path;
    if (!System::GetCacheDirectory(path))
        return String();
    const char letter = family == kProgramFamilySpecial ? 'S' : 'G';
    char name[64];
    std::snprintf(name, sizeof(name), "%c%08x%08xV.%c%08x%08xF.lpo", letter, keys.vertexHigh, keys.vertexLow, letter,
                  keys.fragmentHigh, keys.fragmentLow);
    path += "/Shaders/";
    path += GetEngineBuildDate();
    path += ".";
    path += name;
    return path;
}

bool GFXDevice::SaveLinkedProgramBinary(const ProgramKeyRecord& keys, uint32_t program, uint8_t family)
{
    if (!m_getProgramBinary)
        return false;
    GLint length = 0;
    LUMO_GL_CALL(glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH_OES, &length));
    if (length <= 0 || static_cast<uint64_t>(length) + kProgramBinaryHeaderSize > UINT32_MAX)
        return false;
    const uint32_t size = static_cast<uint32_t>(length) + kProgramBinaryHeaderSize;
    Buffer buffer;
    if (!buffer.Reserve(size) || !buffer.SetSize(size))
        return false;
    uint8_t* bytes = buffer.GetData();
    uint32_t format = 0;
    int32_t written = 0;
    m_getProgramBinary(program, length, &written, &format, bytes + kProgramBinaryHeaderSize);
    // A driver that wrote less than it announced leaves no usable file.
    if (written != length)
        return false;
    PutProgramBinaryWord(bytes, ComputeCRC32(static_cast<uint32_t>(length), bytes + kProgramBinaryHeaderSize, 0));
    PutProgramBinaryWord(bytes + 4, format);

    String folder;
    if (!System::GetCacheDirectory(folder))
        return false;
    folder += "/Shaders";
    if (!FileUtils::CreateDirectoryRecursive(folder))
        return false;
    const String path = GetLinkedProgramBinaryPath(keys, family);
    return !path.IsEmpty() && buffer.SaveToFile(path.GetBuffer());
}

uint32_t GFXDevice::LoadLinkedProgramBinary(const ProgramKeyRecord& keys, uint8_t family)
{
    if (!m_programBinary)
        return 0;
    const String path = GetLinkedProgramBinaryPath(keys, family);
    if (path.IsEmpty())
        return 0;
    Buffer buffer;
    // A file shorter than its header is a miss: nothing is read past its end.
    if (!buffer.LoadFromFile(path.GetBuffer()) ||
        buffer.GetSize() < kProgramBinaryHeaderSize)
        return 0;
    const uint8_t* bytes = buffer.GetData();
    const uint32_t length = buffer.GetSize() - kProgramBinaryHeaderSize;
    // The driver takes the length as a signed count.
    if (length > static_cast<uint32_t>(INT32_MAX))
        return 0;
    if (GetProgramBinaryWord(bytes) != ComputeCRC32(length, bytes + kProgramBinaryHeaderSize, 0))
        return 0;
    const GLuint program = glCreateProgram();
    if (program == 0)
        return 0;
    GLES2DriverState::ForgetProgram(program);
    m_programBinary(program, GetProgramBinaryWord(bytes + 4), bytes + kProgramBinaryHeaderSize,
                    static_cast<int32_t>(length));
    GLint status = GL_FALSE;
    LUMO_GL_CALL(glGetProgramiv(program, GL_LINK_STATUS, &status));
    if (status != GL_TRUE)
    {
        LUMO_GL_CALL(glDeleteProgram(program));
        return 0;
    }
    return program;
}

} // namespace EngineCore
} // namespace Orrery
