// The bytes of a game file ("Games/<name>.gam") of any version, built from
// typed fields in the layout the game file reader documents, so that game
// file and end-to-end tests do not write the layout by hand or lean on the
// reader's own code. Each field goes where, and from the version where, the
// layout has it. Malformed files are written with BinaryWriter. Tests only.
#pragma once

#include "BinaryWriter.h"

#include <cstdint>
#include <string>
#include <vector>

struct GameFileBuilder
{
    static constexpr uint8_t kNewestVersion = 18;

    struct SceneRef
    {
        std::string name;
        uint32_t flags = 0; // from version 10
    };
    struct FileRef
    {
        uint8_t type;
        std::string name;
    };
    // A default user variable: a number or a text.
    struct Variable
    {
        static constexpr uint8_t kNumber = 1;
        static constexpr uint8_t kString = 2;
        std::string name;
        uint8_t type;
        float number = 0.0f;
        std::string text;
    };
    struct ShaderInfo
    {
        uint8_t first, second;
        uint32_t keyHigh, keyLow;
    };
    struct ShaderLink
    {
        uint8_t kind;
        uint32_t halves[4]; // two keys, each high then low
    };

    std::string tag = "RkX";
    uint8_t version = kNewestVersion;
    // The identity: first from version 16, after the skipped section in 11 to 15.
    uint32_t gameID = 0;
    std::string text; // from version 13, with the flag
    uint8_t flag = 0;
    // Before version 8 the file holds one name: the first, or "" when none.
    std::vector<std::string> userAIModels;
    std::string droppedName;          // read and dropped up to version 3
    std::string userMainObjectModel;  // from version 3, with the camera model
    std::string userMainCameraModel;
    std::vector<SceneRef> scenes;
    std::vector<FileRef> files;       // from version 5
    std::vector<std::string> models;  // from version 7
    std::vector<Variable> variables;  // section from version 9
    // Section from version 12: option values in file order (13 of them,
    // 15 from version 14), written as given.
    std::vector<uint32_t> options;
    std::string skippedSection;       // raw bytes of the section from version 6
    std::vector<std::string> plugins; // section from version 15
    std::vector<ShaderInfo> shaders;  // section from version 17
    std::vector<ShaderLink> shaderLinks; // in that section from version 18

    std::string Build() const
    {
        BinaryWriter w;
        w.Str(tag);
        w.U8(version);
        if (version >= 16)
            Identity(w);
        if (version >= 8)
            Names(w, userAIModels);
        else
            w.Str(userAIModels.empty() ? std::string() : userAIModels[0]);
        if (version <= 3)
            w.Str(droppedName);
        if (version >= 3)
        {
            w.Str(userMainObjectModel);
            w.Str(userMainCameraModel);
        }
        w.U32(static_cast<uint32_t>(scenes.size()));
        for (const SceneRef& scene : scenes)
        {
            w.Str(scene.name);
            if (version >= 10)
                w.U32(scene.flags);
        }
        if (version >= 5)
        {
            w.U32(static_cast<uint32_t>(files.size()));
            for (const FileRef& file : files)
            {
                w.U8(file.type);
                w.Str(file.name);
            }
        }
        if (version >= 7)
            Names(w, models);
        if (version >= 9)
            w.Section([this](BinaryWriter& s) { Variables(s); });
        if (version >= 12)
            w.Section([this](BinaryWriter& s) {
                for (uint32_t value : options)
                    s.U32(value);
            });
        if (version >= 6)
            w.Section([this](BinaryWriter& s) { s.bytes += skippedSection; });
        if (version >= 11 && version <= 15)
            Identity(w);
        if (version >= 15)
            w.Section([this](BinaryWriter& s) { Names(s, plugins); });
        if (version >= 17)
            w.Section([this](BinaryWriter& s) { Shaders(s); });
        return w.bytes;
    }

private:
    static void Names(BinaryWriter& w, const std::vector<std::string>& names)
    {
        w.U32(static_cast<uint32_t>(names.size()));
        for (const std::string& name : names)
            w.Str(name);
    }

    void Identity(BinaryWriter& w) const
    {
        w.U32(gameID);
        if (version >= 13)
        {
            w.Str(text);
            w.U8(flag);
        }
    }

    void Variables(BinaryWriter& s) const
    {
        s.U32(static_cast<uint32_t>(variables.size()));
        for (const Variable& variable : variables)
        {
            s.Str(variable.name);
            s.U8(variable.type);
            if (variable.type == Variable::kNumber)
                s.F32(variable.number);
            else
                s.Str(variable.text);
        }
    }

    void Shaders(BinaryWriter& s) const
    {
        s.U32(static_cast<uint32_t>(shaders.size()));
        for (const ShaderInfo& shader : shaders)
        {
            s.U8(shader.first);
            s.U8(shader.second);
            s.U32(shader.keyHigh);
            s.U32(shader.keyLow);
        }
        if (version < 18)
            return;
        s.U32(static_cast<uint32_t>(shaderLinks.size()));
        for (const ShaderLink& link : shaderLinks)
        {
            s.U8(link.kind);
            for (uint32_t half : link.halves)
                s.U32(half);
        }
    }
};
