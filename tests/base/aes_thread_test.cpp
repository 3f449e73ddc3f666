// Several threads key and use ciphers at once, as the socket's worker and the UI thread do;
// under ThreadSanitizer this checks that nothing shared is set up without synchronisation.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "base/aes.h"
#include "base/cipher_codec.h"
#include "tests/support/codec_test_util.h"

namespace {

using codec_test::Bytes;
using codec_test::FromHex;

TEST(AesThreadTest, ConcurrentFirstKeyingGivesTheStandardResults) {
    const Bytes key = FromHex("000102030405060708090a0b0c0d0e0f");
    const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
    const Bytes expected = FromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const AesImpl impl = t % 2 ? AesImpl::kTable : AesImpl::kDefault;
            start.arrive_and_wait();
            for (int round = 0; round < 200; ++round) {
                CAesCipher aes(impl);
                if (aes.SetKey(key.data(), 128) != 1) {
                    ++failures;
                    continue;
                }
                uint8_t out[16];
                aes.EncryptBlock(plain.data(), out);
                if (Bytes(out, out + 16) != expected) {
                    ++failures;
                }
                // The front-end keys a cipher of its own on every call.
                CCipherCodec codec;
                uint8_t sealed[32];
                uint8_t opened[48];
                int length = 0;
                if (!codec.Process(key.data(), 128, plain.data(), 16, sealed, &length, 0x101) ||
                    !codec.Process(key.data(), 128, sealed, 32, opened, &length, 0x102) ||
                    Bytes(opened, opened + 16) != plain) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
