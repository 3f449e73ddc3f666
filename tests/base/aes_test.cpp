/*
 * Checks the AES block cipher, its ECB helpers and the codec built on them against fixed vectors,
 * OpenSSL, and the cipher's own single-block calls. The parameterised tests run once for the table
 * path and once for the hardware path, and the fixture skips the latter on processors that lack
 * the instructions. Data flows the same way in each test: key a cipher, encipher, compare, and
 * usually decipher back. The codec tests take their expected bytes from a directly keyed cipher,
 * so they mean little unless the block and ECB tests pass too.
 */
#include "base/aes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <random>

#include "base/cipher_codec.h"
#include "tests/support/codec_test_util.h"

// Readable parameter names in test listings.
void PrintTo(AesImpl impl, std::ostream* out) {
    *out << (impl == AesImpl::kTable      ? "table"
             : impl == AesImpl::kHardware ? "hardware"
                                          : "default");
}

namespace {

using codec_test::Bytes;
using codec_test::FromHex;
using codec_test::TestKey;

// OpenSSL's AES-ECB without padding, as the reference.
Bytes OpensslEcb(bool encrypt, const Bytes& key, const Bytes& input) {
    // Sizes other than 16 and 24 fall through to AES-256, which reads 32 key bytes, so callers
    // must pass exactly 16, 24 or 32.
    const EVP_CIPHER* type = key.size() == 16   ? EVP_aes_128_ecb()
                             : key.size() == 24 ? EVP_aes_192_ecb()
                                                : EVP_aes_256_ecb();
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    EXPECT_EQ(EVP_CipherInit_ex(ctx.get(), type, nullptr, key.data(), nullptr, encrypt ? 1 : 0), 1);
    // With padding left on, OpenSSL holds back the last block when deciphering, and n below would
    // come out 16 short.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    Bytes out(input.size());
    int n = 0;
    EXPECT_EQ(
        EVP_CipherUpdate(ctx.get(), out.data(), &n, input.data(), static_cast<int>(input.size())),
        1);
    // No final call follows: for whole blocks with padding off, the update has already written
    // everything. An input that is not a multiple of 16 would fail here.
    EXPECT_EQ(n, static_cast<int>(input.size()));
    return out;
}

class AesImplTest : public ::testing::TestWithParam<AesImpl> {
protected:
    void SetUp() override {
        // A skip raised in SetUp keeps the test body from running, so the bodies need no check of
        // their own.
        if (GetParam() == AesImpl::kHardware && !AesHardwareAvailable()) {
            GTEST_SKIP() << "CPU without AES instructions";
        }
    }
    // Distinguishes just the two values the suite is instantiated with; kHardware128 would count
    // as not hardware here.
    bool ExpectHardware() const { return GetParam() == AesImpl::kHardware; }
};

TEST_P(AesImplTest, StandardVectorsForEveryKeySize) {
    struct Case {
        int bits;
        const char* key;
        const char* cipher;
    };
    const Case cases[] = {
        {128, "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {192, "000102030405060708090a0b0c0d0e0f1011121314151617",
         "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        CAesCipher aes(GetParam());
        // Asked before SetKey: the path is fixed by the constructor argument and does not wait for
        // a key.
        EXPECT_EQ(aes.UsesHardware(), ExpectHardware());
        ASSERT_EQ(aes.SetKey(FromHex(c.key).data(), c.bits), 1);
        uint8_t out[16];
        aes.EncryptBlock(plain.data(), out);
        EXPECT_EQ(Bytes(out, out + 16), FromHex(c.cipher));
        aes.DecryptBlock(out, out);  // in place
        EXPECT_EQ(Bytes(out, out + 16), plain);
    }
}

TEST_P(AesImplTest, AgreesWithOpensslOnRandomKeysAndBlocks) {
    // The fixed seed gives the same draws on each run, so a failing size can be reproduced.
    std::mt19937 rng(12345);
    for (int key_bytes : {16, 24, 32}) {
        for (int round = 0; round < 20; ++round) {
            // Block counts that cover the grouped loops and their remainders.
            const int blocks = 1 + static_cast<int>(rng() % 40);
            const Bytes key = codec_test::RandomBytes(rng, key_bytes);
            const Bytes plain = codec_test::RandomBytes(rng, 16 * blocks);
            CAesCipher aes(GetParam());
            ASSERT_EQ(aes.SetKey(key.data(), key_bytes * 8), 1);
            Bytes ours(plain.size());
            aes.EncryptBlocks(plain.data(), ours.data(), blocks);
            ASSERT_EQ(ours, OpensslEcb(true, key, plain)) << key_bytes << " " << blocks;
            Bytes back(plain.size());
            aes.DecryptBlocks(ours.data(), back.data(), blocks);
            ASSERT_EQ(back, plain);
            // The one call that runs the reference in the deciphering direction, where its padding
            // setting matters.
            ASSERT_EQ(OpensslEcb(false, key, ours), plain);
        }
    }
}

// The padded length is (n / 16 + 1) * 16, so a whole number of blocks still gains a full block of
// zeros: 0 gives 16, 16 gives 32, 17 gives 32 and 33 gives 48. Expected blocks come from
// EncryptBlock on hand-padded input, which lets the same checks serve both paths.
TEST_P(AesImplTest, EcbPadsTheLastBlockWithZeros) {
    CAesCipher aes(GetParam());
    ASSERT_EQ(aes.SetKey(TestKey(), 128), 1);
    uint8_t zero_block[16] = {};
    uint8_t enciphered_zero[16];
    aes.EncryptBlock(zero_block, enciphered_zero);

    // 0 bytes: one block, the enciphered zero block.
    int length = -1;
    uint8_t out[48];
    // A null input goes with length 0; the block written consists of padding alone.
    AesEncryptEcb(&aes, nullptr, 0, out, &length);
    ASSERT_EQ(length, 16);
    EXPECT_EQ(0, std::memcmp(out, enciphered_zero, 16));

    // 16 bytes: 32 bytes, the second being the enciphered zero block; they decipher back.
    Bytes sixteen(16);
    for (int i = 0; i < 16; ++i) {
        sixteen[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    AesEncryptEcb(&aes, sixteen.data(), 16, out, &length);
    ASSERT_EQ(length, 32);
    EXPECT_EQ(0, std::memcmp(out + 16, enciphered_zero, 16));
    // Sized for the length that deciphering reports, which follows the same formula: 32 / 16 + 1
    // is 3 blocks, or 48 bytes.
    uint8_t back[48];
    int back_length = 0;
    AesDecryptEcb(&aes, out, 32, back, &back_length);
    EXPECT_EQ(back_length, 48);  // the rule's length; only the 32 deciphered bytes are written
    EXPECT_EQ(Bytes(back, back + 16), sixteen);

    // 17 bytes: 32 bytes whose second block is byte 17 and 15 zero bytes, enciphered.
    Bytes seventeen(17, 0x5c);
    seventeen[16] = 0xa7;
    AesEncryptEcb(&aes, seventeen.data(), 17, out, &length);
    ASSERT_EQ(length, 32);
    // The initialiser sets byte 0 and zeroes the other 15, which is exactly the padded second
    // block.
    uint8_t last[16] = {0xa7};
    uint8_t expected_last[16];
    aes.EncryptBlock(last, expected_last);
    EXPECT_EQ(0, std::memcmp(out + 16, expected_last, 16));

    // Length only.
    AesEncryptEcb(&aes, seventeen.data(), 33, nullptr, &length);
    // The vector holds 17 bytes although 33 were announced, so this query relies on the input not
    // being read when the output is null.
    EXPECT_EQ(length, 48);
}

// A 17-byte input counts as two blocks. The lone byte 0x99 is filled up with zeros and deciphered
// as a block, so output stops at 32 bytes.
TEST_P(AesImplTest, DecipherOfAPartialBlockStaysInsideTheReportedLength) {
    CAesCipher aes(GetParam());
    ASSERT_EQ(aes.SetKey(TestKey(), 128), 1);
    Bytes input(17, 0x11);
    input[16] = 0x99;
    Bytes out(32 + 8, 0xee);  // the reported 32 bytes and a guard
    int length = 0;
    AesDecryptEcb(&aes, input.data(), 17, out.data(), &length);
    ASSERT_EQ(length, 32);
    uint8_t last_in[16] = {0x99};
    uint8_t last_out[16];
    aes.DecryptBlock(last_in, last_out);
    EXPECT_EQ(0, std::memcmp(out.data() + 16, last_out, 16));
    // The eight guard bytes must keep their 0xee; a third block written by mistake would change
    // them.
    EXPECT_EQ(Bytes(out.begin() + 32, out.end()), Bytes(8, 0xee));
}

// The 128-bit loop, which the hardware path above leaves aside where VAES exists, and the
// wide loop on every block count up to 40 (each group size and its remainders), both against
// OpenSSL, in place and apart.
TEST(AesWidthTest, NarrowAndWideLoopsAgreeWithOpenssl) {
    if (!AesHardwareAvailable()) {
        GTEST_SKIP() << "CPU without AES instructions";
    }
    CAesCipher narrow(AesImpl::kHardware128);
    EXPECT_TRUE(narrow.UsesHardware());
    EXPECT_FALSE(narrow.UsesWideHardware());
    // kHardware picks the wide loop exactly when the processor offers it. Where it does not, the
    // second pass of the loop below runs without the wide loop as well.
    EXPECT_EQ(CAesCipher(AesImpl::kHardware).UsesWideHardware(), AesWideHardwareAvailable());
    EXPECT_FALSE(CAesCipher(AesImpl::kTable).UsesWideHardware());
    std::mt19937 rng(2024);
    for (int key_bytes : {16, 24, 32}) {
        const Bytes key = codec_test::RandomBytes(rng, key_bytes);
        for (AesImpl impl : {AesImpl::kHardware128, AesImpl::kHardware}) {
            CAesCipher aes(impl);
            ASSERT_EQ(aes.SetKey(key.data(), key_bytes * 8), 1);
            for (int blocks = 1; blocks <= 40; ++blocks) {
                const Bytes plain = codec_test::RandomBytes(rng, 16 * blocks);
                const Bytes expected = OpensslEcb(true, key, plain);
                Bytes ours(plain.size());
                aes.EncryptBlocks(plain.data(), ours.data(), blocks);
                ASSERT_EQ(ours, expected) << key_bytes << " " << blocks;
                // Works on a copy because the call overwrites its input, while plain is still
                // needed for the last comparison.
                Bytes same = plain;
                aes.EncryptBlocks(same.data(), same.data(), blocks);
                ASSERT_EQ(same, expected);
                // Takes the ciphertext left by the in-place call above, so the order of these two
                // calls matters.
                aes.DecryptBlocks(same.data(), same.data(), blocks);
                ASSERT_EQ(same, plain);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, AesImplTest, ::testing::Values(AesImpl::kTable, AesImpl::kHardware),
                         [](const auto& info) {
                             // Test names must be unique within a suite. Adding kHardware128 to
                             // the values would yield "Hardware" twice, so it would need a name of
                             // its own here.
                             return info.param == AesImpl::kTable ? "Table" : "Hardware";
                         });

TEST(AesKeyTest, KeyBitsChooseTheKeySize) {
    // 97..128 use the first 16 bytes, 161..192 24, 225..256 32; everything else fails.
    const Bytes plain(16, 0x42);
    // Builds a new cipher per call, so a key accepted earlier cannot hide a refusal. On refusal it
    // returns false and leaves out as it was.
    auto encipher = [&](const uint8_t* key, int bits, Bytes* out) {
        CAesCipher aes;
        if (!aes.SetKey(key, bits)) {
            return false;
        }
        out->resize(16);
        aes.EncryptBlock(plain.data(), out->data());
        return true;
    };
    Bytes aes128, aes192, aes256, got;
    ASSERT_TRUE(encipher(TestKey(), 128, &aes128));
    ASSERT_TRUE(encipher(TestKey(), 192, &aes192));
    ASSERT_TRUE(encipher(TestKey(), 256, &aes256));
    // Ties the three baselines to OpenSSL first; the odd bit counts below are then compared with
    // these baselines. TestKey must supply at least 32 bytes.
    EXPECT_EQ(aes128, OpensslEcb(true, Bytes(TestKey(), TestKey() + 16), plain));
    EXPECT_EQ(aes192, OpensslEcb(true, Bytes(TestKey(), TestKey() + 24), plain));
    EXPECT_EQ(aes256, OpensslEcb(true, Bytes(TestKey(), TestKey() + 32), plain));
    const struct {
        int bits;
        const Bytes* expected;
    } valid[] = {{97, &aes128},  {100, &aes128}, {161, &aes192},
                 {192, &aes192}, {225, &aes256}, {256, &aes256}};
    // The accepted counts are those that reach 128, 192 or 256 when rounded up to a multiple of
    // 32: 97 becomes 128 and 161 becomes 192, whereas 129 becomes 160 and is refused.
    for (const auto& v : valid) {
        ASSERT_TRUE(encipher(TestKey(), v.bits, &got)) << v.bits;
        EXPECT_EQ(got, *v.expected) << v.bits;
    }
    for (int bits : {-128, 0, 64, 96, 129, 160, 193, 224, 257, 512}) {
        EXPECT_FALSE(encipher(TestKey(), bits, &got)) << bits;
    }
    EXPECT_FALSE(encipher(nullptr, 128, &got));
}

TEST(AesKeyTest, UnkeyedCipherWritesNothing) {
    CAesCipher aes;
    // Keys the cipher successfully first, so that the refusal on the next line has a key to
    // remove.
    ASSERT_EQ(aes.SetKey(TestKey(), 100), 1);
    ASSERT_EQ(aes.SetKey(TestKey(), 0), 0);  // a refused key unkeys the cipher
    uint8_t in[16] = {1, 2, 3};
    uint8_t out[32];
    std::memset(out, 0xcd, sizeof(out));
    aes.EncryptBlock(in, out);
    int length = 0;
    AesEncryptEcb(&aes, in, 16, out, &length);
    // The length is still reported as 16 / 16 + 1 = 2 blocks, so a caller cannot tell from it that
    // nothing was enciphered.
    EXPECT_EQ(length, 32);
    EXPECT_EQ(Bytes(out, out + 32), Bytes(32, 0xcd));
}

// Bit 0x100 has to be set together with a direction: 0x001 enciphers, 0x002 deciphers. 0x101 and
// 0x102 therefore work, while either part alone fails, as does 0x401.
TEST(CipherCodecTest, FlagsSelectTheDirection) {
    CCipherCodec codec;
    Bytes plain = codec_test::PatternBytes(45, 3);
    CAesCipher aes;
    ASSERT_EQ(aes.SetKey(TestKey(), 128), 1);
    Bytes expected(48);
    // 45 bytes make two whole blocks and a padded third, hence 48. The length pointer may be null
    // when the caller already knows the size.
    AesEncryptEcb(&aes, plain.data(), 45, expected.data(), nullptr);

    // Without output only the length is reported.
    int length = 0;
    ASSERT_EQ(codec.Process(TestKey(), 128, plain.data(), 45, nullptr, &length, 0x101), 1);
    EXPECT_EQ(length, 48);

    Bytes enciphered(48);
    ASSERT_EQ(codec.Process(TestKey(), 128, plain.data(), 45, enciphered.data(), &length, 0x101),
              1);
    EXPECT_EQ(enciphered, expected);
    // Both direction bits: enciphering wins.
    Bytes both(48);
    ASSERT_EQ(codec.Process(TestKey(), 128, plain.data(), 45, both.data(), &length, 0x103), 1);
    EXPECT_EQ(both, expected);

    // 48 bytes of ciphertext are reported as 64 when deciphered, so the buffer needs 64 even
    // though the text is shorter.
    Bytes deciphered(64, 0);
    ASSERT_EQ(
        codec.Process(TestKey(), 128, enciphered.data(), 48, deciphered.data(), &length, 0x102), 1);
    EXPECT_EQ(length, 64);
    // Neither the padding nor the reported length tells where the text ended; the caller has to
    // know the 45.
    EXPECT_EQ(Bytes(deciphered.begin(), deciphered.begin() + 45), plain);

    for (uint32_t flags : {0x100u, 0x001u, 0x002u, 0x000u, 0x401u}) {
        // Preset to a wrong value to prove that a failed call resets the length to 0.
        length = 99;
        EXPECT_EQ(codec.Process(TestKey(), 128, plain.data(), 45, both.data(), &length, flags), 0)
            << std::hex << flags;
        EXPECT_EQ(length, 0);
    }
    // A key size that SetKey refuses fails the front-end, also for a length query.
    EXPECT_EQ(codec.Process(TestKey(), 130, plain.data(), 45, nullptr, &length, 0x101), 0);
    EXPECT_EQ(codec.Process(nullptr, 128, plain.data(), 45, nullptr, &length, 0x101), 0);
    EXPECT_EQ(codec.Process(TestKey(), 128, plain.data(), -1, nullptr, &length, 0x101), 0);
}

// The codec is stricter than AesDecryptEcb, which accepts 17 bytes and pads them: here a length
// that is not a multiple of 16 fails, sets the length to 0 and leaves the output alone.
TEST(CipherCodecTest, DecipherRefusesPartialBlocksAndWritesNothing) {
    CCipherCodec codec;
    const Bytes input(48, 0x3c);
    for (int n : {1, 15, 17, 33, 47}) {
        Bytes out(64, 0xab);
        int length = 7;
        EXPECT_EQ(codec.Process(TestKey(), 128, input.data(), n, out.data(), &length, 0x102), 0)
            << n;
        EXPECT_EQ(length, 0);
        EXPECT_EQ(out, Bytes(64, 0xab)) << n;
        // The length query applies the same check, so a bad size is noticed before a buffer is
        // allocated.
        EXPECT_EQ(codec.Process(TestKey(), 128, input.data(), n, nullptr, &length, 0x102), 0);
    }
    // Enciphering any length is fine.
    int length = 0;
    Bytes out(48);
    EXPECT_EQ(codec.Process(TestKey(), 128, input.data(), 33, out.data(), &length, 0x101), 1);
    EXPECT_EQ(length, 48);
}

}  // namespace
