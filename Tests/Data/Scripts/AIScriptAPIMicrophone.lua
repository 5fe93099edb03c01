-- The microphone package seen from a script. AIScriptAPI_MicrophoneTest runs
-- this file inside a script call of the current user (u); the sound device
-- is initialised, with a test microphone.

local function values(...)
    local text = ""
    for i = 1, select('#', ...) do
        text = text .. (i > 1 and "," or "") .. tostring((select(i, ...)))
    end
    return text
end

microphone.setRate(22050)
expect("capture off at first", microphone.enable(false), false)
expect("capture on", microphone.enable(true), true)

-- Spectrum: width and levels.
expect("default width", microphone.getSpectrumWidth(), 256)
for _, c in ipairs({ {100, 128}, {96, 64}, {1000, 256}, {0, 2}, {4, 4} }) do
    microphone.setSpectrumWidth(c[1])
    expect("width " .. c[1], microphone.getSpectrumWidth(), c[2])
end
local t = table.newInstance()
table.add(t, "kept")
expect("no analyzer", microphone.getSpectrumLevels(t), false)
expect("table left alone", table.getSize(t), 1)
expect("analyzer on", microphone.enableSpectrumAnalyzer(true), true)
expect("levels", microphone.getSpectrumLevels(t), true)
expect("four appended", values(table.getSize(t), table.getAt(t, 0), type(table.getAt(t, 4))), "5,kept,number")
expect("a bad table", microphone.getSpectrumLevels(handle(999)), false)
expect("nothing captured", microphone.getActivityLevel(), 0)
expect("analyzer off", microphone.enableSpectrumAnalyzer(false), true)

-- Recording and diffusion.
microphone.setRecordingQuality(0.5)
expect("recording", microphone.startRecordingAsMusic("take"), true)
expect("only one recording", microphone.startRecordingAsMusic("other"), false)
expect("no diffusion while recording", microphone.startDiffusion(), false)
microphone.stopDiffusion()
expect("stopDiffusion ends a recording", microphone.startDiffusion(), true)
microphone.stopRecording()
expect("and stopRecording a diffusion", microphone.startRecordingAsMusic("again"), true)
microphone.stopRecording()

-- The current user's diffusion list.
expect("empty list", values(microphone.getDiffusionListUserCount(), microphone.getDiffusionListUserIDAt(0)), "0,nil")
expect("added", microphone.addUserToDiffusionList(7), true)
expect("added again", microphone.addUserToDiffusionList(7), true)
expect("kept once", values(microphone.getDiffusionListUserCount(), microphone.getDiffusionListUserIDAt(0),
                           microphone.getDiffusionListUserIDAt(1)), "1,7,nil")
microphone.addUserToDiffusionList(9)
expect("in the list", values(microphone.isUserInDiffusionList(9), microphone.isUserInDiffusionList(8)), "true,false")
microphone.removeUserFromDiffusionList(7)
expect("removed", values(microphone.getDiffusionListUserCount(), microphone.getDiffusionListUserIDAt(0)), "1,9")
microphone.emptyDiffusionList()
expect("emptied", microphone.getDiffusionListUserCount(), 0)
expect("capture off", microphone.enable(false), true)
