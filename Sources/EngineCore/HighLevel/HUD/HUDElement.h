// One HUD component of a user's tree. HUD layer; created and destroyed only
// through its HUDTree, which owns it. So far it holds its kind and, for edit
// boxes, the text with its cursor and maximum length: what the client host's
// keyboard bridge reads and writes.
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class HUDTree;

class HUDElement
{
public:
    enum ComponentType : uint8_t
    {
        kComponentTypeEdit = 6
    };
    enum : uint16_t
    {
        kDefaultEditMaxLength = 1024,
        kNoEditCursor = 0xFFFF
    };

    explicit HUDElement(HUDTree* tree) : m_tree(tree) {}
    HUDElement(const HUDElement&) = delete;
    HUDElement& operator=(const HUDElement&) = delete;

    HUDTree* GetTree() const { return m_tree; }
    uint8_t GetKind() const { return m_kind; }
    void SetKind(uint8_t kind) { m_kind = kind; }
    bool IsEdit() const { return m_kind == kComponentTypeEdit; }

    const String& GetText() const { return m_text; }
    // Keeps at most the maximum length in bytes (a UTF-8 sequence may be
    // cut) and puts the cursor at the end; nothing when the text is equal.
    void SetEditText(const String& text);
    uint16_t GetEditMaxLength() const { return m_editMaxLength; }
    void SetEditMaxLength(uint16_t length) { m_editMaxLength = length; }
    // Byte offset; kNoEditCursor when none.
    uint16_t GetEditCursor() const { return m_editCursor; }

private:
    HUDTree* m_tree;
    uint8_t m_kind = 0;
    uint16_t m_editCursor = kNoEditCursor;
    uint16_t m_editMaxLength = kDefaultEditMaxLength;
    String m_text;
};

} // namespace EngineCore
} // namespace Orrery
