-- The sound package seen from a script. AIScriptAPI_SoundTest runs this file
-- inside a script call; expect() records what differs. Globals: s, an object
-- whose bank holds "beep" at 0 and "boop" at 2; q, an object whose sound
-- controller has no bank; p, a plain object; l, the audio listener.

expect("nothing plays yet", joined(sound.isPlaying(s, 0), sound.isPaused(s, 0)), "false,false")
sound.play(s, 0, 1, true, 0.5)
expect("playing", joined(sound.isPlaying(s, 0), sound.getName(s, 0)), "true,beep")
sound.play(s, 1, 1, true, 0.5)
expect("a hole plays nothing", joined(sound.isPlaying(s, 1), sound.getName(s, 1)), "false,")
sound.play(s, 7, 1, true, 0.5)
expect("past the bank", sound.isPlaying(s, 7), false)
sound.pause(s, 0)
expect("paused", joined(sound.isPaused(s, 0), sound.isPlaying(s, 0)), "true,true")
sound.play(s, 0, 0.5, false, 0.5)
expect("playing a paused sound resumes it", sound.isPaused(s, 0), false)
sound.stop(s, 0)
expect("stopped", joined(sound.isPlaying(s, 0), sound.getPlaybackProgress(s, 0)), "false,0")

sound.enableSpatialization(s, true)
sound.enableDopplerEffect(s, true)
expect("flags", joined(sound.isSpatializationEnabled(s), sound.isDopplerEffectEnabled(s)), "true,true")
sound.setSpatializationRolloffFactor(s, -1)
sound.setSpatializationReferenceDistance(s, 4)
expect("distances", joined(sound.getSpatializationRolloffFactor(s) < 0.00001,
                           sound.getSpatializationReferenceDistance(s)), "true,4")
sound.enableDopplerEffect(s, false)
expect("Doppler off", sound.isDopplerEffectEnabled(s), false)
expect("no bank", joined(sound.getName(q, 0), sound.isPlaying(q, 0)), ",false")
expect("no controller", joined(sound.getSpatializationGain(p), sound.getSpatializationReferenceDistance(p)), "1,0")
