// The certificate and signature checks of native plug-ins shipped in packs:
// X.509 chains to the built-in certificates of public certification
// authorities, RSA/SHA-1 signatures, and the signed-manifest check that the
// pack reader runs before it extracts a plug-in. Kernel layer, over OpenSSL;
// static functions called on the main thread (checks must not overlap).
#pragma once

#include <cstdint>

typedef struct x509_st X509;

namespace Orrery {
namespace EngineCore {

class Buffer;
class PakFile;
class String;

class PluginCertificate
{
public:
    enum : uint32_t
    {
        kBuiltInCertificateCount = 21,
        // Signers share it: the signature scrambling key is the CRC-32 of the
        // manifest's digest text ANDed with this mask.
        kSignatureKeyMask = 0xA5C3E1F7u
    };

    // True when the PEM text chains to the built-in certificates, or fails
    // only by an expired certificate (allowExpired; every other check of the
    // chain still runs) or by being self-signed (allowSelfSigned). The text
    // must be framed by the PEM certificate lines. Failures log OpenSSL's text.
    static bool VerifyPluginCertificate(const String& pem, bool allowExpired, bool allowSelfSigned);
    // True when signature is a valid RSA/SHA-1 signature of data under the
    // certificate's public key; otherwise OpenSSL's error queue is logged.
    static bool VerifyPluginSignature(const String& pem, const Buffer& signature, const Buffer& data);
    // The two pieces joined and parsed; null when first is empty or the text
    // does not parse. The caller frees the result with X509_free.
    static X509* LoadPEMCertificate(const char* first, const char* second);

    // Decides whether the plug-in of a manifest read from pack may be
    // extracted. Signed files are read from the pack. strict (the embedded
    // player) needs at least one verified signature and no empty one.
    static bool CheckSignedManifest(const Buffer& manifest, PakFile& pack, bool strict);

    // How many of the built-in certificates this build carries and parses.
    static uint32_t CountBuiltInCertificates();

    // Test seam: extra trust roots beside the built-in ones. Tests only;
    // production code never adds one.
    static bool AddTestTrustRoot(const String& pem);
    static void ClearTestTrustRoots();
};

} // namespace EngineCore
} // namespace Orrery
