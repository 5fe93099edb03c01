// The platform audio session the OpenAL back-end opens: category, activation
// and interruptions. Linux has no session to share the output with, so this
// stand-in only keeps the state and never fails; a test raises an
// interruption's begin and end to reach the listener as the platform would.
// Sound layer, used only by the OpenAL back-end; process-wide state.
#pragma once

namespace Orrery {
namespace EngineCore {

class SNDAudioSession
{
public:
    // begin: true when an interruption starts, false when it ends.
    typedef void (*InterruptionListener)(void* userData, bool begin);
    enum Category
    {
        kCategoryNone,
        kCategoryAmbientSound,
        // While the microphone captures.
        kCategoryPlayAndRecord
    };

    static void Initialize(InterruptionListener listener, void* userData);
    static void SetCategory(Category category);
    // False when the platform refuses; never here.
    static bool SetActive(bool active);

    static Category GetCategory();
    static bool IsActive();
    // Calls the listener as the platform would; nothing without one.
    static void RaiseInterruption(bool begin);
};

} // namespace EngineCore
} // namespace Orrery
