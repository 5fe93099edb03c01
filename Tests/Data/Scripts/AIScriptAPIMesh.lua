-- The mesh package seen from a script. AIScriptAPI_MeshTest runs this file
-- inside a script call; expect() records what differs. Globals: m, a
-- run-time mesh without subsets shown by the object s; o, a handle that is
-- no mesh.

expect("empty", joined(mesh.getSubsetCount(m), mesh.addSubset(m), mesh.getSubsetCount(m)), "0,true,1")
expect("vertices", joined(mesh.createSubsetVertexBuffer(m, 0, 3), mesh.getSubsetVertexCount(m, 0)), "true,3")
expect("levels", joined(mesh.createSubsetIndexBuffer(m, 0, 1, 3), mesh.createSubsetIndexBuffer(m, 0, 0, 3),
                        mesh.createSubsetIndexBuffer(m, 0, 1, 3), mesh.getSubsetLODCount(m, 0)),
       "false,true,true,2")

mesh.lockSubsetVertexBuffer(m, 0, mesh.kLockModeWrite)
for v = 0, 2 do
    mesh.setSubsetVertexPosition(m, 0, v, v, v * 2, -v)
end
expect("position", joined(mesh.getSubsetVertexPosition(m, 0, 2)), "2,4,-2")
expect("past the vertices", joined(mesh.getSubsetVertexPosition(m, 0, 3)), "nil,nil,nil")
expect("no second set", joined(mesh.getSubsetVertexTexCoord(m, 0, 0, 1)), "nil,nil")
mesh.unlockSubsetVertexBuffer(m, 0)
expect("unlocked", joined(mesh.getSubsetVertexNormal(m, 0, 0)), "nil,nil,nil")

mesh.lockSubsetIndexBuffer(m, 0, 0, mesh.kLockReadWrite)
mesh.setSubsetIndexValue(m, 0, 0, 0, 70000)
expect("short index", joined(mesh.getSubsetIndexValue(m, 0, 0, 0)), "4464")
mesh.unlockSubsetIndexBuffer(m, 0, 0)

mesh.updateBoundingVolumes(m)
expect("triangles", joined(shape.getMeshTriangleCount(s), shape.getMeshVertexCount(s)), "1,3")
expect("wrong kind", joined(mesh.getSubsetCount(o), mesh.addSubset(o)), "0,false")
mesh.removeSubset(m, 7)
expect("kept", mesh.getSubsetCount(m), 1)
mesh.removeSubset(m, 0)
expect("removed", mesh.getSubsetCount(m), 0)
