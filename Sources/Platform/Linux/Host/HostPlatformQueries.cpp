// The platform queries the engine declares and this host answers: the
// operating-system type, the current context's OpenGL ES version, the
// graphics driver choice and the adapter description.
#include "EngineCore/LowLevel/Core/System.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <EGL/egl.h>
#include <sys/utsname.h>

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
const uint8_t kOSType = 7;
} // namespace

uint8_t System::GetOSType() { return kOSType; }

// Mesa answers an ES 2 request with a later ES version: every version from 2
// up runs the ES 2.0 back-end.
int System::GetCurrentGLContextAPI()
{
    EGLContext context = eglGetCurrentContext();
    EGLDisplay display = eglGetCurrentDisplay();
    if (context == EGL_NO_CONTEXT || display == EGL_NO_DISPLAY)
        return 0;
    EGLint version = 0;
    if (!eglQueryContext(display, context, EGL_CONTEXT_CLIENT_VERSION, &version) || version < 1)
        return 0;
    return version >= 2 ? 2 : 1;
}

const char* System::GetDeviceModel()
{
    static char s_machine[sizeof(utsname::machine)];
    static bool s_read = false;
    if (!s_read)
    {
        utsname name;
        if (uname(&name) != 0)
            return nullptr;
        std::memcpy(s_machine, name.machine, sizeof(s_machine));
        s_machine[sizeof(s_machine) - 1] = '\0';
        s_read = true;
    }
    return s_machine;
}

int GFXDevice::GetContextAPIVersion() { return System::GetCurrentGLContextAPI(); }

uint8_t GFXDevice::ChooseDriverType(uint32_t) const
{
    return GetContextAPIVersion() == 2 ? kDriverTypeGLES2 : kDriverTypeGLES;
}

const char* GFXDevice::GetAdapterName() { return "Unknown"; }

const char* GFXDevice::GetAdapterDriverInfo() { return ""; }

uint32_t GFXDevice::GetAdapterMemorySize() { return 0; }

} // namespace EngineCore
} // namespace Orrery
