// Attributes that make an object visible geometry: one mesh instance and any
// number of curves. Object layer; owned by its object (type bit 0x10). It
// stores the instance in the object record, lists the mesh, skeleton and
// materials as referenced resources and gives the object its world box.
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"

namespace Orrery {
namespace EngineCore {

class GFXMesh;
class GFXMeshInstance;

class ObjectShapeAttributes : public ObjectAttributes
{
public:
    enum Flag : uint8_t
    {
        kFlagHasMeshInstance = 0x2,
        kFlagHasCurves = 0x4
    };
    // Records before this version have no flags byte.
    enum : uint8_t { kRecordVersionWithFlags = 29 };

    ObjectShapeAttributes() = default;
    ~ObjectShapeAttributes() override;

    // An empty section leaves the shape as it is. False when the section or
    // the instance's data cannot be read; the shape then has no instance.
    bool Load(File& file, uint8_t recordVersion) override;
    bool Save(File& file) override;
    // Only the mesh instance; curves stay.
    bool Copy(const Object& source) override;
    bool SearchReferencedResources(uint32_t type, ResourceRefList& out, bool modifiedOnly, bool skipModel) override;
    void OnObjectReinit() override;
    // World box of the mesh, its pose and the curves; false, with an
    // all-zero box, when the shape has neither mesh nor curve.
    bool GetBoundingBox(Box& box) override;

    uint8_t GetFlags() const { return m_flags; }
    // Null until made; owned by the shape.
    GFXMeshInstance* GetMeshInstance() const { return m_meshInstance; }
    // Replaces the instance by a new one of mesh (null: an instance without
    // mesh); false, with no instance, when memory runs out.
    bool SetMesh(GFXMesh* mesh);
    // The mesh for the shape, keeping an instance's material slots,
    // overrides and colour buffers; without an instance, as SetMesh.
    bool ReplaceMesh(GFXMesh* mesh);
    // A new temporary mesh ("Temporary resource N") for the shape: a copy
    // of the current mesh when copyCurrent is set and there is one, empty
    // otherwise. The instance holds it; null when it cannot be made.
    GFXMesh* CreateRuntimeMesh(bool copyCurrent);
    void DestroyMeshInstance();
    // Gives the shape an empty mesh instance unless it has one; false when
    // memory runs out.
    bool CreateMeshInstance();

    // A new default curve for the caller to fill; null when memory runs out.
    GFXCurve* AddCurve();
    // Keeps the order of the others; an index past the list does nothing.
    void RemoveCurveAt(uint32_t index);
    uint32_t GetCurveCount() const { return m_curves.GetCount(); }
    GFXCurve& GetCurveAt(uint32_t index) { return m_curves[index]; }

    // Of the last GetBoundingBox.
    const Box& GetLastBox() const { return m_box; }
    const Sphere& GetLastSphere() const { return m_sphere; }

private:
    bool ComputeLocalBox(Box& box) const;
    Box ToWorld(const Box& local) const;

    uint8_t m_flags = 0;
    GFXMeshInstance* m_meshInstance = nullptr;
    Array<GFXCurve, kMemCategoryObjects> m_curves;
    Box m_box;
    Sphere m_sphere;
};

} // namespace EngineCore
} // namespace Orrery
