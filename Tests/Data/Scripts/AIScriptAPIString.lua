-- The string package seen from a script. AIScriptAPI_StringTest runs this
-- file inside a script call; expect() records what differs.

local function values(...)
    local text = ""
    for i = 1, select('#', ...) do
        text = text .. (i > 1 and "," or "") .. tostring((select(i, ...)))
    end
    return text
end

expect("getByte", values(string.getByte("\195\169", 0), string.getByte("\195\169", 2)), "-61,-1")
expect("format", string.format("%5.2f|%d|%s", 3.14159, 7.9, "x"), " 3.14|7|x")
expect("format q", string.format("%q", "x"), "")
expect("format digits", string.format("%123d", 1), "d")

local pieces = table.newInstance()
expect("explode", values(string.explode("a,,b,", pieces, ","), table.getRangeAt(pieces, 0, 9)), "true,a,,b")
expect("explode none", values(string.explode("abc", pieces, ","), table.getSize(pieces)), "false,3")

expect("toNumber", values(string.toNumber("0x1F"), string.toNumber("0X1F"), string.toNumber(" 12"),
                          string.toNumber("1e3")), "31,nil,nil,1000")
expect("toNumber saturates", string.toNumber("0xFFFFFFFFFF") == string.toNumber("0xFFFFFFFF"), true)
expect("getSubString", values(string.getSubString("abcdef", -2, 5), string.getSubString("abcdef", -10, 2),
                              string.getSubString("abcdef", 0, 0)), "ef,ab,")
expect("crc32", string.crc32(""), "00000000")
expect("findFirst", values(string.findFirst("abcabc", "c", 3), string.findFirst("abcabc", "c", -1)), "5,2")
expect("findFirstMatching", values(string.findFirstMatching("key=42", "%d+", 0)), "4,2")
expect("malformed pattern", values(string.findFirstMatching("key=42", "[a", 0)), "-1,0")
expect("base64", values(string.encodeBase64("4142", true), string.encodeBase64("414", true),
                        string.encodeBase64("4G42", true)), "QUI=,,")
expect("utf8", string.encodeUTF8("&#233;", "&#%d;"), "\195\169")
expect("html", string.encodeHTML("a  \195\169"), "a &#160;&#233;")
expect("url", values(string.encodeURL("a b!"), string.decodeURL(string.encodeURL("a b!"))), "a+b%21,a b!")

local long = string.rep("0123456789", 1024)
expect("reverse", string.reverse(string.reverse(long)) == long, true)
expect("hmacsha1", string.getLength(string.hmacsha1(long, long)), 40)

-- The library's own functions keep the library's rules.
expect("library", values(string.len("abc"), string.sub("abc", 2), string.byte("AB", 1, 2)), "3,bc,65,66")
local words = ""
for w in string.gfind("one two", "%a+") do
    words = words .. w
end
expect("gfind", words, "onetwo")
expect("gsub", values(string.gsub("aaa", "a", "b", 2)), "bba,2")
expect("library error", pcall(string.rep), false)
