// libFuzzer target of native plug-in manifests and certificates. The first
// byte picks a reader; the rest is:
//   0  a manifest file read by the plug-in set (name and library);
//   1  a signed manifest (XML, certificate element, end marker, signature
//      trailer) checked against a pack that holds no plug-in files, plainly
//      (mode 1) and strictly (mode 3);
//   2  PEM text checked as a plug-in certificate, with expired and
//      self-signed certificates allowed or not (bits of the mode), and as the
//      key of a signature over the text itself.
#include "EngineCore/HighLevel/Game/GamePluginSet.h"
#include "EngineCore/Kernel/PakFile.h"
#include "EngineCore/Kernel/PluginCertificate.h"
#include "EngineCore/LowLevel/Core/Buffer.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Orrery::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string& home = FuzzSupport::KernelHome({"Plugins"});
    FuzzSupport::Input input(data, size);
    const uint8_t mode = input.Byte();
    const FuzzSupport::Bytes rest = input.Rest();
    switch (mode % 3)
    {
    case 0:
    {
        const std::string path = home + "Plugins/Manifest.xml";
        if (!FuzzSupport::WriteFile(path, rest.data(), rest.size()))
            abort();
        String name, library;
        GamePluginSet::ParseManifest(String(path.c_str()), name, library);
        break;
    }
    case 1:
    {
        Buffer manifest;
        manifest.AddData(static_cast<uint32_t>(rest.size()), rest.data());
        PakFile pack;
        PluginCertificate::CheckSignedManifest(manifest, pack, (mode & 2) != 0);
        break;
    }
    default:
    {
        const std::string text(rest.begin(), rest.end());
        const String pem(text.c_str());
        PluginCertificate::VerifyPluginCertificate(pem, (mode & 8) != 0, (mode & 16) != 0);
        Buffer signature, signedData;
        signature.AddData(static_cast<uint32_t>(rest.size() < 128 ? rest.size() : 128), rest.data());
        signedData.AddData(static_cast<uint32_t>(rest.size()), rest.data());
        PluginCertificate::VerifyPluginSignature(pem, signature, signedData);
        break;
    }
    }
    return 0;
}
