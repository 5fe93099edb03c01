// A recording double of the flat client interface for the shell's tests: every
// LumoClient_* entry the shell may call appends one line (its name and
// arguments) to the record, keeps the callbacks it is given, and answers with
// the results a test sets. Linked in place of the client host. Tests only.
#pragma once

#include "ClientCore/Engine/LumoClient.h"

#include <array>
#include <string>
#include <vector>

namespace RecordingClient {

struct Record
{
    std::vector<std::string> calls;
    // Answers.
    int createEngineResult = 1;
    int stepFrameResult = 1;
    int quitRequested = 0;
    int multiTouchWanted = 0;
    int wantsKeyboard = 0;
    std::string keyboardText = "typed";
    // Every OnTouches call's five slots: phase, taps, x, y each.
    std::vector<std::array<float, 20>> touches;
    // Run inside LumoClient_StepFrame (a frame that draws, or that checks state).
    void (*onStepFrame)(void* userData) = nullptr;
    void* onStepFrameUserData = nullptr;
    // What the shell registered.
    LumoClient_UrlOpener urlOpener = nullptr;
    LumoClient_NetworkWaker networkWaker = nullptr;
    LumoClient_MovieStarter movieStarter = nullptr;
    LumoClient_MovieStopper movieStopper = nullptr;
    LumoClient_DrawingGate drawingGate = nullptr;
    LumoClient_Logger loggers[3] = {nullptr, nullptr, nullptr};
    LumoClient_UserEventHook bannerHook = nullptr;
    LumoClient_UserEventHook interstitialHook = nullptr;
    LumoClient_ClientFunction clientFunction = nullptr;
    std::vector<void*> userData;
};

Record& Get();
void Reset();
// The lines whose name (the text before '(') is name.
std::vector<std::string> CallsNamed(const std::string& name);

} // namespace RecordingClient
