--[[ a block comment
spanning lines ]] local a = 1
--[==[ level two ]] still a comment
]==] local b = 2
local c = a--[[inline]]+b
print(a, b, c) -- trailing
--[ not a block comment, a line one
print(debug.getinfo(1, "l").currentline)
local function count(...)
	local n = select('#', ...)
	return n
end
print(count(1, nil, 3))
error("failure on a known line")
