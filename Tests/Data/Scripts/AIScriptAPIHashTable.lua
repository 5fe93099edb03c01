-- The hashtable package seen from a script. AIScriptAPI_HashTableTest runs
-- this file inside a script call; expect() records what differs. Global o is
-- an object handle.

local function values(...)
    local text = ""
    for i = 1, select('#', ...) do
        text = text .. (i > 1 and "," or "") .. tostring((select(i, ...)))
    end
    return text
end

local h = hashtable.newInstance()
hashtable.add(h, "bb", 1)
hashtable.add(h, "a", 1)
hashtable.add(h, "a", 2)
hashtable.add(h, "c", "see")
expect("add keeps", hashtable.get(h, "a"), 1)
hashtable.set(h, "missing", 3)
expect("set never adds", values(hashtable.getSize(h), hashtable.contains(h, "missing")), "3,false")
expect("order", values(hashtable.getKeyAt(h, 0), hashtable.getKeyAt(h, 1), hashtable.getKeyAt(h, 2),
                       hashtable.getKeyAt(h, 3)), "a,c,bb,")
expect("index", values(hashtable.getIndex(h, "bb"), hashtable.getIndex(h, "b"), hashtable.getAt(h, -1)), "2,-1,1")

hashtable.set(h, "c", nil)
expect("nil value", values(hashtable.get(h, "c"), hashtable.contains(h, "c")), "nil,true")
hashtable.add(h, "Key", 1)
hashtable.add(h, "key", 2)
expect("case", values(hashtable.get(h, "Key"), hashtable.get(h, "key")), "1,2")

hashtable.set(h, "a", o)
expect("object", hashtable.get(h, "a") ~= nil, true)

-- A stored hash table is a copy; a handle read back reaches the copy.
local g = hashtable.newInstance()
hashtable.add(g, "inner", h)
hashtable.remove(h, "bb")
local inner = hashtable.get(g, "inner")
expect("copy", values(hashtable.contains(inner, "bb"), hashtable.contains(h, "bb")), "true,false")
hashtable.copy(h, g)
expect("copied", values(hashtable.getSize(h), hashtable.getKeyAt(h, 0)), "1,inner")
hashtable.empty(h)
expect("empty", values(hashtable.isEmpty(h), hashtable.getKeyAt(h, 0)), "true,")

expect("bad handle", values(hashtable.getSize(nil), hashtable.get(o, "a"), hashtable.getIndex(nil, "a"),
                            hashtable.getKeyAt(nil, 0), hashtable.contains({}, "a")), "0,nil,-1,,false")
