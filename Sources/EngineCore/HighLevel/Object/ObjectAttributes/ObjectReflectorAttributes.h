// Attributes of a reflecting or refracting plane. Object layer; owned by its object
// (one Object::Type bit). Only the base behaviour so far: it covers nothing
// (no box) and its record section is kept as read and written back unchanged.
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes.h"

namespace Orrery {
namespace EngineCore {

class ObjectReflectorAttributes : public ObjectAttributes
{
public:
    ObjectReflectorAttributes() = default;

    // False, with an all-zero box.
    bool GetBoundingBox(Box& box) override;
};

} // namespace EngineCore
} // namespace Orrery
