-- The object package seen from a running game. AIScriptAPI_ObjectTest runs
-- this file as the handlers of the model "Mover" on an object that has a
-- child (global-free: it finds it with getChildAt) and checks what it hands
-- to report(), in order.

-- The values as one text, "a,b,c", numbers rounded to 3 decimals.
local function list(...)
    local text = ""
    for i = 1, select('#', ...) do
        local v = (select(i, ...))
        if type(v) == "number" then
            v = math.floor(v * 1000 + 0.5) / 1000
            if v == 0 then v = 0 end
        end
        if i > 1 then
            text = text .. ","
        end
        text = text .. tostring(v)
    end
    return text
end

function Mover.onTest()
    local o = this.getObject()
    local c = object.getChildAt(o, 0)
    report("kinds", list(object.getChildCount(o), object.isKindOf(o, object.kTypeGroup),
                         object.isEqualTo(object.getParent(c), o), object.getHashCode(c)))

    object.setTranslation(o, 1, 2, 3, object.kGlobalSpace)
    object.setTranslation(c, 1, 0, 0, object.kParentSpace)
    report("childGlobal", list(object.getTranslation(c, object.kGlobalSpace)))
    report("distance", list(object.getDistanceToObject(o, c), object.getDistanceToObject(o, nil)))

    object.setRotation(o, 0, 90, 0, object.kParentSpace)
    report("rotation", list(object.getRotation(o, object.kParentSpace)))
    report("localQuaternion", list(object.getRotationQuaternion(o, object.kLocalSpace)))

    object.translateTo(o, 11, 2, 3, object.kGlobalSpace, 0.5)
    report("translateTo", list(object.getTranslation(o, object.kGlobalSpace)))

    report("option", list(object.setTransformOption(c, object.kTransformOptionInheritsParentTranslation, false),
                          object.setTransformOption(c, object.kTransformOptionInheritsParentScale, false),
                          object.setTransformOption(c, object.kTransformOptionInheritsParentTranslation, false)))

    -- A parent onto its own child changes nothing.
    object.setParent(o, c, false)
    report("cycle", list(object.getParent(o), object.isEqualTo(object.getParent(c), o)))

    report("models", list(object.getAIModelCount(o), object.getAIModelNameAt(o, -1), object.hasAIModel(o, "Mover"),
                          object.setAIVariable(o, "Mover", "count", "3"), object.getAIVariable(o, "Mover", "count")))

    -- The running model is never removed under its own call.
    object.removeAIModel(o, "Mover")
    report("kept", object.getAIModelCount(o))

    report("bad", list(object.getTranslation(nil, 0), object.getRotationQuaternion({}, 1), object.getChildAt(o, 1e9),
                       object.transformPoint(print, 1, 2, 3, 0, 2), object.setSoundBank(nil, "")))

    object.sendEventImmediate(o, "Mover", "onPing", "now", 1)
    report("afterImmediate", true)
    object.sendEvent(o, "Mover", "onPing", "queued", {}, nil)
end

function Mover.onPing(...)
    report("ping", list(...))
end
