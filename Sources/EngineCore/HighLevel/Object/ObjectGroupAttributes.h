// The attribute that makes an object a group: its children in order, each
// holding one reference through its parent link (the group takes none).
// Object layer; owned by the group object (type bit 0x2). Keeps the hierarchy
// free of cycles and moves children into the owner's scene.
#pragma once

#include "ObjectAttributes.h"

namespace Orrery {
namespace EngineCore {

class ObjectGroupAttributes : public ObjectAttributes
{
public:
    // Group records inside group records, at most; a file must not choose
    // the reader's recursion depth. The walks over a hierarchy (transforms,
    // bounding volumes, destruction) recurse too, so no object is made to sit
    // deeper below its root either: whatever is built loads back.
    enum : uint32_t { kMaxLoadDepth = 64 };

    ObjectGroupAttributes() = default;
    // Detaches every child, keeping its global placement.
    ~ObjectGroupAttributes() override;

    // Appends the children of the group section. Records nested deeper than
    // kMaxLoadDepth lose their children, with a warning. A damaged child
    // record is dropped and the next child read; a count past the children
    // ends the group with a warning; neither fails the record. False when
    // the section itself is cut (the children read before the cut stay).
    bool Load(File& file, uint8_t recordVersion) override;
    // Writes the children that are neither user nor runtime objects.
    bool Save(File& file) override;
    // Replaces the children by copies (id 0) of the source group's children.
    bool Copy(const Object& source) override;
    bool SearchReferencedResources(uint32_t type, ResourceRefList& out, bool modifiedOnly, bool skipModel) override;
    bool SearchReferencedObjectModels(uint32_t type, ObjectModelList& out) override;
    void OnObjectUpdate() override {}
    // The union of the children's boxes as they stand; false without children.
    bool GetBoundingBox(Box& box) override;

    // index -1 appends. True when the child is (or already was) a child;
    // false for an ancestor of the owner, when the list cannot grow, or,
    // with a warning, when the child or one of its descendants would sit
    // more than kMaxLoadDepth levels below the root.
    bool AddChild(Object* child, bool keepGlobalTransform, int32_t index);
    // False when child is not in the list; by default keeps the global placement.
    bool RemoveChild(Object* child, bool keepGlobalTransform = true);
    // Drops the child's parent reference, which may destroy it; false when
    // index is out of range. The child keeps its scene.
    bool RemoveChildAt(uint32_t index, bool keepGlobalTransform);
    void RemoveAllChildren(bool keepGlobalTransform);

    uint32_t GetChildCount() const { return m_children.GetCount(); }
    Object* GetChildAt(uint32_t index) const { return m_children[index]; }

private:
    bool IsSaved(const Object* child) const;
    bool LoadChild(File& file, bool skip);

    Array<Object*, kMemCategoryNone> m_children;
    // Group sections being read, innermost included (main thread only).
    static inline uint32_t s_loadDepth = 0;
};

} // namespace EngineCore
} // namespace Orrery
