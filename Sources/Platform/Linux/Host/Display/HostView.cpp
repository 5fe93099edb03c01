/*
 * Keeps a tree of views linked by raw pointers in both directions, and times a single alpha fade
 * per view. Each change to the tree updates the parent's list and the child's back pointer
 * together, and the list's order is the stacking order. A fade stores its start, target and clock
 * time once; the presented alpha is then computed on demand, and a run loop timer settles the
 * final value. Most operations also leave a line in the call record.
 */
#include "HostView.h"

#include "../Process/HostCallRecord.h"
#include "../Process/HostNotificationCenter.h"
#include "../Process/HostRunLoop.h"

#include "EngineCore/LowLevel/Core/Memory.h"

#include <algorithm>

namespace Orrery {
namespace Platform {

using EngineCore::Memory;

const char* const HostView::kWindowDidBecomeKey = "HostWindowDidBecomeKey";

HostView* HostView::Create(const HostRect& frame, const char* name)
{
    HostView* view = Memory::New<HostView>(EngineCore::kMemCategoryNone);
    if (!view)
        return nullptr;
    view->m_frame = frame;
    view->m_name = name ? name : "";
    HostCallRecord::AddF("%s.Create(%g,%g,%g,%g)", view->m_name.c_str(), frame.x, frame.y, frame.width, frame.height);
    return view;
}

void HostView::Destroy(HostView* view)
{
    if (!view)
        return;
    // The timer holds this view as its user data, so it must go before the memory does.
    view->StopAnimation();
    view->RemoveFromSuperview();
    // Subviews are only orphaned, not deleted: they remain their owners' to destroy.
    for (HostView* subview : view->m_subviews)
        subview->m_superview = nullptr;
    Memory::Delete(view);
}

void HostView::AddSubview(HostView* view)
{
    if (!view || view == this)
        return;
    // Leaving first also covers a view already in this list: it moves to the top instead of
    // appearing twice.
    view->RemoveFromSuperview();
    m_subviews.push_back(view);
    view->m_superview = this;
    HostCallRecord::Add(m_name + ".AddSubview(" + view->m_name + ")");
}

void HostView::RemoveFromSuperview()
{
    if (!m_superview)
        return;
    std::vector<HostView*>& siblings = m_superview->m_subviews;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    m_superview = nullptr;
    HostCallRecord::Add(m_name + ".RemoveFromSuperview()");
}

void HostView::BringSubviewToFront(HostView* view)
{
    auto found = std::find(m_subviews.begin(), m_subviews.end(), view);
    if (found == m_subviews.end())
        return;
    m_subviews.erase(found);
    m_subviews.push_back(view);
    HostCallRecord::Add(m_name + ".BringSubviewToFront(" + view->m_name + ")");
}

void HostView::MakeKeyAndVisible()
{
    HostCallRecord::Add(m_name + ".MakeKeyAndVisible()");
    HostNotificationCenter::GetDefault()->Post(kWindowDidBecomeKey, this);
}

void HostView::SetRootViewController(const void* controller)
{
    m_rootViewController = controller;
    HostCallRecord::Add(m_name + ".SetRootViewController()");
}

void HostView::AnimateAlpha(float target, double duration, AnimationDone done, void* userData)
{
    // A replaced fade ends without its callback, and m_alpha still holds the model value the new
    // one starts from.
    StopAnimation();
    m_animationStartAlpha = m_alpha;
    m_animationTarget = target;
    m_animationStart = HostRunLoop::GetMain()->Now();
    m_animationDuration = duration;
    m_animationDone = done;
    m_animationUserData = userData;
    m_animationTimer = HostRunLoop::GetMain()->AddTimer(duration, &OnAnimationEnd, this);
    HostCallRecord::AddF("%s.AnimateAlpha(%g,%g)", m_name.c_str(), target, duration);
}

float HostView::GetPresentedAlpha() const
{
    if (!m_animationTimer || m_animationDuration <= 0.0)
        return m_alpha;
    double done = (HostRunLoop::GetMain()->Now() - m_animationStart) / m_animationDuration;
    // Clamped because the clock may pass the end before the timer runs. Fading 1 to 0 over 2
    // seconds, 0.5 seconds in gives done 0.25 and alpha 0.75.
    done = std::min(std::max(done, 0.0), 1.0);
    return m_animationStartAlpha + static_cast<float>(done) * (m_animationTarget - m_animationStartAlpha);
}

// The model alpha takes the target at the end; the frames between show
// GetPresentedAlpha.
void HostView::OnAnimationEnd(void* userData)
{
    HostView* view = static_cast<HostView*>(userData);
    // Clearing the timer before the callback lets it start another fade, which this end then
    // leaves alone.
    view->StopAnimation();
    view->m_alpha = view->m_animationTarget;
    // The callback may destroy the view.
    if (view->m_animationDone)
        view->m_animationDone(view, true, view->m_animationUserData);
}

void HostView::StopAnimation()
{
    if (m_animationTimer)
        HostRunLoop::GetMain()->RemoveTimer(m_animationTimer);
    m_animationTimer = 0;
}

} // namespace Platform
} // namespace Orrery
