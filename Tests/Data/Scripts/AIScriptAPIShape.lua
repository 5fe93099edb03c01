-- The shape package seen from a script. AIScriptAPI_ShapeTest runs this file
-- inside a script call; expect() records what differs. Globals: s, a shape
-- whose mesh has two subsets; n, a shape without a mesh; p, a plain object.
-- The factory holds a material named "Red".

-- The values as one text, "a,b,c", numbers rounded to 3 decimals.
local function values(...)
    local text = ""
    for i = 1, select('#', ...) do
        local v = (select(i, ...))
        if type(v) == "number" then
            v = math.floor(v * 1000 + 0.5) / 1000
        end
        text = text .. (i > 1 and "," or "") .. tostring(v)
    end
    return text
end

shape.setMeshOpacity(s, 0.5)
expect("opacity", values(shape.getMeshOpacity(s)), "0.498")
expect("subsets", values(shape.getMeshSubsetCount(s), shape.getMeshSubsetCount(n)), "2,0")

shape.setMeshMaterial(s, "Red")
expect("materials", values(shape.getMeshSubsetMaterialName(s, 0), shape.getMeshSubsetMaterialName(s, 1),
                           shape.compareMeshSubsetMaterial(s, 1, "Red")), "Red,Red,true")

shape.overrideMeshSubsetMaterialDiffuse(s, 0, 2, -1, 0.5, 1)
expect("diffuse", values(shape.getMeshSubsetMaterialDiffuseOverride(s, 0)), "1,0,0.498,1")
shape.overrideMeshMaterialEmissive(s, 0, 0, 1, 0.5)
expect("emissive", values(shape.getMeshSubsetMaterialEmissiveOverride(s, 1)), "0,0,1,0.498")
expect("shininess without an instance", values(shape.getMeshSubsetMaterialShininessOverride(n, 0)), "1,0")
expect("shininess without a record", values(shape.getMeshSubsetMaterialShininessOverride(s, 0)), "0,0")
shape.setMeshAdditionalEmissive(s, 1, 1, 1)
expect("additional", values(shape.getMeshSubsetMaterialEmissiveOverride(s, 1)), "1,1,1,1")

shape.setMeshSubsetMaterialEffectMap0AdditionalUVRotation(s, 1, 0.5, 0.5, 90)
expect("rotation", values(shape.getMeshSubsetMaterialEffectMap0AdditionalUVRotation(s, 1)), "0.5,0.5,90")
expect("scale", values(shape.getMeshSubsetMaterialEffectMap1AdditionalUVScale(s, 1)), "1,1")
expect("override map", values(shape.getMeshSubsetMaterialEffectMap0Override(s, 0)), ",0")
expect("one result", select('#', shape.getMeshSubsetMaterialEffectMap1Override(s, 0)), 1)
expect("no movie", values(shape.getMeshSubsetMaterialEffectMap0MoviePlaybackProgress(s, 0)), "-1")

expect("add curve", values(shape.addCurve(p, shape.kCurveTypePolyLine), shape.getCurveCount(p)), "true,1")
shape.addCurvePoint(p, 0, 0, 0, 0)
shape.addCurvePoint(p, 0, 3, 0, 0)
shape.addCurvePoint(p, 0, 3, 4, 0)
expect("length", values(shape.getCurveLength(p, 0)), "7")
shape.setCurveStartOpacity(p, 0, 0)
expect("evaluate", values(shape.evaluateCurve(p, 0, 0.5)), "3,0.5,0,1,1,1,0.5")
shape.setCurvePoint(p, 0, 3, 9, 9, 9)
expect("point kept", values(shape.getCurvePointCount(p, 0), shape.getCurvePoint(p, 0, 2)), "3,3,4,0")
shape.removeCurve(p, 5)
expect("curve kept", values(shape.getCurveCount(p)), "1")
expect("no curve", values(shape.evaluateCurve(p, 1, 0.5)), "0,0,0,0,0,0,0")
