// Textures of the terrain chunk tree: acquired one at a time in draw order,
// from the packs through the file manager or from the download cache,
// shared between nodes by the packs' stored CRC, and kept alive for a while
// after their nodes let them go. A node still waiting borrows the textures
// of its nearest complete ancestor.
#include "TerrainChunkTree.h"

#include "Terrain.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// From this quality up every node holds its own textures. The early return on it in
// IsTextureHolder also keeps the divisor there, span minus quality, at 2 or more.
constexpr uint8_t kChunkTextureQualityAll = 4;
constexpr uint8_t kChunkTextureQualitySpan = 5;
constexpr float kChunkDownloadComplete = 1.0f;
const char* const kChunkDownloadExtension = ".dds";

// The failed flags take one bit per slot, as do the queued flags, so slot 2 uses the first bit
// shifted left by two.
uint32_t FailedBitOf(uint32_t slot) { return TerrainChunkTree::kNodeTextureFailed0 << slot; }
uint32_t QueuedBitOf(uint32_t slot) { return TerrainChunkTree::kNodeReadQueued0 << slot; }

// Where part of an extent starts in the whole, and how much of it it takes.
void MapChunkTextureAxis(float part0, float part1, float whole0, float whole1, float& offset, float& scale)
{
    // A node from 64 to 128 inside an ancestor from 0 to 256 gets offset 0.25 and scale 0.25.
    const float whole = std::fabs(whole1 - whole0);
    // Written as a negation so that NaN lands here too; an extent without length maps to the whole
    // texture instead of dividing by zero.
    if (!(whole > 0.0f))
    {
        offset = 0.0f;
        scale = 1.0f;
        return;
    }
    offset = (part0 - whole0) / whole;
    scale = std::fabs(part1 - part0) / whole;
}

// Both the download request and the release of a slot compare this name with m_downloadName, so
// they must build it the same way.
String ChunkDownloadNameOf(const String& name)
{
    String download(name);
    download += kChunkDownloadExtension;
    return download;
}

// The result goes into a node slot without an AddRef and is released by ReleaseNodeTextures, so it
// is treated as already carrying the slot's reference. Null without a factory.
GFXTexture* GetChunkTexture(const String& name, const String& packPath)
{
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    return factory ? static_cast<GFXTexture*>(factory->GetResource(kResourceTypeTexture, name, packPath, false))
                   : nullptr;
}
} // namespace

// The root and the leaves hold textures at any quality. Between them a lower quality thins out the
// depths: quality 2 divides by 3, so depths 3, 6 and 9 hold textures and the others borrow.
bool TerrainChunkTree::IsTextureHolder(uint32_t nodeIndex) const
{
    const Node& node = *m_nodes[nodeIndex];
    if (m_terrainsQuality >= kChunkTextureQualityAll || node.parent < 0 || node.IsLeaf())
        return true;
    return node.depth % (kChunkTextureQualitySpan - m_terrainsQuality) == 0;
}

// A node with one failed slot gives up its other slots as well, because FindTextureSource passes
// over such a node and RunTexturePass lets it borrow instead. The failed bits stay set, so the
// slots are not tried again.
void TerrainChunkTree::ReleaseIneligibleTextures()
{
    for (uint32_t i = 0; i < m_nodes.GetCount(); ++i)
    {
        if (!IsTextureHolder(i) || m_nodes[i]->HasFailedSlot())
        {
            for (uint32_t s = 0; s < kSlotCount; ++s)
                ReleaseNodeTextures(i, s);
        }
    }
}

void TerrainChunkTree::RunTexturePass()
{
    Kernel* kernel = Kernel::GetInstance();
    // Frees the single download slot even when the node that asked is no longer drawn. A node that
    // still wants the file claims the name again and finds it complete.
    if (!m_downloadName.IsEmpty() && kernel->CacheGetFileStatus(m_downloadName) >= kChunkDownloadComplete)
        m_downloadName.Empty();
    ++m_framesSinceAcquisition;
    uint32_t missing = 0;
    for (uint32_t a = 0; a < m_activeNodes.GetCount(); ++a)
    {
        const uint32_t index = m_activeNodes[a].nodeIndex;
        Node& node = *m_nodes[index];
        if (node.flags & kNodeGeometryStale)
            BuildNodeGeometry(index);
        if (!node.NeedsTextures())
            continue;
        // Called before the node's own eligibility is tested, since it also fills in the borrowed
        // textures. A node that may not hold textures and has no ancestor to wait for is done here
        // and does not count as missing.
        const int32_t source = FindTextureSource(a);
        uint32_t candidate = index;
        if (source >= 0)
            candidate = static_cast<uint32_t>(source);
        else if (!IsTextureHolder(index) || node.HasFailedSlot())
            continue;
        // The pacing test comes first, so nothing is requested or polled until enough passes have
        // gone by. A success resets the counter, and with an interval above 0 the remaining nodes
        // of this pass then count as missing.
        if (m_framesSinceAcquisition < m_texturePacingInterval || !AcquireNodeTextures(candidate))
        {
            ++missing;
            continue;
        }
        m_framesSinceAcquisition = 0;
    }
    // With 3 of 12 active nodes missing the ratio is 0.75; an empty list counts as ready.
    const uint32_t count = m_activeNodes.GetCount();
    m_textureReadyRatio = count ? 1.0f - static_cast<float>(missing) / static_cast<float>(count) : 1.0f;
}

// Climbs from the node to its nearest complete ancestor, lends that one's textures to the active
// entry, and returns the topmost incomplete holder passed on the way, or -1. With a complete root
// and incomplete nodes at depths 1 and 2 above the node it returns depth 1, so coarse textures
// arrive before fine ones.
int32_t TerrainChunkTree::FindTextureSource(uint32_t activeIndex)
{
    if (activeIndex >= m_activeNodes.GetCount())
        return -1;
    ActiveNode& active = m_activeNodes[activeIndex];
    const Node& node = *m_nodes[active.nodeIndex];
    int32_t result = -1;
    for (int32_t p = node.parent; p >= 0;)
    {
        const Node& parent = *m_nodes[static_cast<uint32_t>(p)];
        if (!IsTextureHolder(static_cast<uint32_t>(p)) || parent.HasFailedSlot())
        {
            p = parent.parent;
            continue;
        }
        if (parent.NeedsTextures())
        {
            // Overwritten at each incomplete holder, so the last one met, nearest the root, wins.
            result = p;
            p = parent.parent;
            continue;
        }
        for (uint32_t s = 0; s < kSlotCount; ++s)
            active.textures[s] = parent.textures[s];
        // u follows z and v follows x on the node meshes.
        MapChunkTextureAxis(node.box.min.z, node.box.max.z, parent.box.min.z, parent.box.max.z, active.textureOffset[0],
                            active.textureScale[0]);
        MapChunkTextureAxis(node.box.min.x, node.box.max.x, parent.box.min.x, parent.box.max.x, active.textureOffset[1],
                            active.textureScale[1]);
        break;
    }
    return result;
}

// The root loads directly, even when a streaming URL is set; other nodes go through the download
// cache if there is a URL and through the packs if not. True means that at least one slot was
// filled, not that the node is complete.
bool TerrainChunkTree::AcquireNodeTextures(uint32_t nodeIndex)
{
    if (nodeIndex >= m_nodes.GetCount())
        return false;
    Node& node = *m_nodes[nodeIndex];
    MarkHolding(nodeIndex);
    if (node.parent < 0)
        return AcquireRootTextures(node);
    if (m_terrain && !m_terrain->GetStreamingURL().IsEmpty())
        return AcquireStreamedTextures(node);
    return AcquirePackTextures(node);
}

// Fills all open slots in one call, unlike the other two ways. Key 0 keeps these textures out of
// the shared table.
bool TerrainChunkTree::AcquireRootTextures(Node& node)
{
    bool taken = false;
    for (uint32_t s = 0; s < kSlotCount; ++s)
    {
        if (node.textureNames[s].IsEmpty() || node.textures[s] || (node.flags & FailedBitOf(s)))
            continue;
        String name(Kernel::GetInstance()->GetResourceLoadingPath());
        name += node.textureNames[s];
        taken |= TakeSlotTexture(node, s, GetChunkTexture(name, String()), 0);
    }
    return taken;
}

// Moves the open slots through a background read and returns as soon as one is filled. The checks
// run from cheapest to dearest: a texture another node holds, a loaded resource, then the state of
// the file, and last a new read.
bool TerrainChunkTree::AcquirePackTextures(Node& node)
{
    Kernel* kernel = Kernel::GetInstance();
    FileManager* files = kernel->GetFileManager();
    ResourceFactory* factory = kernel->GetResourceFactory();
    if (!files || !factory)
        return false;
    for (uint32_t s = 0; s < kSlotCount; ++s)
    {
        const String& slotName = node.textureNames[s];
        // While a read is pending only slots with that same name go on, which limits the tree to
        // one read at a time.
        if (slotName.IsEmpty() || node.textures[s] || (node.flags & FailedBitOf(s)) ||
            !(m_pendingName.IsEmpty() || m_pendingName == slotName))
            continue;
        // Pushed for the paths built below and popped at the end of the loop body; a return or
        // continue in between would leave the folder on the stack.
        kernel->PushResourceLoadingPath(m_textureFolder);
        String name(kernel->GetResourceLoadingPath());
        name += slotName;
        String path(kernel->GetHomeDirectory());
        path += kernel->GetResourceLoadingPath();
        path += ResourceFactory::GetRootFolder();
        path += ResourceFactory::GetTypeFolder(kResourceTypeTexture);
        path += slotName;
        if (!m_packPath.IsEmpty())
        {
            path += '@';
            path += m_packPath;
        }
        path += m_textureExtension;
        // The CRC stored in the pack identifies the content, so nodes naming different files with
        // equal content share one texture. A key of 0 means no sharing.
        const uint32_t key = files->GetFileCRCFromPakFiles(path);
        bool taken = false;
        uint32_t entry = 0;
        if (key != 0 && m_textureTable.SearchIndex(key, entry))
        {
            GFXTexture* shared = m_textureTable.GetValueAt(entry).texture;
            // The table owns no reference, so this slot takes its own.
            shared->AddRef();
            node.textures[s] = shared;
            node.textureKeys[s] = key;
            TakeTableTexture(key, shared);
            m_pendingName.Empty();
            m_pendingPath.Empty();
            taken = true;
        }
        else if (factory->IsResourceLoaded(kResourceTypeTexture, name, m_packPath))
        {
            taken = TakeSlotTexture(node, s, GetChunkTexture(name, m_packPath), key);
            m_pendingName.Empty();
            m_pendingPath.Empty();
        }
        else if (files->HasFileFailed(path))
        {
            // Clearing the pending name with the failure lets the next slot start its read within
            // the same call.
            node.flags = (node.flags | FailedBitOf(s)) & ~QueuedBitOf(s);
            m_pendingName.Empty();
            m_pendingPath.Empty();
        }
        else if (files->IsFileQueued(path))
        {
            // Still reading: looked at again next frame.
        }
        else if (files->IsFileLoaded(path))
        {
            node.flags &= ~QueuedBitOf(s);
            m_pendingName.Empty();
            m_pendingPath.Empty();
            taken = TakeSlotTexture(node, s, GetChunkTexture(name, String()), key);
        }
        else if (files->PreloadFile(path))
        {
            // From here on the other names wait, and later calls follow this file through the
            // queued, loaded and failed checks above.
            m_pendingName = slotName;
            m_pendingPath = path;
            node.flags |= QueuedBitOf(s);
        }
        else
        {
            node.flags = (node.flags | FailedBitOf(s)) & ~QueuedBitOf(s);
            m_pendingName.Empty();
            m_pendingPath.Empty();
        }
        kernel->PopResourceLoadingPath();
        if (taken)
            return true;
    }
    return false;
}

// Follows one download for the whole tree, the one named in m_downloadName. The slot whose name
// matches polls it, and slots with other names are passed over until the name is emptied.
bool TerrainChunkTree::AcquireStreamedTextures(Node& node)
{
    Kernel* kernel = Kernel::GetInstance();
    for (uint32_t s = 0; s < kSlotCount; ++s)
    {
        const String& slotName = node.textureNames[s];
        if (slotName.IsEmpty() || node.textures[s] || (node.flags & FailedBitOf(s)))
            continue;
        // Matched whole: "Far" is not the texture of "Farm.dds".
        const String download(ChunkDownloadNameOf(slotName));
        float status = 0.0f;
        if (m_downloadName.IsEmpty())
        {
            m_downloadName = download;
            status = kernel->CacheGetFileStatus(m_downloadName);
            // On the first look a negative status means the cache does not know the file, so it is
            // requested. The name stays set, and a later pass polls it.
            if (status < 0.0f)
            {
                String url(m_terrain->GetStreamingURL());
                url += ResourceFactory::GetRootFolder();
                url += ResourceFactory::GetTypeFolder(kResourceTypeTexture);
                url += m_downloadName;
                kernel->CacheAddFile(m_downloadName, url, String(), false);
                continue;
            }
        }
        else if (m_downloadName == download)
        {
            status = kernel->CacheGetFileStatus(m_downloadName);
            // The file has been asked for already, so a negative status now means failure. The
            // name is emptied to let other downloads start.
            if (status < 0.0f)
            {
                m_downloadName.Empty();
                node.flags |= FailedBitOf(s);
                continue;
            }
        }
        else
        {
            continue;
        }
        if (status < kChunkDownloadComplete)
            continue;
        m_downloadName.Empty();
        // Downloaded but unreadable: failed, not asked for again.
        if (TakeSlotTexture(node, s, GetChunkTexture(slotName, String()), 0))
            return true;
    }
    return false;
}

// Takes over the caller's reference to the texture; a null texture marks the slot failed. The key
// is stored with it so that ReleaseNodeTextures can find the table entry again.
bool TerrainChunkTree::TakeSlotTexture(Node& node, uint32_t slot, GFXTexture* texture, uint32_t key)
{
    if (!texture)
    {
        node.flags |= FailedBitOf(slot);
        return false;
    }
    node.textures[slot] = texture;
    node.textureKeys[slot] = key;
    TakeTableTexture(key, texture);
    KeepTextureAlive(texture);
    return true;
}

// A ring of extra references, which lets a texture outlive its last node until newer ones push it
// out. Age counts from insertion: a texture already in the ring keeps its place.
void TerrainChunkTree::KeepTextureAlive(GFXTexture* texture)
{
    for (uint32_t i = 0; i < m_keepAliveCount; ++i)
    {
        if (m_keepAlive[(m_keepAliveFirst + i) % kTextureKeepAliveSize] == texture)
            return;
    }
    if (m_keepAliveCount == kTextureKeepAliveSize)
    {
        GFXTexture*& oldest = m_keepAlive[m_keepAliveFirst];
        oldest->Release();
        oldest = nullptr;
        m_keepAliveFirst = (m_keepAliveFirst + 1) % kTextureKeepAliveSize;
        --m_keepAliveCount;
    }
    texture->AddRef();
    // The free place follows the last used one: in a ring of 4 with first 2 and count 3 it is (2 +
    // 3) % 4 = 1.
    m_keepAlive[(m_keepAliveFirst + m_keepAliveCount) % kTextureKeepAliveSize] = texture;
    ++m_keepAliveCount;
}

// Counts the slots that use a key. The entry holds a bare pointer, which stays valid because the
// counted slots hold references.
void TerrainChunkTree::TakeTableTexture(uint32_t key, GFXTexture* texture)
{
    if (key == 0)
        return;
    uint32_t entry = 0;
    if (!m_textureTable.SearchIndex(key, entry))
    {
        // Added with a count of 0 and raised below like an existing entry. Add gives no index,
        // hence the second search.
        if (!m_textureTable.Add(key, TextureInfo{texture, 0}) || !m_textureTable.SearchIndex(key, entry))
            return;
    }
    ++m_textureTable.GetValueAt(entry).useCount;
}

// Cancels the read and unloads what it may have brought in already. The names are emptied even
// without a file manager, or no other read could start.
void TerrainChunkTree::ClearPendingRead()
{
    FileManager* files = Kernel::GetInstance() ? Kernel::GetInstance()->GetFileManager() : nullptr;
    if (files && !m_pendingPath.IsEmpty())
    {
        files->CancelFileRead(m_pendingPath);
        files->UnloadFile(m_pendingPath);
    }
    m_pendingName.Empty();
    m_pendingPath.Empty();
}

void TerrainChunkTree::ReleaseNodeTextures(uint32_t nodeIndex, uint32_t slot)
{
    if (nodeIndex >= m_nodes.GetCount() || slot >= kSlotCount)
        return;
    Node& node = *m_nodes[nodeIndex];
    // Done before the test for a texture, because a slot that is still waiting has none.
    if (!m_pendingName.IsEmpty() && node.textureNames[slot] == m_pendingName)
    {
        ClearPendingRead();
        node.flags &= ~QueuedBitOf(slot);
    }
    // A released slot no longer watches its download: were it to fail, it
    // would hold the one download slot for good. The cache goes on with it.
    if (!m_downloadName.IsEmpty() && !node.textureNames[slot].IsEmpty() &&
        m_downloadName == ChunkDownloadNameOf(node.textureNames[slot]))
        m_downloadName.Empty();
    GFXTexture* texture = node.textures[slot];
    if (!texture)
        return;
    const uint32_t key = node.textureKeys[slot];
    uint32_t entry = 0;
    if (key != 0 && m_textureTable.SearchIndex(key, entry))
    {
        // With two users the first release lowers the count to 1 and the second removes the entry.
        if (m_textureTable.GetValueAt(entry).useCount <= 1)
            m_textureTable.RemoveAt(entry);
        else
            --m_textureTable.GetValueAt(entry).useCount;
    }
    node.textureKeys[slot] = 0;
    node.textures[slot] = nullptr;
    // Last, since it may destroy the texture: by now neither the slot nor a table entry without
    // users points to it.
    texture->Release();
}

} // namespace EngineCore
} // namespace Orrery
