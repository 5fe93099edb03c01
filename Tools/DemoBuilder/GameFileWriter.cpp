#include "GameFileWriter.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace DemoBuilder {

using Orrery::EngineCore::File;
using Orrery::EngineCore::String;

namespace {
const uint8_t kGameFileVersion = 18;
const char* const kGameFileTag = "RkX";
const uint32_t kSceneFlags = 0;
const uint32_t kGameFileReserve = 0x10000;

void WriteNames(File& file, const std::vector<std::string>& names)
{
    file.WriteUInt32(static_cast<uint32_t>(names.size()));
    for (const std::string& name : names)
        file.WriteString(String(name.c_str()));
}

// An empty section: the reader keeps its defaults for what it would hold.
bool WriteEmptySection(File& file) { return file.BeginWriteSection() && file.EndWriteSection(); }
} // namespace

bool WriteGameFile(const std::string& path, const GameFileContent& content)
{
    File file;
    if (!file.OpenForSave(path.c_str(), true, kGameFileReserve))
        return false;
    file.WriteString(String(kGameFileTag));
    file.WriteUInt8(kGameFileVersion);
    // Identity: the identifier, then an empty text and flag.
    file.WriteUInt32(content.gameID);
    file.WriteString(String());
    file.WriteUInt8(0);
    WriteNames(file, content.userAIModels);
    // No user main object model nor main camera model.
    file.WriteString(String());
    file.WriteString(String());
    file.WriteUInt32(static_cast<uint32_t>(content.scenes.size()));
    for (const std::string& scene : content.scenes)
    {
        file.WriteString(String(scene.c_str()));
        file.WriteUInt32(kSceneFlags);
    }
    file.WriteUInt32(static_cast<uint32_t>(content.files.size()));
    for (const GameFileContent::FileRef& reference : content.files)
    {
        file.WriteUInt8(reference.type);
        file.WriteString(String(reference.name.c_str()));
    }
    WriteNames(file, content.models);
    bool written = true;
    // The default user environment: no variables.
    written = file.BeginWriteSection() && written;
    file.WriteUInt32(0);
    written = file.EndWriteSection() && written;
    // No options (the game keeps its defaults) and nothing in the skipped section.
    written = WriteEmptySection(file) && written;
    written = WriteEmptySection(file) && written;
    // No native plug-ins.
    written = file.BeginWriteSection() && written;
    file.WriteUInt32(0);
    written = file.EndWriteSection() && written;
    // Shaders: no records, no links.
    written = file.BeginWriteSection() && written;
    file.WriteUInt32(0);
    file.WriteUInt32(0);
    written = file.EndWriteSection() && written;
    written = written && !file.HasOverrun();
    return file.Close() && written;
}

} // namespace DemoBuilder
