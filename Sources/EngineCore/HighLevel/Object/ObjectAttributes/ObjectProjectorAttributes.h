// Attributes of a texture projected onto the scene. Object layer; owned by its object
// (one Object::Type bit). Only the base behaviour so far: it covers nothing
// (no box) and its record section is not read yet.
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes.h"

namespace Orrery {
namespace EngineCore {

class ObjectProjectorAttributes : public ObjectAttributes
{
public:
    ObjectProjectorAttributes() = default;

    // False: the section is not read or written yet.
    bool Load(File& file, uint8_t recordVersion) override;
    bool Save(File& file) override;
    // False, with an all-zero box.
    bool GetBoundingBox(Box& box) override;
};

} // namespace EngineCore
} // namespace Orrery
