// lumo-raw-lit-boxes [COUNT [FRAMES [paced]]]: the whole-frame benchmarks'
// yardstick as a process of its own, for start-up from exec to the first
// presented frame and for frames by difference: its EGL and GL set-up, then
// FRAMES frames (default 1) of COUNT lit boxes (default 4), "paced" sleeping
// after each to the next 1/120 s tick as the runtime's shell waits for its
// display link. Prints the set-up's and the frames' milliseconds.
#include "RawLitBoxes.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv)
{
    const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 4;
    const long frames = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1;
    const bool paced = argc > 3 && std::strcmp(argv[3], "paced") == 0;
    if (count < 1 || count > 100000 || frames < 1 || (argc > 3 && !paced) || argc > 4)
    {
        std::fputs("usage: lumo-raw-lit-boxes [COUNT 1..100000 [FRAMES >= 1 [paced]]]\n", stderr);
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    RawLitBoxes boxes;
    if (!boxes.Start(480, 320, static_cast<uint32_t>(count)))
    {
        std::fputs("lumo-raw-lit-boxes: no OpenGL ES 2 context\n", stderr);
        return 1;
    }
    const Clock::time_point ready = Clock::now();
    const std::chrono::duration<double> tick(1.0 / 120.0);
    Clock::time_point next = ready;
    for (long frame = 0; frame < frames; ++frame)
    {
        boxes.Frame();
        if (!paced)
            continue;
        // The next tick not yet passed: a late frame waits for the one after.
        const Clock::time_point now = Clock::now();
        while (next <= now)
            next += std::chrono::duration_cast<Clock::duration>(tick);
        std::this_thread::sleep_until(next);
    }
    glFinish();
    const std::chrono::duration<double, std::milli> setUp = ready - start, drawn = Clock::now() - ready;
    std::printf("set-up %.3f ms, %ld frames %.3f ms (%.3f ms each)\n", setUp.count(), frames, drawn.count(),
                drawn.count() / frames);
    return 0;
}
