-- The ai and math packages seen from a script. AIScriptAPITest runs this file
-- as the handlers of the model "Scripted" (variables count, label and target)
-- and checks what it hands to report().

-- The values as one text, "a,b,c"; only the base library is open.
local function list(...)
    local text = ""
    for i = 1, select('#', ...) do
        if i > 1 then
            text = text .. ","
        end
        text = text .. tostring((select(i, ...)))
    end
    return text
end

local function near(a, b)
    return math.abs(a - b) < 0.00001
end

function Scripted.onTest()
    -- Variables keep their declared type: a numeric text is a number, a
    -- number is a text, a boolean is no number.
    report("count", this.count("12"))
    report("label", this.label(12))
    report("keptCount", this.count(true))
    report("target", this.target(this.getObject()) ~= nil)
    report("targetCleared", this.target(nil))
    report("user", this.getUser())

    report("sin", near(math.sin(90), 1) and 1 or math.sin(90))
    report("atan2", near(math.atan2(1, 0), 90) and 90 or math.atan2(1, 0))
    report("round", list(math.roundToNearestInteger(2.5), math.roundToNearestInteger(-2.5)))
    report("power", list(math.roundToNearestPowerOfTwo(0), math.roundToNearestPowerOfTwo(1),
                         math.roundToNearestPowerOfTwo(3), math.roundToNearestPowerOfTwo(1000)))
    report("trunc", near(math.trunc(-1.789, 2), -1.78) and -1.78 or math.trunc(-1.789, 2))
    report("mod", math.mod(5, 0))
    report("log", math.log(0) < -math.kInfinity)
    report("random", math.random(5, 5))
    report("ray", list(math.computeRaySphereIntersection(1, 2, 3, 1, 0, 0, 10, 1, 2, 3, 5)))
    report("normalize", list(math.vectorNormalize(0, 0, 0)))

    this.postEvent(0, "onLater", 4, nil)
end

function Scripted.onLater(...)
    report("later", "onLater:" .. list(...))
end
