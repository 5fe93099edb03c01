// In-memory files for the terrain tests: bytes in, bytes out. Tests only.
#pragma once

#include "EngineCore/LowLevel/Core/File.h"

#include <gtest/gtest.h>

#include <string>

namespace TerrainTestFiles {

// An empty writable file, ready for a writer.
inline void OpenEmpty(Orrery::EngineCore::File& file) { ASSERT_TRUE(file.OpenForSave("/dev/null", true, 64)); }

// A file holding the bytes, its cursor at their start.
inline void OpenWith(Orrery::EngineCore::File& file, const std::string& bytes)
{
    OpenEmpty(file);
    file.AddData(static_cast<uint32_t>(bytes.size()), bytes.data());
    file.SetCursor(0);
}

inline std::string Bytes(const Orrery::EngineCore::File& file)
{
    return std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
}

// Little-endian 16-bit field.
inline void AppendU16(std::string& bytes, uint16_t value) { bytes.append(reinterpret_cast<const char*>(&value), 2); }

} // namespace TerrainTestFiles
