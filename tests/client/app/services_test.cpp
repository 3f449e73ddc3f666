// What the client uses of the layers below, checked from the client's side: the names it
// calls behave as the client relies on.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "base/cipher_codec.h"
#include "base/client_helpers.h"
#include "base/hall_paths.h"
#include "base/helpers.h"
#include "base/log.h"
#include "base/machine_id.h"
#include "base/message_record.h"
#include "base/msg_socket.h"
#include "client/hall/hall_records.h"
#include "platform/msg/window.h"
#include "platform/sound/sound.h"
#include "platform/sys/folders.h"
#include "platform/sys/profile.h"
#include "platform/ui/draw.h"
#include "platform/ui/screen.h"
#include "tests/platform/ui/ui_test_util.h"

namespace {

using namespace platform;
using ui_test::UiTest;

// The expected file name is built from LogLocalTime, so the test takes the day from the log's own
// clock. The window class part then registers and unregisters by turns.
TEST_F(UiTest, DayLogAndSocketWindowClass) {
    LogInit("Game", 0xA001D);
    LogPrintf("services check %d", 42);
    std::tm now = LogLocalTime();
    char name[32];
    std::strftime(name, sizeof name, "Game%Y%m%d.log", &now);
    EXPECT_TRUE(std::filesystem::exists(ProgramFolder() + name));
    LogTerm();
    // Nothing is asserted here: the step passes when a call after LogTerm returns instead of
    // crashing.
    LogPrintf("after the end, still written whole");

    EXPECT_EQ(RegisterSocketWindowClass(), 1);
    EXPECT_EQ(RegisterSocketWindowClass(), 1) << "registered already counts";
    EXPECT_TRUE(IsWindowClassRegistered("Ovk Socket Window"));
    // One unregister is enough after two registrations, so the class must not be counted per call.
    UnregisterSocketWindowClass();
    EXPECT_FALSE(IsWindowClassRegistered("Ovk Socket Window"));
}

TEST_F(UiTest, RecordsOfTheSocketAsTheFrameReadThem) {
    EXPECT_EQ(WM_SOCKET_MESSAGE, 0x7E9u);
    EXPECT_EQ(sizeof(MessageHeader), 24u);
    EXPECT_EQ(sizeof(RouteHeader), 24u);
    MessageRecord* record = NewMessageRecord();
    ASSERT_NE(record, nullptr);
    // The record owns its data buffer. FreeMessageData releases it through the record and leaves a
    // null pointer, so the final FreePostedMessage does not meet the old address again.
    record->data = AllocMessageData(10);
    record->length = 10;
    FreeMessageData(record);
    EXPECT_EQ(record->data, nullptr);
    FreePostedMessage(NewRouteHeader(), record);
}

TEST_F(UiTest, HallDecipherIntoABufferOfThePayloadsLength) {
    uint8_t key[16];
    ASSERT_TRUE(ParseHexKey("000102030405060708090a0b0c0d0e0f", key));
    uint8_t plain[32];
    for (int i = 0; i < 32; ++i) {
        plain[i] = static_cast<uint8_t>(i);
    }
    CCipherCodec codec;
    // 32 plain bytes are two whole blocks of 16, and the padding adds a third, which gives 48. In
    // these calls 0x101 enciphers and 0x102 deciphers.
    uint8_t cipher[48];
    int length = 0;
    ASSERT_EQ(codec.Process(key, 128, plain, 32, cipher, &length, 0x101), 1);
    ASSERT_EQ(length, 48);  // a whole block more when the input is whole blocks
    // Sized by the cipher text, not by the 32 plain bytes expected. Only the first 32 are
    // compared, so what the padding block leaves behind them does not matter.
    uint8_t back[48];
    ASSERT_EQ(codec.Process(key, 128, cipher, 48, back, &length, 0x102), 1);
    EXPECT_EQ(std::memcmp(back, plain, 32), 0);
    // A partial last block is refused instead of written past the buffer.
    EXPECT_EQ(codec.Process(key, 128, cipher, 40, back, &length, 0x102), 0);
}

TEST_F(UiTest, SplitterAndPathHelpers) {
    char text[] = "a|b|c|d";
    char* fields[3];
    char* rest = nullptr;
    // With room for three fields, "a|b|c|d" yields a, b and c, and the remainder "d" comes back
    // through the last argument.
    EXPECT_EQ(SplitFields(text, fields, 3, &rest), 3);
    EXPECT_STREQ(fields[2], "c");
    ASSERT_NE(rest, nullptr);
    EXPECT_STREQ(rest, "d");
    char empty[] = "";
    // Empty text still counts as one field, while a null text counts as none.
    EXPECT_EQ(SplitFields(empty, fields, 3, &rest), 1);
    EXPECT_EQ(SplitFields(nullptr, fields, 3, &rest), 0);
    std::string folder;
    SplitPathParts("/opt/hall/Hall.exe", kPathDrive | kPathDirectory, &folder);
    EXPECT_EQ(folder, "/opt/hall/");
    // The last argument selects the kind of entry: the same existing folder is found with 1 and
    // not with 0.
    EXPECT_TRUE(PathExists(ProgramFolder().c_str(), 1));
    EXPECT_FALSE(PathExists(ProgramFolder().c_str(), 0));
    uint32_t flags = 0;
    EXPECT_EQ(GetWindowsVersionFlags(&flags), 1);
    EXPECT_GE(flags, 16u);
}

TEST_F(UiTest, ScalingAndSounds) {
    // 120 against the base of 96 is a factor of 1.25, so 100 becomes 125. ResetDpiScale follows
    // each override before anything is scaled.
    SetScreenOverride(0, 0, 120, 120);
    ResetDpiScale();
    EXPECT_EQ(DpiScaleX(100), 125);
    EXPECT_EQ(DpiScaleY(100), 125);
    SetScreenOverride(0, 0, 96, 96);
    ResetDpiScale();
    EXPECT_EQ(DpiScaleX(100), 100);
    // Zeros withdraw the override, so later tests in this process do not inherit it.
    SetScreenOverride(0, 0, 0, 0);
    ResetDpiScale();
    // The box's chime is among the program's resources; played without the Silence check.
    EXPECT_EQ(PlaySoundResourceAsync(29014), 1);
    EXPECT_EQ(PlaySoundResource(4242, kSndAsync), 0);
    ShutdownSound();
}

TEST_F(UiTest, HallPathsMachineIdAndTexts) {
    char pattern[] = "/tmp/pelo-services-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string system = std::string(pattern) + "/";
    SetSystemFolder(system);
    // Asked before the ini is written, to cover a system without a hall entry: both answers are
    // empty strings.
    EXPECT_EQ(GetHallExePath(), "");
    EXPECT_EQ(GetHallFolder(), "");
    WritePrivateProfileString("SYSTEM", "ExePath", "/opt/hall/Hall.exe", system + "qoan.ini");
    EXPECT_EQ(GetHallExePath(), "/opt/hall/Hall.exe");
    EXPECT_EQ(GetHallFolder(), "/opt/hall/");
    EXPECT_EQ(GetAdvertDomainFile(), "/opt/hall/Share/advert/domain.dat");
    char id[32] = {};
    // The identifier must be non-empty and end inside the 32 byte buffer.
    GetMachineId(id);
    EXPECT_GT(std::strlen(id), 0u);
    EXPECT_LT(std::strlen(id), 32u);
    SetSystemFolder("");
    std::filesystem::remove_all(system);

    std::string text = "  a b  ";
    TrimBlanks(&text);
    EXPECT_EQ(text, "a b");
    // Red lands in the lowest byte, so "255 0 0" is 0xFF. The second argument is the answer for
    // empty text.
    EXPECT_EQ(ParseRgbText("255 0 0", 7), 0xFFu);
    EXPECT_EQ(ParseRgbText("", 7), 7u);
    std::string address = "HTTP://x";
    EnsureHttpPrefix(address);
    // The prefix is recognised whatever its case, so it is not added twice.
    EXPECT_EQ(address, "HTTP://x");
    address = "x";
    EnsureHttpPrefix(address);
    EXPECT_EQ(address, "http://x");
    EXPECT_EQ(IntToString(-5), "-5");
    EXPECT_EQ(GetWealthTitle(-1, nullptr), "负债");
    EXPECT_EQ(GetWealthTitle(99, nullptr), "待业");
    EXPECT_EQ(GetWealthTitle(26214400, nullptr), "世界首富");
}

}  // namespace
