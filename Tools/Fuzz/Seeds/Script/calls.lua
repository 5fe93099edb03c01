function Fuzz.onRun(n)
    local ok, message = pcall(error, "raised")
    local co = coroutine.create(function(a) local b = coroutine.yield(a + 1) return b * 2 end)
    local _, first = coroutine.resume(co, n)
    local _, second = coroutine.resume(co, first)
    local meta = setmetatable({}, { __index = function(t, k) return k end, __add = function() return 7 end })
    return ok, message, second, meta.x, meta + 1, unpack({ 1, 2, 3 }), math.floor(2.5)
end
