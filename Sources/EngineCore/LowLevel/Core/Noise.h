// Two-dimensional gradient noise and its fractal sum, for procedural
// textures. The tables are process-wide, built once by InitNoiseTables during
// the Kernel's initialisation (right after Math::Init) from a fixed seed, so
// every run gives the same noise; read-only afterwards.
#pragma once

namespace Orrery {
namespace EngineCore {

// Builds the tables from the fixed seed; true. The script generators are
// not drawn from.
bool InitNoiseTables();
// The next value (1 .. 2^31 - 2) of the tables' own generator, which goes on
// from where the tables left it: the ocean spectrum draws from it, so each
// start of the Kernel gives the same first ocean. Main thread.
uint32_t DrawNoiseRandom();
// Gradient noise, 0 at integer lattice points, repeating every 256 units.
// Inputs too large for the lattice arithmetic (or NaN) give 0.
float ComputeNoise2(float x, float y);
// Octaves from startFrequency down to 1, each weighted by 1 / frequency; a
// start frequency below 1 adds one octave, one that is not positive and
// finite gives 0.
float ComputeFractalNoise(float x, float y, float startFrequency);

} // namespace EngineCore
} // namespace Orrery
