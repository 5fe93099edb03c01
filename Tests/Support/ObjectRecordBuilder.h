// Object records and model files written from their stored layouts alone
// (header, version-gated fields, sections), so that reader tests do not lean
// on the engine's writer. Tests only.
#pragma once

#include "BinaryWriter.h"
#include "CommandOracle.h"

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

struct ObjectRecordBuilder
{
    uint32_t typeMask = 0;
    uint8_t version = 52;
    uint32_t id = 0;
    uint32_t flags = 0;
    float activation = 100.0f;
    float nearDistance = 100.0f;
    float farDistance = 125.0f;
    float fadeTime = 0.5f;
    uint32_t transformFlags = 0x1F0000;
    float translation[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};
    float scale[3] = {1, 1, 1};
    std::string model;
    // Controller then attribute sections, in stored order, payloads only.
    std::vector<std::string> sections;
    // (type, name) pairs of the referenced-resource section.
    std::vector<std::pair<uint8_t, std::string>> resources;

    std::string Bytes() const
    {
        BinaryWriter w;
        w.U32(typeMask);
        w.U8(version);
        w.U8(0);
        w.U8(0);
        w.U8(0);
        w.U32(id);
        w.U32(flags);
        if (version <= 16)
            w.Str("obsolete");
        if (version >= 21)
            w.F32(activation);
        if (version >= 22)
            w.F32(nearDistance);
        if (version >= 26)
        {
            w.F32(farDistance);
            w.F32(fadeTime);
        }
        if (version >= 10)
            w.U32(transformFlags);
        for (float v : translation)
            w.F32(v);
        for (float v : rotation)
            w.F32(v);
        for (float v : scale)
            w.F32(v);
        if (version >= 35)
            for (int i = 0; i < 3; ++i)
                w.F32(0.0f);
        w.Str(model);
        w.U32(0); // reserved section
        for (const std::string& payload : sections)
        {
            w.U32(static_cast<uint32_t>(payload.size()));
            w.bytes += payload;
        }
        if (version >= 44)
            w.Section([&](BinaryWriter& s) {
                s.U32(static_cast<uint32_t>(resources.size()));
                for (const auto& entry : resources)
                {
                    s.U8(entry.first);
                    s.Str(entry.second);
                }
            });
        return w.bytes;
    }
};

// A model file: tag, reserved, version, then the body of that version with
// the default object record (empty for none).
inline std::string ModelFileBytes(const char* tag, uint8_t version, uint32_t flags, const std::string& record)
{
    BinaryWriter w;
    w.Str(tag);
    w.U32(0);
    w.U8(version);
    w.U8(0);
    w.U8(0);
    w.U8(0);
    if (version >= 1 && version <= 5)
        w.U32(0);
    if (version >= 6)
        w.Section([](BinaryWriter& s) { s.U32(0); });
    w.U32(flags);
    if (version <= 3)
        w.Str("obsolete");
    if (version <= 4)
        for (int i = 0; i < 4; ++i)
            w.F32(0.0f);
    w.U32(static_cast<uint32_t>(record.size()));
    w.bytes += record;
    return w.bytes;
}

// Runs the python3 struct script of Tests/Data/Object on a path: "write"
// lays out old records and a version 2 model in that folder; "record" and
// "model" decode a file into fields ("field" -> "value"). False when the
// script failed (a cut or malformed file among them).
inline bool ObjectRecordOracle(const char* command, const std::string& path,
                               std::map<std::string, std::string>* fields = nullptr)
{
    int status = -1;
    std::istringstream lines(CommandOracle::Run("/usr/bin/python3 '" LUMO_TEST_DATA_DIR "/Object/object_records.py' " +
                                                std::string(command) + " '" + path + "'", &status));
    std::string line;
    while (fields && std::getline(lines, line))
    {
        const size_t space = line.find(' ');
        (*fields)[line.substr(0, space)] = space == std::string::npos ? std::string() : line.substr(space + 1);
    }
    return status == 0;
}
