-- The video package seen from a script. AIScriptAPI_VideoTest runs this file
-- inside a script call on a machine with two cameras, "Back Camera" and
-- "Front Camera", whose frames are 8 x 4, and a loaded 16 x 16 pixel map
-- "Canvas".

expect("devices", video.getCaptureDeviceCount(), 2)
expect("names", joined(video.getCaptureDeviceNameAt(0), video.getCaptureDeviceNameAt(1.9)), "Back Camera,Front Camera")
expect("past the list", video.getCaptureDeviceNameAt(2), nil)
expect("negative", video.getCaptureDeviceNameAt(-1), nil)

-- Nothing runs yet: no size.
expect("idle size", joined(video.getCaptureWidth(), video.getCaptureHeight()), "0,0")

-- Frames start mirrored; the flip goes both ways.
expect("flip at start", video.getCaptureHorizontalFlip(), true)
video.setCaptureHorizontalFlip(false)
expect("flip off", video.getCaptureHorizontalFlip(), false)
video.setCaptureHorizontalFlip(1)
expect("flip on", video.getCaptureHorizontalFlip(), true)

-- Capturing into a pixel map found by its name; the size is the frames',
-- unknown until the first one arrives.
video.setCaptureWidth(640)
expect("unknown map", video.startCaptureToPixelMap("Nowhere"), false)
expect("still idle", video.getCaptureWidth(), 0)
expect("start", video.startCaptureToPixelMap("Canvas"), true)
expect("no frame yet", joined(video.getCaptureWidth(), video.getCaptureHeight()), "0,0")
expect("unknown map while capturing", video.startCaptureToPixelMap("Nowhere"), false)
expect("the same map again", video.startCaptureToPixelMap("Canvas"), true)
video.stopCapture()
expect("stopped", joined(video.getCaptureWidth(), video.getCaptureHeight()), "0,0")
video.stopCapture()

-- A device that does not exist cannot start.
video.setActiveCaptureDevice(2)
expect("no third camera", video.startCaptureToPixelMap("Canvas"), false)
video.setActiveCaptureDevice(1)
expect("second camera", video.startCaptureToPixelMap("Canvas"), true)
video.stopCapture()
