-- The xml package seen from a script. AIScriptAPI_XMLTest runs this file
-- inside a script call; expect() records what differs.

local d = xml.newInstance()
local root = xml.getRootElement(d)
expect("new root", xml.getElementName(root), "xml")
expect("root parent", xml.getElementParent(root), nil)
expect("one root only", xml.getElementChildCount(root), 0)

-- Empty text: false, document untouched.
xml.setElementName(root, "kept")
expect("empty text", xml.createFromString(d, ""), false)
expect("still kept", xml.getElementName(xml.getRootElement(d)), "kept")

-- Malformed text: false, only the root "xml" left.
expect("malformed", xml.createFromString(d, "<a><b></a"), false)
root = xml.getRootElement(d)
expect("malformed root", joined(xml.getElementName(root), xml.getElementChildCount(root)), "xml,0")
expect("failed document is not sent", xml.send(d, "http://x/y"), false)

-- Placement of inserted children.
local function names(e)
  local s = ""
  for i = 0, xml.getElementChildCount(e) - 1 do
    s = s .. (i > 0 and " " or "") .. xml.getElementName(xml.getElementChildAt(e, i))
  end
  return s
end
local cases = { {0, "N P Q R"}, {1, "P Q N R"}, {7, "P Q R N"} }
for k = 1, 3 do
  local case = cases[k]
  local p = xml.newInstance()
  local r = xml.getRootElement(p)
  xml.appendElementChild(r, "P", "") xml.appendElementChild(r, "Q", "") xml.appendElementChild(r, "R", "")
  local n = xml.insertElementChildAt(r, case[1], "N", "v")
  expect("insert at " .. case[1], names(r), case[2])
  expect("inserted value " .. case[1], xml.getElementValue(n), "v")
  local c = xml.insertElementChildElementAt(r, case[1], n)
  expect("copy handle " .. case[1], xml.getElementName(c), "N")
end

-- A node with a value takes no children.
local r = xml.getRootElement(xml.newInstance())
local valued = xml.appendElementChild(r, "v", "text")
expect("refused child", xml.appendElementChild(valued, "c", ""), nil)
expect("refused insert", xml.insertElementChildAt(valued, 0, "c", ""), nil)
expect("nothing added", xml.getElementChildCount(valued), 0)

-- Navigation by name.
local s = xml.newInstance()
expect("parsed", xml.createFromString(s, "<r><a i='1'/><b/><a i='2'/></r>"), true)
local sr = xml.getRootElement(s)
local a1 = xml.getElementFirstChildWithName(sr, "a")
local a2 = xml.getElementNextSiblingWithName(a1, "a")
expect("second a", xml.getAttributeValue(xml.getElementAttributeWithName(a2, "i")), "2")
expect("next any", xml.getElementName(xml.getElementNextSibling(a1)), "b")
expect("next any, empty name", xml.getElementName(xml.getElementNextSiblingWithName(a1, "")), "b")
expect("no more a", xml.getElementNextSiblingWithName(a2, "a"), nil)
expect("first child", xml.getElementName(xml.getElementFirstChild(sr)), "a")
expect("parent", xml.getElementName(xml.getElementParent(a1)), "r")

-- Attributes.
local at = xml.appendElementAttribute(a1, "i", "3")
expect("duplicate name added", xml.getElementAttributeCount(a1), 2)
xml.setAttributeName(at, "j") xml.setAttributeValue(at, "4")
expect("renamed", joined(xml.getAttributeName(xml.getElementAttributeAt(a1, 1)), xml.getAttributeValue(at)), "j,4")
xml.removeElementAttribute(sr, at)
expect("not the element's attribute", xml.getElementAttributeCount(a1), 2)
xml.removeElementAttribute(a1, at)
expect("removed attribute", xml.getElementAttributeCount(a1), 1)
expect("removed attribute handle", xml.getAttributeName(at), "")
xml.removeElementAttributeAt(a1, 3)
expect("index past the end", xml.getElementAttributeCount(a1), 1)

-- Removal: an index past the children does nothing; a removed node's
-- handles stop resolving.
xml.removeElementChildAt(sr, 5)
expect("nothing removed", xml.getElementChildCount(sr), 3)
xml.removeElementChild(a1, a2)
expect("not a child", xml.getElementChildCount(sr), 3)
xml.removeElementChild(sr, a2)
expect("removed", joined(xml.getElementChildCount(sr), xml.getElementName(a2)), "2,")
xml.removeElementChildAt(sr, 0)
expect("removed at", joined(names(sr), xml.getElementName(a1)), "b,")

-- Copy and empty.
local t = xml.newInstance()
xml.copy(t, s)
expect("copied", xml.getElementName(xml.getElementChildAt(xml.getRootElement(t), 0)), "b")
local old = xml.getRootElement(t)
xml.empty(t)
expect("emptied", joined(xml.getElementName(xml.getRootElement(t)), xml.getElementName(old)), "xml,")

-- Bad handles give the defaults.
expect("bad handles", joined(xml.getRootElement(nil), xml.getElementName(nil), xml.getElementChildCount(nil),
  xml.getElementAttributeAt(nil, 0), xml.toString(nil), xml.createFromString(nil, "<a/>"), xml.send(nil, "u"),
  xml.receive(nil, "u"), xml.getSendStatus(nil), xml.getReceiveStatus(nil)), "nil,,0,nil,,false,false,false,-1,-1")
