// What the test plug-in records of the engine's calls, read by the plug-in
// tests through the exported "TestPluginGetRecord". Tests only.
#pragma once

#include <cstdint>

struct TestPluginRecord
{
    enum : uint32_t { kMaxEvents = 64 };
    char contentsDirectory[1024];
    uint32_t contentsDirectoryCalls;
    uint32_t systemHandleCalls;
    uint32_t graphicsHandleCalls;
    uint32_t soundHandleCalls;
    uint32_t systemHandle2Calls;
    uint32_t audioBackendQueries;
    // Requests for the plug-in's engine API table, which the engine fills.
    uint32_t engineAPIRequests;
    uint32_t eventCount;
    uint32_t events[kMaxEvents];
};

typedef const TestPluginRecord* (*TestPluginGetRecordFunction)();
