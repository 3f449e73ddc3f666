/*
 * Checks the base helpers mostly with tables of inputs and expected results, with the weight on
 * limits: null pointers, zero and negative counts, and sizes right at a boundary. Targets are
 * often filled with a marker first, so that a byte left unwritten or written too far shows up. Two
 * fixtures own state outside the test: PathExistsTest builds a temporary folder tree, and
 * ResolveAddressTest replaces the resolver behind ResolveAddress. Both undo this in TearDown,
 * which the last test relies on because it needs the system resolver back.
 */
#include "base/helpers.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The fifth element is the guard: clearing 4 of 5 must leave the 5 in place. A null pointer or a
// negative count is accepted, returns 0 and writes nothing.
TEST(Helpers, ZeroIntsClearsExactlyN) {
    int32_t values[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(ZeroInts(values, 4), 0);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[3], 0);
    EXPECT_EQ(values[4], 5);
    EXPECT_EQ(ZeroInts(nullptr, 3), 0);
    EXPECT_EQ(ZeroInts(values + 4, -1), 0);
    EXPECT_EQ(values[4], 5);
}

// Covers the whole int range, including counts for which a plain C++ shift is undefined. Zero and
// below give 1, 31 gives the sign bit (INT32_MIN), and 32 or more give 0.
TEST(Helpers, PowerOfTwo) {
    const struct {
        int n;
        int32_t expected;
    } cases[] = {
        {INT_MIN, 1},  {-1, 1},         {0, 1},  {1, 2},  {10, 1024},
        {30, 1 << 30}, {31, INT32_MIN}, {32, 0}, {40, 0}, {INT_MAX, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PowerOfTwo(c.n), c.expected) << "n = " << c.n;
    }
}

// A count of -1 means the whole string with its terminator, while other counts below zero copy
// nothing. A positive count works like strncpy: "abc" with 6 writes three letters and three zeros
// and leaves the last two bytes as '#'.
TEST(Helpers, BoundedCopy) {
    const struct {
        const char* source;
        int n;
        const char* expected;  // the 8 target bytes, '#' untouched
    } cases[] = {
        {"abc", -1, "abc\0####"},  {"abc", 6, "abc\0\0\0##"},  // shorter: terminated (and padded)
        {"abcdef", 3, "abc#####"},                             // longer: no terminator
        {"abc", 3, "abc#####"},    {"abc", 0, "########"},    {"abc", -5, "########"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " n=" + std::to_string(c.n));
        char target[8];
        std::memset(target, '#', sizeof(target));
        BoundedCopy(target, c.source, c.n);
        // Both strings are built with an explicit length of 8, because the usual constructor would
        // stop at the first zero byte and miss the padding and the '#' behind it.
        EXPECT_EQ(std::string(target, 8), std::string(c.expected, 8));
    }
    char target[4] = {'#', '#', '#', '#'};
    BoundedCopy(target, nullptr, -1);
    BoundedCopy(nullptr, "abc", -1);
    EXPECT_EQ(std::string(target, 4), "####");
}

// The parts are flags that can be combined, and the chosen pieces are joined in path order. Both
// slash kinds separate folders, and the last dot starts the extension: "lib.so.6" has the name
// "lib.so" and the extension ".6".
TEST(Helpers, SplitPathParts) {
    const struct {
        const char* path;
        int parts;
        const char* expected;
    } cases[] = {
        {"/opt/pelo/Game.exe", kPathDrive | kPathDirectory, "/opt/pelo/"},
        {"C:\\Games\\Mahjong\\Game.exe", kPathDrive | kPathDirectory, "C:\\Games\\Mahjong\\"},
        {"dir/sub\\file.txt", kPathDirectory, "dir/sub\\"},
        {"/opt/pelo/Game.exe", kPathDrive, ""},
        {"/opt/pelo/Game.exe", kPathName, "Game"},
        {"/opt/pelo/Game.exe", kPathExtension, ".exe"},
        {"/opt/pelo/lib.so.6", kPathName | kPathExtension, "lib.so.6"},
        {"/opt/pelo/lib.so.6", kPathName, "lib.so"},
        {"/opt/pelo/Game.exe", 15, "/opt/pelo/Game.exe"},
        {"/opt/pelo/Game.exe", 0, ""},
        {"Game.exe", kPathDirectory, ""},
        {"/opt/pelo/", kPathName | kPathExtension, ""},
        {"/opt.d/pelo", kPathExtension, ""},  // a dot in a folder is no extension
        {"", 15, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " parts=" + std::to_string(c.parts));
        // The old content shows that the target is replaced, not appended to, and that it becomes
        // empty when no part is found or the path is null.
        std::string target = "old";
        SplitPathParts(c.path, c.parts, &target);
        EXPECT_EQ(target, c.expected);
    }
    std::string target = "old";
    SplitPathParts(nullptr, 15, &target);
    EXPECT_EQ(target, "");
}

// Gives the test a private folder with known files and folders, so that wildcard matches cannot
// depend on what else is on the machine.
class PathExistsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pelo_path_XXXXXX").string();
        // mkdtemp replaces the X characters inside the string itself, which is why it gets the
        // writable data() and why pattern holds the real name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern + "/";
        ASSERT_EQ(mkdir((root_ + "sub_folder").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root_ + "m_a").c_str(), 0755), 0);  // sorts before the file m_b
        Touch("file_1.txt");
        Touch("m_b");
        Touch("[x].txt");
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    void Touch(const std::string& name) { std::ofstream(root_ + name) << "x"; }

    // Ends with a slash, so that a file name can be appended directly.
    std::string root_;
};

// want_directory must agree with the kind of entry found: 1 accepts only a folder and 0 only a
// file. For a wildcard the first match in sorted order settles it, so "m_*" finds the folder m_a
// and fails for 0 although the file m_b would fit.
TEST_F(PathExistsTest, FilesFoldersAndWildcards) {
    const struct {
        std::string name;
        int want_directory;
        bool expected;
    } cases[] = {
        {"file_1.txt", 0, true},  {"file_1.txt", 1, false},  // exact names
        {"sub_folder", 1, true},  {"sub_folder", 0, false}, {"file_*.txt", 0, true},
        {"file_?.txt", 1, false},  // wildcards
        {"sub_*", 1, true},       {"sub_*", 0, false},      {"m_*", 1, true},
        {"m_*", 0, false},  // the first match (a folder) decides
        {"none*", 0, false},      {"none*", 1, false},      {"missing.txt", 0, false},
        {"[x].txt", 0, true},     {"[xy].txt", 0, false},  // brackets are plain characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " want_directory=" + std::to_string(c.want_directory));
        EXPECT_EQ(PathExists((root_ + c.name).c_str(), c.want_directory), c.expected);
    }
    // Drops the final slash and goes on with backslashes, so the path works only if they are taken
    // as separators and the ".." step is followed.
    std::string backslashed = root_.substr(0, root_.size() - 1) + "\\sub_folder\\..\\file_1.txt";
    EXPECT_TRUE(PathExists(backslashed.c_str(), 0));
    EXPECT_FALSE(PathExists("", 0));
    EXPECT_FALSE(PathExists(nullptr, 1));
}

// The result is compared with the kernel's own link to the running program, so the test holds
// wherever the binary is placed.
TEST(Helpers, GetModuleDirIsTheProgramsFolder) {
    std::string folder;
    ASSERT_EQ(GetModuleDir(&folder), 1);
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    EXPECT_EQ(folder.back(), '/');
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    // Together these two checks prove that the folder is the direct parent: the program path
    // starts with it, and no further slash follows after it.
    EXPECT_EQ(exe.rfind(folder, 0), 0u);
    EXPECT_EQ(exe.find('/', folder.size()), std::string::npos);
    EXPECT_EQ(GetModuleDir(nullptr), 0);
}

// Existing text is kept, and 0x0f becomes "0f" with its leading zero, so 5 bytes add exactly 10
// characters. A zero or negative count adds nothing.
TEST(Helpers, BytesToHexAppendsLowerCase) {
    const uint8_t bytes[] = {0x00, 0x0f, 0xab, 0xff, 0x90};
    std::string text = "x";
    BytesToHex(bytes, 5, &text);
    EXPECT_EQ(text, "x000fabff90");
    BytesToHex(bytes, 0, &text);
    BytesToHex(bytes, -3, &text);
    EXPECT_EQ(text, "x000fabff90");
}

TEST(Helpers, WindowsVersionIsCurrentNtWorkstation) {
    uint32_t flags = 0;
    EXPECT_EQ(GetWindowsVersionFlags(&flags), 1);
    // The exact value matters, not just the two bits: any additional flag would fail here.
    EXPECT_EQ(flags, 0x10000000u | 0x20000u);
    EXPECT_GE(flags, 0x10u);  // callers' "not the 9x family" test
}

TEST(Helpers, RandomBytesFillsEveryByte) {
    // Over 16 tries a byte position that is never written would stay at its fill value.
    std::vector<uint8_t> seen_nonzero(100, 0);
    for (int round = 0; round < 16; ++round) {
        std::vector<uint8_t> bytes(100, 0);
        ASSERT_EQ(RandomBytes(bytes.data(), 100), 1);
        for (size_t i = 0; i < bytes.size(); ++i) {
            // OR collects the bits of all rounds, so one non-zero value at a position is enough.
            // With uniform random bytes a position stays zero through 16 rounds with a chance of 1
            // in 2^128, so the test does not fail by luck.
            seen_nonzero[i] |= bytes[i];
        }
    }
    for (uint8_t b : seen_nonzero) {
        EXPECT_NE(b, 0);
    }
    // Null is accepted only together with a zero length; asking for 4 bytes without a buffer
    // fails.
    EXPECT_EQ(RandomBytes(nullptr, 0), 1);
    EXPECT_EQ(RandomBytes(nullptr, 4), 0);
}

// An id is made only into an empty buffer: text that is already there is kept and the call returns
// 0. The 31 bytes are 30 hex digits and the terminator.
TEST(Helpers, MakeRandomId) {
    // Exactly the 31 bytes the callers give, so a write past them is caught.
    auto text = std::make_unique<char[]>(31);
    std::strcpy(text.get(), "keep me");
    EXPECT_EQ(MakeRandomId(text.get()), 0);
    EXPECT_STREQ(text.get(), "keep me");

    std::string previous;
    for (int i = 0; i < 2; ++i) {
        // The first byte must be cleared before each call, or the second round would find the id
        // of the first and be refused.
        text[0] = '\0';
        ASSERT_EQ(MakeRandomId(text.get()), 1);
        std::string id(text.get());
        EXPECT_EQ(id.size(), 30u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        // In the first round previous is empty, so this compares something real only in the
        // second.
        EXPECT_NE(id, previous);
        previous = id;
    }
    EXPECT_EQ(MakeRandomId(nullptr), 0);
}

// One row of the table. An empty rest (nullopt) means SplitFields must set the pointer to null,
// which differs from a rest that is an empty string.
struct SplitCase {
    std::string text;
    int maximum;
    std::vector<std::string> fields;
    std::optional<std::string> rest;
};

// At most `maximum` fields are cut off, and what follows the last separator used is handed back as
// the rest. "a||b|" shows the border: with 4 the empty last field is stored and no rest remains,
// while with 3 the text ends just after the separator and the rest is "".
TEST(Helpers, SplitFields) {
    std::vector<std::string> hall = {"Game.exe", "192.168.0.5", "8900", "10001", "玩家", "3",
                                     "1",        "0",           "0",    "200",   "qoan", "",
                                     "skin",     "1024",        "768"};
    std::string hall_line;
    for (size_t i = 0; i < hall.size(); ++i) {
        hall_line += (i ? "|" : "") + hall[i];
    }
    const SplitCase cases[] = {
        {"a|b|c", 2, {"a", "b"}, "c"},
        {"a|b|c", 30, {"a", "b", "c"}, std::nullopt},
        {"a|b|c", 3, {"a", "b", "c"}, std::nullopt},
        {"a|b|c|d", 1, {"a"}, "b|c|d"},
        {"", 30, {""}, std::nullopt},
        {"abc", 1, {"abc"}, std::nullopt},
        {"|", 1, {""}, ""},
        {"|", 30, {"", ""}, std::nullopt},
        {"a||b|", 30, {"a", "", "b", ""}, std::nullopt},
        {"a||b|", 4, {"a", "", "b", ""}, std::nullopt},
        {"a||b|", 3, {"a", "", "b"}, ""},
        {hall_line, 30, hall, std::nullopt},
        {hall_line,
         5,
         {hall.begin(), hall.begin() + 5},
         hall_line.substr(hall_line.find("|3|") + 1)},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.text + " maximum=" + std::to_string(c.maximum));
        // A writable copy is needed because the fields are terminated in place, inside the text.
        std::vector<char> buffer(c.text.begin(), c.text.end());
        buffer.push_back('\0');
        // Exactly `maximum` slots, so a store past them is caught.
        std::vector<char*> fields(static_cast<size_t>(c.maximum));
        // Starts as non-null so that the check for a null rest proves that the call wrote it.
        char* rest = buffer.data();
        int count = SplitFields(buffer.data(), fields.data(), c.maximum, &rest);
        // Must stop the test on a mismatch, since the loop below uses count as the index into both
        // lists.
        ASSERT_EQ(count, static_cast<int>(c.fields.size()));
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(fields[i], c.fields[i]) << "field " << i;
            // These two bounds show that a field points into the caller's buffer, so the fields
            // are valid only as long as that buffer is.
            EXPECT_GE(fields[i], buffer.data());
            EXPECT_LT(fields[i], buffer.data() + buffer.size());
        }
        if (c.rest) {
            ASSERT_NE(rest, nullptr);
            EXPECT_EQ(std::string(rest), *c.rest);
        } else {
            EXPECT_EQ(rest, nullptr);
        }
    }
}

TEST(Helpers, SplitFieldsWithoutTextOrRoomStoresNothing) {
    char* fields[2] = {nullptr, nullptr};
    // Any non-null value would do; it is never dereferenced and only shows that the call resets
    // it.
    char* rest = reinterpret_cast<char*>(fields);
    EXPECT_EQ(SplitFields(nullptr, fields, 2, &rest), 0);
    EXPECT_EQ(rest, nullptr);
    char text[] = "a|b";
    EXPECT_EQ(SplitFields(text, fields, 0, &rest), 0);
    EXPECT_EQ(fields[0], nullptr);
    // With no room for a field the text itself must also stay uncut, so the same buffer can be
    // split by the next call.
    EXPECT_STREQ(text, "a|b");
    EXPECT_EQ(SplitFields(text, fields, 2, nullptr), 2);  // the rest is optional
    EXPECT_STREQ(fields[1], "b");
}

// Replaces name lookup with a function that knows only "localhost" and notes each host it is asked
// for, so the tests can tell a lookup from an address parsed directly.
class ResolveAddressTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetAddressResolver([this](const std::string& host, uint32_t* address) {
            asked_.push_back(host);
            if (host == "localhost") {
                *address = htonl(INADDR_LOOPBACK);
                return true;
            }
            return false;
        });
    }
    // The installed function holds a pointer to this fixture, so it must be removed before the
    // fixture is destroyed.
    void TearDown() override { SetAddressResolver({}); }

    std::vector<std::string> asked_;
};

// An empty host means any address and a full dotted quad is parsed directly, both without a
// lookup. Everything else goes to the resolver exactly once, even "1.2.3", which inet_aton would
// accept as a number form.
TEST_F(ResolveAddressTest, AnyDottedNamedAndRefused) {
    const struct {
        std::string host;
        int result;
        const char* address;  // dotted
        bool asks_resolver;
    } cases[] = {
        {"", 1, "0.0.0.0", false},           {"192.168.10.20", 1, "192.168.10.20", false},
        {"localhost", 1, "127.0.0.1", true}, {"refused.invalid", 0, "0.0.0.0", true},
        {"1.2.3", 0, "0.0.0.0", true},  // not a full dotted quad: a name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        asked_.clear();
        sockaddr_in address;
        // The 0xCC fill proves that family, port and address are written even when the lookup
        // fails; the address is then 0.0.0.0.
        std::memset(&address, 0xCC, sizeof(address));
        // Cleared so that an EINVAL left by an earlier row cannot satisfy the check below.
        errno = 0;
        EXPECT_EQ(ResolveAddress(c.host.c_str(), 8900, &address), c.result);
        EXPECT_EQ(address.sin_family, AF_INET);
        EXPECT_EQ(address.sin_port, htons(8900));
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
        EXPECT_STREQ(text, c.address);
        EXPECT_EQ(asked_.size(), c.asks_resolver ? 1u : 0u);
        if (c.result == 0) {
            EXPECT_EQ(errno, EINVAL);
        }
    }
}

// The cut happens before the lookup, so the resolver sees 127 of the 300 characters. The result is
// 0 because the fixture's resolver refuses that name.
TEST_F(ResolveAddressTest, LongHostIsCutTo127Characters) {
    std::string host(300, 'h');
    sockaddr_in address{};
    EXPECT_EQ(ResolveAddress(host.c_str(), 1, &address), 0);
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0], std::string(127, 'h'));
    EXPECT_EQ(ResolveAddress("x", 1, nullptr), 0);
}

TEST(ResolveAddressSystem, LocalhostThroughGetaddrinfo) {
    // The system resolver is used only where the hosts file answers, so no query leaves
    // the machine.
    std::ifstream hosts("/etc/hosts");
    std::string line;
    bool listed = false;
    while (std::getline(hosts, line)) {
        // Only a line that begins with the loopback address counts, which leaves out commented
        // lines and the IPv6 entry.
        if (line.rfind("127.0.0.1", 0) == 0 && line.find("localhost") != std::string::npos) {
            listed = true;
        }
    }
    if (!listed) {
        GTEST_SKIP() << "/etc/hosts has no 127.0.0.1 localhost line";
    }
    sockaddr_in address{};
    ASSERT_EQ(ResolveAddress("localhost", 80, &address), 1);
    EXPECT_EQ(address.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(address.sin_port, htons(80));
}

}  // namespace
