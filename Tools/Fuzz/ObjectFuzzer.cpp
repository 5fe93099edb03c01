// libFuzzer target of object records (header, attributes of every kind, the
// controllers' saved states, children) and of object model files, which hold
// one record. The first byte picks one. Even: the rest is a record read into
// a new object. Odd: the rest is a model file loaded through the model
// factory (and its list of referenced resources read as a scene's preload
// reads it). What loads is saved; the saved bytes must load again, and once
// they have been through one load and save, saving what they load into must
// give the same bytes. The resources a record names do not exist, so each
// lookup fails softly.
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Orrery::EngineCore;

namespace {

[[noreturn]] void Fail(const char* what)
{
    fprintf(stderr, "Object fuzzer: %s\n", what);
    abort();
}

// A new object read from the bytes; null when the record is refused.
Object* LoadRecord(const std::string& home, const void* bytes, size_t size)
{
    const std::string path = home + "record.bin";
    if (!FuzzSupport::WriteFile(path, bytes, size))
        abort();
    Object* object = Kernel::GetInstance()->GetObjectFactory()->CreateObject(0, 0);
    if (!object)
        return nullptr;
    File file;
    if (file.OpenForLoad(path.c_str(), true, "", false, 0, false) && object->LoadWithHeader(file))
        return object;
    object->Release();
    return nullptr;
}

std::string SaveRecord(Object* object, const std::string& home)
{
    File file;
    if (!file.OpenForSave((home + "saved.bin").c_str(), true, 4096))
        abort();
    if (!object->Save(file))
        Fail("a loaded record did not save");
    std::string bytes(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    // Only the bytes are wanted: nothing goes to disk.
    file.Close(false);
    return bytes;
}

void FuzzRecord(const std::string& home, const FuzzSupport::Bytes& bytes)
{
    Object* object = LoadRecord(home, bytes.data(), bytes.size());
    if (!object)
        return;
    std::string saved = SaveRecord(object, home);
    object->Release();
    std::string previous;
    for (int round = 0; round < 2; ++round)
    {
        object = LoadRecord(home, saved.data(), saved.size());
        if (!object)
            Fail("a saved record does not load");
        previous.swap(saved);
        saved = SaveRecord(object, home);
        object->Release();
    }
    if (previous != saved)
        Fail("a record saved from a saved record saves differently after loading");
}

ObjectModel* LoadModel(const std::string& home, const char* name, const void* bytes, size_t size)
{
    if (!FuzzSupport::WriteFile(home + "Models/" + name + ".mdo", bytes, size))
        abort();
    return Kernel::GetInstance()->GetObjectModelFactory()->GetObjectModel(String(name), String(""));
}

std::string SaveModel(ObjectModel* model, const std::string& home)
{
    const std::string path = home + "saved.mdo";
    if (!model->Save(String(path.c_str())))
        Fail("a loaded model did not save");
    return FuzzSupport::ReadFile(path);
}

void FuzzModel(const std::string& home, const FuzzSupport::Bytes& bytes)
{
    ObjectModel* model = LoadModel(home, "fuzz", bytes.data(), bytes.size());
    File file;
    if (file.OpenForLoad((home + "Models/fuzz.mdo").c_str(), true, "", false, 0, false))
    {
        ResourceRefList resources;
        ObjectModel::ReadReferencedResourceList(file, resources);
    }
    if (!model)
        return;
    std::string saved = SaveModel(model, home);
    model->Release();
    std::string previous;
    const char* const names[] = {"first", "second"};
    for (const char* name : names)
    {
        model = LoadModel(home, name, saved.data(), saved.size());
        if (!model)
            Fail("a saved model does not load");
        previous.swap(saved);
        saved = SaveModel(model, home);
        model->Release();
    }
    if (previous != saved)
        Fail("a model saved from a saved model saves differently after loading");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string& home = []() -> const std::string& {
        const std::string& root = FuzzSupport::KernelHome({"Models", "Resources"});
        Kernel::GetInstance()->GetGFXDevice()->SetInitialized(true);
        return root;
    }();
    FuzzSupport::Input input(data, size);
    const uint8_t mode = input.Byte();
    if (mode & 1)
        FuzzModel(home, input.Rest());
    else
        FuzzRecord(home, input.Rest());
    return 0;
}
