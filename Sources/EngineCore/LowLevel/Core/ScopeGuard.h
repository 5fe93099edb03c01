// Runs an action when its scope ends, unless dismissed first: the rollback
// of a creation or registration made in several steps, written once in place
// of a copy before every early return. Core library; lives on the stack.
#pragma once

#include <utility>

namespace Orrery {
namespace EngineCore {

template <typename Action>
class ScopeGuard
{
public:
    explicit ScopeGuard(Action action) : m_action(std::move(action)) {}
    // The action runs during unwinding too, so it must not throw.
    ~ScopeGuard()
    {
        if (m_active)
            m_action();
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

    // The work succeeded: nothing to roll back.
    void Dismiss() { m_active = false; }

private:
    Action m_action;
    bool m_active = true;
};

} // namespace EngineCore
} // namespace Orrery
