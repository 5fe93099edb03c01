// Base of everything the renderer draws per object (mesh, particle and
// trail instances, curves): the Kernel time at which the renderer last drew
// it, so that animation and particle updates can skip unseen instances.
// Also the two software skinning kernels the graphics device runs when a
// skinned subset is not skinned by the device. Graphics resource layer;
// renderables are owned by the objects that hold them.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Matrix44;

class GFXRenderable
{
public:
    GFXRenderable();
    virtual ~GFXRenderable() = default;
    GFXRenderable(const GFXRenderable&) = delete;
    GFXRenderable& operator=(const GFXRenderable&) = delete;

    // Called by the renderer for each instance it draws.
    void MarkRendered();
    // The same with the Kernel time the caller read: the timer moves only
    // between frames, so a pass reads it once for all its draws.
    void MarkRendered(float now) { m_lastRenderTime = now; }
    // Seconds of the Kernel timer since the last draw. Read by particle
    // steps on the updater thread too: it only reads.
    float GetTimeSinceRendered() const;
    float GetLastRenderTime() const { return m_lastRenderTime; }
    // Lets a caller stand in for frames the Kernel timer did not run.
    void SetLastRenderTime(float time) { m_lastRenderTime = time; }

    // The Kernel timer's current time; 0 before the timer exists.
    static float GetCurrentTime();

private:
    float m_lastRenderTime = 0.0f;
};

// Skins positions (at offset 0) of vertexCount source vertices into
// destination vertices laid out as position then texture coordinates
// (format 20). Each vertex blends its slots up to influences (1..4), ending
// at the first zero weight, by weight / 255 with the joint matrix of the
// slot's index (row vectors). An index at or past matrixCount, or a null
// matrix, weighs nothing. Offsets are byte offsets inside a vertex.
void SkinVertexPositions(uint32_t vertexCount, uint32_t influences, const Matrix44* const* jointMatrices,
                         uint32_t matrixCount, uint32_t sourceStride, const uint8_t* source,
                         uint32_t sourceIndexOffset, uint32_t sourceWeightOffset, uint32_t sourceUVOffset,
                         uint32_t destinationStride, uint8_t* destination, uint32_t destinationUVOffset);

// The same for position, normal and texture coordinates (format 1
// destinations); the blended normal is brought to unit length, and a zero
// one stays zero.
void SkinVertexPositionsAndNormals(uint32_t vertexCount, uint32_t influences, const Matrix44* const* jointMatrices,
                                   uint32_t matrixCount, uint32_t sourceStride, const uint8_t* source,
                                   uint32_t sourceNormalOffset, uint32_t sourceIndexOffset,
                                   uint32_t sourceWeightOffset, uint32_t sourceUVOffset, uint32_t destinationStride,
                                   uint8_t* destination, uint32_t destinationNormalOffset,
                                   uint32_t destinationUVOffset);

} // namespace EngineCore
} // namespace Orrery
