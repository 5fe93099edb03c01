-- The sfx package seen from a script. AIScriptAPI_SfxTest runs this file
-- inside a script call; expect() records what differs. Globals: f, an sfx
-- object with two emitters of "Sparks" and one trail, placed under a moved,
-- rotated and scaled parent; e, an sfx object with nothing in it; b, a bare
-- object.

expect("constant", sfx.kShapeTypePoint, 0)
expect("counts", joined(sfx.getParticleEmitterCount(f), sfx.getTrailCount(f), sfx.getParticleEmitterCount(b)), "2,1,0")
sfx.setParticleEmitterGenerationRateAt(f, 0, 2)
expect("rate", sfx.getParticleEmitterGenerationRateAt(f, 0), 1)
sfx.setParticleEmitterLifeTimeFactorAt(f, 0, 0)
expect("life", sfx.getParticleEmitterLifeTimeFactorAt(f, 0) > 0.00009999, true)
sfx.setParticleEmitterInitialSpeedFactorAt(f, 1, 0.5)
expect("speed", sfx.getParticleEmitterInitialSpeedFactorAt(f, 1), 0.5)
sfx.setParticleEmitterMaxCountLimitAt(f, 1, 70000)
expect("max count", sfx.getParticleEmitterMaxCountLimitAt(f, 1), 4464)
expect("bare kill box", joined(sfx.getParticleEmitterKillBoxAt(b, 0)), "-9999,-9999,-9999,9999,9999,9999")
expect("bare factor", sfx.getParticleEmitterUniformScaleAt(b, 0), 1)
expect("name", joined(sfx.getParticleEmitterNameAt(f, 0), sfx.getParticleEmitterNameAt(f, 2)), "Sparks,")

sfx.stopAllParticleEmitters(f)
sfx.playParticleEmitterAt(f, 0)

expect("vortex", sfx.addParticleVortexField(f), true)
expect("damping", joined(sfx.getParticleVortexFieldOrbitalSpeedDamping(f, 0)), "0.05")
sfx.setParticleVortexFieldRadialPullDamping(f, 0, 3)
expect("radial damping", sfx.getParticleVortexFieldRadialPullDamping(f, 0), 1)
expect("turbulence", sfx.addParticleTurbulenceField(f), true)
sfx.setParticleTurbulenceFieldFrequency(f, 0, 0)
expect("frequency", joined(sfx.getParticleTurbulenceFieldFrequency(f, 0) * 1000000), "1")
sfx.addParticleVortexField(f)
sfx.setParticleVortexFieldStrength(f, 1, 3)
sfx.removeParticleVortexField(f, 0)
expect("second moved down", joined(sfx.getParticleVortexFieldStrength(f, 0), sfx.getParticleVortexFieldStrength(f, 1)),
       "3,nil")
expect("turbulence stays", sfx.getParticleTurbulenceFieldStrength(f, 0), 1)
sfx.removeAllParticleTurbulenceFields(f)
expect("turbulence gone", sfx.getParticleTurbulenceFieldStrength(f, 0), nil)

expect("attractor", sfx.addParticleAttractorField(f, sfx.kShapeTypePoint), true)
sfx.setParticleAttractorFieldPointPosition(f, 0, 3, -2, 7, 0)
expect("global round trip", joined(sfx.getParticleAttractorFieldPointPosition(f, 0, 0)), "3,-2,7")
sfx.setParticleAttractorFieldPointPosition(f, 0, 3, -2, 7, 2)
expect("local as stored", joined(sfx.getParticleAttractorFieldPointPosition(f, 0, 2)), "3,-2,7")

expect("bare trail", joined(sfx.getTrailOpacityAt(e, 0), sfx.getTrailCount(e)), "1,0")
sfx.setTrailOpacityAt(f, 0, 0.5)
expect("trail opacity", sfx.getTrailOpacityAt(f, 0), 0.5)
