// Test helpers shared by the math tests: conversions to the GLM oracle (same
// memory layout for matrices), seeded random inputs and tolerant comparisons.
#pragma once

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace MathOracle {
using Orrery::EngineCore::Matrix44;
using Orrery::EngineCore::Quaternion;
using Orrery::EngineCore::Vector3;

// make_mat4 copies the sixteen floats in memory order, with no transposition: m.m[12] becomes
// column 3, row 0 of the GLM matrix.
inline glm::mat4 ToGlm(const Matrix44& m) { return glm::make_mat4(m.m); }
inline Matrix44 FromGlm(const glm::mat4& g) { return Matrix44(glm::value_ptr(g)); }

// Seeded source of test inputs.
class Random
{
public:
    // The engine is the only state, so the values a test gets depend on the seed and on every draw
    // made before.
    explicit Random(unsigned seed) : m_engine(seed) {}
    float Uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(m_engine); }
    Vector3 InBox(float extent) { return Vector3(Uniform(-extent, extent), Uniform(-extent, extent), Uniform(-extent, extent)); }
    Quaternion UnitQuaternion()
    {
        // Normalizing points of a cube favours directions towards its corners, so the rotations
        // are varied but not evenly spread.
        Quaternion q(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
        return q.Normalize();
    }
    // Scale components with magnitudes in [0.5, 2], any sign when signed.
    Vector3 Scale(bool allowNegative)
    {
        Vector3 s(Uniform(0.5f, 2.0f), Uniform(0.5f, 2.0f), Uniform(0.5f, 2.0f));
        // Only y can turn negative, about three times in ten, which makes the scale a mirroring
        // one. The sign costs a fourth draw, made only when allowNegative is set.
        if (allowNegative && Uniform(0, 1) < 0.3f)
            s.y = -s.y;
        return s;
    }
    Matrix44 Matrix(float extent)
    {
        Matrix44 m;
        for (float& value : m.m)
            value = Uniform(-extent, extent);
        return m;
    }

private:
    std::mt19937 m_engine;
};

inline ::testing::AssertionResult Near(const Matrix44& a, const Matrix44& b, float tolerance)
{
    for (int i = 0; i < 16; ++i)
    {
        // The allowance grows with the expected value b: a tolerance of 0.001 permits 0.002 around
        // 1 and 0.01 around 9. The negated test makes a NaN fail, since a comparison with NaN is
        // false.
        if (!(std::fabs(a.m[i] - b.m[i]) <= tolerance * (1.0f + std::fabs(b.m[i]))))
            return ::testing::AssertionFailure() << "element " << i << ": " << a.m[i] << " vs " << b.m[i];
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult Near(const Vector3& a, const Vector3& b, float tolerance)
{
    // Absolute here, unlike the matrix version, so large vectors need a larger tolerance. A NaN
    // component fails.
    if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

// Equal as rotations: q and -q are the same rotation.
inline ::testing::AssertionResult SameRotation(const Quaternion& a, const Quaternion& b, float tolerance)
{
    // For a = (0, 0, 0, 1) and b = (0, 0, 0, -1) the dot product is -1, so b is negated and the
    // two match.
    float sign = a.Dot(b) < 0.0f ? -1.0f : 1.0f;
    if (std::fabs(a.x - sign * b.x) <= tolerance && std::fabs(a.y - sign * b.y) <= tolerance &&
        std::fabs(a.z - sign * b.z) <= tolerance && std::fabs(a.w - sign * b.w) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
                                         << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

// The rotation by angle (radians) about axis, as a value.
inline Quaternion AxisAngle(const Vector3& axis, float angle)
{
    Quaternion q;
    return Quaternion::SetAxisAngle(q, axis, angle);
}
} // namespace MathOracle
