-- The projector package seen from a script. AIScriptAPI_ProjectorTest runs
-- this file inside a script call; expect() records what differs. Globals: j,
-- an object with projector attributes; b, a bare object. The factory holds a
-- texture "Tex" and a movie "Film".

expect("one result", select("#", projector.getOpacity(nil)), 1)
expect("constants", joined(projector.kMapTypeTexture, projector.kMapTypeTextureClip, projector.kMapTypeRenderMap,
                           projector.kMapTypePixelMap, projector.kMapTypeMovie), "1,2,3,5,4")
projector.setOpacity(j, 1)
projector.setColor(j, 1, 0.5, 0)
expect("colour", joined(projector.getColor(j)), "1,0.498,0")
expect("opacity kept", projector.getOpacity(j), 1)
projector.setColor(j, -1, 2, 0)
expect("clamped", joined(projector.getColor(j)), "0,1,0")
projector.setFieldOfView(j, 400)
expect("field of view", joined(projector.getFieldOfView(j)), "360")
projector.setMinClipDistance(j, 0)
expect("near", joined(projector.getMinClipDistance(j)), "0.001")
projector.setClipMaskBit(j, 3, true)
expect("mask", joined(projector.getClipMaskBit(j, 3), projector.getClipMaskBit(j, 20)), "true,false")
projector.setMap(j, "Tex", projector.kMapTypeTexture)
projector.pauseMapMovie(j)
projector.setMap(j, "Tex", 7)
projector.setMap(j, "", 7)
expect("bad handle", joined(projector.getOpacity(b), projector.getFieldOfView(nil), projector.getColor(b)), "0,0,0,0,0")
