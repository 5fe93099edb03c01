/*
 * Holds the counter LUMO_GL_CALL raises and the loop its debug form runs after the call. GL can
 * have several error flags set at once and glGetError hands back and clears one, so the loop asks
 * until GL_NO_ERROR or until eight lines are logged.
 */
#include "GLESCheck.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include <GLES2/gl2.h>

namespace Orrery {
namespace EngineCore {

uint64_t g_glesCallCount = 0;

namespace {
const uint32_t kMaxReportedErrors = 8;

const char* NameOf(GLenum error)
{
    switch (error)
    {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: return "unknown error";
    }
}
} // namespace

uint32_t ReportGLESErrors(const char* call, const char* file, int line)
{
    uint32_t reported = 0;
    // Two flags left by one call give two log lines and a return of 2.
    while (reported < kMaxReportedErrors)
    {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR)
            break;
        Log::ErrorF(kLogCategoryRendering, "OpenGL ES error 0x%04x (%s) after %s at %s:%d", error, NameOf(error),
                    call, file, line);
        ++reported;
    }
    return reported;
}

} // namespace EngineCore
} // namespace Orrery
