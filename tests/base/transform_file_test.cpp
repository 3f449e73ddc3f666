/*
 * These tests run whole files through TransformFile, sealing them with kTransformSend and opening
 * them with kTransformReceive, and compare sizes and contents with values worked out by hand. The
 * fixture gives each test a folder of its own that starts empty, so counting its entries shows
 * whether a call left a temporary file or a partial target behind. One test covers the round trip
 * with and without the cipher, for sizes on and off a block boundary. The other damages a sealed
 * file in several ways and expects result 0 and no new target each time.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/base/transform_test_util.h"

namespace {

using namespace codec_test;
namespace fs = std::filesystem;

// The folder name holds the test's name and the process id, so tests running in parallel processes
// do not share files.
class TransformFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("pelo_transform_file_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(getpid()));
        // A folder left by an earlier process with the same id would upset FileCount, so it is
        // emptied before use.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string PathOf(const char* name) const { return (dir_ / name).string(); }
    static void Write(const std::string& path, const Bytes& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    // A file that cannot be opened reads as empty, the same as an empty file; a test that must
    // know whether a file exists asks fs::exists.
    static Bytes Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Counts the direct entries only, whatever their names, so a stray temporary file shows up
    // without the test knowing what it is called.
    size_t FileCount() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }

    fs::path dir_;
};

TEST_F(TransformFileTest, RoundTripsAFileOfPartialLastBlock) {
    std::mt19937 rng(5);
    const Bytes content = RandomBytes(rng, 10000);  // 2 blocks of 4096 and one of 1808
    Write(PathOf("plain"), content);
    for (uint32_t cipher : {0x100u, 0u}) {
        SCOPED_TRACE(cipher);
        CDataTransform transform(TestKey(), 128, cipher, 0);
        ASSERT_EQ(transform.TransformFile(PathOf("plain").c_str(), PathOf("sealed").c_str(), 4096,
                                          kTransformSend),
                  1);
        const Bytes sealed = Read(PathOf("sealed"));
        // Each block's step output: 20 bytes of head and its stored bytes.
        const size_t expected = cipher ? 3 * 20 + 4112 + 4112 + 1824 : 3 * 20 + 10000;
        // Both 4096 and 1808 are multiples of 16, so the cipher adds a full 16 bytes to each
        // block: 60 + 4112 + 4112 + 1824 = 10108 bytes, against 10060 without it.
        EXPECT_EQ(sealed.size(), expected);
        ASSERT_EQ(transform.TransformFile(PathOf("sealed").c_str(), PathOf("back").c_str(), 4096,
                                          kTransformReceive),
                  1);
        EXPECT_EQ(Read(PathOf("back")), content);
        // The three are plain, sealed and back; the second pass overwrites the last two, so the
        // count holds for both ciphers.
        EXPECT_EQ(FileCount(), 3u);  // no temporary file left behind
    }
    // A size that is a multiple of the block size, and an empty source, end with an empty
    // block.
    CDataTransform transform(TestKey(), 128, 0x100, 0);
    for (size_t size : {size_t{8192}, size_t{0}}) {
        const Bytes exact(content.begin(), content.begin() + static_cast<long>(size));
        Write(PathOf("exact"), exact);
        ASSERT_EQ(transform.TransformFile(PathOf("exact").c_str(), PathOf("e1").c_str(), 4096,
                                          kTransformSend),
                  1);
        // A full block takes 20 + 4112 = 4132 bytes and the empty closing one 20 + 16 = 36, so
        // 8192 bytes give 8300 and an empty source gives 36.
        EXPECT_EQ(Read(PathOf("e1")).size(), size / 4096 * 4132 + 36) << size;
        ASSERT_EQ(transform.TransformFile(PathOf("e1").c_str(), PathOf("e2").c_str(), 4096,
                                          kTransformReceive),
                  1);
        EXPECT_EQ(Read(PathOf("e2")), exact);
    }
}

TEST_F(TransformFileTest, DamagedSourceFailsAndLeavesNoTarget) {
    std::mt19937 rng(6);
    Write(PathOf("plain"), RandomBytes(rng, 5000));
    CDataTransform transform(TestKey(), 128, 0x100, 0);
    ASSERT_EQ(transform.TransformFile(PathOf("plain").c_str(), PathOf("sealed").c_str(), 1000,
                                      kTransformSend),
              1);
    // Five full blocks of 20 + 1008 = 1028 bytes and the empty closing block of 36 make 5176
    // bytes; the cuts below rely on this layout.
    const Bytes sealed = Read(PathOf("sealed"));
    Bytes long_stored = sealed;
    // The length is overwritten in the first block's head, at offset 16; read as a signed number
    // it would be -16.
    StoreU32Le(long_stored.data() + 16, 0xfffffff0u);
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"cut in the last block", Bytes(sealed.begin(), sealed.end() - 1)},
        {"cut at a block boundary", Bytes(sealed.begin(), sealed.begin() + 1028)},
        {"cut in a head", Bytes(sealed.begin(), sealed.begin() + 1030)},
        {"empty", Bytes()},
        {"trailing byte",
         [&] {
             Bytes b = sealed;
             b.push_back(0);
             return b;
         }()},
        {"huge stored length", long_stored},
    };
    // The cut at 1028 leaves one intact block, so only the absent closing block tells it from a
    // whole file; the cut at 1030 ends two bytes into the second head.
    for (const auto& c : cases) {
        Write(PathOf("damaged"), c.bytes);
        EXPECT_EQ(transform.TransformFile(PathOf("damaged").c_str(), PathOf("out").c_str(), 1000,
                                          kTransformReceive),
                  0)
            << c.what;
        EXPECT_FALSE(fs::exists(PathOf("out"))) << c.what;
        // Just plain, sealed and damaged may be there, so a failed call has to clear away its
        // temporary file too.
        EXPECT_EQ(FileCount(), 3u) << c.what;
    }
    // An existing target stays as it was when the transform fails.
    Write(PathOf("out"), Bytes{1, 2, 3});
    // The file named damaged still holds the last case of the loop, the huge stored length.
    EXPECT_EQ(transform.TransformFile(PathOf("damaged").c_str(), PathOf("out").c_str(), 1000,
                                      kTransformReceive),
              0);
    EXPECT_EQ(Read(PathOf("out")), (Bytes{1, 2, 3}));
    // Read back with another block size than it was written with.
    EXPECT_EQ(transform.TransformFile(PathOf("sealed").c_str(), PathOf("out2").c_str(), 999,
                                      kTransformReceive),
              0);
    EXPECT_EQ(transform.TransformFile(PathOf("sealed").c_str(), PathOf("out2").c_str(), 1001,
                                      kTransformReceive),
              0);
    // The same file opens with its own block size, which shows that 999 and 1001 were refused for
    // the size and not for the contents.
    EXPECT_EQ(transform.TransformFile(PathOf("sealed").c_str(), PathOf("out2").c_str(), 1000,
                                      kTransformReceive),
              1);
    // Missing source, unusable folder, bad block size or direction.
    EXPECT_EQ(transform.TransformFile(PathOf("missing").c_str(), PathOf("x").c_str(), 1000,
                                      kTransformSend),
              0);
    EXPECT_EQ(transform.TransformFile(PathOf("plain").c_str(), PathOf("no/such/dir").c_str(), 1000,
                                      kTransformSend),
              0);
    EXPECT_EQ(
        transform.TransformFile(PathOf("plain").c_str(), PathOf("x").c_str(), 0, kTransformSend),
        0);
    EXPECT_EQ(transform.TransformFile(PathOf("plain").c_str(), PathOf("x").c_str(), 1000, 3), 0);
    // Covers the missing source, the zero block size and the bad direction together, since all
    // three named x as their target.
    EXPECT_FALSE(fs::exists(PathOf("x")));
}

}  // namespace
