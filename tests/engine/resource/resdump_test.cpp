// Runs the resdump tool on folders made here and checks its output, its PNGs, the day log and
// its exit codes.
#include <png.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/resource/image_fixtures.h"
#include "tests/engine/resource/pps_builder.h"
#include "tests/engine/test_files.h"

namespace {

using engine_test::Bytes;
using engine_test::ReadFile;
using engine_test::ScratchFolder;

// The outcome of one run of the tool. The exit code stays -1 when the command did not end by a
// normal exit.
struct ToolRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs the tool through the shell and returns once it has ended. The arguments are put in single
// quotes, so spaces are fine, but an argument must not contain a single quote itself.
ToolRun Resdump(const ScratchFolder& scratch, const std::vector<std::string>& args) {
    std::string command = std::string("'") + RESDUMP_PATH + "'";
    for (const std::string& a : args) {
        command += " '" + a + "'";
    }
    // The two streams go to separate files, so a test can require that stderr is empty.
    command += " >'" + scratch.path() + "out.txt' 2>'" + scratch.path() + "err.txt'";
    ToolRun run;
    int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code, so it has to be unpacked first.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(scratch.path() + "out.txt");
    run.err = ReadFile(scratch.path() + "err.txt");
    return run;
}

// Whether any day log beside the tool holds `text` (whatever the date of the run).
bool DayLogsContain(const std::string& text) {
    // The logs are looked for beside the tool's program file, not in the scratch folder.
    std::filesystem::path folder = std::filesystem::path(RESDUMP_PATH).parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        // rfind with position 0 tests whether the name starts with "Game".
        if (name.rfind("Game", 0) == 0 && entry.path().extension() == ".log" &&
            ReadFile(entry.path().string()).find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Returns the pixels as RGBA, or nothing if the file cannot be read. Width and height are left as
// they were when the header already fails.
Bytes ReadPngRgba(const std::string& path, uint32_t* width, uint32_t* height) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    Bytes pixels;
    if (png_image_begin_read_from_file(&image, path.c_str())) {
        // The format has to be set between the two read calls, because PNG_IMAGE_SIZE and the
        // conversion both depend on it.
        image.format = PNG_FORMAT_RGBA;
        pixels.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
            pixels.clear();
        }
        *width = image.width;
        *height = image.height;
    }
    png_image_free(&image);
    return pixels;
}

TEST(Resdump, DumpsImagesPalettesAndRawData) {
    ScratchFolder scratch;
    ScratchFolder res;
    // The name on disk is lower case while the argument below is "TableCloth0.png". The key keeps
    // the spelling of the argument, and the path shows that of the disk. The second pixel is fully
    // transparent and its colour must survive.
    res.Write("tablecloth0.png", engine_test::PngRgba(2, 1, {10, 20, 30, 255, 1, 2, 3, 0}));
    engine_test::PpsFile pps;
    pps.encoding = 3;
    // Global palette, 0x10 and a hot spot, but no valid key, so the tool prints the key as 0x100,
    // which no index byte can equal.
    pps.flags = 0x2 | 0x10 | 0x20;
    pps.palette_name = "desk";
    pps.palette_count = 2;
    pps.width = 1;
    pps.height = 1;
    pps.hot_spot = 0x00030004;
    engine_test::PpsFrame frame;
    frame.flags = 0x1;
    // Command 0x04 is op 0 with n 1: a run of one byte. Index 1 selects (200, 100, 50) in the
    // "desk" palette.
    frame.colour = {0x04, 0x01};  // one index 1
    frame.decoded_length = 1;
    frame.duration = 250;
    // Two frames of one byte give size=2, although decoded_size stays 0.
    pps.frames = {frame, frame};
    res.Write("Sprites/Arrow.pps", pps.Build());
    res.Write("desk.quad", engine_test::Quad("desk", 2, {0, 0, 0, 200, 100, 50}));
    res.Write("ding.wav", Bytes{'R', 'I', 'F', 'F'});

    // The sprite finds its colours through the palette name "desk", which desk.quad carries.
    ToolRun run = Resdump(scratch, {"-o", scratch.path(), res.path(), "TableCloth0.png",
                                    "desk.quad", "sprites/arrow.pps", "ding.wav"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("TableCloth0.png: key=TableCloth0.imge id="), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("path=" + res.path() + "tablecloth0.png 2x1 size=8 frames=1"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("desk.quad: key=desk.quad"), std::string::npos);
    EXPECT_NE(run.out.find(" palettes=1"), std::string::npos);
    EXPECT_NE(run.out.find("path=" + res.path() +
                           "Sprites/Arrow.pps 1x1 size=2 frames=2 "
                           "flags=0x32 key=0x100 palette=2 delays=250,250 hotspot=3,4"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("ding.wav: key=ding.unkown"), std::string::npos);
    EXPECT_NE(run.out.find(" size=4\n"), std::string::npos);

    uint32_t width = 0, height = 0;
    EXPECT_EQ(ReadPngRgba(scratch.path() + "TableCloth0.dump.png", &width, &height),
              (Bytes{10, 20, 30, 255, 1, 2, 3, 0}));
    EXPECT_EQ(width, 2u);
    EXPECT_EQ(height, 1u);
    // Both frames below one another, coloured from the global palette.
    EXPECT_EQ(ReadPngRgba(scratch.path() + "arrow.dump.png", &width, &height),
              (Bytes{200, 100, 50, 255, 200, 100, 50, 255}));
    // One row for each of the two frames.
    EXPECT_EQ(height, 2u);
}

TEST(Resdump, MissingOrBrokenFilesEndTheProgram) {
    ScratchFolder scratch;
    ScratchFolder res;
    // The file starts like a PNG but breaks off inside the 8-byte signature.
    res.Write("broken.png", Bytes{0x89, 'P', 'N', 'G', 1, 2, 3});
    // Magic and encoding are right, but the header ends after 6 of its 32 bytes.
    res.Write("cut.pps", Bytes{'p', 'p', 's', 3, 0, 0});
    for (const std::string& name :
         {std::string("absent.png"), std::string("broken.png"), std::string("cut.pps")}) {
        SCOPED_TRACE(name);
        // Each name gets a run of its own, because the first file that fails ends the program.
        ToolRun run = Resdump(scratch, {"-o", scratch.path(), res.path(), name});
        std::string path = res.path() + name;
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find("资源:" + path + "未能正确的载入,请重新下载游戏!"),
                  std::string::npos)
            << run.err;
        // The day log uses the same "not found" text for a damaged file as for a missing one.
        EXPECT_TRUE(DayLogsContain("      资源载入错误:" + path + "未找到\r\n"));
    }
    // A folder without a name is a usage error, with an exit code different from that of a failed
    // load.
    EXPECT_EQ(Resdump(scratch, {res.path()}).exit_code, 2);  // usage
}

}  // namespace
