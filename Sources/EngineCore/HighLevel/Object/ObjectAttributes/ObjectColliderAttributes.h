// Attributes of a static collision shape of the scene's dynamics world. Object layer; owned by its object
// (one Object::Type bit). Only the base behaviour so far: it covers nothing
// (no box) and its record section is kept as read and written back unchanged.
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes.h"

namespace Orrery {
namespace EngineCore {

class ObjectColliderAttributes : public ObjectAttributes
{
public:
    ObjectColliderAttributes() = default;

    // False, with an all-zero box.
    bool GetBoundingBox(Box& box) override;
};

} // namespace EngineCore
} // namespace Orrery
