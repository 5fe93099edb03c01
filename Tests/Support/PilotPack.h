// The end-to-end game's pack: a pack written by the pack writer that holds
// the game file "Games/Demo.gam", the user AI model "Pilot" and its compiled
// scripts, and the host's way of mounting it. The Idle state sends itself a
// hit now and posts one for 50 ms later; the later hit answers with one more.
// Every script call leaves its mark in the Lua global "trace". Tests only.
#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/PakFile.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "BinaryWriter.h"
#include "CommandOracle.h"
#include "GameFileBuilder.h"
#include "PackWriter.h"
#include "ResourceFixture.h"
#include "ScriptFixture.h"

#include <new>
#include <string>

namespace PilotPack {

using namespace Orrery::EngineCore;

// Version 8: one user AI model, no user models, scenes, files or models,
// and the empty section that the runtime skips.
inline std::string GameFile(const char* userModel)
{
    GameFileBuilder b;
    b.version = 8;
    b.userAIModels = {userModel};
    return b.Build();
}

// Version 10: the number variable "hits" (0), the state "Idle" (initial) and
// the handler "onHit".
inline std::string PilotModelFile()
{
    BinaryWriter w;
    w.bytes = ResourceFixture::Header("RkX", 10);
    w.U32(0);
    w.U32(1);
    w.Section([](BinaryWriter& r) {
        r.Str("hits");
        r.U32(1);
        r.Str("");
        r.F32(0.0f);
        r.U8(0);
        r.U8(0);
        r.Str("");
    });
    w.U32(0);
    w.U32(1);
    w.Section([](BinaryWriter& r) {
        r.Str("Idle");
        r.U8(0);
    });
    w.Str("Idle");
    w.U32(1);
    w.Section([](BinaryWriter& r) {
        r.Str("onHit");
        r.U8(0);
    });
    return w.bytes;
}

inline LumoPack::Bytes ToBytes(const std::string& text) { return LumoPack::Bytes(text.begin(), text.end()); }

const char* const kIdleOnEnter = "function Pilot.Idle_onEnter()\n"
                                 "  trace = (trace or '') .. 'enter;'\n"
                                 "  this.postEvent(0.05, 'onHit', 1)\n"
                                 "  this.sendEvent('onHit', 10)\n"
                                 "end";
const char* const kIdleOnLoop = "function Pilot.Idle_onLoop() trace = trace .. 'loop;' end";
const char* const kIdleOnLeave = "function Pilot.Idle_onLeave() trace = trace .. 'leave;' end";
const char* const kOnHit = "function Pilot.onHit(n)\n"
                           "  this.hits(this.hits() + n)\n"
                           "  trace = trace .. 'hit' .. n .. '=' .. this.hits() .. ';'\n"
                           "  if n == 1 then this.sendEvent('onHit', 100) end\n"
                           "end";

// Writes the pack to path; the error text in error when it cannot.
inline bool Write(const std::string& path, std::string& error)
{
    LumoPack::PackWriter writer{LumoPack::Options()};
    writer.AddFile("Games/Demo.gam", ToBytes(GameFile("Pilot")));
    writer.AddFile("Resources/AIModels/Pilot.aim", ToBytes(PilotModelFile()));
    const struct
    {
        const char* name;
        const char* source;
    } kScripts[] = {{"Pilot_State_Idle_onEnter", kIdleOnEnter},
                    {"Pilot_State_Idle_onLoop", kIdleOnLoop},
                    {"Pilot_State_Idle_onLeave", kIdleOnLeave},
                    {"Pilot_Handler_onHit", kOnHit}};
    for (const auto& script : kScripts)
    {
        std::string chunk = ScriptFixture::CompileChunk(script.source);
        if (chunk.empty())
        {
            error = std::string("cannot compile ") + script.name;
            return false;
        }
        writer.AddFile(std::string("Resources/Scripts/") + script.name + ".lub", ToBytes(chunk));
    }
    LumoPack::Bytes pack;
    if (!writer.Write(pack, &error))
        return false;
    CommandOracle::WriteFile(path, pack.data(), pack.size());
    return true;
}

// Opens the pack as the host does, naming the game after its game file; an
// empty name when the pack cannot be opened or added (with hostFailed set
// when the stand-in for the host could not allocate the pack).
inline String Mount(const std::string& path, bool* hostFailed = nullptr)
{
    void* block = LUMO_ALLOC(sizeof(PakFile), kMemCategoryNone);
    if (!block)
    {
        if (hostFailed)
            *hostFailed = true;
        return String();
    }
    PakFile* pack = new (block) PakFile();
    String gameName("Games/");
    if (!pack->Open(String(path.c_str()), &gameName, String("gam"), 0, nullptr))
    {
        pack->~PakFile();
        Memory::Free(pack, sizeof(PakFile));
        return String();
    }
    pack->SetMounted(true);
    if (!Kernel::GetInstance()->GetFileManager() || !Kernel::GetInstance()->GetFileManager()->AddPakFile(pack))
    {
        pack->~PakFile();
        Memory::Free(pack, sizeof(PakFile));
        return String();
    }
    return gameName;
}

} // namespace PilotPack
