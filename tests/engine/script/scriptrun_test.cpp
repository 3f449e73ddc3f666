// scriptrun end to end: GBK sources on disk, loaded through the resource manager into a
// headless engine, run, waited for, and their output read back.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/engine/script/script_test_util.h"

namespace {

// Gives each test a temporary folder of its own, so runs at the same time do not overwrite each
// other's source file.
class ScriptRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array, and
        // folder_ is taken from it afterwards.
        char pattern[] = "/tmp/pelo_scriptrun_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf " + folder_).c_str()); }

    // Runs scriptrun on the source (UTF-8 here, GBK on disk); gives its output, *status its
    // exit status.
    std::string Run(const std::string& source, const std::string& arguments, int* status) {
        std::string file = folder_ + "/run.zqs";
        // The temporary stream is closed at the end of this statement, so the whole source is on
        // disk before the command starts.
        std::ofstream(file, std::ios::binary) << G(source);
        // The shell splits the arguments, so "test 5" arrives as the script name and one argument.
        // A hung run is ended after 20 seconds, and stderr is dropped so that the result holds
        // only what was printed to stdout.
        std::string command = "cd " + folder_ + " && timeout 20 " + SCRIPTRUN_PATH + " " + file +
                              " " + arguments + " 2>/dev/null";
        std::FILE* pipe = popen(command.c_str(), "r");
        std::string out;
        char buffer[4096];
        size_t n;
        // The pipe is drained before pclose, since a child blocked on a full pipe would not exit.
        while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            out.append(buffer, n);
        }
        int raw = pipe ? pclose(pipe) : -1;
        *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return out;
    }

    std::string folder_;
};

TEST_F(ScriptRunTest, TheWorkedExamplePrintsItsLines) {
    int status = 0;
    std::string out = Run(kWorkedExample, "test 5", &status);
    // The translated text is printed before the script runs, so it is whatever precedes the first
    // report.
    EXPECT_EQ(out.substr(0, out.find("88:")), kWorkedExampleCode);
    // f is no function: reported, and the run fails.
    EXPECT_NE(out.find("调用了一个不支持的函数<rgb=0,255,0>f"), std::string::npos) << out;
    EXPECT_NE(out.find("== test: 13000"), std::string::npos) << out;
    EXPECT_EQ(status, 1);
}

// With n = 5 the first branch gives 1. The loop breaks at i = 4, s is 0+1+2+3 = 6, the match on 2
// sets k = 2, and the call doubles 6 to 12. The last two values are 1 only if both parallel
// scripts set their globals before the wait of 100 is over.
TEST_F(ScriptRunTest, ControlFlowCallsAndWaitsGiveTheExpectedValues) {
    int status = 0;
    std::string out =
        Run("脚本开始 主(n);\r\n"
            "如果 (n > 2) { 甲 = 1; } 否则 { 甲 = 2; }\r\n"
            "i = 0; 当 (i < 10) { i = i + 1; 如果 (i == 4) { 跳出; } }\r\n"
            "s = 0; 从 (j = 0; j < 5; j = j + 1) { s = s + j; 如果 (j == 3) { 跳出; } }\r\n"
            "变量 v = 2; 匹配 v; 标记 1; k = 1; 标记 2; k = 2; 匹配完毕;\r\n"
            "r = 双(s);\r\n"
            "并行; 并行; 子一(); 子二();\r\n"
            "WAIT(100);\r\n"
            "匹配 p1; 标记 1; a = 1; 匹配完毕;\r\n"
            "匹配 p2; 标记 1; b = 1; 匹配完毕;\r\n"
            "传出 甲, i, s, k, r, a, b;\r\n"
            "脚本结束;\r\n"
            "脚本开始 双(x); y = x * 2; 传出 y; 脚本结束;\r\n"
            "脚本开始 子一(); 全局变量 p1 = 1; 脚本结束;\r\n"
            "脚本开始 子二(); 等待(10); 全局变量 p2 = 1; 脚本结束;\r\n",
            "主 5", &status);
    EXPECT_NE(out.find("== 主: 10000\nvalues: 1,4,6,2,12,1,1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("88:"), std::string::npos) << out;
    EXPECT_EQ(status, 0);
}

TEST_F(ScriptRunTest, BrokenSourcesPrintTheirErrors) {
    // A null code means that the result line is not checked for that case.
    struct Case {
        std::string body;
        const char* text;
        const char* code;
    } cases[] = {
        {"如果 (a > 1 {\r\n}", "88: 条件超长:(a > 1 {", nullptr},
        {"变量 a = 0; 如果 (a) { x = 1;", "88: 条件句括号匹配错误!", "== 坏: 13000"},
        {"x = 1; }", "88: 右括号匹配错误!少了一个左括号,大哥!", "== 坏: 13000"},
        {std::string(13 * 2, ' ') + "{ { { { { { { { { { { { { x = 1; } } } } } } } } } } } } }",
         "88: 段落嵌套过多!", "== 坏: 13000"},
    };
    for (const Case& c : cases) {
        int status = 0;
        std::string out = Run("脚本开始 坏();\r\n" + c.body + "\r\n脚本结束;", "坏", &status);
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
        if (c.code) {
            EXPECT_NE(out.find(c.code), std::string::npos) << out;
        }
        EXPECT_EQ(status, 1) << out;
    }
}

}  // namespace
