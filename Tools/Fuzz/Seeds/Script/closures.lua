local function counter(start)
    local value = start
    return function(step) value = value + (step or 1) return value end
end
local up = counter(3)
function Fuzz.onRun(...)
    local words = { "a", "b", c = { 1, 2, 3 } }
    local total = up(2) + up()
    for k, v in pairs(words) do total = total + (type(v) == "table" and #v or 1) end
    while total > 0 do total = total - 5 end
    repeat total = total + 1 until total >= 3
    return (total > 2) and tostring(total) .. words[1] or nil
end
