/*
 * Exercises the INI reader and writer on real files in a temporary folder, and then on the same
 * texts held in memory, where both must agree. Reading tests put a large sample through value,
 * number and list queries; writing tests compare the whole file byte for byte after an edit. The
 * fixture gives each test its own folder, so a test can also list the entries to see that a write
 * left nothing else behind. Throughout, a byte such as ']' or '=' that follows a GBK lead byte
 * belongs to a character and must not be taken as syntax.
 */
#include "platform/sys/profile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using platform::GetPrivateProfileInt;
using platform::GetPrivateProfileString;
using platform::ProfileText;
using platform::WritePrivateProfileString;

class ProfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "pelo_profile_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl + "/";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string Path(const std::string& name) const { return dir_ + name; }

    // Binary mode and an explicit length keep line ends and NUL bytes exactly as given. An
    // existing file is replaced.
    static void Put(const std::string& path, const std::string& bytes) {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // A missing file reads as an empty string, so tests that care about the difference check for
    // existence separately.
    static std::string Get(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // Names of everything in the test's folder, used to notice temporary files left by a write.
    std::set<std::string> Entries() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            names.insert(e.path().filename().string());
        }
        return names;
    }

    std::string dir_;
};

// GBK characters whose trail byte is ASCII syntax: 0x81 0x5C ('\'), 0x81 0x5D (']'),
// 0x81 0x5B ('['), and a lead byte followed by '=' or 'A'.
const std::string kSample =
    "; leading comment\n"
    "orphan=before any section\n"
    "[Game]\n"
    "Name=Pelo\n"
    "  Spaced Key  =   padded value   \t\n"
    "Quoted=\"  inside quotes  \"\n"
    "Single='x'\n"
    "Unmatched=\"open\n"
    "TwoPairs=\"\"twice\"\"\n"
    "Empty=\n"
    "NoEquals\n"
    ";Hidden=1\n"
    "Neg=-42\n"
    "Plus=+7\n"
    "Lead=12abc\n"
    "Word=abc\n"
    "Big=99999999999\n"
    "Small=-99999999999\n"
    "QuotedNum=\"-3\"\n"
    "\x81\x41=upper trail\n"
    "\n"
    "[ gamE ]\n"
    "Extra=second\n"
    "Name=shadowed\n"
    "[\x81\x5C]\n"
    "\x81\x5D=\x81\x5B\x81\x5C\n"
    "[\x81]]\n"
    "k\x81==v\n";

// Expects text with bare LF line ends: "a\n" becomes "a\r\n", while a CR LF already there would
// gain a second CR.
std::string ToCrLf(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') {
            out.push_back('\r');
        }
        out.push_back(c);
    }
    return out;
}

TEST_F(ProfileTest, ReadsValuesFromLfAndCrLfFiles) {
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        std::string want;
    };
    // "[Game]" and "[ gamE ]" count as one section: Extra is found in the second, but Name comes
    // from the first. One pair of quotes is removed, so ""twice"" keeps its inner pair, and an
    // unmatched quote stays. In "[\x81]]" the first ']' is a trail byte and the second closes the
    // header; in "k\x81==v" the second '=' splits key from value. A key line without '=' has an
    // empty value, which is not the same as missing.
    const Case cases[] = {
        {"game", "NAME", "d", "Pelo"},
        {"GAME", "spaced key", "d", "padded value"},
        {"Game", "Quoted", "d", "  inside quotes  "},
        {"Game", "Single", "d", "x"},
        {"Game", "Unmatched", "d", "\"open"},
        {"Game", "TwoPairs", "d", "\"twice\""},
        {"Game", "Empty", "d", ""},
        {"Game", "NoEquals", "d", ""},
        {"Game", ";Hidden", "d", "d"},
        {"Game", "Hidden", "d", "d"},
        {"Game", "Missing", "dflt", "dflt"},
        {"Game", "Missing", "dflt  ", "dflt"},
        {"Game", "Missing", nullptr, ""},
        {"Nope", "Name", "d", "d"},
        {"", "orphan", "d", "d"},
        {"Game", "Extra", "d", "second"},
        {" Game ", " Name ", "d", "Pelo"},
        {"Game", "\x81\x41", "d", "upper trail"},
        {"Game", "\x81\x61", "d", "d"},  // trail bytes are not case-folded
        {"\x81\x5C", "\x81\x5D", "d", "\x81\x5B\x81\x5C"},
        {"\x81", "\x81\x5D", "d", "d"},
        {"\x81]", "k\x81=", "d", "v"},
    };
    Put(Path("lf.ini"), kSample);
    Put(Path("crlf.ini"), ToCrLf(kSample));
    // The same expectations hold for both line ends; the missing file must give the default for
    // each query.
    for (const char* file : {"lf.ini", "crlf.ini", "missing.ini"}) {
        bool missing = std::strcmp(file, "missing.ini") == 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(file) + " [" + c.section + "] " + c.key);
            // A null default stands for an empty string.
            std::string want = missing ? std::string(c.def ? c.def : "") : c.want;
            // Trailing blanks are dropped from a default even when there is no file to read.
            if (missing && want == "dflt  ") {
                want = "dflt";
            }
            // Longer than any value in the table, so nothing is cut here; cutting has its own
            // test.
            char buf[64];
            uint32_t n =
                GetPrivateProfileString(c.section, c.key, c.def, buf, sizeof(buf), Path(file));
            // Built from the returned length, which leaves out the terminator checked on the next
            // line.
            EXPECT_EQ(std::string(buf, n), want);
            EXPECT_EQ(buf[n], '\0');
            EXPECT_EQ(GetPrivateProfileString(c.section, c.key, c.def, Path(file)), want);
        }
    }
}

TEST_F(ProfileTest, ReadsLeadingSignedDecimal) {
    Put(Path("a.ini"), ToCrLf(kSample));
    struct Case {
        const char* key;
        int32_t want;
    };
    // Text that is present but not a number gives 0, while an empty value gives the default.
    // Digits are read up to the first other character, so 12abc is 12, and values out of range
    // stop at the nearest limit. Quotes are removed before the number is read.
    const Case cases[] = {
        {"Neg", -42},         {"Plus", 7},       {"Lead", 12},  {"Word", 0},     {"Big", INT32_MAX},
        {"Small", INT32_MIN}, {"QuotedNum", -3}, {"Empty", 55}, {"Missing", 55}, {"NoEquals", 55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(GetPrivateProfileInt("game", c.key, 55, Path("a.ini")), c.want);
        // A negative default must come back unchanged.
        EXPECT_EQ(GetPrivateProfileInt("game", c.key, -1, Path("none.ini")), -1);
    }
    EXPECT_EQ(GetPrivateProfileInt("nope", "Neg", -7, Path("a.ini")), -7);
}

TEST_F(ProfileTest, ListsSectionsAndKeys) {
    Put(Path("a.ini"), kSample);
    // Without a section the result lists section names, each ended by a NUL. The second spelling,
    // gamE, is not listed again.
    EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, "d", Path("a.ini")),
              "Game\0\x81\x5C\0\x81]\0"s);
    // Keys of both copies of the section are joined: Extra comes last, and the second Name is left
    // out as a duplicate. Comment lines are not keys, but a line without '=' is.
    EXPECT_EQ(GetPrivateProfileString("GAME", nullptr, "d", Path("a.ini")),
              "Name\0Spaced Key\0Quoted\0Single\0Unmatched\0TwoPairs\0Empty\0NoEquals\0Neg\0"
              "Plus\0Lead\0Word\0Big\0Small\0QuotedNum\0\x81\x41\0Extra\0"s);
    // Lists do not use the default: an unknown section or a missing file gives an empty list, not
    // "d".
    EXPECT_EQ(GetPrivateProfileString("nope", nullptr, "d", Path("a.ini")), "");
    EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, "d", Path("none.ini")), "");
}

// Each buffer is exactly `size` bytes on the heap, so a write past it is caught.
TEST_F(ProfileTest, RespectsTheCallersSize) {
    Put(Path("a.ini"), "[ab]\r\nkey=Pelo\r\n[cd]\r\n");
    struct Case {
        const char* section;
        const char* key;
        uint32_t size;
        uint32_t n;        // the result
        std::string want;  // bytes written, terminators included
    };
    // A value keeps one byte for its terminator: "Pelo" in 4 bytes becomes "Pel" and returns 3. A
    // list keeps two: the full section list "ab\0cd\0\0" needs 7 bytes and returns 6, counting the
    // NUL after each name but not the final one. In 6 bytes it is cut to the four bytes "ab\0c"
    // plus two NULs and returns 4, which is size - 2. With one byte there is room for a single NUL
    // only.
    const Case cases[] = {
        {"ab", "key", 1, 0, "\0"s},
        {"ab", "key", 3, 2, "Pe\0"s},
        {"ab", "key", 4, 3, "Pel\0"s},
        {"ab", "key", 5, 4, "Pelo\0"s},
        {"ab", "key", 9, 4, "Pelo\0"s},
        {nullptr, nullptr, 1, 0, "\0"s},
        {nullptr, nullptr, 2, 0, "\0\0"s},
        {nullptr, nullptr, 3, 1, "a\0\0"s},
        {nullptr, nullptr, 6, 4, "ab\0c\0\0"s},
        {nullptr, nullptr, 7, 6, "ab\0cd\0\0"s},
        {nullptr, nullptr, 9, 6, "ab\0cd\0\0"s},
        {"ab", nullptr, 4, 2, "ke\0\0"s},
        {"ab", nullptr, 5, 4, "key\0\0"s},
        {"cd", nullptr, 5, 0, "\0\0"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section ? c.section : "(null)") + " size " +
                     std::to_string(c.size));
        std::unique_ptr<char[]> buf(new char[c.size]);
        // A non-zero fill, so the terminators compared below must have been written by the call.
        std::memset(buf.get(), 0x7F, c.size);
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "d", buf.get(), c.size, Path("a.ini")),
                  c.n);
        // Compares only the bytes the call has to write; what follows them in a larger buffer is
        // left open.
        EXPECT_EQ(std::string(buf.get(), c.want.size()), c.want);
    }
    char untouched = 'x';
    // Size zero leaves no room even for a terminator, so the buffer must not be touched.
    EXPECT_EQ(GetPrivateProfileString("ab", "key", "d", &untouched, 0, Path("a.ini")), 0u);
    EXPECT_EQ(untouched, 'x');
}

// Holds a leading comment, a comment between keys, an indented key with blanks around '=' and a
// blank line between sections, so an edit that disturbs a neighbouring line shows up.
const char kBase[] =
    "; top comment\r\n"
    "[Game]\r\n"
    "Name=Pelo\r\n"
    "; keep me\r\n"
    "  Level = 3\r\n"
    "\r\n"
    "[Other]\r\n"
    "X=1\r\n";

TEST_F(ProfileTest, WritesInPlaceAndKeepsOtherLines) {
    struct Case {
        const char* name;
        const char* before;  // null: no file
        const char* section;
        // A null key means the whole section, in each of its copies.
        const char* key;
        // Null deletes. Blanks around a value are written as they are.
        const char* value;
        // False for names or values that would not read back as given. A line break would start a
        // new line, as in "x\n[SYSTEM]", which would add a section. "a=b" with value 1 would read
        // back as key "a" with value "b=1". A name ending in a lead byte would swallow the ']' or
        // '=' written after it.
        bool ok;
        const char* after;  // null: no file
    };
    // A replaced line keeps its indent and its own spelling of the key but loses the blanks around
    // '=': "  Level = 3" becomes "  Level=5". A new key goes after the section's last non-blank
    // line, so the blank line before the next header stays where it was. A new section is set off
    // by a blank line, except in a new file. Any edit writes the whole file with CR LF line ends.
    // With two copies of a section, a key is replaced in the copy that holds it.
    const Case cases[] = {
        {"replace, other case", kBase, "game", "LEVEL", "5", true,
         "; top comment\r\n[Game]\r\nName=Pelo\r\n; keep me\r\n  "
         "Level=5\r\n\r\n[Other]\r\nX=1\r\n"},
        {"new key", kBase, "GAME", "New", "v", true,
         "; top comment\r\n[Game]\r\nName=Pelo\r\n; keep me\r\n  Level = 3\r\nNew=v\r\n\r\n"
         "[Other]\r\nX=1\r\n"},
        {"new section", kBase, "Third", "K", " v ", true,
         "; top comment\r\n[Game]\r\nName=Pelo\r\n; keep me\r\n  Level = 3\r\n\r\n[Other]\r\n"
         "X=1\r\n\r\n[Third]\r\nK= v \r\n"},
        {"delete key", kBase, "GAME", "name", nullptr, true,
         "; top comment\r\n[Game]\r\n; keep me\r\n  Level = 3\r\n\r\n[Other]\r\nX=1\r\n"},
        {"delete section", kBase, "game", nullptr, nullptr, true,
         "; top comment\r\n[Other]\r\nX=1\r\n"},
        {"delete missing key", kBase, "Game", "nope", nullptr, true, kBase},
        {"delete missing section", kBase, "nope", nullptr, nullptr, true, kBase},
        {"create file", nullptr, "S", "K", "V", true, "[S]\r\nK=V\r\n"},
        {"delete in missing file", nullptr, "S", "K", nullptr, true, nullptr},
        {"LF file", "[a]\nk=1\nz=2\n", "A", "K", "3", true, "[a]\r\nk=3\r\nz=2\r\n"},
        {"no final line end", "[a]\nk=1", "a", "j", "2", true, "[a]\r\nk=1\r\nj=2\r\n"},
        {"empty section gets the key", "[a]\r\n[b]\r\n", "a", "k", "v", true,
         "[a]\r\nk=v\r\n[b]\r\n"},
        {"same section twice", "[a]\r\nx=1\r\n[b]\r\n[A]\r\ny=2\r\n", "a", "y", "3", true,
         "[a]\r\nx=1\r\n[b]\r\n[A]\r\ny=3\r\n"},
        {"delete both copies", "[a]\r\nx=1\r\n[b]\r\n[A]\r\ny=2\r\n", "a", nullptr, nullptr, true,
         "[b]\r\n"},
        {"GBK names", nullptr, "\x81\x5C", "\x81\x5D", "\x81\x5B\x81\x5C", true,
         "[\x81\x5C]\r\n\x81\x5D=\x81\x5B\x81\x5C\r\n"},
        {"lone CR kept", "[a]\r\nx=1\r\r\n", "a", "y", "2", true, "[a]\r\nx=1\r\r\ny=2\r\n"},
        {"line break in value", kBase, "Game", "Name", "x\r\n[SYSTEM]", false, kBase},
        {"LF in value", kBase, "Game", "Name", "x\n[SYSTEM]", false, kBase},
        {"CR in value", kBase, "Game", "Name", "x\r[SYSTEM]", false, kBase},
        {"LF in key", kBase, "Game", "k\n[SYSTEM]", "1", false, kBase},
        {"CR in key", kBase, "Game", "k\rj", "1", false, kBase},
        {"CR LF in key", kBase, "Game", "k\r\nj", "1", false, kBase},
        {"LF in section", kBase, "a\n[SYSTEM]", "k", "1", false, kBase},
        {"CR in section", kBase, "a\rb", "k", "1", false, kBase},
        {"CR LF in section", kBase, "a\r\nb", "k", "1", false, kBase},
        {"LF in section to delete", kBase, "Game\n", nullptr, nullptr, false, kBase},
        {"'=' in key", kBase, "Game", "a=b", "1", false, kBase},
        {"']' in section", kBase, "a]b", "k", "1", false, kBase},
        {"empty key", kBase, "Game", "  ", "1", false, kBase},
        {"comment key", kBase, "Game", ";k", "1", false, kBase},
        {"header key", kBase, "Game", "[k", "1", false, kBase},
        {"null section", kBase, nullptr, "k", "1", false, kBase},
        {"section ends in a lead byte", kBase, "a\x81", "k", "1", false, kBase},
        {"key ends in a lead byte", kBase, "Game", "k\x81", "1", false, kBase},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Path("w.ini");
        // Removes the previous case's file, so each case starts from its own text or from none.
        fs::remove(path);
        if (c.before) {
            Put(path, c.before);
        }
        EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, path), c.ok);
        if (c.after) {
            EXPECT_EQ(Get(path), c.after);
            // No temporary file may remain, whether the write succeeded or was refused.
            EXPECT_EQ(Entries(), std::set<std::string>{"w.ini"});
        } else {
            // Deleting from a missing file succeeds without creating one.
            EXPECT_FALSE(fs::exists(path));
        }
    }
}

TEST_F(ProfileTest, GbkNamesAndValuesRoundTrip) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // The value "\x81" is a lone lead byte just before the line end; it must not take the CR as
    // its trail byte. The other names and values contain trail bytes that look like brackets,
    // backslashes, '=' or blanks.
    const Case cases[] = {
        {"\x81\x5C", "\x81\x5D", "\x81\x5B\x81\x5C"},
        {"\x81]", "k\x81=", "\x81]"},
        {"\xD6\xD0\x81\x5C", "\xCE\xC4\x81\x5D", "\"\x81\x5C\""},
        {"a\x81 ", "b\x81\t", "\x81"},  // the blank is a trail byte, not trimmed
    };
    std::string path = Path("g.ini");
    for (const Case& c : cases) {
        // The cases share one file, so the checks below also show that later writes left earlier
        // sections intact.
        ASSERT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, path)) << c.section;
    }
    std::string sections;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        std::string want = c.value;
        // Quotes are stored as written, but reading removes one pair, so the expected value loses
        // its first and last byte.
        if (want.front() == '"') {
            want = want.substr(1, want.size() - 2);
        }
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "d", path), want);
        // Each section received exactly one key, so its list is that key and a NUL.
        EXPECT_EQ(GetPrivateProfileString(c.section, nullptr, "d", path),
                  std::string(c.key) + '\0');
        // New sections are added at the end of the file, so the list follows the order of the
        // writes.
        sections += std::string(c.section) + '\0';
    }
    EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, "d", path), sections);
}

TEST_F(ProfileTest, KeepsModeAndFollowsLinks) {
    std::string real = Path("real.ini");
    Put(real, "[a]\r\nk=1\r\n");
    // A mode unlike the usual default for new files, so a write that replaces the file without
    // carrying the mode over is noticed.
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    // The target is relative and must be resolved from the link's folder, not from the current
    // folder.
    ASSERT_EQ(symlink("real.ini", Path("link.ini").c_str()), 0);
    ASSERT_TRUE(WritePrivateProfileString("a", "k", "2", Path("link.ini")));
    EXPECT_EQ(Get(real), "[a]\r\nk=2\r\n");
    // The write must go through to the target and not put a plain file in the link's place.
    EXPECT_TRUE(fs::is_symlink(Path("link.ini")));
    struct stat st;
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Runs as root too, where permissions would not stop the write: the file size limit makes
// the write of the new file fail half-way.
TEST_F(ProfileTest, FailedWriteLeavesTheOldFile) {
    std::string path = Path("a.ini");
    Put(path, kBase);
    // By default this signal ends the process; when it is ignored, the write fails with an error
    // instead.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit limit = old_limit;
    // Below the 20000 bytes of the new value, so the write cannot finish. Only the soft limit is
    // lowered, so it can be raised again afterwards.
    limit.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    bool ok = WritePrivateProfileString("Game", "Name", std::string(20000, 'x').c_str(), path);
    // Restored before the result is checked, so that the limit does not affect anything the test
    // writes later.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(Get(path), kBase);
    // The partly written new file must be gone as well.
    EXPECT_EQ(Entries(), std::set<std::string>{"a.ini"});

    // A folder where the file should be, and a file where its folder should be.
    fs::create_directory(Path("dir.ini"));
    EXPECT_FALSE(WritePrivateProfileString("a", "k", "v", Path("dir.ini")));
    EXPECT_TRUE(fs::is_directory(Path("dir.ini")));
    // a.ini is a regular file, so nothing can be created beneath it.
    EXPECT_FALSE(WritePrivateProfileString("a", "k", "v", Path("a.ini/x.ini")));
    // A missing folder is an error; it is not created.
    EXPECT_FALSE(WritePrivateProfileString("a", "k", "v", Path("no/x.ini")));
    EXPECT_EQ(Get(path), kBase);
}

TEST_F(ProfileTest, OversizedOrBinaryFilesDoNotBreak) {
    std::string big = Path("big.ini");
    Put(big, "[a]\r\nk=1\r\n");
    fs::resize_file(big, 40u << 20);  // sparse, beyond what is read
    // The key stands at the very start of the file, so getting the default shows that an oversized
    // file is rejected as a whole, not read in part.
    EXPECT_EQ(GetPrivateProfileString("a", "k", "d", big), "d");
    EXPECT_FALSE(WritePrivateProfileString("a", "k", "2", big));
    // Writing back only the part that was read would have shortened the file.
    EXPECT_EQ(fs::file_size(big), 40u << 20);

    std::string fifo = Path("fifo.ini");  // no writer: an open for reading would wait
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(GetPrivateProfileString("a", "k", "d", fifo), "d");
    // The writer reads the old text first, so it must not block on the pipe or replace it either.
    EXPECT_FALSE(WritePrivateProfileString("a", "k", "2", fifo));

    std::string bin = Path("bin.ini");
    std::string bytes;
    for (int i = 0; i < 4096; ++i) {
        // A fixed formula gives the same mixed bytes on each run, starting with a NUL; i = 7 gives
        // 917 + 1 = 918, or 150 after the mask.
        bytes.push_back(static_cast<char>((i * 131 + i / 7) & 0xFF));
    }
    // The leading line end closes whatever line the noise left open, so that "[a]" starts a line
    // of its own.
    bytes += "\n[a]\nk=1\n";
    Put(bin, bytes);
    EXPECT_EQ(GetPrivateProfileString("a", "k", "d", bin), "1");
    ASSERT_TRUE(WritePrivateProfileString("a", "k", "2", bin));
    EXPECT_EQ(GetPrivateProfileString("a", "k", "d", bin), "2");
}

TEST_F(ProfileTest, WritesFromSeveralThreadsAreNotLost) {
    std::string path = Path("t.ini");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&path, t] {
            for (int i = 0; i < 10; ++i) {
                // Keys are unique to a thread and step, 40 in all, so no write can hide the loss
                // of another.
                std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
                // An edit reads the whole file, changes it and writes it back; two that overlapped
                // would drop one of the keys. The result is not checked here, since the reads
                // after the joins show any loss.
                WritePrivateProfileString("s", key.c_str(), "1", path);
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 10; ++i) {
            std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
            EXPECT_EQ(GetPrivateProfileInt("s", key.c_str(), 0, path), 1) << key;
        }
    }
}

// A text in memory answers as a file of the same bytes does, and a write leaves the text the
// file would hold (an empty text standing for a missing file).
TEST_F(ProfileTest, TextInMemoryAgreesWithTheFile) {
    // The short texts are edge cases: no bytes, no final line end, a header that is never closed,
    // and a lone lead byte.
    const std::string texts[] = {kSample, ToCrLf(kSample), kBase, "", "[a]\nk=1", "k=v\n[", "\x81"};
    const char* const names[] = {nullptr, "game", " GAME ", "Other", "\x81\x5C",
                                 "\x81]", "a",    "",       "nope"};
    const char* const keys[] = {nullptr,    "Name",   "spaced key", "Level",  "Neg",    "Big",
                                "\x81\x5D", "k\x81=", "k",          "orphan", "missing"};
    std::string path = Path("t.ini");
    for (const std::string& bytes : texts) {
        Put(path, bytes);
        // Const, so one parsed text must answer every query below without being changed.
        const ProfileText text(bytes);
        for (const char* section : names) {
            for (const char* key : keys) {
                SCOPED_TRACE(bytes.substr(0, 20) + " [" + (section ? section : "(null)") + "] " +
                             (key ? key : "(null)"));
                EXPECT_EQ(text.GetString(section, key, "d"),
                          GetPrivateProfileString(section, key, "d", path));
                EXPECT_EQ(text.GetInt(section, key, 9),
                          GetPrivateProfileInt(section, key, 9, path));
                // One and two bytes leave room for little but terminators, five cuts most results,
                // and 64 still cuts the longest list.
                for (uint32_t size : {1u, 2u, 5u, 64u}) {
                    // Both buffers start with the same fill and are compared whole, so they must
                    // also agree on which bytes are left untouched.
                    std::string from_text(size, '\x7F'), from_file(size, '\x7F');
                    EXPECT_EQ(
                        text.GetString(section, key, "d", from_text.data(), size),
                        GetPrivateProfileString(section, key, "d", from_file.data(), size, path));
                    EXPECT_EQ(from_text, from_file);
                }
            }
        }
    }

    struct Write {
        const char* section;
        const char* key;
        const char* value;
    };
    // Mixes edits, deletions and refused names, because a refusal must also leave text and file
    // alike.
    const Write writes[] = {
        {"game", "LEVEL", "5"},
        {"GAME", "New", "v"},
        {"Third", "K", " v "},
        {"GAME", "name", nullptr},
        {"game", nullptr, nullptr},
        {"Game", "nope", nullptr},
        {"nope", nullptr, nullptr},
        {"Game", "a=b", "1"},
        {"a]b", "k", "1"},
        {"Game", "Name", "x\r\ny"},
        {nullptr, "k", "1"},
        {nullptr, nullptr, nullptr},
        {"a", "k", "2"},
    };
    for (const std::string& before : texts) {
        for (const Write& w : writes) {
            SCOPED_TRACE(before.substr(0, 20) + " [" + (w.section ? w.section : "(null)") + "] " +
                         (w.key ? w.key : "(null)"));
            fs::remove(path);
            // An empty text starts as no file at all here, unlike in the reading loop above, where
            // an empty file is written.
            if (!before.empty()) {
                Put(path, before);
            }
            // Built afresh for each write, because Write changes the text it holds.
            ProfileText text(before);
            EXPECT_EQ(text.Write(w.section, w.key, w.value),
                      WritePrivateProfileString(w.section, w.key, w.value, path));
            EXPECT_EQ(text.text(), fs::exists(path) ? Get(path) : std::string());
            // The edited text is parsed again: it reads what the file reads.
            EXPECT_EQ(text.GetString(nullptr, nullptr, "d"),
                      GetPrivateProfileString(nullptr, nullptr, "d", path));
            // Without a key the call would list names, which the comparison above already does for
            // sections.
            if (w.key) {
                EXPECT_EQ(text.GetString(w.section, w.key, "d"),
                          GetPrivateProfileString(w.section, w.key, "d", path));
            }
        }
    }
    // A null buffer gives 0 even with a non-zero size.
    EXPECT_EQ(ProfileText("[a]\nk=1").GetString("a", "k", "d", nullptr, 4), 0u);
}

}  // namespace
