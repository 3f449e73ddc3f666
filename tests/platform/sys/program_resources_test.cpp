/*
 * Checks lookup of byte blocks by a type string and a numeric id, through free functions whose
 * entries outlive a single call. The first two tests read entries that they do not register
 * themselves; the last adds, replaces and removes its own and leaves none of them behind.
 */
#include "platform/sys/program_resources.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

std::string Text(std::span<const uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(ProgramResources, EmbeddedFromManifestFoundWhateverTheTypeCase) {
    for (const char* type : {"sound", "SOUND", "Sound"}) {
        SCOPED_TRACE(type);
        // The explicit length, 15 letters plus 3 bytes, keeps the zero byte in the comparison; a
        // plain C string would stop at 15.
        EXPECT_EQ(Text(FindProgramResource(type, 29000)),
                  std::string("RIFF-test-bytes\x00\x01\xff", 18));
    }
    EXPECT_EQ(Text(FindProgramResource("png", 276)), "second");
}

TEST(ProgramResources, AbsentIsEmpty) {
    EXPECT_TRUE(FindProgramResource("sound", 29001).empty());  // other id
    EXPECT_TRUE(FindProgramResource("wave", 29000).empty());   // other type
    EXPECT_TRUE(FindProgramResource("soun", 29000).empty());   // prefix is not a match
    EXPECT_TRUE(FindProgramResource("", 0).empty());
}

TEST(ProgramResources, RegisteredCopiesReplaceAndRemove) {
    AddProgramResource("Test", 7, {1, 2, 3});
    EXPECT_EQ(FindProgramResource("TEST", 7).size(), 3u);
    // The same key in another case replaces the entry: the size goes from 3 to 1.
    AddProgramResource("test", 7, {9});
    ASSERT_EQ(FindProgramResource("Test", 7).size(), 1u);
    EXPECT_EQ(FindProgramResource("Test", 7)[0], 9);
    // Static storage keeps the bytes valid while the entry points at them.
    static const uint8_t kStatic[] = {4, 5};
    RegisterProgramResource("test", 8, kStatic);
    EXPECT_EQ(FindProgramResource("test", 8).data(), kStatic);  // not copied
    EXPECT_TRUE(RemoveProgramResource("TeSt", 7));
    EXPECT_FALSE(RemoveProgramResource("test", 7));
    EXPECT_TRUE(FindProgramResource("test", 7).empty());
    EXPECT_TRUE(RemoveProgramResource("test", 8));
}

}  // namespace
}  // namespace platform
