# Source files (relative to the top folder) kept out of unity batches: they
# define file-local names that another file of the same target defines too.
# Renaming the clash away takes a file off this list.
set(LUMO_UNITY_SKIP
  Tests/EngineCore/Kernel/KernelTest.cpp
  Tests/EngineCore/LowLevel/Core/FFTransformTest.cpp
  Tests/EngineCore/LowLevel/Core/FileManagerTest.cpp
  Tests/EngineCore/LowLevel/Core/FileTest.cpp
  Tests/EngineCore/LowLevel/Core/FileUtilsTest.cpp
  Tests/EngineCore/LowLevel/Core/HashTableTest.cpp
  Tests/EngineCore/LowLevel/Core/ImageUtilsTest.cpp
  Tests/EngineCore/LowLevel/Core/StringTest.cpp
)
