/*
 * Idles in steps of a tenth of a second, noticing a stop or pause request only between two sleeps.
 */
#include "VIDDeviceThread.h"

#include <unistd.h>

namespace Orrery {
namespace EngineCore {

namespace {
const useconds_t kIdleStep = 100000;
} // namespace

VIDDeviceThread::VIDDeviceThread() { SetName("VIDDeviceThread"); }

int VIDDeviceThread::Run()
{
    while (!IsStopRequested())
    {
        usleep(kIdleStep);
        CheckPause();
    }
    return 0;
}

} // namespace EngineCore
} // namespace Orrery
