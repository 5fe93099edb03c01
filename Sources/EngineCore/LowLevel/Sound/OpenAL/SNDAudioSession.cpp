/*
 * Holds one process-wide record of listener, category and active flag, which the static calls set
 * and read back. Raising an interruption calls the listener directly, before the raising call
 * returns.
 */
#include "SNDAudioSession.h"

namespace Orrery {
namespace EngineCore {

namespace {
struct SessionState
{
    SNDAudioSession::InterruptionListener listener = nullptr;
    void* userData = nullptr;
    SNDAudioSession::Category category = SNDAudioSession::kCategoryNone;
    bool active = false;
};

SessionState& Session()
{
    // Built on first use, so a call made during static initialisation still finds it ready.
    static SessionState state;
    return state;
}
} // namespace

void SNDAudioSession::Initialize(InterruptionListener listener, void* userData)
{
    Session().listener = listener;
    Session().userData = userData;
}

void SNDAudioSession::SetCategory(Category category) { Session().category = category; }

bool SNDAudioSession::SetActive(bool active)
{
    Session().active = active;
    return true;
}

SNDAudioSession::Category SNDAudioSession::GetCategory() { return Session().category; }

bool SNDAudioSession::IsActive() { return Session().active; }

void SNDAudioSession::RaiseInterruption(bool begin)
{
    if (Session().listener)
        Session().listener(Session().userData, begin);
}

} // namespace EngineCore
} // namespace Orrery
