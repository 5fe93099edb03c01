// Skeleton resources (type 11, "ske" files in "Skeletons/"): the joint
// hierarchy and bind pose of skinned meshes.
// Graphics resource layer; created by the ResourceFactory, destroyed by its last Release.
// Its content is not read yet: Load checks the file's header, and Save is
// refused so that no file is overwritten without its content.
#pragma once

#include "EngineCore/Kernel/Resource.h"

namespace Orrery {
namespace EngineCore {

class GFXSkeleton : public Resource
{
public:
    // The newest file version this class reads.
    enum : uint8_t { kFileVersion = 3 };

    GFXSkeleton();
    void Release() override;
    // Opens the file and checks its header; false when it is missing, empty
    // or corrupted.
    bool Load() override;
    bool Reload() override;
    bool Save(const String& path) override;

    // Process-wide: joints that skinning blends per vertex, 1 to 4.
    static uint8_t GetMaxJointsPerVertex() { return s_maxJointsPerVertex; }
    static void SetMaxJointsPerVertex(uint32_t count) { s_maxJointsPerVertex = static_cast<uint8_t>(count < 1 ? 1 : (count < 4 ? count : 4)); }

private:
    static inline uint8_t s_maxJointsPerVertex = 4;
};

} // namespace EngineCore
} // namespace Orrery
