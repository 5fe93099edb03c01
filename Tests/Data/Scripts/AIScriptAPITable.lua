-- The table package seen from a script. AIScriptAPI_TableTest runs this file
-- inside a script call; expect() records what differs. Globals: o, an object
-- handle; u, a user handle.

local function values(...)
    local text = ""
    for i = 1, select('#', ...) do
        text = text .. (i > 1 and "," or "") .. tostring((select(i, ...)))
    end
    return text
end

local t = table.newInstance()
for i, v in ipairs({ 10, "ten", true }) do
    table.add(t, v)
end
expect("getAt", values(table.getAt(t, -1), table.getAt(t, 2), table.getAt(t, 3)), "10,true,nil")
table.insertAt(t, 3, "end")
table.insertAt(t, 5, "never")
expect("insertAt", values(table.getRangeAt(t, 0, 10)), "10,ten,true,end")

table.setAt(t, 1, nil)
expect("nil stored", values(table.contains(t, nil), table.getAt(t, 1), table.getSize(t)), "true,nil,4")

table.add(t, u)
expect("user handle", select('#', table.getLast(t)), 0)
table.removeLast(t)

expect("range", values(select('#', table.getRangeAt(t, 1, 10)), select('#', table.getRangeAt(t, 1, 0))), "3,0")
table.setRangeAt(t, 3, "a", "b", "c")
expect("setRange", values(table.getRangeAt(t, 0, 10)), "10,nil,true,a")

table.swap(t, 2, 2)
table.swap(t, 2, 9)
expect("swap", table.getAt(t, 2), true)

local s = table.newInstance()
table.add(s, "1")
table.add(s, 0.1)
expect("contains", values(table.contains(s, 1), table.contains(s, "1"), table.contains(s, 0.1)), "false,true,true")

-- Nested tables are copies; a handle read back changes the stored copy.
table.add(t, s)
table.add(s, "later")
local inner = table.getLast(t)
expect("copy", values(table.getSize(s), table.getSize(inner)), "3,2")
table.add(inner, o)
expect("object", table.contains(table.getLast(t), o), true)

table.copy(s, t)
table.reverse(s)
expect("reverse", values(table.getFirst(s) ~= nil, table.getAt(s, 4)), "true,10")
table.shuffle(s)
expect("shuffle", table.getSize(s), 5)
expect("reserve", values(table.reserve(s, 100), table.getSize(s)), "true,5")
table.empty(s)
expect("empty", values(table.isEmpty(s), table.getLast(s)), "true,nil")

expect("bad handle", values(table.getSize(nil), table.isEmpty(o), table.getAt(u, 0), table.reserve(nil, 1)),
       "0,true,nil,false")
