#pragma once
// Turns a test's draw record into one of a skinned mesh: the record's
// subset 0 lists the skeleton's two joints (10 and 20).
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"

namespace Orrery {
namespace EngineCore {

inline RenderInfo SkinnedRecord(RenderInfo info, GFXSkeleton* skeleton)
{
    auto* shape = static_cast<ObjectShapeAttributes*>(info.object->GetAttributes(Object::kTypeShape));
    GFXMesh* mesh = shape->GetMeshInstance()->GetMesh();
    mesh->GetSubsetAt(0)->AddJoint(10u);
    mesh->GetSubsetAt(0)->AddJoint(20u);
    mesh->SetSkeleton(skeleton);
    // Set again so that the instance is made for the skinned mesh.
    shape->SetMesh(nullptr);
    shape->SetMesh(mesh);
    info.instance = shape->GetMeshInstance();
    return info;
}

} // namespace EngineCore
} // namespace Orrery
