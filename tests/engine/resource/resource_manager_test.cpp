/*
 * Drives the resource manager from registration to release, mostly with real files written to a
 * scratch folder. A test registers a file or a generated object, then reaches it by key, by id or
 * through the record table that TestManager opens. Log lines, message boxes and the log clock go
 * through process-wide hooks, so whoever installs one takes it down again before the next test.
 * The fatal paths run in child processes through EXPECT_EXIT, and the parent reads what those
 * children logged from a file on disk.
 */
#include "engine/resource/resource_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_log.h"
#include "engine/core/resource_hashes.h"
#include "engine/resource/pps.h"
#include "engine/script/script_loader.h"
#include "tests/engine/resource/image_fixtures.h"
#include "tests/engine/resource/pps_builder.h"
#include "tests/engine/test_files.h"

// The allocation-failure path of NewMemRes needs malloc to return null under ASan too.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

using engine_test::Bytes;
using engine_test::PpsFile;
using engine_test::PpsFrame;
using engine_test::Rgb;
using engine_test::ScratchFolder;

// Exposes the record table so that a test can place a record under any id.
class TestManager : public ResourceManager {
public:
    using ResourceManager::FindRecord;
    // Fills an id directly, without hashing a key. The two check values stand for some other key's
    // hashes: with 11 and 12 the id counts as taken, yet a lookup of the tested key does not
    // accept the record and goes on to its next id.
    ResourceRecord* Place(int32_t id, int32_t check1, int32_t check2) {
        auto record = std::make_unique<ResourceRecord>();
        record->id = id;
        record->check1 = check1;
        record->check2 = check2;
        record->category_hash = HashRS(".sound");
        return Insert(std::move(record));
    }
};

// The sink lambda captures nothing and finds its vector through this pointer, so one LogCapture
// can be active at a time. A second one would take over the lines, and its destructor would remove
// the sink for both.
std::vector<std::string>* g_lines = nullptr;

// Collects the engine's log lines for the duration of a test.
class LogCapture {
public:
    // The pointer is set before the sink is installed, so the first logged line already has a
    // vector to go to.
    LogCapture() {
        g_lines = &lines;
        SetLogSink([](const std::string& line) { g_lines->push_back(line); });
    }
    // The destructor body runs before the members are destroyed, so the sink is gone while the
    // vector still exists.
    ~LogCapture() { SetLogSink(nullptr); }
    // Matches part of a line, so a test need not know what the log puts before or after the
    // message.
    bool Has(const std::string& text) const {
        for (const std::string& line : lines) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    std::vector<std::string> lines;
};

// Installs itself as the engine's host and turns message boxes and quit requests into data a test
// can check. It has to outlive the calls under test, because the destructor leaves the engine
// without a host. The second text and the icon of a box are dropped.
class RecordingHost : public EngineHost {
public:
    RecordingHost() { SetEngineHost(this); }
    ~RecordingHost() override { SetEngineHost(nullptr); }
    void showMessageBox(const std::string& text, const std::string&, BoxIcon) override {
        boxes.push_back(text);
    }
    bool isMainWindowVisible() override { return true; }
    void requestQuit() override { ++quits; }
    std::vector<std::string> boxes;
    int quits = 0;
};

class ResourceManagerTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
        // empty base folder.
        ASSERT_FALSE(folder_.path().empty());
        manager_.SetBaseDir(folder_.path());
    }

    std::string Write(const std::string& name, const Bytes& bytes) {
        return folder_.Write(name, bytes);
    }

    // Declared before the manager and so destroyed after it: the files outlive the records that
    // name them.
    ScratchFolder folder_;
    TestManager manager_;
};

// A file's key is its name without the extension plus the category, so tile.wav registered as
// .sound becomes tile.sound.
const std::string kKey = "tile.sound";

// A key has three hashes, and each can serve as its id. The other two are stored as checks, in
// rotated order: r with j and x, then j with x and r, then x with r and j. A lookup can therefore
// tell the key's own record from another one that happens to hold the same id.
TEST_F(ResourceManagerTest, IdRotationsOnCollisions) {
    const int32_t r = HashRS(kKey), j = HashJS(kKey), x = Hash31(kKey);
    Write("tile.wav", Bytes{1});
    struct Case {
        int taken;  // how many of the key's ids other records hold
        int32_t id, check1, check2;
    } cases[] = {
        {0, r, j, x},
        {1, j, x, r},
        {2, x, r, j},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taken);
        // Each case needs an empty manager, or the records of the case before would still hold the
        // ids.
        TestManager manager;
        manager.SetBaseDir(folder_.path());
        // Two ids are enough here, since at most two are taken; the case with all three taken ends
        // the process and has its own test.
        const int32_t ids[] = {r, j};
        for (int i = 0; i < c.taken; ++i) {
            manager.Place(ids[i], 11, 12);
        }
        int32_t id = manager.RegisterFile("tile.wav", nullptr, ".sound", 0, 1);
        EXPECT_EQ(id, c.id);
        ResourceRecord* record = manager.FindRecord(id);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->check1, c.check1);
        EXPECT_EQ(record->check2, c.check2);
        EXPECT_EQ(record->category_hash, CategoryKeys::kSound);
        EXPECT_EQ(record->extension_hash, HashRS(".wav"));
        EXPECT_EQ(manager.FindId(kKey), id);
        // The category is part of the key, so the same base name under .imge is a different
        // resource, and 0 means not found.
        EXPECT_EQ(manager.FindId("tile.imge"), 0);
        EXPECT_EQ(manager.GetResource(kKey), record);
        EXPECT_EQ(manager.GetResourceCount(), c.taken + 1);
    }
}

TEST_F(ResourceManagerTest, ReRegisteringAKeyLeavesOneRecord) {
    Write("tile.wav", Bytes{1, 2});
    // The key's first-choice id is held by another record, so the key lives at its second.
    manager_.Place(HashRS(kKey), 11, 12);
    int32_t first = manager_.RegisterFile("tile.wav", nullptr, ".sound", 1, 1);
    EXPECT_EQ(first, HashJS(kKey));
    // The data is fetched between the two registrations, so the second one replaces a record that
    // is loaded.
    ASSERT_NE(manager_.GetData(kKey), nullptr);
    int32_t second = manager_.RegisterFile("tile.wav", nullptr, ".sound", 1, 1);
    EXPECT_EQ(second, first);
    // One record is the placed one and the other is the key's own. Had the second registration
    // added a record instead of replacing, the count would be 3 and the key's third id, checked
    // below, would be in use.
    EXPECT_EQ(manager_.GetResourceCount(), 2);
    EXPECT_EQ(manager_.FindId(kKey), second);
    EXPECT_EQ(manager_.FindRecord(Hash31(kKey)), nullptr);
}

TEST_F(ResourceManagerTest, ReplacementUnloadsTheOldData) {
    Write("a.wav", Bytes{'a'});
    Write("b.wav", Bytes{'b', 'b'});
    // An explicit name replaces the one taken from the file, which lets two different files share
    // the key voice.sound.
    int32_t id = manager_.RegisterFile("a.wav", "voice", ".sound", 1, 1);
    EXPECT_STREQ(static_cast<char*>(manager_.GetData("voice.sound")), "a");
    EXPECT_EQ(manager_.RegisterFile("b.wav", "voice", ".sound", 1, 1), id);
    // Data kept from the first file would still read "a" here. Comparing as C strings works
    // because raw data ends in a nul.
    EXPECT_STREQ(static_cast<char*>(manager_.GetData("voice.sound")), "bb");
    EXPECT_EQ(manager_.GetResourceCount(), 1);
}

TEST_F(ResourceManagerTest, RawDataEndsInNulAndLoadsLazily) {
    // The zero in the middle shows that the size comes from the file and not from a string length.
    Bytes ding = {'R', 'I', 'F', 'F', 0, 7};
    Write("ding.wav", ding);
    int32_t id = manager_.RegisterFile("ding.wav", nullptr, ".sound", 0, 1);
    ResourceRecord* record = manager_.FindRecord(id);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->data, nullptr);  // nothing read before the first use
    EXPECT_EQ(record->size, 0u);
    auto* data = static_cast<uint8_t*>(manager_.GetDataById(id));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(record->size, ding.size());
    // Reads seven bytes for a size of six: the last one is the added nul, which the size does not
    // count.
    EXPECT_EQ(Bytes(data, data + ding.size() + 1), (Bytes{'R', 'I', 'F', 'F', 0, 7, 0}));

    // Unloading keeps the record; the next use reads the file again.
    manager_.Unload(id);
    EXPECT_EQ(record->data, nullptr);
    EXPECT_NE(manager_.GetData("ding.sound"), nullptr);

    // A raw file that cannot be read is a successful load without data (callers check).
    LogCapture log;
    // With the load flag at 1 the file is read during registration, so the capture must already be
    // active. Unlike a missing image, a missing raw file does not end the process.
    int32_t gone = manager_.RegisterFile("gone.wav", nullptr, ".sound", 1, 1);
    EXPECT_EQ(manager_.GetDataById(gone), nullptr);
    EXPECT_TRUE(log.Has("文件" + folder_.path() + "gone.wav 打开失败!"));
}

TEST_F(ResourceManagerTest, RelativeNamesIgnoreLetterCaseUnderACapitalisedBase) {
    ScratchFolder root;
    std::string base = root.path() + "Skin/Default/";
    root.Write("Skin/Default/tablecloth0.png", engine_test::PngRgba(1, 1, {1, 2, 3, 255}));
    root.Write("Skin/Default/Sound/Tile.WAV", Bytes{9});
    manager_.SetBaseDir(base);

    int32_t cloth = manager_.RegisterFile("TableCloth0.png", nullptr, ".imge", 0, 1);
    // The record holds the name as it is spelled on disk, while the key below keeps the spelling
    // of the caller.
    EXPECT_EQ(manager_.FindRecord(cloth)->path, base + "tablecloth0.png");
    EXPECT_EQ(manager_.FindImageId("TableCloth0"), cloth);  // the key keeps the name's case
    EXPECT_EQ(manager_.FindImageId("tablecloth0"), 0);

    // The backslash is taken as a folder separator, and the folder does not enter the key: the
    // result is tile.sound.
    int32_t tile = manager_.RegisterFile("sound\\tile.wav", nullptr, ".sound", 1, 1);
    EXPECT_EQ(manager_.FindRecord(tile)->path, base + "Sound/Tile.WAV");
    EXPECT_EQ(manager_.FindId("tile.sound"), tile);
    EXPECT_EQ(*static_cast<uint8_t*>(manager_.GetDataById(tile)), 9);

    // Nothing above the base folder is reached.
    LogCapture log;
    root.Write("secret.wav", Bytes{1});
    // Two levels above Skin/Default/ is the scratch root, where secret.wav does exist. The null
    // result therefore comes from the limit at the base folder and not from a missing file.
    int32_t outside = manager_.RegisterFile("../../secret.wav", nullptr, ".sound", 1, 1);
    EXPECT_EQ(manager_.GetDataById(outside), nullptr);
    EXPECT_TRUE(log.Has("打开失败!"));
}

TEST_F(ResourceManagerTest, RegisterGeneratedAndRemove) {
    // The record owns the image once it is registered, so the test frees neither the struct nor
    // the pixels.
    auto* image = new ImageData{};
    image->width = 3;
    image->pixels = static_cast<uint8_t*>(std::calloc(1, 12));
    image->size = 12;
    int32_t id = manager_.RegisterGenerated("made.imge", kRecordKeepLoaded, CategoryKeys::kImage,
                                            HashRS(".png"), image);
    EXPECT_EQ(id, HashRS("made.imge"));
    EXPECT_EQ(manager_.GetImage("made"), image);
    EXPECT_EQ(manager_.FindRecord(id)->path, "");
    // A generated key registered again keeps the first record and takes another id.
    int32_t again = manager_.RegisterGenerated("made.imge", 0, HashRS(".sound"), 0, std::malloc(4));
    EXPECT_EQ(again, HashJS("made.imge"));
    EXPECT_EQ(manager_.FindId("made.imge"), id);
    // Removes the record the key finds at that moment, here the first one, and returns its id.
    EXPECT_EQ(manager_.RemoveByName("made.imge"), id);
    // The second record sits in the key's second rotation, so the key now finds it.
    EXPECT_EQ(manager_.FindId("made.imge"), again);
    EXPECT_EQ(manager_.RemoveByName("made.imge"), again);
    EXPECT_EQ(manager_.RemoveByName("made.imge"), 0);
    EXPECT_EQ(manager_.GetResourceCount(), 0);
    // An id without a record gives null; the fatal exit is for a record whose image fails to load.
    EXPECT_EQ(manager_.GetById(again), nullptr);
}

TEST_F(ResourceManagerTest, ExtensionTableAndNames) {
    EXPECT_STREQ(GetExtensionName(HashRS(".jpg")), ".jpg");
    EXPECT_STREQ(GetExtensionName(HashRS(".wbmp")), ".wbmp");
    // An extension outside the table gives an empty string and not null, so the result can be used
    // as text without a check.
    EXPECT_STREQ(GetExtensionName(HashRS(".jpeg")), "");
    EXPECT_STREQ(GetExtensionName(HashRS(".mp3")), "");
    // The category is spelled .vedio in the table, and the hash depends on that exact spelling.
    EXPECT_EQ(manager_.GetExtensionCategory(HashRS(".rmvb")), HashRS(".vedio"));
    EXPECT_EQ(manager_.GetExtensionCategory(HashRS(".lua")), CategoryKeys::kScript);
    EXPECT_EQ(manager_.GetExtensionCategory(HashRS(".cgi")), HashRS(".http"));
    manager_.AddExtension(".png", ".sound");  // present: kept
    manager_.AddExtension(".webp", ".imge");
    EXPECT_EQ(manager_.GetExtensionCategory(HashRS(".png")), CategoryKeys::kImage);
    EXPECT_EQ(manager_.GetExtensionCategory(HashRS(".webp")), CategoryKeys::kImage);
    EXPECT_EQ(manager_.GetExtensionCategory(HashRS(".xyz")), 0);
    // The stored path gets forward slashes and a closing one. The result is one more than its
    // length: "a/b/" has four characters and the call gives 5.
    EXPECT_EQ(manager_.SetBaseDir("a\\b"), 5);
    EXPECT_EQ(manager_.GetBaseDir(), "a/b/");
    EXPECT_EQ(manager_.FindCursor("arrow"), 0u);
}

TEST_F(ResourceManagerTest, GeneratedIdsAndReferences) {
    for (int i = 0; i < 25; ++i) {  // past the stack's first capacity
        EXPECT_EQ(manager_.NewGeneratedId(), 19840323 + i);
    }
    Write("a.wav", Bytes{1});
    manager_.RegisterFile("a.wav", nullptr, ".sound", 1, 1);
    manager_.AddRef();
    manager_.AddRef();
    // While references remain, neither the resources nor the id counter is touched. The 25 ids
    // above ended at 19840347, so the next one is 19840348.
    manager_.ReleaseAll();  // two references: only one is dropped
    EXPECT_EQ(manager_.GetReferenceCount(), 1);
    EXPECT_EQ(manager_.GetResourceCount(), 1);
    EXPECT_NE(manager_.GetData("a.sound"), nullptr);
    EXPECT_EQ(manager_.NewGeneratedId(), 19840348);
    // Dropping the last reference empties the manager and sets the id counter back to its start,
    // so ids from before this call can be handed out again.
    manager_.ReleaseAll();
    EXPECT_EQ(manager_.GetReferenceCount(), 0);
    EXPECT_EQ(manager_.GetResourceCount(), 0);
    EXPECT_EQ(manager_.NewGeneratedId(), 19840323);
    EXPECT_EQ(manager_.NewGeneratedId(), 19840324);
}

// Global because the free function passed to NewMemRes captures nothing and has no other place to
// count.
int g_freed = 0;

TEST_F(ResourceManagerTest, MemoryResources) {
    // A null free function leaves the choice of how to free the block to the manager.
    void* a = manager_.NewMemRes(24, nullptr);
    void* b = manager_.NewMemRes(8, [](void* p) {
        ++g_freed;
        std::free(p);
    });
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(manager_.GetMemResBytes(), 32u);
    EXPECT_EQ(manager_.FreeMemRes(a), 24u);
    EXPECT_EQ(manager_.FreeMemRes(a), 0u);  // a second free frees nothing
    int foreign = 0;
    // The address lies on the stack, so the manager has to look a pointer up among its own blocks
    // before it frees anything.
    EXPECT_EQ(manager_.FreeMemRes(&foreign), 0u);
    EXPECT_EQ(manager_.FreeMemRes(nullptr), 0u);
    EXPECT_EQ(manager_.GetMemResBytes(), 8u);
    g_freed = 0;
    // No reference was added in this test, so a single call releases everything at once.
    manager_.ReleaseAll();
    EXPECT_EQ(g_freed, 1);  // with its own free function
    EXPECT_EQ(manager_.GetMemResBytes(), 0u);
    void* zero = manager_.NewMemRes(0, nullptr);
    EXPECT_NE(zero, nullptr);
    // A result of 0 has two meanings: the pointer is unknown, or the block was known and had no
    // bytes.
    EXPECT_EQ(manager_.FreeMemRes(zero), 0u);  // its size
}

TEST_F(ResourceManagerTest, MemoryExhaustionTellsTheUserAndQuits) {
    RecordingHost host;
    LogCapture log;
    // A request for 2^62 bytes cannot be met, so malloc returns null and the call takes its
    // failure path. Nothing is added to the byte count, as the last check shows.
    EXPECT_EQ(manager_.NewMemRes(size_t{1} << 62, nullptr), nullptr);
    EXPECT_TRUE(log.Has("ResourceManager::NewMemRes,内存申请失败"));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0], "系统内存不足!请重新启动您的电脑。");
    EXPECT_EQ(host.quits, 1);
    EXPECT_EQ(manager_.GetMemResBytes(), 0u);
}

TEST_F(ResourceManagerTest, PalettesAndPpsImages) {
    // Sixteen colours of three bytes, where each byte holds its own index. Colors()[3] is thus 3,
    // the first byte of the second colour.
    Bytes colours(16 * 3);
    for (size_t i = 0; i < colours.size(); ++i) {
        colours[i] = static_cast<uint8_t>(i);
    }
    Write("desk.quad", engine_test::Quad("desk", 16, colours));
    // Carries the inner name desk a second time, with two colours. If it replaced the first, the
    // count of 16 below would become 2.
    Write("other.quad", engine_test::Quad("desk", 2, {9, 9, 9, 9, 9, 9}));
    Write("small.quad", engine_test::Quad("small", 2, {1, 1, 1, 2, 2, 2}));
    manager_.RegisterFile("desk.quad", nullptr, ".quad", 1, 1);
    manager_.RegisterFile("other.quad", nullptr, ".quad", 1, 1);
    manager_.RegisterFile("small.quad", nullptr, ".quad", 1, 1);
    EXPECT_EQ(manager_.GetPaletteCount(), 2);
    GlobalPalette* desk = manager_.FindPalette("desk");  // under its inner name, first kept
    ASSERT_NE(desk, nullptr);
    EXPECT_EQ(desk->Count(), 16);
    EXPECT_EQ(desk->Colors()[3], 3);
    EXPECT_EQ(manager_.FindPalette("other"), nullptr);
    EXPECT_EQ(manager_.GetData("desk.quad"), nullptr);  // the palette table is its only home

    PpsFile file;
    file.encoding = 3;
    file.flags = 0x2 | 0x1;
    file.palette_name = "desk";
    file.palette_count = 16;
    file.width = 2;
    file.height = 1;
    file.decoded_size = 2;
    PpsFrame frame;
    frame.flags = 0x1;
    frame.colour = {0x08, 0x05};  // two copies of index 5
    frame.decoded_length = 2;
    file.frames.push_back(frame);
    Write("tiles.pps", file.Build());
    // Only the palette name changes between the three files, so a failure to load can come only
    // from the palette.
    file.palette_name = "nowhere";
    Write("lost.pps", file.Build());
    // The palette small has 2 colours while the file still asks for 16, which gives the length
    // error.
    file.palette_name = "small";
    Write("short.pps", file.Build());

    // The image is loaded during this call and looks its palette up by name, so the palette files
    // have to be registered first.
    int32_t id = manager_.RegisterFile("tiles.pps", nullptr, ".imge", 1, 1);
    ImageData* image = manager_.GetImage("tiles");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->id, id);
    EXPECT_EQ(image->palette, desk->Colors());  // borrowed
    EXPECT_EQ(Bytes(image->pixels, image->pixels + 2), (Bytes{5, 5}));
    manager_.Remove(id);  // frees the image but not the palette's colours
    EXPECT_EQ(desk->Colors()[3], 3);

    LogCapture log;
    // Registered without loading, so that LoadResource can be called directly and its 0 seen; a
    // failed load at registration ends the process for an image.
    int32_t lost = manager_.RegisterFile("lost.pps", nullptr, ".imge", 0, 1);
    EXPECT_EQ(manager_.LoadResource(manager_.FindRecord(lost)), 0);
    EXPECT_TRUE(log.Has("pps:结构加载错误,全局调色板nowhere未在内存中!"));
    int32_t cut = manager_.RegisterFile("short.pps", nullptr, ".imge", 0, 1);
    EXPECT_EQ(manager_.LoadResource(manager_.FindRecord(cut)), 0);
    EXPECT_TRUE(log.Has("pps:结构加载错误,全局调色板small长度不匹配!"));
    EXPECT_EQ(manager_.FindRecord(cut)->data, nullptr);

    Write("broken.quad", Bytes(20, 1));
    int32_t broken = manager_.RegisterFile("broken.quad", nullptr, ".quad", 0, 1);
    EXPECT_EQ(manager_.LoadResource(manager_.FindRecord(broken)), 0);
}

// Keeps each script text it is given and answers with a result the test sets. LoadResource reports
// 1 for an answer of 0, and 0 for an answer of -1.
class FakeScripts : public ScriptLoader {
public:
    int LoadScript(const ScriptValue& text) override {
        texts.push_back(text.GetText());
        return result;
    }
    std::vector<std::string> texts;
    int result = 0;
};

TEST_F(ResourceManagerTest, ScriptsGoToTheScriptEngine) {
    Write("main.lua", Bytes{'r', 'u', 'n'});
    int32_t id = manager_.RegisterFile("main.lua", nullptr, ".script", 0, 1);
    ResourceRecord* record = manager_.FindRecord(id);
    EXPECT_EQ(manager_.LoadResource(record), 0);  // no script engine yet
    FakeScripts scripts;
    manager_.SetScriptEngine(&scripts);
    EXPECT_EQ(manager_.LoadResource(record), 1);
    scripts.result = -1;
    EXPECT_EQ(manager_.LoadResource(record), 0);
    // Two texts for three loads: the first load had no engine to go to, and the one that was
    // refused still handed its text over.
    EXPECT_EQ(scripts.texts, (std::vector<std::string>{"run", "run"}));
    EXPECT_EQ(record->data, nullptr);
    // The fake dies at the end of this body, before the fixture's manager does, so the manager
    // must let go of it here.
    manager_.SetScriptEngine(nullptr);
}

// Fixed log date of the death tests, whose lines the parent reads from the day file.
std::time_t DeathClock() {
    return engine_test::LocalMoment(2013, 4, 5, 6, 7, 8);
}
// Has to match the date DeathClock returns, since the log names its file by day.
const char kDeathLog[] = "Game20130405.log";

TEST_F(ResourceManagerTest, MissingImageIsFatalOnFirstUse) {
    SetLogClock(&DeathClock);
    std::string path = folder_.path() + "absent.png";
    // Registration touches no file.
    int32_t id = manager_.RegisterFile("absent.png", nullptr, ".imge", 0, 1);
    EXPECT_NE(id, 0);
    // The statement runs in a child process, so the parent's record stays unloaded and the next
    // check starts from the same state. A LogCapture here would not see the child's lines.
    EXPECT_EXIT(manager_.GetImage("absent"), testing::ExitedWithCode(1),
                "资源:" + path + "未能正确的载入,请重新下载游戏!");
    EXPECT_EXIT(manager_.GetById(id), testing::ExitedWithCode(1), "未能正确的载入");
    EXPECT_EXIT(manager_.RegisterFile("absent.png", "now", ".imge", 1, 1),
                testing::ExitedWithCode(1), "未能正确的载入");
    SetLogClock(nullptr);
    std::string log = engine_test::ReadFile(engine_test::ModuleDir() + kDeathLog);
    EXPECT_NE(log.find("资源载入错误:" + path + "未找到"), std::string::npos);
    EXPECT_NE(log.find("图片" + path + "加载失败!"), std::string::npos);
}

TEST_F(ResourceManagerTest, AllThreeIdsTakenIsFatal) {
    SetLogClock(&DeathClock);
    // Both death tests write to the same day file; the folder path in the key ties the logged
    // lines to this test.
    const std::string key = "clash" + folder_.path() + ".sound";
    manager_.Place(HashRS(key), 1, 1);
    manager_.Place(HashJS(key), 1, 1);
    manager_.Place(Hash31(key), 1, 1);
    EXPECT_EXIT(manager_.RegisterGenerated(key, 0, CategoryKeys::kSound, 0, nullptr),
                testing::ExitedWithCode(1), "未能正确的载入");
    EXPECT_EXIT(
        manager_.RegisterFile("x.wav", key.substr(0, key.size() - 6).c_str(), ".sound", 0, 1),
        testing::ExitedWithCode(1), "未能正确的载入");
    SetLogClock(nullptr);
    std::string log = engine_test::ReadFile(engine_test::ModuleDir() + kDeathLog);
    EXPECT_NE(log.find("      系统生成资源名哈希冲突:" + key), std::string::npos);
    EXPECT_NE(log.find("      资源名哈希冲突:" + key), std::string::npos);
}

// Uses the process-wide manager and not the fixture's, so it only reads and leaves no state behind
// for other tests.
TEST(ResourceManagerInstance, OneLazyManager) {
    ResourceManager& a = ResourceManager::Instance();
    EXPECT_EQ(&a, &ResourceManager::Instance());
    EXPECT_EQ(a.GetBaseDir(), engine_test::ModuleDir());
    EXPECT_EQ(a.GetTextRenderer(), nullptr);
    EXPECT_EQ(a.GetAudioFlags(), 0u);
}

}  // namespace
