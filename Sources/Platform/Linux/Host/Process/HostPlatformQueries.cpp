// The platform queries the engine declares and this host answers: the
// operating-system type and version text, the device's model and name, the
// clipboard, the wake lock, the current context's OpenGL ES version, the
// graphics driver choice and the adapter description.
#include "HostApplication.h"
#include "../Input/HostClipboard.h"
#include "HostShellConfig.h"

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/System.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <EGL/egl.h>
#include <sys/utsname.h>
#include <unistd.h>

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

// The configured system version (the shell's default keeps every version
// branch of the engine reachable).
const char* System::GetOSVersionText() { return Platform::HostShellConfig::GetSystemVersion().c_str(); }

bool System::GetOSVersion(uint32_t& major, uint32_t& minor, uint32_t& bugfix)
{
    ParseOSVersion(GetOSVersionText(), major, minor, bugfix);
    return true;
}

const char* System::GetDeviceName()
{
    static char s_name[255];
    static bool s_read = false;
    if (!s_read)
    {
        if (gethostname(s_name, sizeof(s_name) - 1) != 0)
            s_name[0] = '\0';
        s_name[sizeof(s_name) - 1] = '\0';
        s_read = true;
    }
    return s_name;
}

bool System::GetClipboardText(String& out)
{
    out = Platform::HostClipboard::GetText().c_str();
    return !out.IsEmpty();
}

void System::SetClipboardText(const String& text)
{
    if (!text.IsEmpty())
        Platform::HostClipboard::SetText(std::string(text.GetBuffer(), text.GetCharCount()));
}

void System::ClearClipboard() { Platform::HostClipboard::Clear(); }

namespace {
bool s_wakeLock = false;
} // namespace

// The application's idle timer: while it is off the screen does not dim
// (SDL's screen saver is held off in a windowed run).
void System::SetWakeLock(bool set)
{
    s_wakeLock = set;
    Platform::HostApplication::SetIdleTimerDisabled(set);
}

bool System::IsWakeLockSet() { return s_wakeLock; }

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
