// Attributes of a drawable mesh instance or curve. Object layer; owned by its object
// (one Object::Type bit). Only the base behaviour so far: it covers nothing
// (no box) and its record section is not read yet.
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes.h"

namespace Orrery {
namespace EngineCore {

class GFXMeshInstance;

class ObjectShapeAttributes : public ObjectAttributes
{
public:
    ObjectShapeAttributes() = default;
    ~ObjectShapeAttributes() override;

    // False: the section is not read or written yet.
    bool Load(File& file, uint8_t recordVersion) override;
    bool Save(File& file) override;
    // False, with an all-zero box.
    bool GetBoundingBox(Box& box) override;

    // Null until made; owned by the shape.
    GFXMeshInstance* GetMeshInstance() const { return m_meshInstance; }
    // Gives the shape an empty mesh instance unless it has one; false when
    // memory runs out.
    bool CreateMeshInstance();

private:
    GFXMeshInstance* m_meshInstance = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
