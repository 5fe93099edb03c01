-- The system package seen from a script. AIScriptAPI_SystemTest runs this
-- file inside a script call, with the clock set to Sunday 4 January 2026,
-- 01:02:03 UTC, and the home folder set to one holding a.txt, b.txt and c.dat.

-- Constants a script compares answers with.
expect("linux", system.kOSTypeLinux, 4)
expect("iphone", system.kOSTypeIPhone, 7)
expect("editor", system.kClientTypeEditor, 2)
expect("british english", system.kLanguageBritishEnglish, 36)
expect("colour grading", system.kGPUCapabilityColorGradingFilterSupport, 20)

-- The platform and client this system reports.
expect("os", system.getOSType(), system.kOSTypeIPhone)
expect("os text", system.getOSVersionString(), "Apple iOS")
expect("client", system.getClientType(), system.kClientTypeStandalone)
expect("language alias", system.getLanguage(), system.getOSLanguage())

-- One past the last mode has no resolution; capabilities past the table are false.
local count = system.getSupportedScreenResolutionCount()
expect("past the modes", joined(system.getSupportedScreenResolutionAt(count)), "nil,nil")
expect("capability 21", system.getGPUCapability(21), false)
expect("capability 99", system.getGPUCapability(99), false)

-- Local date and time: months and weekdays count from 0.
expect("date", joined(system.getYear(), system.getMonth(), system.getDayOfMonth(), system.getDayOfWeek()),
       "2026,0,4,0")
expect("time of day", system.getTimeOfDay(), 3723)
expect("timestamp", system.getUnixTimestampString(), "1767488523")

-- An empty text leaves the clipboard as it was.
system.setClipboardText("copied")
system.setClipboardText("")
expect("clipboard", system.getClipboardText(), "copied")

-- Folders under the home folder; listings go after what the table holds.
local home = system.getHomeDirectory()
expect("documents", system.getDocumentsDirectory(), "")
expect("pictures", system.getPicturesDirectory(), "")
local t = table.newInstance()
table.add(t, "kept")
table.add(t, 1)
expect("found", system.findFiles(t, home, "*.txt"), true)
expect("appended", table.getSize(t), 4)
expect("kept first", joined(table.getAt(t, 0), table.getAt(t, 1)), "kept,1")
local a, b = table.getAt(t, 2), table.getAt(t, 3)
if a > b then a, b = b, a end
expect("names", joined(a, b), "a.txt,b.txt")
expect("nothing matches", system.findFiles(t, home, "*.xyz"), false)
expect("table unchanged", table.getSize(t), 4)
