// A curve drawn with an object's shape: held by value in the shape's curve
// list, constructed in place and destroyed through its virtual destructor.
// Graphics resource layer; owned by the shape attributes. Only its box so
// far: the points and the drawing come with the curve renderer.
#pragma once

#include "EngineCore/LowLevel/Core/Box.h"

namespace Orrery {
namespace EngineCore {

class GFXCurve
{
public:
    GFXCurve() = default;
    virtual ~GFXCurve();

    // Local space of the shape's object; all zeros while the curve is empty.
    const Box& GetBox() const { return m_box; }
    void SetBox(const Box& box) { m_box = box; }

private:
    Box m_box;
};

} // namespace EngineCore
} // namespace Orrery
