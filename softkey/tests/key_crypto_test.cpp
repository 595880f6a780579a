#include "key_crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>

#include "crypto_test_support.h"

namespace orva::softkey {
namespace {

using test::derSignatureFromRs;
using test::fromHex;
using test::openssl;
using test::pemText;
using test::readFile;
using test::secure;
using test::TempDir;
using test::writeFile;

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// RSA keys are slow to make; each size is made once for the whole program.
const KeyPair& rsaKey(std::uint32_t algId) {
    static std::map<std::uint32_t, KeyPair> keys;
    auto found = keys.find(algId);
    if (found == keys.end()) {
        found = keys.emplace(algId, generateKeyPair(algId)).first;
    }
    return found->second;
}

class KeyCryptoTest : public ::testing::Test {
  protected:
    // Writes the key pair's private and public PEM files; returns the public one's argument.
    std::string writeKeys(const SecureString& privatePem, const std::string& stem = "key") {
        writeFile(dir_.file(stem + ".pem"), pemText(privatePem));
        writeFile(dir_.file(stem + ".pub.pem"), publicKeyPem(privatePem));
        return dir_.arg(stem + ".pub.pem");
    }

    // A key made by the openssl command line.
    SecureString opensslKey(const std::string& genpkeyArgs) {
        const auto run = openssl("genpkey " + genpkeyArgs + " -out " + dir_.arg("ext.pem"));
        EXPECT_EQ(run.status, 0) << run.output;
        return secure(test::readText(dir_.file("ext.pem")));
    }

    // Against 04 || X || Y as openssl reads it: the last 65 bytes of the public key's DER.
    void expectSm2Layouts(const SecureString& privatePem, const Bytes& publicFile,
                          const Bytes& block) {
        writeKeys(privatePem, "point");
        const auto run = openssl("pkey -pubin -in " + dir_.arg("point.pub.pem") +
                                 " -outform DER -out " + dir_.arg("point.der"));
        ASSERT_EQ(run.status, 0) << run.output;
        const Bytes der = readFile(dir_.file("point.der"));
        ASSERT_GE(der.size(), 65u);
        const Bytes point(der.end() - 65, der.end());
        ASSERT_EQ(point[0], 0x04);
        Bytes file = {0x01, 0x00};
        file.insert(file.end(), point.begin() + 1, point.begin() + 33);
        file.insert(file.end(), {0x01, 0x00});
        file.insert(file.end(), point.begin() + 33, point.end());
        EXPECT_EQ(publicFile, file);
        Bytes expectedBlock = {0x01, 0x00};
        expectedBlock.insert(expectedBlock.end(), point.begin() + 1, point.end());
        expectedBlock.insert(expectedBlock.end(), {0x00, 0x00});
        EXPECT_EQ(block, expectedBlock);
    }

    bool opensslVerifiesSm2Data(const std::string& pubArg, const Bytes& data, const Bytes& rs,
                                const std::string& id = "1234567812345678") {
        writeFile(dir_.file("data"), data);
        writeFile(dir_.file("sig.der"), derSignatureFromRs(rs));
        const auto run =
            openssl("pkeyutl -verify -rawin -digest sm3 -pkeyopt distid:" + id + " -pubin -inkey " +
                    pubArg + " -in " + dir_.arg("data") + " -sigfile " + dir_.arg("sig.der"));
        return run.status == 0;
    }

    TempDir dir_;
};

TEST_F(KeyCryptoTest, Sm2LayoutsMatchTheKeysPointEvenWithALeadingZero) {
    const KeyPair pair = generateKeyPair(kAlgSm2);
    EXPECT_EQ(algorithmOf(pair.privatePem), kAlgSm2);
    ASSERT_EQ(pair.publicFile.size(), 68u);
    ASSERT_EQ(pair.generationBlock.size(), 68u);
    expectSm2Layouts(pair.privatePem, pair.publicFile, pair.generationBlock);
    EXPECT_EQ(publicKeyFile(pair.privatePem), pair.publicFile);
    EXPECT_EQ(generationBlock(pair.privatePem), pair.generationBlock);

    // About one key in 128 has a coordinate below 2^248: it keeps its width.
    std::optional<KeyPair> found;
    for (int i = 0; i < 5000 && !found; ++i) {
        KeyPair pair = generateKeyPair(kAlgSm2);
        if (pair.generationBlock[2] == 0 || pair.generationBlock[34] == 0) {
            found = std::move(pair);
        }
    }
    ASSERT_TRUE(found);
    expectSm2Layouts(found->privatePem, found->publicFile, found->generationBlock);
}

TEST_F(KeyCryptoTest, RsaLayoutsMatchTheKeysModulus) {
    const std::map<std::uint32_t, std::pair<int, std::uint32_t>> cases = {
        {kAlgRsa, {1024, kAlgRsa1024}},
        {kAlgRsa1024, {1024, kAlgRsa1024}},
        {kAlgRsa2048, {2048, kAlgRsa2048}},
    };
    for (const auto& [algId, expected] : cases) {
        SCOPED_TRACE(algId);
        const auto [bits, storedAlg] = expected;
        const KeyPair& pair = rsaKey(algId);
        EXPECT_EQ(algorithmOf(pair.privatePem), storedAlg);

        const std::string pub = writeKeys(pair.privatePem);
        const auto modulus = openssl("rsa -pubin -in " + pub + " -modulus -noout");
        ASSERT_EQ(modulus.status, 0) << modulus.output;
        ASSERT_EQ(modulus.output.rfind("Modulus=", 0), 0u);
        const Bytes n = fromHex(modulus.output.substr(8, modulus.output.find('\n') - 8));
        ASSERT_EQ(n.size(), static_cast<std::size_t>(bits / 8));
        const auto text = openssl("pkey -pubin -in " + pub + " -text -noout");
        EXPECT_NE(text.output.find("Exponent: 65537"), std::string::npos) << text.output;

        Bytes expectedFile = {static_cast<std::uint8_t>(bits >> 8), 0x00};
        expectedFile.insert(expectedFile.end(), n.begin(), n.end());
        expectedFile.insert(expectedFile.end(), {0x00, 0x03, 0x01, 0x00, 0x01});
        EXPECT_EQ(pair.publicFile, expectedFile);
        EXPECT_EQ(pair.generationBlock, expectedFile);
        EXPECT_EQ(publicKeyFile(pair.privatePem), expectedFile);
    }
}

TEST_F(KeyCryptoTest, PublicPemIsTheKeysPublicHalf) {
    for (const SecureString& pem :
         {generateKeyPair(kAlgSm2).privatePem, rsaKey(kAlgRsa1024).privatePem}) {
        writeFile(dir_.file("priv.pem"), pemText(pem));
        const auto run = openssl("pkey -in " + dir_.arg("priv.pem") + " -pubout");
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(publicKeyPem(pem), run.output);
    }
}

TEST_F(KeyCryptoTest, ReadsKeysOpensslMade) {
    const SecureString sm2 = opensslKey("-algorithm SM2");
    EXPECT_EQ(algorithmOf(sm2), kAlgSm2);
    const Bytes data = bytesOf("made elsewhere");
    EXPECT_TRUE(opensslVerifiesSm2Data(writeKeys(sm2), data, sm2SignData(sm2, data)));

    const SecureString rsa = opensslKey("-algorithm RSA -pkeyopt rsa_keygen_bits:2048");
    EXPECT_EQ(algorithmOf(rsa), kAlgRsa2048);
    EXPECT_EQ(publicKeyFile(rsa).size(), 2048u / 8 + 7);
}

TEST_F(KeyCryptoTest, RefusesWhatTheKeyCannotHold) {
    for (const std::uint32_t algId : {0u, 4u, 9u, 11u, 0xffffffffu}) {
        EXPECT_THROW(generateKeyPair(algId), CryptoError) << algId;
    }

    // An EC key on another curve is not an SM2 key, whatever its size.
    const SecureString p256 = opensslKey("-algorithm EC -pkeyopt ec_paramgen_curve:P-256");
    EXPECT_THROW(algorithmOf(p256), CryptoError);
    EXPECT_THROW(publicKeyFile(p256), CryptoError);
    EXPECT_THROW(sm2SignData(p256, bytesOf("x")), CryptoError);

    const SecureString rsa1536 = opensslKey("-algorithm RSA -pkeyopt rsa_keygen_bits:1536");
    EXPECT_THROW(algorithmOf(rsa1536), CryptoError);
    EXPECT_THROW(publicKeyFile(rsa1536), CryptoError);

    // The layout spells out 65537 and nothing else.
    const SecureString e3 =
        opensslKey("-algorithm RSA -pkeyopt rsa_keygen_bits:1024 -pkeyopt rsa_keygen_pubexp:3");
    EXPECT_THROW(publicKeyFile(e3), CryptoError);
    EXPECT_THROW(generationBlock(e3), CryptoError);

    // Encrypted keys are refused without asking for a pass phrase.
    writeFile(dir_.file("plain.pem"), pemText(generateKeyPair(kAlgSm2).privatePem));
    const auto run = openssl("pkcs8 -topk8 -v2 aes-256-cbc -passout pass:secret -in " +
                             dir_.arg("plain.pem") + " -out " + dir_.arg("enc.pem"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THROW(algorithmOf(secure(test::readText(dir_.file("enc.pem")))), CryptoError);

    const SecureString sm2 = generateKeyPair(kAlgSm2).privatePem;
    EXPECT_THROW(algorithmOf(secure(publicKeyPem(sm2))), CryptoError);
    EXPECT_THROW(algorithmOf(SecureString()), CryptoError);
    EXPECT_THROW(
        algorithmOf(secure("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n")),
        CryptoError);
    const SecureString truncated(sm2.data(), sm2.size() / 2);
    EXPECT_THROW(publicKeyFile(truncated), CryptoError);
}

TEST_F(KeyCryptoTest, Sm2SignaturesVerifyWithTheDefaultIdAndDigestsAsGiven) {
    const SecureString key = generateKeyPair(kAlgSm2).privatePem;
    const std::string pub = writeKeys(key);
    for (const Bytes& data :
         {bytesOf("a"), bytesOf("transfer 100.00 to account 6222"), Bytes(100000, 0x5a)}) {
        const Bytes rs = sm2SignData(key, data);
        ASSERT_EQ(rs.size(), 64u);
        EXPECT_TRUE(opensslVerifiesSm2Data(pub, data, rs)) << data.size();
        // Z depends on the id: another id must not verify.
        EXPECT_FALSE(opensslVerifiesSm2Data(pub, data, rs, "1234567812345679"));
        Bytes changed = data;
        changed.back() ^= 1;
        EXPECT_FALSE(opensslVerifiesSm2Data(pub, changed, rs));
    }

    // A digest is signed as given.
    Bytes digest(32);
    for (std::size_t i = 0; i < digest.size(); ++i) {
        digest[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    const Bytes digestRs = sm2SignDigest(key, digest);
    ASSERT_EQ(digestRs.size(), 64u);
    writeFile(dir_.file("digest"), digest);
    writeFile(dir_.file("sig.der"), derSignatureFromRs(digestRs));
    const std::string verify = "pkeyutl -verify -pubin -inkey " + pub + " -in " +
                               dir_.arg("digest") + " -sigfile " + dir_.arg("sig.der");
    const auto good = openssl(verify);
    EXPECT_EQ(good.status, 0) << good.output;
    digest[0] ^= 0x80;
    writeFile(dir_.file("digest"), digest);
    EXPECT_NE(openssl(verify).status, 0);

    // About one signature in 128 has r or s below 2^248: it keeps its width.
    for (std::uint32_t i = 0; i < 5000; ++i) {
        const Bytes data = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)};
        const Bytes rs = sm2SignData(key, data);
        ASSERT_EQ(rs.size(), 64u);
        if (rs[0] == 0 || rs[32] == 0) {
            EXPECT_TRUE(opensslVerifiesSm2Data(pub, data, rs));
            return;
        }
    }
    FAIL() << "no signature with a short half";
}

TEST_F(KeyCryptoTest, SigningRefusesBadInput) {
    const SecureString sm2 = generateKeyPair(kAlgSm2).privatePem;
    for (const std::size_t size : {0u, 20u, 31u, 33u, 64u}) {
        EXPECT_THROW(sm2SignDigest(sm2, Bytes(size, 1)), CryptoError) << size;
    }
    const SecureString& rsa = rsaKey(kAlgRsa1024).privatePem;
    EXPECT_THROW(sm2SignDigest(rsa, Bytes(32, 1)), CryptoError);
    EXPECT_THROW(sm2SignData(rsa, bytesOf("x")), CryptoError);
    for (const std::uint32_t hashId : {0u, 1u, 2u, 3u, 9u, 0xffffffffu}) {
        EXPECT_THROW(rsaSignData(rsa, hashId, bytesOf("x")), CryptoError) << hashId;
    }
    EXPECT_THROW(rsaSignData(sm2, 5, bytesOf("x")), CryptoError);
}

TEST_F(KeyCryptoTest, RsaSignaturesVerifyForEveryHash) {
    const std::map<std::uint32_t, std::string> hashes = {
        {4, "sha1"}, {5, "sha256"}, {6, "sha384"}, {7, "sha512"}};
    const Bytes data = bytesOf("pay 12.34 to 6222 0000 1111");
    writeFile(dir_.file("data"), data);
    for (const std::uint32_t algId : {kAlgRsa1024, kAlgRsa2048}) {
        const KeyPair& pair = rsaKey(algId);
        const std::string pub = writeKeys(pair.privatePem);
        for (const auto& [hashId, name] : hashes) {
            SCOPED_TRACE(name + " with key " + std::to_string(algId));
            const Bytes sig = rsaSignData(pair.privatePem, hashId, data);
            EXPECT_EQ(sig.size(), algId == kAlgRsa2048 ? 256u : 128u);
            writeFile(dir_.file("sig"), sig);
            const auto run = openssl("dgst -" + name + " -verify " + pub + " -signature " +
                                     dir_.arg("sig") + " " + dir_.arg("data"));
            EXPECT_EQ(run.status, 0) << run.output;
        }
    }
}

// openssl 3.0 will not verify RSA with SM3 (its RSA signature refuses the digest),
// so the signed DigestInfo is recovered and read with openssl instead.
TEST_F(KeyCryptoTest, RsaSm3SignaturesCarryTheSm3DigestInfo) {
    const Bytes data = bytesOf("pay 12.34 to 6222 0000 1111");
    writeFile(dir_.file("data"), data);
    const auto digest = openssl("dgst -sm3 -r " + dir_.arg("data"));
    ASSERT_EQ(digest.status, 0) << digest.output;
    std::string hex = digest.output.substr(0, 64);
    std::transform(hex.begin(), hex.end(), hex.begin(), ::toupper);

    for (const std::uint32_t algId : {kAlgRsa1024, kAlgRsa2048}) {
        SCOPED_TRACE(algId);
        const KeyPair& pair = rsaKey(algId);
        const std::string pub = writeKeys(pair.privatePem);
        writeFile(dir_.file("sig"), rsaSignData(pair.privatePem, 8, data));
        const auto recover = openssl("pkeyutl -verifyrecover -pubin -inkey " + pub +
                                     " -pkeyopt rsa_padding_mode:pkcs1 -in " + dir_.arg("sig") +
                                     " -out " + dir_.arg("info"));
        ASSERT_EQ(recover.status, 0) << recover.output;
        const auto parse = openssl("asn1parse -inform DER -in " + dir_.arg("info"));
        ASSERT_EQ(parse.status, 0) << parse.output;
        EXPECT_NE(parse.output.find("OBJECT            :sm3"), std::string::npos) << parse.output;
        EXPECT_NE(parse.output.find("prim: NULL"), std::string::npos) << parse.output;
        EXPECT_NE(parse.output.find("[HEX DUMP]:" + hex), std::string::npos) << parse.output;
        EXPECT_EQ(readFile(dir_.file("info")).size(), 18u + 32u);
    }
}

TEST_F(KeyCryptoTest, EncryptionInteroperatesWithOpenssl) {
    const SecureString sm2 = generateKeyPair(kAlgSm2).privatePem;
    for (const SecureString& key : {sm2, rsaKey(kAlgRsa1024).privatePem}) {
        SCOPED_TRACE(algorithmOf(key));
        const std::string pub = writeKeys(key);
        const Bytes plain = bytesOf("0123456789abcdef");

        // Ours to openssl, through the public PEM and through the private one.
        for (const SecureString& target : {secure(publicKeyPem(key)), key}) {
            writeFile(dir_.file("cipher"), encryptToPublicKey(target, plain));
            const auto run = openssl("pkeyutl -decrypt -inkey " + dir_.arg("key.pem") + " -in " +
                                     dir_.arg("cipher") + " -out " + dir_.arg("plain"));
            ASSERT_EQ(run.status, 0) << run.output;
            EXPECT_EQ(readFile(dir_.file("plain")), plain);
        }

        writeFile(dir_.file("plain"), plain);
        const auto run = openssl("pkeyutl -encrypt -pubin -inkey " + pub + " -in " +
                                 dir_.arg("plain") + " -out " + dir_.arg("cipher"));
        ASSERT_EQ(run.status, 0) << run.output;
        const SecureBytes back = decryptWithPrivateKey(key, readFile(dir_.file("cipher")));
        EXPECT_EQ(Bytes(back.begin(), back.end()), plain);
    }
}

TEST_F(KeyCryptoTest, DecryptionRefusesWhatItCannotOpen) {
    const SecureString sm2 = generateKeyPair(kAlgSm2).privatePem;
    const SecureString otherSm2 = generateKeyPair(kAlgSm2).privatePem;
    const SecureString& rsa = rsaKey(kAlgRsa1024).privatePem;
    const SecureString& otherRsa = rsaKey(kAlgRsa2048).privatePem;
    const Bytes plain(16, 0xa5);
    for (const auto& [key, other] : {std::pair(&sm2, &otherSm2), std::pair(&rsa, &otherRsa)}) {
        SCOPED_TRACE(algorithmOf(*key));
        const Bytes cipher = encryptToPublicKey(*key, plain);
        EXPECT_THROW(decryptWithPrivateKey(*other, cipher), CryptoError);
        Bytes flipped = cipher;
        flipped[flipped.size() - 1] ^= 1;
        EXPECT_THROW(decryptWithPrivateKey(*key, flipped), CryptoError);
        Bytes shortened(cipher.begin(), cipher.end() - 1);
        EXPECT_THROW(decryptWithPrivateKey(*key, shortened), CryptoError);
        EXPECT_THROW(decryptWithPrivateKey(*key, Bytes{}), CryptoError);
        EXPECT_THROW(encryptToPublicKey(*key, Bytes{}), CryptoError);
    }
    // PKCS#1 v1.5 leaves 11 bytes of the modulus to padding.
    EXPECT_NO_THROW(encryptToPublicKey(rsa, Bytes(128 - 11, 1)));
    EXPECT_THROW(encryptToPublicKey(rsa, Bytes(128 - 10, 1)), CryptoError);
}

}  // namespace
}  // namespace orva::softkey
