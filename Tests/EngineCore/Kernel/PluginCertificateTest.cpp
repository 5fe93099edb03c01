/*
 * Checks how PluginCertificate judges certificates and signed plug-in manifests, with keys,
 * certificates and signatures made by the openssl command rather than by the engine. A script run
 * once per suite fills a shared scratch folder. A typical test picks a trust root, lets
 * SignedManifest compose the manifest text with its binary trailer, and passes the bytes to Check,
 * which hands them to CheckSignedManifest with a mounted pack of the signed files. Signing and
 * packing both read m_files, but at different moments, so a test imitates tampering by changing
 * m_files in between. Trust roots are static state of PluginCertificate and are cleared after each
 * test.
 */
#include "EngineCore/Kernel/PluginCertificate.h"

#include "EngineCore/Kernel/PakFile.h"
#include "PackFixture.h"

#include <filesystem>
#include <memory>
#include <openssl/x509.h>

using namespace Orrery::EngineCore;
using LumoPack::Bytes;

namespace {

// Certificates made once with the openssl command: a test root with a leaf,
// a self-signed leaf, an expired root with a leaf it signed, and a leaf
// signed by an unrelated key under the expired root's name. 1024-bit keys
// give the 128-byte signatures of the plain trailer form.
const char kMakeCertificates[] = R"(set -e
cat > ca.cnf <<'END'
[ ca ]
default_ca = test
[ test ]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = anything
unique_subject = no
[ anything ]
commonName = supplied
[ v3_ca ]
basicConstraints = critical,CA:TRUE
subjectKeyIdentifier = hash
END
touch index.txt; echo 01 > serial
key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out $1 2>/dev/null; }
key root.key; key leaf.key; key self.key; key old.key; key fake.key
openssl req -x509 -key root.key -out root.pem -subj "/CN=Test Root" -days 3650
openssl req -new -key leaf.key -out leaf.csr -subj "/CN=Test Plugin"
openssl x509 -req -in leaf.csr -CA root.pem -CAkey root.key -set_serial 2 -days 365 -out leaf.pem 2>/dev/null
openssl req -x509 -key self.key -out self.pem -subj "/CN=Self Signed" -days 365
openssl req -new -key old.key -out old.csr -subj "/CN=Old Root"
openssl ca -config ca.cnf -selfsign -keyfile old.key -in old.csr -startdate 20000101000000Z -enddate 20010101000000Z -extensions v3_ca -batch -notext -out old.pem 2>/dev/null
openssl x509 -req -in leaf.csr -CA old.pem -CAkey old.key -set_serial 3 -days 365 -out oldleaf.pem 2>/dev/null
openssl req -x509 -key fake.key -out fake.pem -subj "/CN=Old Root" -days 3650
openssl x509 -req -in leaf.csr -CA fake.pem -CAkey fake.key -set_serial 4 -days 365 -out forged.pem 2>/dev/null
)";

// Selects how SignedManifest writes the certificate element and the signatures. kPlain writes a
// bare element and signature bytes without a length, so the reader has to rely on the fixed 128
// bytes. kAttribute adds the kind attribute and puts a 32-bit length before each signature.
enum class Form
{
    kPlain,
    kAttribute
};

// One entry of the trailer: a type, the files it covers and one signature over them. With no
// files, only the type and a key count of 0 are written.
struct Block
{
    // The tests use 7 for blocks whose signature has to verify, and 3 for a block that is passed
    // over.
    uint32_t type;
    std::vector<std::string> files; // signed, in order
    // Keeps the keys but writes no signature bytes: the attribute form then carries a length of 0,
    // and the plain form goes straight on after the keys.
    bool emptySignature = false;
};

class PluginCertificateTest : public PackFixture::Test
{
protected:
    // Making the keys is slow, so it happens once for the suite. The outcome goes into s_ready,
    // which SetUp turns into a failure of each test.
    static void SetUpTestSuite()
    {
        s_certificates = std::make_unique<CommandOracle::ScratchFolder>();
        // The size less one leaves the string's terminating zero out of the script.
        CommandOracle::WriteFile(s_certificates->File("make.sh"), kMakeCertificates, sizeof(kMakeCertificates) - 1);
        int status = -1;
        // The script uses relative names, so it has to run inside the scratch folder. Its set -e
        // ends it at the first failing command, which makes status 0 mean that the whole set was
        // made.
        CommandOracle::Run("cd " + s_certificates->File("") + " && bash make.sh", &status);
        s_ready = status == 0;
    }
    static void TearDownTestSuite() { s_certificates.reset(); }

    void SetUp() override
    {
        PackFixture::Test::SetUp();
        ASSERT_TRUE(s_ready) << "the openssl command could not make the test certificates";
        // These are the files that most manifests here sign. They are packed no earlier than the
        // first Check, so a test may still change them before that.
        m_files = {{"Plugins/P/Contents/Linux/libp.so", PackFixture::Content(5000, 1)},
                   {"Plugins/P/Contents/Linux/data.bin", PackFixture::Content(700, 2)}};
    }
    void TearDown() override
    {
        // The added roots would otherwise stay trusted in the tests that follow in the same
        // process.
        PluginCertificate::ClearTestTrustRoots();
        PackFixture::Test::TearDown();
    }

    static std::string CertificateFile(const std::string& name) { return s_certificates->File(name); }
    // The PEM text framed as the checks want it: ending with the end line.
    static String Pem(const std::string& name)
    {
        std::string pem = CommandOracle::ReadFile(CertificateFile(name));
        while (!pem.empty() && pem.back() == '\n')
            pem.pop_back();
        return String(pem.c_str());
    }
    // A failing ASSERT returns from this helper alone; the calling test is marked as failed but
    // runs on.
    static void TrustTestRoot(const std::string& name) { ASSERT_TRUE(PluginCertificate::AddTestTrustRoot(Pem(name))); }

    // The lines between the PEM frame lines, each with its line break.
    static std::string Body(const std::string& certificate)
    {
        std::string pem = CommandOracle::ReadFile(CertificateFile(certificate));
        // The cut starts after the first line break and stops before the end line, so the result
        // keeps its own final line break. BodyWithoutFinalLineBreakStillParses removes that one.
        size_t start = pem.find('\n') + 1;
        return pem.substr(start, pem.find("-----END") - start);
    }

    // Returns the digest as 40 lowercase hex characters, the first field that sha1sum prints. The
    // signed data is built from this text form, not from the 20 raw bytes.
    std::string Sha1(const std::string& bytes)
    {
        CommandOracle::WriteFile(Path("sha1.in"), bytes.data(), bytes.size());
        return CommandOracle::Run("sha1sum " + Path("sha1.in")).substr(0, 40);
    }

    // Gives the raw RSA signature over the SHA-1 of data: 128 bytes with the 1024-bit keys of the
    // script. The key is a file name in the suite's scratch folder.
    Bytes Sign(const std::string& data, const std::string& key)
    {
        CommandOracle::WriteFile(Path("data.in"), data.data(), data.size());
        CommandOracle::Run("openssl dgst -sha1 -sign " + CertificateFile(key) + " -out " + Path("sig.out") + " " +
                           Path("data.in"));
        return PackFixture::ToBytes(CommandOracle::ReadFile(Path("sig.out")));
    }

    // Looks the bytes up in m_files as they are now. An unknown name gives an empty string, so a
    // file has to be in m_files while its manifest is being signed.
    std::string Content(const std::string& name)
    {
        for (const auto& file : m_files)
            if (file.first == name)
                return std::string(file.second.begin(), file.second.end());
        return std::string();
    }

    // A manifest with the certificate element and a trailer of blocks, each
    // signed with key the way a plug-in signer does.
    Bytes SignedManifest(const std::string& body, const std::string& key, const std::vector<Block>& blocks,
                         Form form = Form::kPlain)
    {
        std::string open = form == Form::kPlain ? "<certificate>" : "<certificate kind=\"x509\">";
        std::string text = "<manifest>\n<name>P</name>\n" + open + body + "</certificate>\n</manifest>\n";
        // The digest covers the text including the line break after the end marker, but nothing of
        // the trailer that follows.
        std::string digest = Sha1(text);
        // The scramble key comes from the CRC of the 40 hex characters, so a change to the
        // manifest text alters both the signed data and the key that unscrambles the signature.
        uint32_t scramble = LumoPack::Crc32(digest.data(), digest.size()) & PluginCertificate::kSignatureKeyMask;
        Bytes out = PackFixture::ToBytes(text);
        // Appends a number with its low byte first, so 7 becomes 07 00 00 00.
        auto u32 = [&out](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i))); };
        u32(static_cast<uint32_t>(blocks.size()));
        for (const Block& block : blocks)
        {
            u32(block.type);
            u32(static_cast<uint32_t>(block.files.size()));
            // The signed data is the manifest's digest followed by the digest of each file in
            // block order. Two files give 3 x 40 = 120 characters.
            std::string data = digest;
            for (const std::string& file : block.files)
            {
                // The trailer identifies a file by the CRC of its path. The digest of its content
                // goes into the signed data alone, so the reader has to compute it again from the
                // pack.
                u32(LumoPack::Crc32(file.data(), file.size()));
                data += Sha1(Content(file));
            }
            // A block without keys ends here, with neither a length nor a signature.
            if (block.files.empty())
                continue;
            Bytes signature = block.emptySignature ? Bytes() : Sign(data, key);
            // The first five bytes stay as they are. From index 5 on, the four key bytes repeat,
            // low byte first: index 5 takes byte 0, index 8 takes byte 3 and index 9 takes byte 0
            // again. Since this is an exclusive or, the same step undoes it.
            for (size_t j = 5; j < signature.size(); ++j)
                signature[j] ^= static_cast<uint8_t>(scramble >> (8 * ((j - 5) % 4)));
            if (form == Form::kAttribute)
                u32(static_cast<uint32_t>(signature.size()));
            out.insert(out.end(), signature.begin(), signature.end());
        }
        return out;
    }

    // The plug-in's files in an opened, mounted pack.
    PakFile& Pack()
    {
        // The pack is built on first use and then kept, so later changes to m_files do not reach
        // it until a test resets m_pack.
        if (!m_pack)
        {
            m_pack = std::make_unique<PakFile>();
            LumoPack::PackWriter writer(Version(6));
            for (const auto& file : m_files)
                writer.AddFile(file.first, file.second);
            // ASSERT_TRUE needs a function that returns void, so a failure is recorded here
            // without stopping.
            EXPECT_TRUE(OpenMounted(*m_pack, Write(writer, "plugin.kvk")));
        }
        return *m_pack;
    }

    // Runs the full manifest check on raw bytes. The pack is opened within this call if no earlier
    // one did so, which fixes the file contents at that moment.
    bool Check(const Bytes& manifest, bool strict)
    {
        Buffer buffer;
        buffer.AddData(static_cast<uint32_t>(manifest.size()), manifest.data());
        return PluginCertificate::CheckSignedManifest(buffer, Pack(), strict);
    }

    // Path and content of each plug-in file. Content reads it for signing and Pack for packing, so
    // the two agree unless a test changes it in between.
    std::vector<std::pair<std::string, Bytes>> m_files;
    std::unique_ptr<PakFile> m_pack;
    static std::unique_ptr<CommandOracle::ScratchFolder> s_certificates;
    // Stays false until the script has succeeded.
    static bool s_ready;
};

std::unique_ptr<CommandOracle::ScratchFolder> PluginCertificateTest::s_certificates;
bool PluginCertificateTest::s_ready = false;

// The order matters, because the digests are joined in this order before signing.
const std::vector<std::string> kBothFiles = {"Plugins/P/Contents/Linux/libp.so", "Plugins/P/Contents/Linux/data.bin"};

TEST_F(PluginCertificateTest, CertificateChecksAgreeWithTheOpensslCommand)
{
    // The openssl command serves as the reference for the leaf. The second argument of
    // VerifyPluginCertificate forgives expiry and the third a self-signed certificate, so self.pem
    // passes once the third is true.
    TrustTestRoot("root.pem");
    int status = -1;
    CommandOracle::Run("openssl verify -CAfile " + CertificateFile("root.pem") + " " + CertificateFile("leaf.pem") +
                           " >/dev/null 2>&1",
                       &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(PluginCertificate::VerifyPluginCertificate(Pem("leaf.pem"), false, false));
    EXPECT_FALSE(PluginCertificate::VerifyPluginCertificate(Pem("self.pem"), true, false));
    EXPECT_TRUE(LogCapture::Contains('W', "self-signed certificate"));
    EXPECT_TRUE(PluginCertificate::VerifyPluginCertificate(Pem("self.pem"), true, true));
    PluginCertificate::ClearTestTrustRoots();
    // Without its root the leaf fails even with both allowances: neither of them covers an unknown
    // issuer.
    EXPECT_FALSE(PluginCertificate::VerifyPluginCertificate(Pem("leaf.pem"), true, true));
}

TEST_F(PluginCertificateTest, ExpiredRootStillChainsWhenExpiryIsAllowed)
{
    // The leaf itself is still valid and its root alone has expired. The last check shows that the
    // strict manifest check tolerates this too.
    TrustTestRoot("old.pem");
    EXPECT_FALSE(PluginCertificate::VerifyPluginCertificate(Pem("oldleaf.pem"), false, false));
    EXPECT_TRUE(PluginCertificate::VerifyPluginCertificate(Pem("oldleaf.pem"), true, false));
    EXPECT_TRUE(Check(SignedManifest(Body("oldleaf.pem"), "leaf.key", {{7, kBothFiles}}), true));
}

// Accepting "certificate has expired" after OpenSSL stopped at the expired
// root let a leaf that the root's key never signed pass.
TEST_F(PluginCertificateTest, ForgedLeafNamingAnExpiredRootIsRefused)
{
    // The forged leaf names the expired root as issuer but was signed by fake.key, so the names
    // match and the signature does not. Its block is signed with the right leaf key, which leaves
    // the chain as the reason for the refusal.
    TrustTestRoot("old.pem");
    EXPECT_FALSE(PluginCertificate::VerifyPluginCertificate(Pem("forged.pem"), true, false));
    EXPECT_TRUE(LogCapture::Contains('W', "certificate signature failure"));
    EXPECT_FALSE(Check(SignedManifest(Body("forged.pem"), "leaf.key", {{7, kBothFiles}}), true));
}

TEST_F(PluginCertificateTest, CertificateTextMustBeFramedAndParse)
{
    TrustTestRoot("root.pem");
    std::string pem = CommandOracle::ReadFile(CertificateFile("leaf.pem"));
    // Both allowances are on, so the refusals come from the text itself: a body without frame
    // lines, an empty string, and a frame around something that is not base64.
    EXPECT_FALSE(PluginCertificate::VerifyPluginCertificate(String(Body("leaf.pem").c_str()), true, true));
    EXPECT_FALSE(PluginCertificate::VerifyPluginCertificate(String(), true, true));
    EXPECT_FALSE(PluginCertificate::VerifyPluginCertificate(String("-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----"), true, true));
    EXPECT_EQ(PluginCertificate::LoadPEMCertificate("", nullptr), nullptr);
    // The loader takes the text in two parts and parses them as one, wherever the cut falls. The
    // caller owns the returned X509 and has to free it.
    size_t half = pem.size() / 2;
    X509* joined = PluginCertificate::LoadPEMCertificate(pem.substr(0, half).c_str(), pem.substr(half).c_str());
    EXPECT_NE(joined, nullptr);
    X509_free(joined);
}

TEST_F(PluginCertificateTest, SelfSignedPassesNonStrictAndFailsStrict)
{
    // No trust root is added. The block signature is good in both calls, so strictness alone
    // decides.
    Bytes manifest = SignedManifest(Body("self.pem"), "self.key", {{7, kBothFiles}});
    EXPECT_TRUE(Check(manifest, false));
    EXPECT_FALSE(Check(manifest, true));
    EXPECT_TRUE(LogCapture::Contains('W', "Failed to open plugin : cannot validate certificate."));
}

TEST_F(PluginCertificateTest, ChainToTheTestRootPassesStrictInBothForms)
{
    TrustTestRoot("root.pem");
    // First comes one block that covers both files in the plain form. Then two blocks cover one
    // file each, so each signature is made over the manifest digest and a single file digest, 80
    // characters.
    EXPECT_TRUE(Check(SignedManifest(Body("leaf.pem"), "leaf.key", {{7, kBothFiles}}), true));
    EXPECT_TRUE(Check(SignedManifest(Body("leaf.pem"), "leaf.key", {{7, {kBothFiles[0]}}, {7, {kBothFiles[1]}}},
                                     Form::kAttribute),
                      true));
    // Another block type with keys is stepped over with its 128 bytes.
    EXPECT_TRUE(Check(SignedManifest(Body("leaf.pem"), "leaf.key", {{3, {kBothFiles[1]}}, {7, kBothFiles}}), true));
}

// The end line was glued to a body that lacks a final line break, which
// then did not parse.
TEST_F(PluginCertificateTest, BodyWithoutFinalLineBreakStillParses)
{
    TrustTestRoot("root.pem");
    std::string body = Body("leaf.pem");
    // The base64 now runs straight into the closing certificate tag.
    body.pop_back();
    EXPECT_TRUE(Check(SignedManifest(body, "leaf.key", {{7, kBothFiles}}), true));
}

TEST_F(PluginCertificateTest, ChangedSignedFileOrWrongKeyIsRefused)
{
    TrustTestRoot("root.pem");
    Bytes manifest = SignedManifest(Body("leaf.pem"), "leaf.key", {{7, kBothFiles}});
    // The manifest is signed already and the pack is not built yet, so the pack receives the
    // altered byte while the signature covers the old one.
    m_files[1].second[10] ^= 1; // altered after signing
    EXPECT_FALSE(Check(manifest, false));
    EXPECT_TRUE(LogCapture::Contains('W', "Failed to open plugin : cannot validate signature."));
    m_files[1].second[10] ^= 1;
    // Flipping the same bit restores the file, and dropping the pack makes the next Check mount
    // the restored content. The wrong key is then the one thing left to refuse.
    m_pack.reset();
    EXPECT_FALSE(Check(SignedManifest(Body("leaf.pem"), "self.key", {{7, kBothFiles}}), false));
}

TEST_F(PluginCertificateTest, MissingSignedFileIsRefused)
{
    TrustTestRoot("root.pem");
    // The file exists while the manifest is signed and is taken out before the first Check builds
    // the pack, so its key in the trailer matches nothing there.
    m_files.push_back({"Plugins/P/Contents/Linux/extra.so", Bytes(10, 1)});
    Bytes manifest = SignedManifest(Body("leaf.pem"), "leaf.key", {{7, {"Plugins/P/Contents/Linux/extra.so"}}});
    m_files.pop_back();
    EXPECT_FALSE(Check(manifest, false));
    EXPECT_TRUE(LogCapture::Contains('W', "Failed to open plugin : a signed file is missing"));
}

TEST_F(PluginCertificateTest, ManifestWithoutTrailerOrMarker)
{
    // The bytes end right after the marker and its line break, so there is no trailer. That passes
    // as an unsigned plug-in unless the check is strict.
    Bytes unsigned_ = PackFixture::ToBytes("<manifest><name>P</name></manifest>\n");
    EXPECT_TRUE(Check(unsigned_, false));
    EXPECT_FALSE(Check(unsigned_, true));
    // A marker at offset 0 has no manifest before it and is refused like a missing one, even
    // without strict checks.
    EXPECT_FALSE(Check(PackFixture::ToBytes("</manifest> at the start"), false));
    EXPECT_FALSE(Check(PackFixture::ToBytes("<manifest>"), false));
    EXPECT_TRUE(LogCapture::Contains('W', "Native plug-in is invalid: cannot find manifest end marker"));
}

// Under strict checks a trailer without a verifiable block, or with an
// empty signature, let an unsigned plug-in through.
TEST_F(PluginCertificateTest, StrictNeedsAVerifiedSignatureAndNoEmptyOne)
{
    TrustTestRoot("root.pem");
    // This trailer is 12 bytes long: one block, type 7, no keys. It holds nothing to verify, which
    // the non-strict check accepts.
    Bytes noKeys = SignedManifest(Body("leaf.pem"), "leaf.key", {{7, {}}});
    EXPECT_TRUE(Check(noKeys, false));
    EXPECT_FALSE(Check(noKeys, true));
    Block empty{7, kBothFiles, true};
    Bytes emptySignature = SignedManifest(Body("leaf.pem"), "leaf.key", {empty});
    EXPECT_TRUE(Check(emptySignature, false));
    EXPECT_FALSE(Check(emptySignature, true));
    EXPECT_TRUE(LogCapture::Contains('W', "Failed to open plugin : no verified signature."));
}

// Trailer counts and lengths were read without bounds.
TEST_F(PluginCertificateTest, BrokenTrailersAreRefused)
{
    Bytes good = SignedManifest(Body("self.pem"), "self.key", {{7, kBothFiles}}, Form::kAttribute);
    // The marker has 11 characters and its line break is the twelfth, so this is the offset of the
    // block count.
    size_t trailer = std::string(good.begin(), good.end()).find("</manifest>") + 12;
    // Takes its bytes by value, so each case damages a fresh copy of the good manifest.
    auto put = [](Bytes b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        return b;
    };
    // Offsets from the trailer start: block count at 0, type at 4, key count at 8, the two keys at
    // 12 and 16, signature length at 20. A key count of 0x40000000 times four bytes is 2^32, which
    // wraps to 0 in 32 bits. The cut at 14 falls inside the first key.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"block count", put(good, trailer, 0x7FFFFFFF)},
        {"key count", put(good, trailer + 8, 0x40000000)},
        {"signature length", put(good, trailer + 20, 0xFFFFFFF0)},
        {"cut in the keys", Bytes(good.begin(), good.begin() + trailer + 14)},
    };
    for (const auto& c : cases)
    {
        // Without this, the warning of an earlier case would satisfy the check of a later one.
        LogCapture::Clear();
        EXPECT_FALSE(Check(c.second, false)) << c.first;
        EXPECT_TRUE(LogCapture::Contains('W', "broken signature trailer")) << c.first;
    }
    // The trailer is well formed and counts zero blocks, but the manifest has no certificate
    // element. That is refused even when not strict.
    Bytes noCertificate = PackFixture::ToBytes("<manifest></manifest>\n");
    noCertificate.insert(noCertificate.end(), {0, 0, 0, 0});
    EXPECT_FALSE(Check(noCertificate, false));
}

TEST_F(PluginCertificateTest, SignatureFailureLogsTheOpensslErrorQueue)
{
    Buffer signature, data;
    // The length is right for the 1024-bit key, so the refusal comes from the content of the
    // signature.
    signature.AddData(128, Bytes(128, 7).data());
    data.AddData(3, "abc");
    EXPECT_FALSE(PluginCertificate::VerifyPluginSignature(Pem("self.pem"), signature, data));
    EXPECT_FALSE(LogCapture::Warnings().empty());
    // An empty signature fails here, although the non-strict manifest check lets one through. That
    // leniency therefore belongs to CheckSignedManifest.
    EXPECT_FALSE(PluginCertificate::VerifyPluginSignature(Pem("self.pem"), Buffer(), data));
}

TEST_F(PluginCertificateTest, BuiltInStoreCarriesTheCertificatesStillShipped)
{
    // Of the 21 slots only the GlobalSign root valid until 2028 is still in
    // the public trust store.
    EXPECT_EQ(PluginCertificate::CountBuiltInCertificates(), 1u);
    // No test root is added, so the built-in certificates are on their own and must not vouch for
    // the test leaf.
    EXPECT_FALSE(PluginCertificate::VerifyPluginCertificate(Pem("leaf.pem"), true, false));
}

TEST_F(PluginCertificateTest, EmbeddedPlayerExtractsASignedPluginFromItsPack)
{
    TrustTestRoot("root.pem");
    Kernel::GetInstance()->SetEmbeddedFlag(1);
    LumoPack::PackWriter writer(Version(6));
    // The manifest goes into the same pack as the files it signs, so opening the pack has to
    // verify the plug-in from the pack's own content.
    writer.AddFile("Plugins/P/Manifest.xml", SignedManifest(Body("leaf.pem"), "leaf.key", {{7, kBothFiles}}));
    for (const auto& file : m_files)
        writer.AddFile(file.first, file.second);
    PakFile pack;
    String pluginFolder(Path("out/").c_str());
    ASSERT_TRUE(pack.Open(String(Write(writer, "signed.kvk").c_str()), nullptr, String(), 0, &pluginFolder));
    // The extracted file keeps its full pack path below the given folder.
    EXPECT_EQ(CommandOracle::ReadFile(Path("out/Plugins/P/Contents/Linux/libp.so")), Content(kBothFiles[0]));
}

} // namespace
