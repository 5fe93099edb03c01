-- Operators and numbers that must stay apart.
local x = 10
local y = x - -3       -- minus then a negative number
local z = 1 .. 2       -- numbers concatenated
local w = x .. "" .. .5
print(y, z, w)
print(3 - - - 2, 2 ^ -1, 1e-2, 0x1F, 1.5e+1)
local t = { [ [[k]] ] = 1 }
print(t.k, t [ "k" ])
print(x ~= y, x == 10, x <= 10, x >= 11, x < 3, x > 3)
local s = 0
for i = 1 , 10 do s = s + i end
print(s, not nil, #"abc")
print(debug.getinfo(1, "l").currentline)
