# Read when the tests are registered (Tests/CMakeLists.txt): how long each
# test executable runs, which sets its shard count, and the tests that keep
# a process of their own.

# Seconds of each executable run whole in one process (plain build), from
# Tools/BuildStats/test-times.sh; only their proportions matter. An
# executable missing here runs as one shard.
set(LUMO_TEST_SECONDS_ClientCore_Cache 1)
set(LUMO_TEST_SECONDS_ClientCore_Engine 11)
set(LUMO_TEST_SECONDS_ClientCore_Network 1)
set(LUMO_TEST_SECONDS_ClientCore_Network_HTTP 3)
set(LUMO_TEST_SECONDS_ClientCore_Network_KVBIN 4)
set(LUMO_TEST_SECONDS_EndToEnd 150)
set(LUMO_TEST_SECONDS_EngineCore_External_JPG 1)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_AI 1)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_AI_API 11)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_AI_NativeAPI 6)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_Animation 2)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_Dynamics 1)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_Game 6)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_HUD 1)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_Model 1)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_Navigation 1)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_Object 1)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_Rendering 1)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_Scene 2)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_Scripting 2)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_Sound 1)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_Terrain 2)
set(LUMO_TEST_SECONDS_EngineCore_HighLevel_XML 4)
set(LUMO_TEST_SECONDS_EngineCore_Kernel 3)
set(LUMO_TEST_SECONDS_EngineCore_LowLevel_Core 11)
set(LUMO_TEST_SECONDS_EngineCore_LowLevel_Graphics 6)
set(LUMO_TEST_SECONDS_EngineCore_LowLevel_Graphics_GFXDevice 19)
set(LUMO_TEST_SECONDS_EngineCore_LowLevel_Graphics_GFXDevice_GLES 1)
set(LUMO_TEST_SECONDS_EngineCore_LowLevel_Movie 2)
set(LUMO_TEST_SECONDS_EngineCore_LowLevel_Sound 7)
set(LUMO_TEST_SECONDS_EngineCore_LowLevel_Video 1)
set(LUMO_TEST_SECONDS_EngineCore_LumoX 1)
set(LUMO_TEST_SECONDS_Platform_Linux 21)
set(LUMO_TEST_SECONDS_Platform_Linux_Host 58)
set(LUMO_TEST_SECONDS_Platform_Linux_Host_Display 42)
set(LUMO_TEST_SECONDS_Tools_DemoBuilder 1)
set(LUMO_TEST_SECONDS_Tools_PackWriter 2)

# Tests with a process of their own, each with its reason.

# The allocation sweeps fork four children at once and run for minutes
# under the sanitizers: each takes four slots, so that nothing else runs
# beside it, a limit of its own, and starts first.
lumo_test_own_process(EngineCore_HighLevel_Game
  "GameAllocationFailureTest.EveryFailedAllocationOfTheEndToEndGameFailsCleanlyOrChangesNothing"
  PROCESSORS 4 TIMEOUT 900 COST 60)
# The demo game's sweep through the client host: the same.
lumo_test_own_process(ClientCore_Engine
  "LumoClientAllocationFailureTest.EveryFailedAllocationOfTheDemoGameFailsCleanlyOrChangesNothing"
  PROCESSORS 4 TIMEOUT 900 COST 120)

# The starved machine's test pins busy processes to one processor for ten
# seconds: alone, so that no other test's timing shares that processor.
lumo_test_own_process(EndToEnd
  "ShutdownTest.AQuitHandlersSaveOnAStarvedMachineIsWhole"
  PROCESSORS 4 TIMEOUT 300 COST 30)

# The stuck-thread shutdowns pin busy processes to one processor beside
# each run: alone, for the same reason.
lumo_test_own_process(EndToEnd
  "ShutdownTest.AShutdownWaitingByShortSleepsOnAStuckThreadIsEndedByTheBound"
  PROCESSORS 4 TIMEOUT 300 COST 40)

# Long tests, run only when asked (`ctest -L long`).

# An external movie started again and again over 20,000 frames: the
# process's memory after the warm-up.
lumo_long_test(EndToEnd "MoviePlayerTest.DISABLED_LoopingAnExternalMovieNoLongerGrowsTheMemory")
