# The build's shape: compiler cache, linker, optimisation and debug levels,
# unity batches and precompiled headers. Settings go on targets by folder
# (lumo_engine_targets, lumo_test_targets) after the folder is added, so a
# new library or test executable gets them without a line of its own.
include_guard(GLOBAL)

option(LUMO_UNITY "Unity (jumbo) builds of the libraries and test executables" ON)
set(LUMO_UNITY_BATCH_ENGINE 8 CACHE STRING "Source files per unity batch in engine libraries")
set(LUMO_UNITY_BATCH_TEST 16 CACHE STRING "Source files per unity batch in test executables")
option(LUMO_TEST_PCH "Precompile GoogleTest and the core headers for the tests" ON)

# The compiler cache on every compile. Precompiled headers are cacheable only
# when ccache ignores their macro and time stamps.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(launcher env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

# lld links the test executables several times faster than ld.bfd.
find_program(LUMO_LLD ld.lld)
if(LUMO_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Whole-build options of the sanitizer builds. -O1 keeps the sanitizers'
# reports exact at a fraction of -O2's compile time; line tables are all
# their stack traces need.
set(LUMO_SANITIZE_FLAGS "")
if(ASAN)
  list(APPEND LUMO_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer
       -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(LUMO_FUZZ)
  # Coverage for libFuzzer in every library; only the fuzz targets link it.
  list(APPEND LUMO_SANITIZE_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TSAN)
  list(APPEND LUMO_SANITIZE_FLAGS -fsanitize=thread)
  add_link_options(-fsanitize=thread)
endif()
if(LUMO_SANITIZE_FLAGS)
  add_compile_options(${LUMO_SANITIZE_FLAGS} -O1 -g1)
endif()

# Every buildsystem target defined in DIR and its subfolders, into OUT.
function(lumo_targets_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    lumo_targets_in(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Files compiled on their own, outside the unity batches, because their
# file-local names clash with another file's of the same target.
include(LumoUnitySkip OPTIONAL)

function(_lumo_unity target batch)
  if(NOT LUMO_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  get_target_property(sources ${target} SOURCES)
  foreach(file ${LUMO_UNITY_SKIP})
    if("${PROJECT_SOURCE_DIR}/${file}" IN_LIST sources)
      set_source_files_properties(${PROJECT_SOURCE_DIR}/${file} TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# Engine libraries and executables (everything under Sources/): release
# flags of the build type, unity batches. Calls into shared libraries (the
# script machine's API above all, several per scripted object and frame) go
# through the GOT directly rather than through a PLT stub.
function(lumo_engine_targets dir)
  lumo_targets_in(${dir} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      _lumo_unity(${target} ${LUMO_UNITY_BATCH_ENGINE})
      target_compile_options(${target} PRIVATE -fno-plt)
    endif()
  endforeach()
endfunction()

# Test executables (everything under Tests/ that links GoogleTest): no
# optimisation, split debug information, unity batches and one shared
# precompiled header.
function(lumo_test_targets dir)
  lumo_targets_in(${dir} targets)
  set(pch_target "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(NOT type STREQUAL "EXECUTABLE" OR NOT "GTest::gtest" IN_LIST libs)
      continue()
    endif()
    if(NOT LUMO_SANITIZE_FLAGS)
      target_compile_options(${target} PRIVATE -O0 -gsplit-dwarf)
    else()
      target_compile_options(${target} PRIVATE -O0)
    endif()
    _lumo_unity(${target} ${LUMO_UNITY_BATCH_TEST})
    if(LUMO_TEST_PCH)
      if(NOT pch_target)
        set(pch_target ${target})
        target_precompile_headers(${target} PRIVATE <gtest/gtest.h> ${LUMO_TEST_PCH_HEADERS})
      else()
        target_precompile_headers(${target} REUSE_FROM ${pch_target})
      endif()
    endif()
  endforeach()
endfunction()
