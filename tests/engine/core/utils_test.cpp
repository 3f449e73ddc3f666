/*
 * Checks the engine's core helpers against fixed values: string hashes, log lines, text and path
 * handling, array growth, file loading, the host interface and the memory pool. The log clock, the
 * log sink and the engine host are process-wide settings, so a test that installs one clears it
 * again before another test can meet it. Captured log lines go to one shared list, which a test
 * empties before it starts collecting. Buffers from the array and file helpers belong to the
 * caller and are released with std::free.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_log.h"
#include "engine/core/memory_arrays.h"
#include "engine/core/module_files.h"
#include "engine/core/resource_hashes.h"
#include "engine/core/text_helpers.h"
#include "tests/engine/test_files.h"

namespace {

using engine_test::LocalMoment;
using engine_test::ReadFile;
using engine_test::ScratchFolder;

// Evaluating the hashes here requires them to work in constant expressions, and a changed result
// stops the build. Hash31 is easy to follow by hand: 97 * 31 * 31 + 98 * 31 + 99 = 96354.
static_assert(HashRS("abc") == 822160044 && HashJS("abc") == 446371745 && Hash31("abc") == 96354);

TEST(EngineHashes, KnownValuesAndSignedBytes) {
    struct Case {
        std::string key;
        int32_t rs, js, x31;
    } cases[] = {
        {"abc", 822160044, 446371745, 96354},
        {"a", 97, 787808333, 97},
        {"", 0, 1315423911, 0},
        // Bytes from 0x80 count as negative in HashRS and HashJS, as 128..255 in Hash31.
        {"\x80", 2147483520, 787808430, 128},
        {"\xb5\xc4.imge", 27010283, 2136910282, -1208526623},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The key "\x80" shows the sign handling: as a signed byte it is -128, and with the top
        // bit of the 32-bit result cleared that leaves 0x7FFFFF80, or 2147483520. Hash31 reads the
        // same byte as 128.
        EXPECT_EQ(HashRS(c.key), c.rs);
        EXPECT_EQ(HashJS(c.key), c.js);
        EXPECT_EQ(Hash31(c.key), c.x31);
    }
    // The category constants are HashRS of the dotted names exactly as spelled here. One changed
    // letter in a name gives a different key.
    EXPECT_EQ(CategoryKeys::kImage, HashRS(".imge"));
    EXPECT_EQ(CategoryKeys::kUnknown, HashRS(".unkown"));
}

class WriteLogTest : public testing::Test {
protected:
    // Runs even when an ASSERT leaves the test early, so later tests do not log with a frozen time
    // or into g_lines.
    void TearDown() override {
        SetLogClock(nullptr);
        SetLogSink(nullptr);
    }
};

TEST_F(WriteLogTest, LineFormatAndDayFile) {
    SetLogClock([] { return LocalMoment(2013, 2, 1, 9, 5, 7); });
    std::string file = engine_test::ModuleDir() + "Game20130201.log";
    // WriteLog appends, so lines left by an earlier run would break the exact comparison of the
    // whole file. The name holds the date of the injected clock, not today's.
    std::remove(file.c_str());
    WriteLog("%s", "hello");
    WriteLog("%d,%s", 7, "资源");
    EXPECT_EQ(ReadFile(file),
              "2013/02/01     09:05:07      hello\r\n"
              "2013/02/01     09:05:07      7,资源\r\n");
    std::remove(file.c_str());
}

std::vector<std::string> g_lines;
// The tests hand this plain function over as the sink, so the lines it receives have to go to a
// global.
void Collect(const std::string& line) {
    g_lines.push_back(line);
}

TEST_F(WriteLogTest, LongTextIsCutAndSinkTakesLines) {
    SetLogClock([] { return LocalMoment(2013, 2, 3, 23, 59, 59); });
    g_lines.clear();
    SetLogSink(&Collect);
    WriteLog("%s", std::string(5000, 'x').c_str());
    ASSERT_EQ(g_lines.size(), 1u);
    // The limit counts only the formatted text: 1023 of the 5000 bytes survive, and the stamp and
    // line end are still added in full around them.
    EXPECT_EQ(g_lines[0], "2013/02/03     23:59:59      " + std::string(1023, 'x') + "\r\n");
}

// In GBK a lead byte and the byte after it form one character, and the second may have the value
// of an ASCII capital. The scan therefore has to step over both: in X C6 41 Y only X and Y change.
// Lowering 0x41 to 0x61 would turn the pair into another character.
TEST(EngineStrings, LowerCaseGbk) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"ABC.Png", "abc.png"},
        // 0xC6 0x41: the trail byte 'A' of a two-byte character stays.
        {"X\xc6\x41Y", "x\xc6\x41y"},
        {"\xb0\xa1\xb0\xa1Z", "\xb0\xa1\xb0\xa1z"},
        // A lead byte as the last byte ends the scan.
        {"AB\xc6", "ab\xc6"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // LowerCaseGbk changes its argument in place, so the work is done on a copy and the
        // failure message can still show the input.
        std::string text = c.in;
        LowerCaseGbk(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(EngineStrings, StripQuotesSplitByCommaToInt) {
    EXPECT_EQ(StripQuotes("say \"name\" now"), "name");
    // The result runs from the first quote to the last one, so inner quotes stay. With fewer than
    // two quotes the text comes back unchanged.
    EXPECT_EQ(StripQuotes("a \"b\" c \"d\""), "b\" c \"d");
    EXPECT_EQ(StripQuotes("one \" quote"), "one \" quote");
    EXPECT_EQ(StripQuotes("\"\""), "");
    EXPECT_EQ(StripQuotes("none"), "none");

    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"1,,3", {"1", "", "3"}}, {"1,2,", {"1", "2"}}, {"", {}}, {",", {""}}, {"solo", {"solo"}},
    };
    for (const Case& c : cases) {
        // The list starts with one entry to show that SplitByComma appends instead of clearing,
        // while its return value counts only the new pieces. A comma ends a piece, so "1,2," gives
        // two pieces, "," gives one empty piece and "" gives none.
        std::vector<std::string> list{"kept"};
        EXPECT_EQ(SplitByComma(c.text, list), static_cast<int>(c.pieces.size())) << c.text;
        std::vector<std::string> want{"kept"};
        want.insert(want.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(list, want) << c.text;
    }

    EXPECT_EQ(ToInt("  -12abc"), -12);
    // Parsing stops at the first character that is not part of a whole number, and text without a
    // leading number gives 0. Values beyond 32 bits are held at the nearest limit instead of
    // wrapping.
    EXPECT_EQ(ToInt("3.9"), 3);
    EXPECT_EQ(ToInt("TRUE"), 0);
    EXPECT_EQ(ToInt("99999999999"), 2147483647);
    EXPECT_EQ(ToInt("-99999999999"), -2147483647 - 1);
    EXPECT_EQ(ToInt(nullptr), 0);
}

TEST(EnginePaths, SplitExtensionAndTitle) {
    EXPECT_EQ(SplitExtension("Skin/Tile.PNG"), ".png");
    // Only a dot after the last separator counts, and both slash kinds separate. Here the dot
    // belongs to the folder, so there is no extension and the title is the whole name. The
    // extension is lowered, the title keeps its case.
    EXPECT_EQ(SplitExtension("a.b/file"), "");
    EXPECT_EQ(SplitExtension("dir\\x.tar.GZ"), ".gz");
    EXPECT_EQ(SplitTitle("Skin/Tile.PNG"), "Tile");
    EXPECT_EQ(SplitTitle("dir\\x.tar.gz"), "x.tar");
    EXPECT_EQ(SplitTitle("a.b/file"), "file");
}

TEST(EngineArrays, GrowArray) {
    int capacity = 4;
    auto* values = static_cast<int*>(std::calloc(capacity, sizeof(int)));
    for (int i = 0; i < 4; ++i) {
        values[i] = i + 1;
    }
    // A step of 0 doubles the capacity, 4 to 8; a positive step is added, so 5 later makes 8 into
    // 13. The result replaces the old pointer because growing may move the block.
    values = static_cast<int*>(GrowArray(values, sizeof(int), &capacity, 0));
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(capacity, 8);
    EXPECT_EQ(std::vector<int>(values, values + 8), (std::vector<int>{1, 2, 3, 4, 0, 0, 0, 0}));
    values = static_cast<int*>(GrowArray(values, sizeof(int), &capacity, 5));
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(capacity, 13);
    EXPECT_EQ(values[3], 4);
    EXPECT_EQ(values[12], 0);
    std::free(values);
}

TEST(EngineFiles, LoadWholeFile) {
    ScratchFolder folder;
    folder.Write("sub/data.bin", std::vector<uint8_t>{'a', 0, 'b'});
    size_t length = 99;
    char* bytes = LoadWholeFile(folder.path() + "sub\\data.bin", &length);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(length, 3u);
    // Reads one byte more than the file holds: the loader puts a zero after the contents and
    // leaves it out of the length.
    EXPECT_EQ(std::string(bytes, 4), std::string("a\0b\0", 4));
    std::free(bytes);

    folder.Write("empty", std::vector<uint8_t>{});
    bytes = LoadWholeFile(folder.path() + "empty", &length);
    // An empty file still yields a buffer, so null means failure and not a length of 0.
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(bytes[0], 0);
    std::free(bytes);

    g_lines.clear();
    SetLogSink(&Collect);
    EXPECT_EQ(LoadWholeFile(folder.path() + "missing.bin", &length), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(LoadWholeFile("", &length), nullptr);
    EXPECT_EQ(LoadWholeFile(folder.path(), &length), nullptr);  // a folder is no file
    // This test has no fixture to clear the sink, so it happens before the ASSERT, which could
    // leave the function early. Three failed loads leave two lines, so one of them fails without
    // logging.
    SetLogSink(nullptr);
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_NE(g_lines[0].find("文件" + folder.path() + "missing.bin 打开失败!"), std::string::npos);
}

TEST(EngineFiles, ModulePathsGoThroughTheResolver) {
    const std::string dir = engine_test::ModuleDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    // The test binary lies in the program folder; its name in capitals still finds it.
    std::string self = "engine_core_tests";
    std::string upper = "ENGINE_CORE_TESTS";
    // An existing file is found whatever the case and returned under its real name. A name not
    // found is kept as given, so new files can be created, and a path leading out of the folder
    // gives an empty string.
    EXPECT_EQ(MakeModulePath(upper), dir + self);
    EXPECT_EQ(FileExists(upper), 1);
    EXPECT_EQ(FileExists("no_such_file_here"), 0);
    EXPECT_EQ(MakeModulePath("new.log"), dir + "new.log");
    EXPECT_EQ(MakeModulePath("../outside"), "");
    EXPECT_EQ(MakeModulePath("/etc/passwd"), "");
    EXPECT_EQ(FileExists("../" + self), 0);
}

class RecordingHost : public EngineHost {
public:
    void showMessageBox(const std::string& text, const std::string& title, BoxIcon icon) override {
        // Title and text are joined so that one comparison covers both and would show them
        // swapped.
        boxes.push_back(title + "|" + text);
        last_icon = icon;
    }
    bool isMainWindowVisible() override { return visible; }
    void requestQuit() override { ++quits; }

    std::vector<std::string> boxes;
    BoxIcon last_icon = BoxIcon::kNone;
    bool visible = false;
    int quits = 0;
};

TEST(EngineHostTest, ErrorBoxAndVisibility) {
    RecordingHost host;
    SetEngineHost(&host);
    // ShowLastError takes its reason from errno, so no other library call may come between these
    // two lines.
    errno = ENOENT;
    ShowLastError("打开文件");
    EXPECT_FALSE(IsMainWindowVisible());
    host.visible = true;
    EXPECT_TRUE(IsMainWindowVisible());
    // The host lives on this stack frame, so the global pointer has to be cleared before the
    // function can return, also through the ASSERT below.
    SetEngineHost(nullptr);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0], std::string("错误|打开文件 由于以下错误而失败: ") + strerror(ENOENT));
    EXPECT_EQ(host.last_icon, BoxIcon::kError);

    DefaultEngineHost fallback;
    EXPECT_TRUE(fallback.isMainWindowVisible());
    fallback.requestQuit();
    EXPECT_EQ(fallback.quitRequests(), 1);
    testing::internal::CaptureStderr();
    fallback.showMessageBox("文本", "标题", BoxIcon::kNone);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "标题: 文本\n");
}

TEST(EngineMemoryPool, BlocksAndCounters) {
    // The counter spans the process, so the checks compare with this starting value instead of 0.
    uint64_t before = MemoryPool::ProcessBytes();
    {
        MemoryPool pool;
        pool.Init(12, 4);
        // Each of the four chunks needs room for its 12 bytes and its own header. A fresh block is
        // one free chunk over the whole of it, so its usable size is the block less one header.
        uint32_t size = 4 * (12 + sizeof(PoolChunk));
        EXPECT_EQ(pool.blockSize(), size);
        ASSERT_NE(pool.first(), nullptr);
        EXPECT_EQ(pool.blockCount(), 1u);
        PoolBlock* first = pool.first();
        EXPECT_EQ(first->size, size);
        ASSERT_EQ(static_cast<void*>(first->free_list), static_cast<void*>(first->Data()));
        EXPECT_EQ(first->free_list->size, size - sizeof(PoolChunk));
        EXPECT_EQ(first->free_list->next, nullptr);

        PoolBlock* second = pool.NewBlock(100);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(pool.blockCount(), 2u);
        EXPECT_EQ(pool.allocatedBytes(), size + 100u);
        EXPECT_EQ(MemoryPool::ProcessBytes(), before + size + 100);
        // Freeing the older block cuts the chain after the newer one.
        pool.FreeChain(first);
        EXPECT_EQ(pool.blockCount(), 1u);
        EXPECT_EQ(second->next, nullptr);
        EXPECT_EQ(MemoryPool::ProcessBytes(), before + 100);
        // A block too small for a chunk header has no free chunk.
        EXPECT_EQ(pool.NewBlock(2)->free_list, nullptr);
    }
    // Leaving the scope destroys the pool, which must give back the blocks it still holds.
    EXPECT_EQ(MemoryPool::ProcessBytes(), before);
}

}  // namespace
