-- The shape package seen from a script. AIScriptAPI_ShapeTest runs this file
-- inside a script call; expect() records what differs. Globals: s, a shape
-- whose mesh has two subsets; n, a shape without a mesh; p, a plain object.
-- The factory holds a material named "Red".

shape.setMeshOpacity(s, 0.5)
expect("opacity", joined(shape.getMeshOpacity(s)), "0.498")
expect("subsets", joined(shape.getMeshSubsetCount(s), shape.getMeshSubsetCount(n)), "2,0")

shape.setMeshMaterial(s, "Red")
expect("materials", joined(shape.getMeshSubsetMaterialName(s, 0), shape.getMeshSubsetMaterialName(s, 1),
                           shape.compareMeshSubsetMaterial(s, 1, "Red")), "Red,Red,true")

shape.overrideMeshSubsetMaterialDiffuse(s, 0, 2, -1, 0.5, 1)
expect("diffuse", joined(shape.getMeshSubsetMaterialDiffuseOverride(s, 0)), "1,0,0.498,1")
shape.overrideMeshMaterialEmissive(s, 0, 0, 1, 0.5)
expect("emissive", joined(shape.getMeshSubsetMaterialEmissiveOverride(s, 1)), "0,0,1,0.498")
expect("shininess without an instance", joined(shape.getMeshSubsetMaterialShininessOverride(n, 0)), "1,0")
expect("shininess without a record", joined(shape.getMeshSubsetMaterialShininessOverride(s, 0)), "0,0")
shape.setMeshAdditionalEmissive(s, 1, 1, 1)
expect("additional", joined(shape.getMeshSubsetMaterialEmissiveOverride(s, 1)), "1,1,1,1")

shape.setMeshSubsetMaterialEffectMap0AdditionalUVRotation(s, 1, 0.5, 0.5, 90)
expect("rotation", joined(shape.getMeshSubsetMaterialEffectMap0AdditionalUVRotation(s, 1)), "0.5,0.5,90")
expect("scale", joined(shape.getMeshSubsetMaterialEffectMap1AdditionalUVScale(s, 1)), "1,1")
expect("override map", joined(shape.getMeshSubsetMaterialEffectMap0Override(s, 0)), ",0")
expect("one result", select('#', shape.getMeshSubsetMaterialEffectMap1Override(s, 0)), 1)
expect("no movie", joined(shape.getMeshSubsetMaterialEffectMap0MoviePlaybackProgress(s, 0)), "-1")

expect("add curve", joined(shape.addCurve(p, shape.kCurveTypePolyLine), shape.getCurveCount(p)), "true,1")
shape.addCurvePoint(p, 0, 0, 0, 0)
shape.addCurvePoint(p, 0, 3, 0, 0)
shape.addCurvePoint(p, 0, 3, 4, 0)
expect("length", joined(shape.getCurveLength(p, 0)), "7")
shape.setCurveStartOpacity(p, 0, 0)
expect("evaluate", joined(shape.evaluateCurve(p, 0, 0.5)), "3,0.5,0,1,1,1,0.5")
shape.setCurvePoint(p, 0, 3, 9, 9, 9)
expect("point kept", joined(shape.getCurvePointCount(p, 0), shape.getCurvePoint(p, 0, 2)), "3,3,4,0")
shape.removeCurve(p, 5)
expect("curve kept", joined(shape.getCurveCount(p)), "1")
expect("no curve", joined(shape.evaluateCurve(p, 1, 0.5)), "0,0,0,0,0,0,0")
