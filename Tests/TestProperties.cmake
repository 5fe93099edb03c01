# Read when the tests are registered (Tests/CMakeLists.txt): how long each
# test executable runs, which sets its shard count, and the tests that keep
# a process of their own.

# Seconds of each executable run whole in one process (plain build), wall
# and CPU (user + system), from Tools/BuildStats/test-times.sh on a shared
# machine. The walls set the shard counts and only their proportions
# matter; CPU over wall sets the slots each shard takes. An executable
# missing here runs as one shard, as if it used a processor throughout.
set(LUMO_TEST_SECONDS_ClientCore_Cache 2)
set(LUMO_TEST_CPU_ClientCore_Cache 1)
set(LUMO_TEST_SECONDS_ClientCore_Engine 65)
set(LUMO_TEST_CPU_ClientCore_Engine 18)
set(LUMO_TEST_SECONDS_ClientCore_Network 1)
set(LUMO_TEST_CPU_ClientCore_Network 1)
set(LUMO_TEST_SECONDS_ClientCore_Network_HTTP 4)
set(LUMO_TEST_CPU_ClientCore_Network_HTTP 1)
set(LUMO_TEST_SECONDS_ClientCore_Network_KVBIN 20)
set(LUMO_TEST_CPU_ClientCore_Network_KVBIN 3)
set(LUMO_TEST_SECONDS_EndToEnd 508)
set(LUMO_TEST_CPU_EndToEnd 147)
set(LUMO_TEST_SECONDS_EngineCore_External_JPG 1)
set(LUMO_TEST_CPU_EngineCore_External_JPG 1)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_AI 6)
set(LUMO_TEST_CPU_EngineCore_HighLevel_AI 2)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_AI_API 17)
set(LUMO_TEST_CPU_EngineCore_HighLevel_AI_API 6)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_AI_NativeAPI 7)
set(LUMO_TEST_CPU_EngineCore_HighLevel_AI_NativeAPI 2)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_Animation 3)
set(LUMO_TEST_CPU_EngineCore_HighLevel_Animation 1)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_Dynamics 1)
set(LUMO_TEST_CPU_EngineCore_HighLevel_Dynamics 1)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_Game 8)
set(LUMO_TEST_CPU_EngineCore_HighLevel_Game 4)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_HUD 2)
set(LUMO_TEST_CPU_EngineCore_HighLevel_HUD 1)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_Model 1)
set(LUMO_TEST_CPU_EngineCore_HighLevel_Model 1)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_Navigation 1)
set(LUMO_TEST_CPU_EngineCore_HighLevel_Navigation 1)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_Object 2)
set(LUMO_TEST_CPU_EngineCore_HighLevel_Object 1)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_Rendering 2)
set(LUMO_TEST_CPU_EngineCore_HighLevel_Rendering 2)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_Scene 4)
set(LUMO_TEST_CPU_EngineCore_HighLevel_Scene 2)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_Scripting 4)
set(LUMO_TEST_CPU_EngineCore_HighLevel_Scripting 1)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_Sound 1)
set(LUMO_TEST_CPU_EngineCore_HighLevel_Sound 1)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_Terrain 2)
set(LUMO_TEST_CPU_EngineCore_HighLevel_Terrain 1)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_XML 5)
set(LUMO_TEST_CPU_EngineCore_HighLevel_XML 3)
set(LUMO_TEST_SECONDS_EngineCore_Kernel 5)
set(LUMO_TEST_CPU_EngineCore_Kernel 2)
set(LUMO_TEST_SECONDS_EngineCore_LowLevel_Core 23)
set(LUMO_TEST_CPU_EngineCore_LowLevel_Core 10)
set(LUMO_TEST_SECONDS_EngineCore_LowLevel_Graphics 14)
set(LUMO_TEST_CPU_EngineCore_LowLevel_Graphics 6)
set(LUMO_TEST_SECONDS_EngineCore_LowLevel_Graphics_GFXDevice 23)
set(LUMO_TEST_CPU_EngineCore_LowLevel_Graphics_GFXDevice 12)
set(LUMO_TEST_SECONDS_EngineCore_LowLevel_Graphics_GFXDevice_GLES 1)
set(LUMO_TEST_CPU_EngineCore_LowLevel_Graphics_GFXDevice_GLES 1)
set(LUMO_TEST_SECONDS_EngineCore_LowLevel_Movie 2)
set(LUMO_TEST_CPU_EngineCore_LowLevel_Movie 1)
set(LUMO_TEST_SECONDS_EngineCore_LowLevel_Sound 8)
set(LUMO_TEST_CPU_EngineCore_LowLevel_Sound 5)
set(LUMO_TEST_SECONDS_EngineCore_LowLevel_Video 1)
set(LUMO_TEST_CPU_EngineCore_LowLevel_Video 1)
set(LUMO_TEST_SECONDS_EngineCore_LumoX 1)
set(LUMO_TEST_CPU_EngineCore_LumoX 1)
set(LUMO_TEST_SECONDS_Platform_Linux 171)
set(LUMO_TEST_CPU_Platform_Linux 36)
set(LUMO_TEST_SECONDS_Platform_Linux_Host 150)
set(LUMO_TEST_CPU_Platform_Linux_Host 66)
set(LUMO_TEST_SECONDS_Platform_Linux_Host_Display 45)
set(LUMO_TEST_CPU_Platform_Linux_Host_Display 16)
set(LUMO_TEST_SECONDS_Tools_DemoBuilder 8)
set(LUMO_TEST_CPU_Tools_DemoBuilder 1)
set(LUMO_TEST_SECONDS_Tools_PackWriter 2)
set(LUMO_TEST_CPU_Tools_PackWriter 2)

# Tests with a process of their own, each with its reason.

# The tests below that take four processors' slots run alone. A COST above
# every other test's starts them first, while all slots are free: later,
# shards that need fewer slots would keep taking the slots they free.

# The allocation sweeps fork four children at once and run for minutes
# under the sanitizers: each takes four processors, so that nothing else
# runs beside it, and a limit of its own.
lumo_test_own_process(EngineCore_HighLevel_Game
  "GameAllocationFailureTest.EveryFailedAllocationOfTheEndToEndGameFailsCleanlyOrChangesNothing"
  PROCESSORS 4 TIMEOUT 900 COST 110)
# The demo game's sweep through the client host: the same.
lumo_test_own_process(ClientCore_Engine
  "LumoClientAllocationFailureTest.EveryFailedAllocationOfTheDemoGameFailsCleanlyOrChangesNothing"
  PROCESSORS 4 TIMEOUT 900 COST 120)

# The starved machine's test pins busy processes to one processor for ten
# seconds: alone, so that no other test's timing shares that processor.
lumo_test_own_process(EndToEnd
  "ShutdownTest.AQuitHandlersSaveOnAStarvedMachineIsWhole"
  PROCESSORS 4 TIMEOUT 300 COST 90)

# The stuck-thread shutdowns pin busy processes to one processor beside
# each run: alone, for the same reason.
lumo_test_own_process(EndToEnd
  "ShutdownTest.AShutdownWaitingByShortSleepsOnAStuckThreadIsEndedByTheBound"
  PROCESSORS 4 TIMEOUT 300 COST 100)

# The longest tests wait out a display's silence, a peer's time-out or a
# shutdown's bound, using little processor: each in a process of its own
# that starts first, so that none ends a shard late; COST is its seconds.
lumo_test_own_process(Platform_Linux
  "MainTest.ADisplayThatGoesSilentAtAnyMomentOfTheStartOrThePlayIsSaidAndTheRunEnds" WAITS COST 67)
lumo_test_own_process(Platform_Linux
  "MainTest.ADisplayThatTakesTheConnectionAndNeverAnswersGivesAHeadlessRunThatEndsByItself" WAITS COST 40)
lumo_test_own_process(Platform_Linux
  "MainTest.ALocalXServerIsSilentWhenStoppedNotWhenStarved" COST 23)
lumo_test_own_process(Platform_Linux
  "MainTest.ADisplayThatGreetsEveryConnectionAndThenSaysNothingGivesAHeadlessRun" WAITS COST 17)
# It waits out the bound for waits, then loops for the clock's bound.
lumo_test_own_process(Platform_Linux_Host
  "HostApplicationTest.AShutdownHeldUpPastItsBoundEndsByTheSignalThatBeganIt" PROCESSORS 1 COST 40)
lumo_test_own_process(EndToEnd
  "ShutdownTest.ADisplayThatGoesSilentDuringPlayEndsTheRunThroughItsShutdownWithALine" WAITS COST 39)
lumo_test_own_process(EndToEnd
  "NetworkTest.AClientWhoseHostGoesAwayReachesTheNextHostOnThePortOrGivesUp" WAITS COST 29)
lumo_test_own_process(EndToEnd
  "SlowDisplayStopTest.AStopWhileTheDisplayTakesTheStartsBytesSlowlyDrawsNothingAndSaves" WAITS COST 36)
lumo_test_own_process(EndToEnd
  "SlowDisplayStopTest.AStopAtADisplayFrozenEarlyInTheStartEndsHeadlessWithTheQuitHandlersSave" WAITS COST 17)
lumo_test_own_process(EndToEnd "ShutdownTest.AShutdownStoppedForLongerThanItsBoundStillEndsWhole" COST 18)
# Its players come back in the order of their time-outs, seconds apart: a
# processor's slots, so that the shards beside it leave it that processor.
lumo_test_own_process(EndToEnd
  "ReturningHostTest.EveryPlayerOfAHostThatComesBackIsInItsSessionUnderTheIDItGives" PROCESSORS 1 COST 36)
lumo_test_own_process(EndToEnd
  "ShutdownTest.LosingTheXDisplayAtAnyMomentOfTheStartOrThePlayEndsWithStatusOneAndOneLine" COST 15)
# A display frozen behind a proxy whose child keeps a processor busy for
# up to 18 s: a processor's slots, so that the shards beside it leave the
# busy child that processor.
lumo_test_own_process(EndToEnd
  "ShutdownTest.ADisplayFrozenInPlayBehindAProxyWithABusyChildEndsTheRunThroughItsShutdown" PROCESSORS 1 COST 18)
lumo_test_own_process(Platform_Linux
  "MainTest.ADisplayFrozenInTheStartBehindAProxyWithABusyChildGivesAHeadlessRun" PROCESSORS 1 COST 18)

# A loop or a spin in a quit handler, or in the delegate's shutdown, keeps
# a processor busy until the clock's bound ends it (30 s): one of each runs
# by default, in a process of its own with a processor's slots (a spin
# beside a busy loop shares one processor with it).
lumo_test_own_process(EndToEnd
  "ShutdownTest/AQuitHandlerThatNeverReturns.AtAnOrdinaryEndIsEndedByTheBoundWithALine/TheFrameLimit"
  PROCESSORS 1 COST 35)
lumo_test_own_process(EndToEnd
  "ShutdownTest/AQuitHandlersSaveWaitingByASpin.IsEndedByTheClocksBoundWithALine/SigtermYieldingBesideABusyLoop"
  PROCESSORS 1 TIMEOUT 300 COST 35)
lumo_test_own_process(Platform_Linux_Host
  "HostApplicationTest/AMainThreadWaitingByASpin.EndsByTheClocksBound/PollingBesideABusyThread"
  PROCESSORS 1 COST 32)
# A quit handler's work of 8 to 12 s before its save, a processor's worth
# each.
foreach(work HandingPiecesToAWorkerThread WritingDatagramsToAReaderThread SendingDatagramsForEightSeconds
             WaitingBrieflyInEveryTenthOfASecond)
  lumo_test_own_process(EndToEnd
    "ShutdownTest/AQuitHandlerThatWorksBeforeItsSave.SavesWhole/${work}" PROCESSORS 1 COST 12)
endforeach()

# A quit handler's save after 8 s of waiting on a slow upload, and one
# that waits on a peer that never answers until the bound for waits ends it.
lumo_test_own_process(EndToEnd
  "ShutdownTest/AQuitHandlerWaitingOnProgressBeforeItsSave.SavesWhole/UploadingTo64KBASecond" WAITS COST 12)
lumo_test_own_process(EndToEnd
  "ShutdownTest/AQuitHandlersSaveWaitingOnAPeerThatNeverAnswers.IsEndedByTheBoundForWaitsWhereTheKernelCanTell/ItsAccountRead"
  WAITS COST 8)
# A stuck main thread beside threads that work: the clock's bound, 30 s.
foreach(busy FourThreadsWorking30msIn100 OneThreadWorkingWithoutPause)
  lumo_test_own_process(Platform_Linux_Host
    "HostApplicationTest/AStuckMainThread.EndsByTheBoundWhateverOtherThreadsDo/${busy}" PROCESSORS 1 COST 32)
endforeach()

# Long tests, run only when asked (`ctest -L long`).

# An external movie started again and again over 20,000 frames: the
# process's memory after the warm-up.
lumo_long_test(EndToEnd "MoviePlayerTest.DISABLED_LoopingAnExternalMovieNoLongerGrowsTheMemory")

# The other loops and spins that only the clock's bound ends, 30 s each.
foreach(end TheWindowDestroyed TheGamesOwnQuit)
  lumo_long_test(EndToEnd
    "ShutdownTest/AQuitHandlerThatNeverReturns.AtAnOrdinaryEndIsEndedByTheBoundWithALine/DISABLED_${end}")
endforeach()
foreach(spin GamesQuitPollingAlone SigtermSelectingBesideABusyLoop GamesQuitEpollWaitingAlone
             SigtermSleepingForNoTimeBesideABusyLoop GamesQuitLoopingOnAFlagAlone)
  lumo_long_test(EndToEnd
    "ShutdownTest/AQuitHandlersSaveWaitingByASpin.IsEndedByTheClocksBoundWithALine/DISABLED_${spin}")
endforeach()
foreach(spin YieldingAlone YieldingBesideABusyThread PollingAlone)
  lumo_long_test(Platform_Linux_Host
    "HostApplicationTest/AMainThreadWaitingByASpin.EndsByTheClocksBound/DISABLED_${spin}")
endforeach()

# Floods of a minute over loopback: two players flooding a host, a host
# flooding a player.
foreach(flood TwoPlayersFloodingAHostForAMinuteKeepTheirRoundTripsAndItsMemoryFlat
              AHostSendingAPlayer1024MessagesAnUpdateForAMinuteKeepsWhatThePlayerHoldsFlat)
  lumo_long_test(ClientCore_Network_KVBIN "KVBINFloodTest.DISABLED_${flood}")
endforeach()

# The other waits that make progress before a save, 8 s each.
foreach(progress UploadingTo1MBASecond WritingToADeviceOf15WritesASecond ReadingAPipeFed1KBEvery20ms
                 WaitingForAWorkingChild WaitingOnALockOfAWorkingThread)
  lumo_long_test(EndToEnd
    "ShutdownTest/AQuitHandlerWaitingOnProgressBeforeItsSave.SavesWhole/DISABLED_${progress}")
endforeach()
# Where the kernel's account of the main thread reads zeros: a save that
# works with brief waits, and one on a silent peer that the clock ends.
lumo_long_test(EndToEnd
  "ShutdownTest/AQuitHandlerThatWorksBeforeItsSave.SavesWhole/DISABLED_WaitingBrieflyWhereTheKernelsAccountReadsZeros")
lumo_long_test(EndToEnd
  "ShutdownTest/AQuitHandlersSaveWaitingOnAPeerThatNeverAnswers.IsEndedByTheBoundForWaitsWhereTheKernelCanTell/DISABLED_ItsAccountAllZeros")
