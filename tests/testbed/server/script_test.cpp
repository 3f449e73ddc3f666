/*
 * Runs the script and key parsers on texts in memory, with no server or socket involved. Accepted
 * scripts are compared entry by entry with the expected wait times, ids and payload bytes. Refused
 * ones must give an error naming the line at fault.
 */
#include "testbed/server/script.h"

#include <gtest/gtest.h>

namespace {

using testbed::Bytes;
using testbed::ScriptLine;

TEST(Script, Lines) {
    std::vector<ScriptLine> lines;
    std::string error;
    ASSERT_TRUE(
        testbed::ParseScript("# comment\n"
                             "\n"
                             "wait 250\r\n"
                             "notify 7\n"
                             "notify 0x10 hex 0aFF\n"
                             "notify 8 fill 3 0x41\n"
                             "notify 9 words 1 0x100\n"
                             "notify 10 text two  words\n",
                             &lines, &error))
        << error;
    // Eight lines give six entries, as the comment and the blank line leave none. The wait line
    // also shows that a carriage return before the line end is tolerated.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].kind, ScriptLine::Kind::kWait);
    EXPECT_EQ(lines[0].wait_ms, 250);
    EXPECT_EQ(lines[1].notification_id, 7u);
    EXPECT_TRUE(lines[1].data.empty());
    EXPECT_EQ(lines[2].notification_id, 16u);
    EXPECT_EQ(lines[2].data, (Bytes{0x0a, 0xff}));
    EXPECT_EQ(lines[3].data, (Bytes{'A', 'A', 'A'}));
    // Each word becomes four bytes, lowest first, so 0x100 is 0, 1, 0, 0.
    EXPECT_EQ(lines[4].data, (Bytes{1, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(lines[5].data, (Bytes{'t', 'w', 'o', ' ', ' ', 'w', 'o', 'r', 'd', 's'}));
}

TEST(Script, MalformedLinesNameTheirLine) {
    for (const char* text :
         {"wait\n", "wait -5\n", "wait 5 6\n", "notify\n", "notify x\n", "notify 1 hex abc\n",
          "notify 1 hex zz\n", "notify 1 fill 2\n", "notify 1 fill 2 256\n",
          "notify 1 fill 99999999999 1\n", "notify 1 words\n", "notify 1 words 0x100000000\n",
          "notify 1 other 5\n", "send 1\n"}) {
        SCOPED_TRACE(text);
        std::vector<ScriptLine> lines;
        std::string error;
        // The leading comment moves the bad line to second place, which proves that skipped lines
        // are counted too.
        std::string script = std::string("# first\n") + text;
        EXPECT_FALSE(testbed::ParseScript(script, &lines, &error));
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
}

TEST(Script, Keys) {
    Bytes key;
    std::string error;
    EXPECT_TRUE(testbed::ParseKeyHex("000102030405060708090a0b0c0d0E0F", &key, &error));
    EXPECT_EQ(key.size(), 16u);
    EXPECT_EQ(key[15], 0x0f);
    // One digit short, then two too many: only exactly 32 digits make a key.
    EXPECT_FALSE(testbed::ParseKeyHex("000102030405060708090a0b0c0d0e0", &key, &error));
    EXPECT_FALSE(testbed::ParseKeyHex("000102030405060708090a0b0c0d0e0f00", &key, &error));
    EXPECT_FALSE(testbed::ParseKeyHex("", &key, &error));
}

}  // namespace
