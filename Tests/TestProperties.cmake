# Read by ctest after the discovered tests are defined, for properties of
# single tests. The allocation sweep forks four children at once and runs
# for minutes under the sanitizers: it takes four slots, so that nothing
# else runs beside it, and a limit of its own.
set_tests_properties("GameAllocationFailureTest.EveryFailedAllocationOfTheEndToEndGameFailsCleanlyOrChangesNothing"
                     PROPERTIES PROCESSORS 4 TIMEOUT 900)
# The demo game's allocation sweep through the client host: the same.
set_tests_properties("LumoClientAllocationFailureTest.EveryFailedAllocationOfTheDemoGameFailsCleanlyOrChangesNothing"
                     PROPERTIES PROCESSORS 4 TIMEOUT 900)
