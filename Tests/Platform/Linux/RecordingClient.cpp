/*
 * Each entry point formats its arguments as text, appends the line to one process-wide record, and
 * returns a value held there or a fixed one. A test sets answers in the record, drives the shell,
 * then reads the lines back or invokes the callbacks that were stored. The lines share one list,
 * so their order is the order of the calls across entry points. Nothing here takes a lock, and the
 * record outlives a single test, so Reset must run between tests.
 */
#include "RecordingClient.h"

#include <cstdio>

namespace RecordingClient {

Record& Get()
{
    static Record s_record;
    return s_record;
}

// Assigns a default-constructed record over the existing object, so references from Get() stay
// valid while old lines, callbacks and answers go.
void Reset() { Get() = Record(); }

std::vector<std::string> CallsNamed(const std::string& name)
{
    std::vector<std::string> found;
    for (const std::string& call : Get().calls)
    {
        // The text before '(' must equal name in full: "SetViewRect(view,0,0,32,24)" is compared
        // as "SetViewRect", so asking for "SetView" does not find it.
        if (call.compare(0, call.find('('), name) == 0)
            found.push_back(call);
    }
    return found;
}

} // namespace RecordingClient

namespace {
// A null pointer gives bare null, while the text "null" keeps its quotes, so the two stay distinct
// in a line.
std::string Quoted(const char* text) { return text ? std::string("\"") + text + "\"" : "null"; }

void Record(const std::string& call) { RecordingClient::Get().calls.push_back(call); }

std::string Listed(std::initializer_list<double> values)
{
    std::string text;
    for (double value : values)
    {
        char number[32];
        // The comma depends on text being empty, so {32, 24} gives "32,24". %g keeps six
        // significant digits: 1234567 is recorded as 1.23457e+06.
        std::snprintf(number, sizeof(number), "%s%g", text.empty() ? "" : ",", value);
        text += number;
    }
    return text;
}
} // namespace

extern "C" {

int LumoClient_CreateEngine(const char* homeFolder)
{
    Record("CreateEngine(" + Quoted(homeFolder) + ")");
    return RecordingClient::Get().createEngineResult;
}

void LumoClient_UseCacheDirectory(const char* folder) { Record("UseCacheDirectory(" + Quoted(folder) + ")"); }
void LumoClient_SetOrientation(int orientation) { Record("SetOrientation(" + Listed({double(orientation)}) + ")"); }

void LumoClient_SetViewRect(void* view, int left, int top, int right, int bottom)
{
    // The view is reduced to a word, since its address would change from run to run and make the
    // line impossible to compare.
    Record(std::string("SetViewRect(") + (view ? "view," : "null,") + Listed({double(left), double(top), double(right),
                                                                             double(bottom)}) + ")");
}

void LumoClient_SetFullScreen(int fullScreen) { Record("SetFullScreen(" + Listed({double(fullScreen)}) + ")"); }
void LumoClient_SetStandaloneMode(int mode) { Record("SetStandaloneMode(" + Listed({double(mode)}) + ")"); }

void LumoClient_RegisterUrlOpener(LumoClient_UrlOpener opener, void* userData)
{
    Record("RegisterUrlOpener()");
    RecordingClient::Get().urlOpener = opener;
    // All registrations that take userData share this list, so an entry's index depends on the
    // order of registration, not on the kind of callback.
    RecordingClient::Get().userData.push_back(userData);
}

void LumoClient_RegisterNetworkWaker(LumoClient_NetworkWaker waker, void* userData)
{
    Record("RegisterNetworkWaker()");
    RecordingClient::Get().networkWaker = waker;
    RecordingClient::Get().userData.push_back(userData);
}

void LumoClient_RegisterMovieStarter(LumoClient_MovieStarter starter, void* userData)
{
    Record("RegisterMovieStarter()");
    RecordingClient::Get().movieStarter = starter;
    RecordingClient::Get().userData.push_back(userData);
}

void LumoClient_RegisterMovieStopper(LumoClient_MovieStopper stopper, void* userData)
{
    Record("RegisterMovieStopper()");
    RecordingClient::Get().movieStopper = stopper;
    RecordingClient::Get().userData.push_back(userData);
}

void LumoClient_RegisterDrawingGate(LumoClient_DrawingGate gate)
{
    Record("RegisterDrawingGate()");
    RecordingClient::Get().drawingGate = gate;
}

void LumoClient_RegisterLoggers(LumoClient_Logger message, LumoClient_Logger warning, LumoClient_Logger error)
{
    Record("RegisterLoggers()");
    RecordingClient::Record& record = RecordingClient::Get();
    record.loggers[0] = message;
    record.loggers[1] = warning;
    record.loggers[2] = error;
}

void LumoClient_OpenPacks(const char* startupPack, const char* mainPack, const char* configuration)
{
    Record("OpenPacks(" + Quoted(startupPack) + "," + Quoted(mainPack) + "," + Quoted(configuration) + ")");
}

int LumoClient_HookUserEvent(const char* model, const char* handler, LumoClient_UserEventHook hook, void* userData)
{
    Record("HookUserEvent(" + Quoted(model) + "," + Quoted(handler) + ")");
    // Constructing a std::string from null is undefined, so null becomes empty. Any handler other
    // than onSetAdShowBanner, null included, lands in interstitialHook, where a later hook
    // replaces an earlier one.
    std::string name = handler ? handler : "";
    (name == "onSetAdShowBanner" ? RecordingClient::Get().bannerHook : RecordingClient::Get().interstitialHook) = hook;
    RecordingClient::Get().userData.push_back(userData);
    return 1;
}

int LumoClient_RegisterClientFunction(const char* name, LumoClient_ClientFunction function)
{
    Record("RegisterClientFunction(" + Quoted(name) + ")");
    // There is one slot whatever the name, so the last registration wins; earlier names survive
    // only in calls.
    RecordingClient::Get().clientFunction = function;
    return 1;
}

int LumoClient_StepFrame()
{
    // Recorded before the callback runs, so lines the callback causes follow "StepFrame()".
    Record("StepFrame()");
    RecordingClient::Record& record = RecordingClient::Get();
    if (record.onStepFrame)
        record.onStepFrame(record.onStepFrameUserData);
    // Read after the callback, which can therefore change the result of the very frame it runs in.
    return record.stepFrameResult;
}

void LumoClient_SetSuspended(int suspended) { Record("SetSuspended(" + Listed({double(suspended)}) + ")"); }
// Leaves no line, so polling it does not alter the recorded sequence.
int LumoClient_IsQuitRequested() { return RecordingClient::Get().quitRequested; }
void LumoClient_DestroyEngine() { Record("DestroyEngine()"); }

int LumoClient_PostUserEvent(const char* model, const char* handler, int, const LumoX::AIVariable*)
{
    Record("PostUserEvent(" + Quoted(model) + "," + Quoted(handler) + ")");
    return 0;
}

void LumoClient_NotifyMovieEnded() { Record("NotifyMovieEnded()"); }
int LumoClient_WantsKeyboard() { return RecordingClient::Get().wantsKeyboard; }
int LumoClient_GetCursorShape() { return 0; }
int LumoClient_IsCursorVisible() { return 1; }
void LumoClient_PutKeyboardText(const char* text) { Record("PutKeyboardText(" + Quoted(text) + ")"); }
// The pointer belongs to the record and holds only until keyboardText is changed or Reset runs.
// PutKeyboardText does not alter this text.
const char* LumoClient_FetchKeyboardText() { return RecordingClient::Get().keyboardText.c_str(); }
void LumoClient_SubmitKeyboardText() { Record("SubmitKeyboardText()"); }
void LumoClient_OnPointerMove(float x, float y) { Record("OnPointerMove(" + Listed({x, y}) + ")"); }
void LumoClient_OnPointerDown() { Record("OnPointerDown()"); }
void LumoClient_OnPointerUp() { Record("OnPointerUp()"); }
void LumoClient_OnPointerButton(int button, int down)
{
    Record("OnPointerButton(" + std::to_string(button) + "," + std::to_string(down) + ")");
}
void LumoClient_OnKeyboardKey(int character, int keyCode, int down)
{
    // std::to_string keeps every digit, where Listed would turn a key code of 1234567 into
    // 1.23457e+06.
    Record("OnKeyboardKey(" + std::to_string(character) + "," + std::to_string(keyCode) + "," +
           std::to_string(down) + ")");
}
void LumoClient_OnMouseWheel(float value) { Record("OnMouseWheel(" + Listed({value}) + ")"); }
void LumoClient_OnAcceleration(float x, float y, float z) { Record("OnAcceleration(" + Listed({x, y, z}) + ")"); }

void LumoClient_OnTouches(int state0, int taps0, float x0, float y0, int state1, int taps1, float x1, float y1,
                          int state2, int taps2, float x2, float y2, int state3, int taps3, float x3, float y3,
                          int state4, int taps4, float x4, float y4)
{
    // Slot i starts at index 4 * i, so the x of slot 2 is at 10.
    RecordingClient::Get().touches.push_back({float(state0), float(taps0), x0, y0, float(state1), float(taps1), x1, y1,
                                              float(state2), float(taps2), x2, y2, float(state3), float(taps3), x3, y3,
                                              float(state4), float(taps4), x4, y4});
    // The line shows slot 0 alone; the other four can be checked only through touches, whose
    // entries match the OnTouches lines one for one.
    Record("OnTouches(" + Listed({double(state0), double(taps0), x0, y0}) + ",...)");
}

int LumoClient_MultiTouchWanted() { return RecordingClient::Get().multiTouchWanted; }

} // extern "C"
