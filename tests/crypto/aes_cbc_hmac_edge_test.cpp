// AES-CBC with the HMAC over the ciphertext in one call: what OpenSSL gives
// for encrypt-then-MAC, and the calls that must do nothing at all. The
// random splits against the plain order are in CheckAesCbcHmacProperties.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "crypto/AesCbcHmac.h"
#include "tests/crypto/CryptoChecks.h"
#include "tests/crypto/OpenSslPeer.h"

namespace {

constexpr uint8_t kUntouched = 0xee;

const std::vector<uint8_t> kIv = TestRng(16).Bytes(16);
const std::vector<uint8_t> kMacKey = TestRng(20).Bytes(20);
// Both digests work on 64-byte blocks, so 27 more bytes complete the first one. That point lies 11
// bytes into the second cipher block, so digest blocks and cipher blocks never line up here.
const std::vector<uint8_t> kHeader = TestRng(37).Bytes(37);  // leaves 37 bytes in the digest's block

struct Config {
    std::vector<uint8_t> key;
    uint32_t algorithm;
};
// These objects are initialised in order of definition within this file, so the inputs above are
// ready before any test runs. Equal seeds give equal keys: the two rows of each key length differ
// in the digest alone.
const Config kSetups[] = {
    {TestRng(128).Bytes(16), DIGEST_SHA1},
    {TestRng(128).Bytes(16), DIGEST_SHA256},
    {TestRng(256).Bytes(32), DIGEST_SHA1},
    {TestRng(256).Bytes(32), DIGEST_SHA256},
};

std::string Name(const Config& s)
{
    return "AES-" + std::to_string(s.key.size() * 8) + (s.algorithm == DIGEST_SHA1 ? " HMAC-SHA1" : " HMAC-SHA256");
}

// An AES context and an HMAC that has already taken in the header, the state in which the combined
// calls are made. Each instance serves one message.
struct Contexts {
    AesCbcContext aes;
    HmacContext mac;
    Contexts(const Config& s, int32_t direction)
    {
        if (s.key.size() == 16) AesCbcInit128(&aes, s.key.data(), kIv.data(), direction);
        else AesCbcInit256(&aes, s.key.data(), kIv.data(), direction);
        HmacInit(&mac, s.algorithm, kMacKey.data(), static_cast<int32_t>(kMacKey.size()));
        HmacUpdate(&mac, kHeader.data(), static_cast<uint32_t>(kHeader.size()));
    }
    ~Contexts() { AesCbcWipe(&aes); }
    // Finishes the HMAC, so it is called once per instance and after the last data.
    std::vector<uint8_t> Tag()
    {
        std::vector<uint8_t> tag(static_cast<std::size_t>(HmacLength(&mac)));
        HmacFinal(&mac, tag.data());
        return tag;
    }
};

TEST(AesCbcHmac, EncryptThenMacAndMacThenDecryptAsOpenSslGivesThem)
{
    // 16 KiB in steps of 4000 bytes: the partial block at each step's end
    // is left for the next step, as a pass leaves it.
    const std::vector<uint8_t> plain = TestRng(5).Bytes(16384);
    for (const Config& s : kSetups) {
        const std::vector<uint8_t> cipher = EvpAesCbc(s.key, kIv.data(), true, plain);
        // The expected tag covers the header followed by the ciphertext. It is the same for both
        // directions, because decryption also authenticates the ciphertext and not the plaintext.
        std::vector<uint8_t> tagged = kHeader;
        tagged.insert(tagged.end(), cipher.begin(), cipher.end());
        const std::vector<uint8_t> tag = OpenSslHmac(s.algorithm, kMacKey, tagged);

        for (int32_t direction : {AES_ENCRYPT, AES_DECRYPT}) {
            Contexts ctx(s, direction);
            std::vector<uint8_t> buf = direction == AES_ENCRYPT ? plain : cipher;
            for (std::size_t at = 0; at < buf.size();) {
                const int32_t count = static_cast<int32_t>(std::min<std::size_t>(4000, buf.size() - at));
                const auto call = direction == AES_ENCRYPT ? AesCbcEncryptHmac : AesCbcDecryptHmac;
                // Input and output are the same buffer. When decrypting, the ciphertext must
                // therefore be hashed before the plaintext replaces it, or the tag below would
                // differ.
                ASSERT_EQ(call(&ctx.aes, &ctx.mac, buf.data() + at, buf.data() + at, count), 1) << Name(s);
                // Advances by the whole blocks processed. 4000 bytes are 250 blocks, so four full
                // steps and a last one of 384 bytes cover the 16384.
                at += static_cast<std::size_t>(count / 16 * 16);
            }
            const char* dir = direction == AES_ENCRYPT ? ", encrypt" : ", decrypt";
            EXPECT_EQ(Hex(buf), Hex(direction == AES_ENCRYPT ? cipher : plain)) << Name(s) << dir;
            EXPECT_EQ(Hex(ctx.Tag()), Hex(tag)) << Name(s) << dir;
        }
    }
}

TEST(AesCbcHmac, CallsWithoutAWholeBlockOrForTheOtherDirectionDoNothing)
{
    const std::vector<uint8_t> in = TestRng(64).Bytes(64);
    struct Case {
        const char* what;
        bool encryptCall;     // AesCbcEncryptHmac, else AesCbcDecryptHmac
        int32_t direction;    // of the AES context
        int32_t count;
    };
    std::vector<Case> cases;
    // The two large counts are refused for their size: 2^28 bytes are 2^31 bits, one more than an
    // int32_t holds. The buffers have only 64 bytes, so the refusal must come before any access to
    // them.
    for (int32_t count : {INT32_MIN, -16, -1, 0, 1, 15, int32_t(1) << 28, INT32_MAX}) {
        cases.push_back({"no whole block, encrypt", true, AES_ENCRYPT, count});
        cases.push_back({"no whole block, decrypt", false, AES_DECRYPT, count});
    }
    // 64 bytes are four whole blocks and would be accepted in the matching direction, so only the
    // mismatch can cause the refusal.
    cases.push_back({"encrypt call, decryption context", true, AES_DECRYPT, 64});
    cases.push_back({"decrypt call, encryption context", false, AES_ENCRYPT, 64});
    for (const Config& s : kSetups) {
        // Nothing fed: the tag of the header alone.
        const std::vector<uint8_t> headerTag = Contexts(s, AES_ENCRYPT).Tag();
        for (const Case& c : cases) {
            // Fresh contexts for each case, since taking the tag ends the HMAC and a wrongly
            // advanced chain must not carry over to the next case.
            Contexts ctx(s, c.direction);
            std::vector<uint8_t> out(64, kUntouched);
            const auto call = c.encryptCall ? AesCbcEncryptHmac : AesCbcDecryptHmac;
            const std::string where = Name(s) + ", " + c.what + " " + std::to_string(c.count);
            EXPECT_EQ(call(&ctx.aes, &ctx.mac, out.data(), in.data(), c.count), 0) << where;
            EXPECT_EQ(Hex(out), Hex(std::vector<uint8_t>(64, kUntouched))) << where;
            // The chaining value still being the IV shows that no block went through the cipher,
            // even one whose output was discarded.
            EXPECT_EQ(HexEncode(ctx.aes.chain.chain, 16), Hex(kIv)) << where;
            // An equal tag shows that the refused call fed nothing to the HMAC, which neither the
            // output nor the chain could reveal.
            EXPECT_EQ(Hex(ctx.Tag()), Hex(headerTag)) << where;
        }
    }
}

TEST(AesCbcHmac, BytesPastTheLastWholeBlockAreNeitherWrittenNorHashed)
{
    const std::vector<uint8_t> in = TestRng(300).Bytes(300);  // 18 blocks and 12 bytes
    for (const Config& s : kSetups) {
        for (int32_t direction : {AES_ENCRYPT, AES_DECRYPT}) {
            // The same input goes through both contexts, once cut to 288 bytes and once with the
            // 12 extra bytes, so every difference comes from those extra bytes.
            Contexts whole(s, direction), ragged(s, direction);
            std::vector<uint8_t> want(288), got(300, kUntouched);
            const auto call = direction == AES_ENCRYPT ? AesCbcEncryptHmac : AesCbcDecryptHmac;
            ASSERT_EQ(call(&whole.aes, &whole.mac, want.data(), in.data(), 288), 1);
            // The call reports success although 12 bytes are left over; the caller has to work out
            // from the count how far it got.
            ASSERT_EQ(call(&ragged.aes, &ragged.mac, got.data(), in.data(), 300), 1);
            const char* dir = direction == AES_ENCRYPT ? ", encrypt" : ", decrypt";
            EXPECT_EQ(HexEncode(got.data(), 288), Hex(want)) << Name(s) << dir;
            EXPECT_EQ(HexEncode(got.data() + 288, 12), Hex(std::vector<uint8_t>(12, kUntouched))) << Name(s) << dir;
            EXPECT_EQ(Hex(ragged.Tag()), Hex(whole.Tag())) << Name(s) << dir;
        }
    }
}

}  // namespace
