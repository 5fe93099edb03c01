/*
 * Loads, saves and edits a vegetation layer, and holds one reference each to its texture and its
 * model. Load reads the record front to back, skipping the fields that the section version does
 * not have yet, looks up the resource by name, and then fills the chunk list and the mask table
 * side by side. Save writes every field, so its order has to match what Load reads for the newest
 * version.
 */
#include "TerrainVegetationLayer.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Orrery {
namespace EngineCore {

namespace {
// The first section version that stores each group of fields. Load tests them in record order, not
// version order: the pair from version 21 is read before the one from version 3. A group that is
// absent leaves its members at the values they had.
enum : uint8_t
{
    kVegetationGateParameters3 = 2,
    kVegetationGateSway = 3,
    kVegetationGateParameters8 = 20,
    kVegetationGateParameters5 = 21,
    kVegetationGateMasks = 27,
    kVegetationGateRanges = 29,
    kVegetationGateParameter1 = 33,
    kVegetationGateName = 36,
    kVegetationGateParameter7 = 37
};
// A covered chunk's index, and its mask's size byte where masks are stored.
constexpr uint32_t kVegetationSmallestChunk = 2;
} // namespace

TerrainVegetationLayer::~TerrainVegetationLayer()
{
    SetTexture(nullptr);
    SetModel(nullptr);
}

void TerrainVegetationLayer::SetVisible(bool visible)
{
    if (visible)
        flags &= static_cast<uint8_t>(~kFlagHidden);
    else
        flags |= kFlagHidden;
}

void TerrainVegetationLayer::SetTexture(GFXTexture* texture)
{
    if (texture == m_texture)
        return;
    // The new reference is taken before the old one is dropped, so that releasing the old texture
    // cannot destroy the new one if it held the last reference to it.
    if (texture)
        texture->AddRef();
    if (m_texture)
        m_texture->Release();
    m_texture = texture;
}

void TerrainVegetationLayer::SetModel(ObjectModel* model)
{
    if (model == m_model)
        return;
    if (model)
        model->AddRef();
    if (m_model)
        m_model->Release();
    m_model = model;
}

bool TerrainVegetationLayer::AddChunk(uint32_t chunkIndex)
{
    // The mask table doubles as the test for a covered chunk: Add gives null for an index it has,
    // so the list never gets that index twice.
    if (!m_masks.Add(chunkIndex))
        return false;
    return m_chunks.Add(chunkIndex) >= 0;
}

uint32_t TerrainVegetationLayer::GetFirstDrawnAnchor() const
{
    const uint32_t count = m_anchors.GetCount();
    // Anchors lie farthest first, so the surplus is cut from the front: 120 anchors with a limit
    // of 100 start at 20. The comparison also keeps the unsigned subtraction from wrapping.
    return count > maxVisibleInstances ? count - maxVisibleInstances : 0;
}

bool TerrainVegetationLayer::Load(File& file, uint8_t version)
{
    Vector2 size(width, height);
    file.ReadUInt8(kind).ReadUInt8(flags).ReadColor(color).ReadVector2(size);
    file.ReadFloat(viewDistance).ReadFloat(drawParameter1).ReadFloat(parameters2To7[0]);
    width = size.x;
    height = size.y;
    if (version >= kVegetationGateParameters3)
        file.ReadFloat(parameters2To7[1]).ReadFloat(parameters2To7[2]);
    if (version >= kVegetationGateParameters5)
        file.ReadFloat(parameters2To7[3]).ReadFloat(parameters2To7[4]);
    if (version >= kVegetationGateParameter7)
        file.ReadFloat(parameters2To7[5]);
    if (version >= kVegetationGateRanges)
    {
        file.ReadFloat(rangeParameters[0]).ReadFloat(rangeParameters[1]);
        file.ReadFloat(parameters12And13[0]).ReadFloat(parameters12And13[1]);
    }
    if (version >= kVegetationGateSway)
        file.ReadFloat(swayAmplitude).ReadFloat(swaySpeed);
    if (version >= kVegetationGateParameters8)
        file.ReadFloat(parameters8And9[0]).ReadFloat(parameters8And9[1]);
    if (version >= kVegetationGateParameter1)
        file.ReadFloat(parameter1);
    // Only these two kinds have a resource name in the record. Save follows the same rule; if the
    // two differed, the chunk count would be read from the wrong place.
    if (kind == kKindSprite || kind == kKindModel)
    {
        String resourceName;
        file.ReadString(resourceName);
        if (!resourceName.IsEmpty() && !file.HasOverrun())
        {
            Kernel* kernel = Kernel::GetInstance();
            String path(kernel->GetResourceLoadingPath());
            path += resourceName;
            if (kind == kKindModel)
            {
                ObjectModelFactory* models = kernel->GetObjectModelFactory();
                ObjectModel* model = models ? models->GetObjectModel(path, String()) : nullptr;
                SetModel(model);
                // SetModel took a reference of its own, so the one from the lookup is given back
                // here.
                if (model)
                    model->Release();
            }
            else if (ResourceFactory* factory = kernel->GetResourceFactory())
            {
                Resource* texture = factory->GetResource(kResourceTypeTexture, path, String(), false);
                SetTexture(static_cast<GFXTexture*>(texture));
                if (texture)
                    texture->Release();
            }
        }
    }
    uint16_t covered = 0;
    file.ReadUInt16(covered);
    // The least number of bytes one chunk entry takes: 2 for the index, and from version 27 one
    // more for the mask's size byte. The stored count is held against this before the loop trusts
    // it.
    const uint32_t smallest = kVegetationSmallestChunk + (version >= kVegetationGateMasks ? 1 : 0);
    const uint32_t count = file.BoundCount(covered, smallest);
    for (uint32_t i = 0; i < count && !file.HasOverrun(); ++i)
    {
        uint16_t chunk = 0;
        file.ReadUInt16(chunk);
        // A chunk listed twice keeps its first mask; the second one is read past.
        TerrainMaskMap* mask = m_masks.Add(chunk);
        if (mask && m_chunks.Add(chunk) < 0)
            mask = nullptr;
        if (version >= kVegetationGateMasks)
        {
            // The mask's bytes must be consumed whether or not it is kept, or the next chunk index
            // would be read from the middle of them.
            TerrainMaskMap skipped;
            (mask ? *mask : skipped).Load(file);
        }
    }
    if (version >= kVegetationGateName)
        file.ReadString(name);
    return true;
}

bool TerrainVegetationLayer::Save(File& file)
{
    // No field here depends on a version, so the section has to be marked as version 37 or later
    // for Load to read all of it back.
    file.WriteUInt8(kind).WriteUInt8(flags).WriteColor(color).WriteVector2(Vector2(width, height));
    file.WriteFloat(viewDistance).WriteFloat(drawParameter1);
    // These six floats are what Load reads in four steps: the first always, then two pairs and the
    // last, each behind its own version.
    for (float value : parameters2To7)
        file.WriteFloat(value);
    file.WriteFloat(rangeParameters[0]).WriteFloat(rangeParameters[1]);
    file.WriteFloat(parameters12And13[0]).WriteFloat(parameters12And13[1]);
    file.WriteFloat(swayAmplitude).WriteFloat(swaySpeed);
    file.WriteFloat(parameters8And9[0]).WriteFloat(parameters8And9[1]);
    file.WriteFloat(parameter1);
    if (kind == kKindModel)
        file.WriteString(m_model ? Object::GetRecordName(m_model->GetName()) : String());
    else if (kind == kKindSprite)
        file.WriteString(m_texture ? Object::GetRecordName(m_texture->GetName()) : String());
    // The list, not the table, sets the order in which chunks are written. Masks that are full are
    // emptied in memory on the way.
    m_masks.SaveChunks(file, m_chunks);
    file.WriteString(name);
    return true;
}

} // namespace EngineCore
} // namespace Orrery
