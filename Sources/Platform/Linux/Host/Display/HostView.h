// A node of the window's view tree on Linux, standing in for the device's
// views: a frame in points, an alpha, a superview and subviews in stacking
// order (the last on top), an optional image, and a one-shot alpha animation
// timed on the main run loop. Nothing here draws: the OpenGL ES view puts its
// image on screen through its context, with the images of the views above
// it. Views are made and destroyed by their owners (the application
// delegate, the view controller, the OpenGL ES view); main thread only.
#pragma once

#include "../Media/HostPNG.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Orrery {
namespace Platform {

struct HostRect
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

class HostView
{
public:
    // Posted to the default centre when a window view becomes key (object: it).
    static const char* const kWindowDidBecomeKey;
    typedef void (*AnimationDone)(HostView* view, bool finished, void* userData);

    // name is for the call record and tests. Null when out of memory.
    static HostView* Create(const HostRect& frame, const char* name);
    // Leaves its superview, detaches its subviews and ends its animation.
    static void Destroy(HostView* view);

    // Leaves any other superview and goes on top of this one's subviews.
    void AddSubview(HostView* view);
    void RemoveFromSuperview();
    void BringSubviewToFront(HostView* view);
    HostView* GetSuperview() const { return m_superview; }
    const std::vector<HostView*>& GetSubviews() const { return m_subviews; }

    const HostRect& GetFrame() const { return m_frame; }
    void SetFrame(const HostRect& frame) { m_frame = frame; }
    const std::string& GetName() const { return m_name; }
    float GetAlpha() const { return m_alpha; }
    void SetAlpha(float alpha) { m_alpha = alpha; }
    // The alpha on screen now: while an animation runs, between its start
    // and its target by the main run loop's clock.
    float GetPresentedAlpha() const;

    // The image shown stretched over the view's frame; empty for none.
    void SetImage(HostImage&& image) { m_image = std::move(image); }
    const HostImage& GetImage() const { return m_image; }

    // For the window's view: key and visible from now on.
    void MakeKeyAndVisible();
    // For the window's view: the shell's controller whose view it shows. The
    // host only keeps it; it neither owns nor calls it.
    void SetRootViewController(const void* controller);
    const void* GetRootViewController() const { return m_rootViewController; }

    // Takes the alpha to target over duration seconds of the main run loop,
    // then calls done (finished true); one animation at a time, a new one
    // replaces the running one.
    void AnimateAlpha(float target, double duration, AnimationDone done, void* userData);
    bool IsAnimating() const { return m_animationTimer != 0; }

    // Made through Create only.
    HostView() = default;

private:
    static void OnAnimationEnd(void* userData);
    void StopAnimation();

    HostRect m_frame;
    std::string m_name;
    float m_alpha = 1.0f;
    HostView* m_superview = nullptr;
    std::vector<HostView*> m_subviews;
    const void* m_rootViewController = nullptr;
    uint32_t m_animationTimer = 0;
    float m_animationStartAlpha = 1.0f;
    float m_animationTarget = 0.0f;
    double m_animationStart = 0.0;
    double m_animationDuration = 0.0;
    AnimationDone m_animationDone = nullptr;
    void* m_animationUserData = nullptr;
    HostImage m_image;
};

} // namespace Platform
} // namespace Orrery
