-- The scene package's render, ocean, ray and terrain bindings as a script
-- uses them; hs is a scene without ocean or terrain, bad a handle of nothing.
scene.setAmbientColor(hs, 0, 1, 2)
local r, g, b = scene.getAmbientColor(hs)
expect("ambient colour", r .. "," .. g .. "," .. b, "0,1,1")

scene.setColorLevels(hs, 3, 3, 3, 3)
local lr, lg, lb, lf = scene.getColorLevels(hs)
expect("colour levels", lr .. "," .. lg .. "," .. lb .. "," .. lf, "2,2,2,1")
scene.setColorContrast(hs, -5)
expect("contrast", scene.getColorContrast(hs), -1)
scene.setAmbientOcclusionSampleCount(hs, 13)
expect("samples", scene.getAmbientOcclusionSampleCount(hs), 16)

scene.setOceanDepthAttenuationFactor(hs, 40)
expect("attenuation", scene.getOceanDepthAttenuationFactor(hs), 32)
expect("ocean made", scene.createOcean(hs, 4, 2, 8), true)
expect("ocean refused", scene.createOcean(hs, 48, 2, 8), false)
expect("no ocean height", scene.getOceanHeight(hs, 0, 0), 0)

expect("collider miss", select("#", scene.getFirstHitColliderEx(hs, 0, 0, 0, 1, 0, 0, 10)), 9)
expect("ray miss", scene.launchRay(hs, 0, 0, 0, 1, 0, 0, 10), false)
expect("chunk miss", scene.getFirstHitTerrainChunk(hs, 0, 0, 0, 1, 0, 0, 10), nil)
expect("no terrain height", scene.getTerrainHeight(hs, 0, 0), nil)
expect("no terrain status", scene.getTerrainStatus(hs), -1)

expect("bad handle setter", scene.setFogDensity(bad, 2), nil)
expect("bad handle distance", scene.getDynamicShadowsMaxDistance(bad), 9999)
