#include "PluginCertificate.h"

#include "PakFile.h"

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/SHA1.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstring>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace Orrery {
namespace EngineCore {

namespace {

const char kBeginLine[] = "-----BEGIN CERTIFICATE-----";
const char kEndLine[] = "-----END CERTIFICATE-----";
const char kEndMarker[] = "</manifest>";
const uint32_t kEndMarkerLength = sizeof(kEndMarker) - 1;
const uint32_t kSignedBlockType = 7;
const uint32_t kPlainSignatureSize = 128;
const uint32_t kDigestTextLength = 40;
const uint32_t kMaxTestRoots = 8;

// The GlobalSign root of 1998, valid until 2028, as Debian's ca-certificates
// ships it.
const char kGlobalSignRootCA2028[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDdTCCAl2gAwIBAgILBAAAAAABFUtaw5QwDQYJKoZIhvcNAQEFBQAwVzELMAkG\n"
    "A1UEBhMCQkUxGTAXBgNVBAoTEEdsb2JhbFNpZ24gbnYtc2ExEDAOBgNVBAsTB1Jv\n"
    "b3QgQ0ExGzAZBgNVBAMTEkdsb2JhbFNpZ24gUm9vdCBDQTAeFw05ODA5MDExMjAw\n"
    "MDBaFw0yODAxMjgxMjAwMDBaMFcxCzAJBgNVBAYTAkJFMRkwFwYDVQQKExBHbG9i\n"
    "YWxTaWduIG52LXNhMRAwDgYDVQQLEwdSb290IENBMRswGQYDVQQDExJHbG9iYWxT\n"
    "aWduIFJvb3QgQ0EwggEiMA0GCSqGSIb3DQEBAQUAA4IBDwAwggEKAoIBAQDaDuaZ\n"
    "jc6j40+Kfvvxi4Mla+pIH/EqsLmVEQS98GPR4mdmzxzdzxtIK+6NiY6arymAZavp\n"
    "xy0Sy6scTHAHoT0KMM0VjU/43dSMUBUc71DuxC73/OlS8pF94G3VNTCOXkNz8kHp\n"
    "1Wrjsok6Vjk4bwY8iGlbKk3Fp1S4bInMm/k8yuX9ifUSPJJ4ltbcdG6TRGHRjcdG\n"
    "snUOhugZitVtbNV4FpWi6cgKOOvyJBNPc1STE4U6G7weNLWLBYy5d4ux2x8gkasJ\n"
    "U26Qzns3dLlwR5EiUWMWea6xrkEmCMgZK9FGqkjWZCrXgzT/LCrBbBlDSgeF59N8\n"
    "9iFo7+ryUp9/k5DPAgMBAAGjQjBAMA4GA1UdDwEB/wQEAwIBBjAPBgNVHRMBAf8E\n"
    "BTADAQH/MB0GA1UdDgQWBBRge2YaRQ2XyolQL30EzTSo//z9SzANBgkqhkiG9w0B\n"
    "AQUFAAOCAQEA1nPnfE920I2/7LqivjTFKDK1fPxsnCwrvQmeU79rXqoRSLblCKOz\n"
    "yj1hTdNGCbM+w6DjY1Ub8rrvrTnhQ7k4o+YviiY776BQVvnGCv04zcQLcFGUl5gE\n"
    "38NflNUVyRRBnMRddWQVDf9VMOyGj/8N7yy5Y0b2qvzfvGn9LhJIZJrglfCm7ymP\n"
    "AbEVtQwdpf5pLGkkeB6zpxxxYu7KyJesF12KwvhHhm4qxFYxldBniYUr+WymXUad\n"
    "DKqC5JlR3XC321Y9YeRq4VzW9v493kHMB65jUr9TU/Qr6cf9tveCX4XSQRjbgbME\n"
    "HMUfpIBvFSDJ3gyICh3WZlXi/EjJKSZp4A==\n"
    "-----END CERTIFICATE-----\n";

struct BuiltInCertificate
{
    const char* first;
    const char* second;
};

// The 21 slots of the built-in store, in their historical order. Slots the
// public trust stores no longer carry (expired or withdrawn roots, and the
// code-signing intermediates, which were never there) stay empty and are
// skipped like a certificate that does not parse.
const BuiltInCertificate kBuiltIn[PluginCertificate::kBuiltInCertificateCount] = {
    {nullptr, nullptr}, // 1 VeriSign Class 3 Public Primary CA
    {nullptr, nullptr}, // 2 VeriSign Class 3 Public Primary CA (second issue)
    {nullptr, nullptr}, // 3 VeriSign Class 3 Public Primary CA - G2
    {nullptr, nullptr}, // 4 VeriSign Class 3 Public Primary CA - G5
    {nullptr, nullptr}, // 5 VeriSign Class 3 Code Signing 2009-2 CA
    {nullptr, nullptr}, // 6 VeriSign Class 3 Code Signing 2010 CA
    {nullptr, nullptr}, // 7 GlobalSign Root CA (until 2014)
    {nullptr, nullptr}, // 8 GlobalSign Primary Object Publishing CA
    {nullptr, nullptr}, // 9 GlobalSign ObjectSign CA
    {kGlobalSignRootCA2028, nullptr}, // 10 GlobalSign Root CA (until 2028)
    {nullptr, nullptr}, // 11 GlobalSign CodeSigning CA - G2
    {nullptr, nullptr}, // 12 VeriSign Universal Root CA
    {nullptr, nullptr}, // 13 VeriSign Class 3 Public Primary CA - G3
    {nullptr, nullptr}, // 14 VeriSign Class 3 Public Primary CA - G4
    {nullptr, nullptr}, // 15 VeriSign Class 2 Public Primary CA - G3
    {nullptr, nullptr}, // 16 VeriSign Class 2 Public Primary CA - G2
    {nullptr, nullptr}, // 17 VeriSign Class 1 Public Primary CA
    {nullptr, nullptr}, // 18 VeriSign Class 1 Public Primary CA - G3
    {nullptr, nullptr}, // 19 VeriSign Class 4 Public Primary CA - G3
    {nullptr, nullptr}, // 20 Symantec Class 1 Public Primary CA - G6
    {nullptr, nullptr}, // 21 Symantec Class 2 Public Primary CA - G6
};

X509* s_testRoots[kMaxTestRoots] = {};
uint32_t s_testRootCount = 0;

struct VerifyRules
{
    bool allowExpired;
    bool allowSelfSigned;
};

// Allowed errors are passed over here rather than after the verification,
// so that the rest of the chain is still checked: an expired root must not
// hide a certificate below it that its key never signed.
int VerifyCallback(int ok, X509_STORE_CTX* context)
{
    if (ok)
        return 1;
    const VerifyRules* rules = static_cast<const VerifyRules*>(X509_STORE_CTX_get_app_data(context));
    int error = X509_STORE_CTX_get_error(context);
    if (rules && error == X509_V_ERR_CERT_HAS_EXPIRED && rules->allowExpired)
        return 1;
    if (rules && error == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT && rules->allowSelfSigned)
        return 1;
    return 0;
}

X509_STORE* BuildStore()
{
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return nullptr;
    for (const BuiltInCertificate& builtIn : kBuiltIn)
    {
        X509* certificate = PluginCertificate::LoadPEMCertificate(builtIn.first, builtIn.second);
        if (certificate)
            X509_STORE_add_cert(store, certificate);
        X509_free(certificate);
    }
    for (uint32_t i = 0; i < s_testRootCount; ++i)
        X509_STORE_add_cert(store, s_testRoots[i]);
    return store;
}

void LogErrorQueue()
{
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio)
        return;
    ERR_print_errors(bio);
    char* text = nullptr;
    long length = BIO_get_mem_data(bio, &text);
    String message;
    if (length > 0)
        message.AppendBuffer(static_cast<uint32_t>(length), text);
    Log::Warning(kLogCategoryDebug, message);
    BIO_free(bio);
}

// The manifest's certificate element framed as PEM text; false without one.
// Spaces are dropped; a line break always precedes the end line.
bool ExtractCertificate(const Buffer& manifest, String& pem, bool& attributeForm)
{
    const char kOpen[] = "<certificate>";
    const char kOpenAttribute[] = "<certificate";
    const char kClose[] = "</certificate>";
    int32_t start = manifest.Find(sizeof(kOpen) - 1, kOpen, 0);
    attributeForm = start < 0;
    if (!attributeForm)
        start += sizeof(kOpen) - 1;
    else
    {
        int32_t element = manifest.Find(sizeof(kOpenAttribute) - 1, kOpenAttribute, 0);
        int32_t close = element < 0 ? -1 : manifest.Find(1, ">", static_cast<uint32_t>(element));
        if (close < 0)
            return false;
        start = close + 1;
    }
    int32_t end = manifest.Find(sizeof(kClose) - 1, kClose, 0);
    if (end < start)
        return false;
    pem = kBeginLine;
    pem += '\n';
    const char* body = reinterpret_cast<const char*>(manifest.GetData()) + start;
    char last = '\n';
    for (int32_t i = 0; i < end - start; ++i)
    {
        if (body[i] == ' ' || body[i] == 0)
            continue;
        pem += body[i];
        last = body[i];
    }
    if (last != '\n')
        pem += '\n';
    pem += kEndLine;
    return true;
}

// A bounded cursor over the signature trailer.
class TrailerReader
{
public:
    TrailerReader(const uint8_t* bytes, uint32_t size, uint32_t at) : m_bytes(bytes), m_size(size), m_at(at) {}
    uint32_t GetRemaining() const { return m_size - m_at; }
    uint32_t GetPosition() const { return m_at; }
    bool ReadU32(uint32_t& value)
    {
        if (GetRemaining() < 4)
            return false;
        const uint8_t* b = m_bytes + m_at;
        value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
                static_cast<uint32_t>(b[3]) << 24;
        m_at += 4;
        return true;
    }
    bool Skip(uint32_t count)
    {
        if (count > GetRemaining())
            return false;
        m_at += count;
        return true;
    }

private:
    const uint8_t* m_bytes;
    uint32_t m_size;
    uint32_t m_at;
};

struct ManifestCheck
{
    const Buffer& manifest;
    PakFile& pack;
    bool strict;
    String digest;
    String certificate;
    bool attributeForm;
    uint32_t verified;
    bool emptySignature;
};

// The manifest digest, then each signed file's digest, as text.
bool BuildSignedData(ManifestCheck& check, const Array<uint32_t, kMemCategoryNone>& keys, Buffer& data)
{
    data.AddData(kDigestTextLength, check.digest.GetBuffer());
    for (uint32_t i = 0; i < keys.GetCount(); ++i)
    {
        if (!check.pack.HasEntryKey(keys[i]))
        {
            Log::Warning(kLogCategoryNone, "Failed to open plugin : a signed file is missing");
            return false;
        }
        Buffer file;
        if (!check.pack.OpenFileByKey(keys[i], file))
            continue;
        String digest;
        ComputeSHA1HexOfBytes(digest, file.GetSize(), file.GetData());
        data.AddData(digest.GetCharCount(), digest.GetBuffer());
    }
    return true;
}

// Signature bytes from index 5 on are XORed with the masked CRC of the
// manifest's digest text.
void UnscrambleSignature(const String& digest, Buffer& signature)
{
    uint32_t key = ComputeCRC32OfString(digest.GetBuffer()) & PluginCertificate::kSignatureKeyMask;
    uint8_t bytes[4] = {static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key >> 16),
                        static_cast<uint8_t>(key >> 24)};
    if (signature.GetSize() > 5)
        signature.XorWithKey(4, bytes, 5, signature.GetSize() - 5, 0);
}

// One verifiable block; false rejects the plug-in.
bool VerifyBlock(ManifestCheck& check, const Array<uint32_t, kMemCategoryNone>& keys, const uint8_t* signatureBytes,
                 uint32_t signatureLength)
{
    Buffer data;
    if (!BuildSignedData(check, keys, data))
        return false;
    Buffer signature;
    signature.AddData(signatureLength, signatureBytes);
    if (signature.GetSize() == 0)
    {
        check.emptySignature = true;
        return true;
    }
    UnscrambleSignature(check.digest, signature);
    if (!PluginCertificate::VerifyPluginCertificate(check.certificate, true, !check.strict))
    {
        if (check.strict)
            Log::Warning(kLogCategoryNone, "Failed to open plugin : cannot validate certificate.");
        return !check.strict;
    }
    if (!PluginCertificate::VerifyPluginSignature(check.certificate, signature, data))
    {
        Log::Warning(kLogCategoryNone, "Failed to open plugin : cannot validate signature.");
        return false;
    }
    ++check.verified;
    return true;
}

// Walks the trailer's blocks with every count and length bounded by the
// entry. Sets broken when the trailer does not fit in it.
bool WalkTrailer(ManifestCheck& check, TrailerReader& reader, bool& broken)
{
    broken = true;
    uint32_t blockCount;
    if (!reader.ReadU32(blockCount) || blockCount > reader.GetRemaining() / 8)
        return false;
    Array<uint32_t, kMemCategoryNone> keys;
    for (uint32_t b = 0; b < blockCount; ++b)
    {
        uint32_t type, keyCount;
        if (!reader.ReadU32(type) || !reader.ReadU32(keyCount) || keyCount > reader.GetRemaining() / 4)
            return false;
        keys.RemoveAll(false);
        for (uint32_t k = 0; k < keyCount; ++k)
        {
            uint32_t key = 0;
            reader.ReadU32(key);
            keys.Add(key);
        }
        if (keyCount == 0)
            continue;
        const bool verifiable = type == kSignedBlockType;
        uint32_t length = kPlainSignatureSize;
        if (check.attributeForm)
        {
            if (!reader.ReadU32(length))
                return false;
        }
        else if (verifiable && b + 1 == blockCount)
            length = reader.GetRemaining(); // the last signature runs to the end
        const uint8_t* signature = check.manifest.GetData() + reader.GetPosition();
        if (!reader.Skip(length))
            return false;
        if (verifiable && !VerifyBlock(check, keys, signature, length))
        {
            broken = false;
            return false;
        }
    }
    broken = false;
    return true;
}

} // namespace

X509* PluginCertificate::LoadPEMCertificate(const char* first, const char* second)
{
    if (!first || !*first)
        return nullptr;
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio)
        return nullptr;
    X509* certificate = nullptr;
    if (BIO_write(bio, first, static_cast<int>(std::strlen(first))) > 0 &&
        (!second || !*second || BIO_write(bio, second, static_cast<int>(std::strlen(second))) > 0))
        certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!certificate)
        ERR_clear_error();
    return certificate;
}

bool PluginCertificate::VerifyPluginCertificate(const String& pem, bool allowExpired, bool allowSelfSigned)
{
    if (pem.IsEmpty() || !pem.BeginsWith(String(kBeginLine)) || !pem.EndsWith(String(kEndLine)))
        return false;
    X509* certificate = LoadPEMCertificate(pem.GetBuffer(), nullptr);
    if (!certificate)
        return false;
    X509_STORE* store = BuildStore();
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    VerifyRules rules = {allowExpired, allowSelfSigned};
    bool verified = false;
    if (store && context && X509_STORE_CTX_init(context, store, certificate, nullptr) == 1)
    {
        X509_STORE_CTX_set_verify_cb(context, VerifyCallback);
        X509_STORE_CTX_set_app_data(context, &rules);
        verified = X509_verify_cert(context) == 1;
        if (!verified)
            Log::Warning(kLogCategoryDebug, X509_verify_cert_error_string(X509_STORE_CTX_get_error(context)));
    }
    X509_STORE_CTX_free(context);
    X509_STORE_free(store);
    X509_free(certificate);
    ERR_clear_error();
    return verified;
}

bool PluginCertificate::VerifyPluginSignature(const String& pem, const Buffer& signature, const Buffer& data)
{
    if (signature.GetSize() == 0 || data.GetSize() == 0)
        return false;
    X509* certificate = LoadPEMCertificate(pem.GetBuffer(), nullptr);
    if (!certificate)
        return false;
    ERR_clear_error();
    EVP_PKEY* key = X509_get_pubkey(certificate);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    int result = -1;
    if (key && context && EVP_DigestVerifyInit(context, nullptr, EVP_sha1(), nullptr, key) == 1 &&
        EVP_DigestVerifyUpdate(context, data.GetData(), data.GetSize()) == 1)
        result = EVP_DigestVerifyFinal(context, signature.GetData(), signature.GetSize());
    if (result != 1)
        LogErrorQueue();
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    X509_free(certificate);
    ERR_clear_error();
    return result == 1;
}

bool PluginCertificate::CheckSignedManifest(const Buffer& manifest, PakFile& pack, bool strict)
{
    int32_t end = manifest.Find(kEndMarkerLength, kEndMarker, 0);
    if (end <= 0)
    {
        Log::Warning(kLogCategoryNone, "Native plug-in is invalid: cannot find manifest end marker");
        return false;
    }
    // The digest covers the end marker and the byte after it.
    const uint32_t trailer = static_cast<uint32_t>(end) + kEndMarkerLength + 1;
    ManifestCheck check = {manifest, pack, strict, String(), String(), false, 0, false};
    ComputeSHA1HexOfBytes(check.digest, trailer < manifest.GetSize() ? trailer : manifest.GetSize(),
                          manifest.GetData());
    if (manifest.GetSize() < trailer || manifest.GetSize() - trailer < 4)
    {
        if (strict)
            Log::Warning(kLogCategoryNone, "Failed to open plugin : the plug-in is not signed.");
        return !strict;
    }
    if (!ExtractCertificate(manifest, check.certificate, check.attributeForm))
    {
        Log::Warning(kLogCategoryNone, "Native plug-in is invalid: signed manifest without certificate");
        return false;
    }
    TrailerReader reader(manifest.GetData(), manifest.GetSize(), trailer);
    bool broken = false;
    if (!WalkTrailer(check, reader, broken))
    {
        if (broken)
            Log::Warning(kLogCategoryNone, "Native plug-in is invalid: broken signature trailer");
        return false;
    }
    if (strict && (check.verified == 0 || check.emptySignature))
    {
        Log::Warning(kLogCategoryNone, "Failed to open plugin : no verified signature.");
        return false;
    }
    return true;
}

uint32_t PluginCertificate::CountBuiltInCertificates()
{
    uint32_t count = 0;
    for (const BuiltInCertificate& builtIn : kBuiltIn)
    {
        X509* certificate = LoadPEMCertificate(builtIn.first, builtIn.second);
        count += certificate ? 1 : 0;
        X509_free(certificate);
    }
    return count;
}

bool PluginCertificate::AddTestTrustRoot(const String& pem)
{
    if (s_testRootCount == kMaxTestRoots)
        return false;
    X509* certificate = LoadPEMCertificate(pem.GetBuffer(), nullptr);
    if (!certificate)
        return false;
    s_testRoots[s_testRootCount++] = certificate;
    return true;
}

void PluginCertificate::ClearTestTrustRoots()
{
    for (uint32_t i = 0; i < s_testRootCount; ++i)
        X509_free(s_testRoots[i]);
    s_testRootCount = 0;
}

} // namespace EngineCore
} // namespace Orrery
