-- Strings whose quotes, escapes and brackets the minifier must read as Lua does.
local a = "back\\"   -- a backslash right before the closing quote
local b = 'it\'s'    -- an escaped quote
local c = "tab\tand  spaces -- not a comment"
local d = [[long -- not a comment
  with   spaces]]
local e = [==[ ]] still inside ]=] ]==]
local f = "line\
continued"
print(a, b, c)
print(d)
print(e, f)
print(#a, #b, #d, #e)
print(debug.getinfo(1, "l").currentline)
