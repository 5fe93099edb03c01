-- The pixelmap package seen from a script. AIScriptAPI_PixelMapTest runs this
-- file inside a script call with pm, a 16 x 16 pixel map "Canvas" whose pixels
-- are all (16, 32, 48, 255) and whose texture is up to date, and a 2 x 1
-- texture "Stamp" among the game's textures.

expect("constants", joined(pixelmap.kPenModeNone, pixelmap.kPenModeSolid, pixelmap.kPenModeBrush,
                           pixelmap.kFillModeBrush, pixelmap.kBlendModeDecal, pixelmap.kBlendModeReplace),
       "0,1,2,2,0,1")
expect("size", joined(pixelmap.getWidth(pm), pixelmap.getHeight(pm)), "16,16")

-- Reading needs no lock; writing does.
expect("unlocked read", joined(pixelmap.getPixel(pm, 2, 3)), "16,32,48,255")
pixelmap.setPixel(pm, 2, 3, 255, 0, 0, 255)
pixelmap.drawPoint(pm, 2, 3)
expect("unlocked write", joined(pixelmap.getPixel(pm, 2, 3)), "16,32,48,255")
expect("lock", pixelmap.lock(pm), true)

-- setPixel stores the colour as given whatever the blend mode.
for mode = 0, 5 do
    pixelmap.setBlendMode(pm, mode)
    pixelmap.setPixel(pm, 2, 3, 255, 0, 0, 255)
    expect("set pixel, blend " .. mode, joined(pixelmap.getPixel(pm, 2, 3)), "255,0,0,255")
    pixelmap.setPixel(pm, 2, 3, 9, 8, 7, 6)
    expect("set translucent pixel, blend " .. mode, joined(pixelmap.getPixel(pm, 2, 3)), "9,8,7,6")
end
pixelmap.setBlendMode(pm, pixelmap.kBlendModeDecal)

-- Coordinates are truncated and negative ones read as 0; a write past the
-- last column or row lands on it, a read there gives nothing.
pixelmap.setPenColor(pm, 1, 2, 3, 255)
pixelmap.drawPoint(pm, -5, -5)
expect("point at the origin", joined(pixelmap.getPixel(pm, 0, 0)), "1,2,3,255")
expect("negative read", joined(pixelmap.getPixel(pm, -3, -0.5)), "1,2,3,255")
pixelmap.setPixel(pm, 4.9, 5.99, 7, 7, 7, 255)
expect("truncated", joined(pixelmap.getPixel(pm, 4, 5)), "7,7,7,255")
pixelmap.setPixel(pm, 40, 15, 50, 60, 70, 80)
expect("past the last column", joined(pixelmap.getPixel(pm, 15, 15)), "50,60,70,80")
expect("read past the width", joined(pixelmap.getPixel(pm, 16, 0)), "nil,nil,nil,nil")
expect("read past the height", joined(pixelmap.getPixel(pm, 0, 16)), "nil,nil,nil,nil")

-- A transparent pen: a decal line leaves the pixels, a replacing one writes it.
pixelmap.setPenColor(pm, 200, 100, 50, 0)
pixelmap.drawLine(pm, 0, 8, 15, 8)
expect("transparent decal line", joined(pixelmap.getPixel(pm, 7, 8)), "16,32,48,255")
pixelmap.setBlendMode(pm, pixelmap.kBlendModeReplace)
pixelmap.drawLine(pm, 0, 8, 15, 8)
expect("transparent replacing line", joined(pixelmap.getPixel(pm, 7, 8)), "200,100,50,0")
pixelmap.setBlendMode(pm, pixelmap.kBlendModeDecal)

-- A rectangle: filled, then outlined by the pen; the fill mode starts at
-- none, which only outlines it.
pixelmap.setPenColor(pm, 0, 0, 255, 255)
pixelmap.setFillColor(pm, 0, 255, 0, 255)
pixelmap.drawRectangle(pm, 14, 14, 10, 10)
expect("outline without a fill mode", joined(pixelmap.getPixel(pm, 10, 12)), "0,0,255,255")
expect("no fill without a fill mode", joined(pixelmap.getPixel(pm, 12, 12)), "16,32,48,255")
pixelmap.setFillMode(pm, pixelmap.kFillModeSolid)
pixelmap.drawRectangle(pm, 14, 14, 10, 10)
expect("outline", joined(pixelmap.getPixel(pm, 10, 12)), "0,0,255,255")
expect("inside", joined(pixelmap.getPixel(pm, 12, 12)), "0,255,0,255")
pixelmap.setFillMode(pm, pixelmap.kFillModeNone)

-- Brushes from the map and from a texture; lookups of a missing one give nil.
expect("rectangle brush", pixelmap.createBrushFromRectangle(pm, "square", 0, 0, 15, 15), true)
expect("texture brush", pixelmap.createBrushFromTexture(pm, "stamp", "Stamp"), true)
expect("no texture name", pixelmap.createBrushFromTexture(pm, "none", ""), false)
expect("missing texture", pixelmap.createBrushFromTexture(pm, "none", "Nowhere"), false)
expect("count", pixelmap.getBrushCount(pm), 2)
expect("texture brush size", joined(pixelmap.getBrushWidth(pm, "stamp"), pixelmap.getBrushHeight(pm, "stamp")), "2,1")
pixelmap.setBrushOrigin(pm, "square", 100, 0)
expect("origin capped", joined(pixelmap.getBrushOrigin(pm, "square")), "15,0")
pixelmap.setBrushOrigin(pm, "square", -4, 3.7)
expect("origin truncated", joined(pixelmap.getBrushOrigin(pm, "square")), "0,3")
expect("missing width", pixelmap.getBrushWidth(pm, "nothing"), nil)
expect("missing height", pixelmap.getBrushHeight(pm, "nothing"), nil)
expect("missing origin", joined(pixelmap.getBrushOrigin(pm, "nothing")), "nil,nil")
pixelmap.createBrushFromRectangle(pm, "square", 0, 0, 1, 1)
expect("replaced", joined(pixelmap.getBrushCount(pm), pixelmap.getBrushWidth(pm, "square")), "2,2")
pixelmap.destroyBrush(pm, "square")
expect("destroyed", pixelmap.getBrushCount(pm), 1)

-- A texture brush stamped by an opaque white pen keeps its pixels.
pixelmap.setPenColor(pm, 255, 255, 255, 255)
pixelmap.setPenBrush(pm, "stamp")
pixelmap.setPenMode(pm, pixelmap.kPenModeBrush)
pixelmap.drawPoint(pm, 3, 12)
expect("stamped", joined(pixelmap.getPixel(pm, 3, 12)) .. ";" .. joined(pixelmap.getPixel(pm, 4, 12)), "1,2,3,255;4,5,6,255")
pixelmap.setPenMode(pm, pixelmap.kPenModeNone)
pixelmap.drawPoint(pm, 6, 12)
expect("no pen", joined(pixelmap.getPixel(pm, 6, 12)), "16,32,48,255")
pixelmap.unlock(pm)

-- A handle that does not resolve: each function's default.
local bad = handle(999)
expect("bad width", pixelmap.getWidth(bad), nil)
expect("bad lock", pixelmap.lock(bad), false)
expect("bad pixel", joined(pixelmap.getPixel(bad, 0, 0)), "nil,nil,nil,nil")
expect("bad brush count", pixelmap.getBrushCount(bad), 0)
expect("bad brush origin", joined(pixelmap.getBrushOrigin(bad, "stamp")), "nil,nil")
expect("bad brush", pixelmap.createBrushFromRectangle(bad, "b", 0, 0, 1, 1), false)
expect("bad save", pixelmap.saveToTexture(bad, "x"), false)
expect("wrong kind", pixelmap.getWidth(o), nil)
pixelmap.unlock(bad)
pixelmap.setPenColor(nil, 1, 1, 1, 1)

-- Handles of loaded maps only, by their exact names.
expect("loaded", pixelmap.getWidth(pixelmap.getResourceHandle("Canvas")), 16)
expect("not loaded", pixelmap.getResourceHandle("Elsewhere"), nil)
