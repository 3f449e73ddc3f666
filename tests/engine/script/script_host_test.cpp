// The script host on a headless engine: loading, the run loop, serial and parallel calls,
// waiting and resuming, error reports (command 88) and the built-in commands.
#include "engine/script/script_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/headless_host.h"
#include "engine/core/morvane_system.h"
#include "engine/render/plane.h"
#include "engine/resource/resource_manager.h"
#include "tests/engine/core_test_util.h"
#include "tests/engine/script/script_test_util.h"

namespace {

// A host whose game hook gives scripts two extra commands: 记录 records the current values,
// 暂停 makes the script wait until the test resumes it.
class RecordingHost : public ScriptHost {
public:
    // The function name arrives in GBK and is converted with U first, since the literals here are
    // UTF-8. A name that matches none of the three goes on to the base class, whose answer for an
    // unknown function is tested in ErrorsAreReportedAndFailedContextsStay.
    int GameCommand(ScriptContext* context) override {
        const std::string name = U(context->function_name().text());
        if (name == "记录") {
            records.push_back(U(context->JoinValues()));
            return kScriptNext;
        }
        if (name == "完成") {
            // The 777 set here comes back through ScriptSystem::OnGameCallback once the context
            // ends, which is how a test sees that the command was sent.
            context->SetCompletion(CompletionCommand{777, nullptr, 0});
            return kScriptNext;
        }
        if (name == "暂停") {
            // The pointer is kept so that a test can hand it to Resume. It can outlive the running
            // context, so tests use it to name the context and do not read through it.
            paused.push_back(context);
            return kScriptWait;
        }
        return ScriptHost::GameCommand(context);
    }
    std::vector<std::string> records;
    std::vector<ScriptContext*> paused;
};

// A system whose script host records, and which keeps the texts of command 88.
class ScriptSystem : public MorvaneSystem {
public:
    // The same object is kept in host and passed to InstallScriptHost. The fixture reads host
    // right after attach, so this has to have run by then.
    int CreateScriptHost() override {
        host = new RecordingHost;
        return InstallScriptHost(host);
    }
    // For command 88 the data is read as a GBK C string and copied into texts. Empty texts are
    // kept too, and some tests expect such an entry after the message. Other codes go to the base
    // system.
    int OnSystemCallback(int32_t code, void* data, int32_t target) override {
        if (code == ScriptHost::kErrorCommand) {
            texts.push_back(U(static_cast<const char*>(data)));
            return 1;
        }
        return MorvaneSystem::OnSystemCallback(code, data, target);
    }
    int OnGameCallback(int32_t code, void*, int32_t) override {
        game_codes.push_back(code);
        return 1;
    }
    RecordingHost* host = nullptr;
    std::vector<std::string> texts;
    std::vector<int32_t> game_codes;
};

// A new fixture object is built for each test, so loaded scripts, records and reported texts do
// not carry over between tests. ResourceManager is a singleton and does keep its state.
class ScriptHostTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. An empty folder name counts as failure.
    static void SetUpTestSuite() { ASSERT_FALSE(core_test::EnterScratchFolder().empty()); }
    void SetUp() override {
        ASSERT_TRUE(view.attach(&system));
        ASSERT_NE(system.host, nullptr);
        script = system.host;
    }
    void TearDown() override { view.shutdown(); }

    // Gives back what LoadScripts returns: the number of scripts read, or -1 when one of them is
    // broken. It does not pump messages, so a test that wants the reports of a failed load calls
    // Pump itself.
    int Load(std::string_view utf8) {
        ScriptValue text;
        text.Assign(G(utf8));
        return script->LoadScripts(text);
    }
    // The result is taken before the pump, so it describes the run as it stood when RunScript
    // returned. The pump then delivers what was queued meanwhile, and on return the test can read
    // records, texts and game_codes.
    int Run(std::string_view name, std::string_view arguments = "") {
        ScriptValue value;
        value.Assign(G(name));
        int result = script->RunScript(value, G(arguments));
        system.PumpMessages();
        return result;
    }
    void Pump() { system.PumpMessages(); }
    // Builds the resume command by hand, with the context as its data and the script host's
    // control id as its target, then pumps so that the script has gone on before this returns.
    void Resume(ScriptContext* context) {
        CallbackCommand command{ScriptHost::kResumeCommand, context, script->GetControlId(),
                                kDataLent};
        system.registry().DispatchCommand(&command, 1);
        Pump();
    }
    MorvaneCore& core() { return system.registry(); }

    // Members are destroyed in reverse order, so view, which was attached to system, goes before
    // it. Keep system declared first.
    ScriptSystem system;
    HeadlessHost view{800, 600};
    RecordingHost* script = nullptr;
};

TEST_F(ScriptHostTest, LoadingCountsScriptsAndKeepsTheFirstOfAName) {
    const char* source =
        "脚本开始 甲(); 记录(1); 脚本结束;\r\n"
        "// 注释\r\n"
        "脚本开始 乙(x); 记录(x); 脚本结束;";
    EXPECT_EQ(Load(source), 2);
    // The return value counts the script that was read, although its name is taken: the loaded
    // count stays at 2 and running 甲 still records 1, not 2.
    EXPECT_EQ(Load("脚本开始 甲(); 记录(2); 脚本结束;"), 1);
    EXPECT_EQ(Load(source), 2);
    EXPECT_EQ(script->GetLoadedCount(), 2);
    EXPECT_EQ(Run("甲"), kScriptEnded);
    EXPECT_EQ(Run("乙", "7"), kScriptEnded);
    EXPECT_EQ(script->records, (std::vector<std::string>{"1", "7"}));
    EXPECT_EQ(script->GetRunningCount(), 0);
    EXPECT_EQ(script->serial_counter(), 2);
    // Through the resource manager's loader interface.
    ScriptValue text;
    text.Assign(G("脚本开始 丙(); 脚本结束;"));
    EXPECT_EQ(static_cast<ScriptLoader*>(script)->LoadScript(text), 1);
    EXPECT_EQ(script->GetLoadedCount(), 3);
    EXPECT_TRUE(system.texts.empty());
}

// The return value is -1 even though the script before the broken one was loaded. Both sources
// begin with the same 好, so the count at the end is 1 and not 2.
TEST_F(ScriptHostTest, LoadingStopsAtTheFirstBrokenScript) {
    struct Case {
        const char* source;
        const char* text;
    } cases[] = {
        {"脚本开始 好(); 脚本结束; 脚本开始 坏(); 如果 (a { } 脚本结束;",
         "条件超长:(a { } 脚本结束;"},
        {"脚本开始 好(); 脚本结束; 脚本开始 (); 脚本结束;", "脚本名为空!"},
    };
    for (const Case& c : cases) {
        system.texts.clear();
        EXPECT_EQ(Load(c.source), -1) << c.source;
        Pump();
        EXPECT_EQ(system.texts, std::vector<std::string>{c.text}) << c.source;
    }
    EXPECT_EQ(script->GetLoadedCount(), 1);  // the good one stayed
}

TEST_F(ScriptHostTest, ParallelCallsRunOnTheirCommandsAndTheCallerGoesOn) {
    // Two 并行 statements in a row mark the next two calls as parallel, so 子(1) and 子(2) are put off
    // and 子(3) runs at once as a serial call.
    ASSERT_EQ(Load("脚本开始 主(); 并行; 并行; 子(1); 子(2); 子(3); 记录(主); 脚本结束;"
                   "脚本开始 子(n); 记录(子, n); 脚本结束;"),
              2);
    ScriptValue name;
    name.Assign(G("主"));
    // RunScript is called directly because the Run helper would pump, and the two parallel calls
    // would already be finished when the records are checked.
    EXPECT_EQ(script->RunScript(name, ""), kScriptEnded);
    // The third call was serial; the two parallel ones wait for their commands.
    EXPECT_EQ(script->records, (std::vector<std::string>{"子,3", "主"}));
    EXPECT_EQ(script->GetRunningCount(), 2);
    Pump();
    EXPECT_EQ(script->records, (std::vector<std::string>{"子,3", "主", "子,1", "子,2"}));
    EXPECT_EQ(script->GetRunningCount(), 0);
}

TEST_F(ScriptHostTest, AWaitingCalleeMakesItsCallerWaitAndResumeWithItsResults) {
    // The value 5 goes down through 中 to 下, which pauses. After the resume m is 6 and travels back
    // up: 中 hands out two values, 6 and its own name, and r in 上 takes the first. A name that is
    // no variable, such as 上, is recorded as its own text.
    ASSERT_EQ(Load("脚本开始 上(); r = 中(5); 记录(r, 上); 脚本结束;"
                   "脚本开始 中(n); r = 下(n); 传出 r, 中; 脚本结束;"
                   "脚本开始 下(n); 暂停(); m = n + 1; 传出 m; 脚本结束;"),
              3);
    EXPECT_EQ(Run("上"), kScriptWait);
    EXPECT_TRUE(script->records.empty());
    // One pause at the bottom holds up the whole chain, so 上, 中 and 下 are still counted as
    // running.
    EXPECT_EQ(script->GetRunningCount(), 3);
    ASSERT_EQ(script->paused.size(), 1u);
    Resume(script->paused[0]);
    EXPECT_EQ(script->records, std::vector<std::string>{"6,上"});
    EXPECT_EQ(script->GetRunningCount(), 0);
    // A command for a context that is no longer running is dropped.
    Resume(script->paused[0]);
    EXPECT_TRUE(system.texts.empty());
}

TEST_F(ScriptHostTest, AQuotedCommaCrossesACallAsOneArgument) {
    ASSERT_EQ(Load("脚本开始 甲(); 变量 s = \"a,b\"; 乙(s, c); 脚本结束;"
                   "脚本开始 乙(x, y); 记录(y); 记录(x); 脚本结束;"),
              2);
    EXPECT_EQ(Run("甲"), kScriptEnded);
    // The quotes stay part of the value, which keeps its comma from splitting it in two. Otherwise
    // y would receive a piece of s instead of c.
    EXPECT_EQ(script->records, (std::vector<std::string>{"c", "\"a,b\""}));
}

TEST_F(ScriptHostTest, ErrorsAreReportedAndFailedContextsStay) {
    ASSERT_EQ(Load("脚本开始 甲(); 无此函数(1); 脚本结束;"
                   "脚本开始 乙(); 丙(); 脚本结束;"
                   "脚本开始 丙(); } 脚本结束;"
                   "脚本开始 自(); 自(); 脚本结束;"),
              4);
    // No script of this name is loaded, so no context is left behind. The running count of 1
    // further down comes from 甲 alone.
    EXPECT_EQ(Run("无"), kScriptError);
    EXPECT_EQ(system.texts,
              std::vector<std::string>{"<break;break;>   脚本运行错误,无不存在!<break;break>"});

    system.texts.clear();
    EXPECT_EQ(Run("甲"), kScriptError);
    EXPECT_EQ(system.texts, (std::vector<std::string>{
                                "<color=255>脚本<rgb=0,0,255;>甲<rgb=255,255,255>调用了一个不支持"
                                "的函数<rgb=0,255,0>无此函数",
                                ""}));
    EXPECT_EQ(script->GetRunningCount(), 1);

    // A serial callee's failure is reported for it, then for its caller.
    system.texts.clear();
    EXPECT_EQ(Run("乙"), kScriptError);
    EXPECT_EQ(system.texts, (std::vector<std::string>{"右括号匹配错误!少了一个左括号,大哥!", ""}));
    // Failed contexts still count as running: 甲 from the run before, and now 乙 together with its
    // callee 丙.
    EXPECT_EQ(script->GetRunningCount(), 3);

    // A script that calls itself is stopped before the stack runs out.
    system.texts.clear();
    EXPECT_EQ(Run("自"), kScriptError);
    ASSERT_FALSE(system.texts.empty());
    // Just the first text is compared, so the test does not depend on how deep the calls went or
    // how many reports follow.
    EXPECT_EQ(system.texts[0],
              "<color=255>调用脚本<rgb=0,0,255;>自<rgb=255,255,255>失败,串行调用被打断!");
    EXPECT_EQ(script->GetWaitingCount(), 0);  // all of them failed; none waits
}

TEST_F(ScriptHostTest, AContextsCompletionCommandGoesOutWhenItEnds) {
    ASSERT_EQ(Load("脚本开始 甲(); 完成(); 乙(); 脚本结束; 脚本开始 乙(); 脚本结束;"), 2);
    EXPECT_EQ(Run("甲"), kScriptEnded);
    EXPECT_EQ(system.game_codes, std::vector<int32_t>{777});  // once: the callee has none
    // The command was set on the running context. The loaded script it was started from has none,
    // so a later run of 甲 does not inherit one.
    EXPECT_EQ(script->FindPrototype(G("甲"))->completion(), nullptr);
}

TEST_F(ScriptHostTest, ALoopWithoutEndIsHaltedByTheStepLimit) {
    // The condition is the constant 1 and the body is empty, so nothing in the script itself can
    // end the run.
    ASSERT_EQ(Load("脚本开始 转(); 当 (1) { } 脚本结束;"), 1);
    script->SetStepLimit(10000);
    EXPECT_EQ(Run("转"), kScriptHalted);
    // A halted context is not removed: it still counts as running, like a failed one.
    EXPECT_EQ(script->GetRunningCount(), 1);
    EXPECT_EQ(script->steps_taken(), 10000u);
}

// The count covers the calls a run makes, and starts again with the next outermost run.
TEST_F(ScriptHostTest, StepsTakenCountsOneOutermostRun) {
    ASSERT_EQ(Load("脚本开始 外(); 内(); 内(); 脚本结束; 脚本开始 内(); 脚本结束;"), 2);
    script->SetStepLimit(10000);
    EXPECT_EQ(Run("内"), kScriptEnded);
    const uint64_t inner = script->steps_taken();
    EXPECT_GT(inner, 0u);
    EXPECT_EQ(Run("外"), kScriptEnded);
    const uint64_t outer = script->steps_taken();
    // The run of 外 contains two runs of 内 plus its own steps for the calls, so its count must be
    // more than twice the inner one.
    EXPECT_GT(outer, 2 * inner);
    // One step less than the run needs: it is halted with exactly that many steps taken. 内 then
    // ends under the same limit with its earlier count, so nothing is carried over from the halted
    // run.
    script->SetStepLimit(outer - 1);
    EXPECT_EQ(Run("外"), kScriptHalted);
    EXPECT_EQ(script->steps_taken(), outer - 1);
    EXPECT_EQ(Run("内"), kScriptEnded);
    EXPECT_EQ(script->steps_taken(), inner);
}

TEST_F(ScriptHostTest, CoreCommands) {
    ASSERT_EQ(Load("脚本开始 色(a, b, c); x = RGB(a, b, c); 记录(x); 脚本结束;"
                   "脚本开始 少(); 颜色(1, 2); 脚本结束;"
                   "脚本开始 触(); RUNSCRIPT(收, 1, 2); RUNSCRIPT(缺, 1); 记录(后); 脚本结束;"
                   "脚本开始 收(a, b); 记录(a, b); 脚本结束;"
                   "脚本开始 屏(); 获取当前屏幕大小(); 传入 w, h; 记录(w, h); 脚本结束;"),
              5);
    EXPECT_EQ(Run("色", "255,0,0"), kScriptEnded);
    EXPECT_EQ(Run("色", "0,0,256"), kScriptEnded);
    EXPECT_EQ(Run("色", "1,2,3"), kScriptEnded);
    // Red sits in the lowest byte: 1,2,3 gives 1 + 2 * 256 + 3 * 65536 = 197121. A component keeps
    // its low byte, so 256 becomes 0 and does not spill into the next one.
    EXPECT_EQ(script->records, (std::vector<std::string>{"255", "0", "197121"}));

    script->records.clear();
    EXPECT_EQ(Run("触"), kScriptEnded);
    // The values 1,2 come before 后, so RUNSCRIPT runs its script within the call. The missing 缺 is
    // reported but does not fail the caller, which goes on to record 后 and ends normally.
    EXPECT_EQ(script->records, (std::vector<std::string>{"1,2", "后"}));
    EXPECT_EQ(system.texts,
              std::vector<std::string>{"<break;break;>   脚本运行错误,缺不存在!<break;break>"});

    system.texts.clear();
    EXPECT_EQ(Run("少"), kScriptError);
    EXPECT_EQ(system.texts[0],
              "<color=255>脚本<rgb=0,0,255;>少<rgb=255,255,255>调用函数<rgb=0,255,0>颜色<rgb="
              "255,255,255>参数不足!");

    {
        core_test::LogCapture log;
        ASSERT_EQ(Load("脚本开始 印(); 时间戳(到此); 脚本结束;"), 1);
        EXPECT_EQ(Run("印"), kScriptEnded);
        // The log is searched in GBK, the encoding in which the script handed over its text.
        EXPECT_EQ(log.Count(":" + G("到此")), 1);
    }

    script->records.clear();
    EXPECT_EQ(Run("屏"), kScriptEnded);
    EXPECT_EQ(script->records,
              std::vector<std::string>{std::to_string(system.logical_width()) + "," +
                                       std::to_string(system.logical_height())});
}

TEST_F(ScriptHostTest, EntityCommands) {
    Entity* entity = core().CreateEntity(BIT_SINGLE, "", 0, 0, 10, 20, 0.0, 0, 0, 1.0);
    Entity* child = core().CreateEntity(BIT_SINGLE, "", 0, 0, 4, 4, 0.0, 0, 0, 1.0);
    ASSERT_NE(entity, nullptr);
    ASSERT_NE(child, nullptr);
    std::string id = std::to_string(entity->GetId());
    std::string child_id = std::to_string(child->GetId());
    // Each command is wrapped in a small script with parameters, so the cases below can vary its
    // arguments through Run without loading again.
    ASSERT_EQ(Load("脚本开始 设(a, b, c, d, e); 操作实体(a, b, c, d, e); 脚本结束;"
                   "脚本开始 读(a, b, c); 读取实体(a, b, c); 传入 x, y, w; 记录(x, y, w); 脚本结束;"
                   "脚本开始 绑(a, b); 绑定实体(a, b); 脚本结束;"
                   "脚本开始 解(a, b); 解除绑定(a, b); 脚本结束;"
                   "脚本开始 删(a); 操作实体(a, 删除, 坐标, 1); 脚本结束;"),
              5);
    struct Case {
        std::string arguments;
        int result;
        const char* text_end;  // the end of the reported text, "" for none
    } cases[] = {
        {id + ",坐标,10", kScriptError, "参数不足!"},
        {id + ",坐标,10,20,显示", kScriptEnded, ""},
        {id + ",乱,1,2,3", kScriptError, "失败,参数不合法!"},
        {"999,显示,1,2,3", kScriptError, "失败!"},
    };
    for (const Case& c : cases) {
        system.texts.clear();
        EXPECT_EQ(Run("设", c.arguments), c.result) << c.arguments;
        if (*c.text_end) {
            ASSERT_FALSE(system.texts.empty());
            const std::string& text = system.texts[0];
            std::string end = c.text_end;
            // The start of the message is left out of the comparison because it differs between
            // cases. Here the end tells the kinds of failure apart.
            EXPECT_EQ(text.substr(text.size() - end.size()), end) << text;
        } else {
            EXPECT_TRUE(system.texts.empty()) << c.arguments;
        }
    }
    // Only the complete command was applied.
    EXPECT_EQ(entity->GetX(), 10);
    EXPECT_EQ(entity->GetY(), 20);
    EXPECT_TRUE(entity->visible);

    EXPECT_EQ(Run("读", id + ",坐标,宽度"), kScriptEnded);
    // 坐标 yields two values and 宽度 one, which together fill x, y and w. The width of 10 is the one
    // given to CreateEntity above.
    EXPECT_EQ(script->records, std::vector<std::string>{"10,20,10"});

    EXPECT_EQ(Run("绑", id + "," + child_id), kScriptEnded);
    ASSERT_EQ(entity->GetChild(0), child);
    EXPECT_EQ(entity->links[0].flags, 0x1802Eu);
    EXPECT_EQ(child->parent, entity);
    EXPECT_EQ(Run("解", id + "," + child_id), kScriptEnded);
    EXPECT_EQ(entity->GetChild(0), nullptr);

    // The script has 坐标 with a single value after 删除. That would be reported as too few arguments,
    // as in the first case above, but the run ends normally: once the entity is deleted the rest
    // is not carried out.
    EXPECT_EQ(Run("删", id), kScriptEnded);
    EXPECT_EQ(core().FindEntity(std::stoi(id)), nullptr);
}

TEST_F(ScriptHostTest, PlaneTextIsDrawnIntoThePlanesPixels) {
    Entity* entity = core().CreateEntity(kEntityPlane, "", 0, 0, 64, 32, 0.0, 0, 1, 1.0);
    ASSERT_NE(entity, nullptr);
    Plane plane(*entity);
    // The plane needs its surface before the script draws, because 操作平面 works on an existing
    // plane. The plane made by 创建平面 in CreatedPlanesAndImages needs no such step.
    ASSERT_EQ(plane.Init(64, 32, 0, 0), 1);
    std::string id = std::to_string(entity->GetId());
    ASSERT_EQ(Load("脚本开始 写(p); 操作平面(p, 底色, 0, 文字, 2, 2, \"<color=16777215>中文\");"
                   "脚本结束;"),
              1);
    EXPECT_EQ(Run("写", id), kScriptEnded);
    EXPECT_TRUE(system.texts.empty());
    PlaneSurface* surface = plane.Surface();
    ASSERT_NE(surface, nullptr);
    int lit = 0;
    // Treats the pixels as four bytes each with no padding between rows. The background is 0 and
    // the text colour 16777215 is 0xFFFFFF, so a bright red byte belongs to a glyph. The low bound
    // of 20 leaves room for different fonts.
    for (int i = 0; i < surface->width * surface->height; ++i) {
        lit += surface->pixels[i * 4 + 2] > 128;  // red of the white text
    }
    EXPECT_GT(lit, 20);
}

TEST_F(ScriptHostTest, WaitResumesAtTheNextUpdateAndItsCallerAfterIt) {
    // The waits are ended by updates, which view.advance drives, so this test creates the screen
    // and starts the view while the others do without.
    view.createScreen();
    view.start();
    ASSERT_EQ(Load("脚本开始 等(); 记录(前); WAIT(0); 记录(后); 脚本结束;"
                   "脚本开始 呼(); r = 慢(4); 记录(r); 脚本结束;"
                   "脚本开始 慢(n); 等待(50); m = n * 2; 传出 m; 脚本结束;"),
              3);
    EXPECT_EQ(Run("等"), kScriptWait);
    EXPECT_EQ(script->records, std::vector<std::string>{"前"});
    Pump();  // no update yet: still waiting
    EXPECT_EQ(script->records, std::vector<std::string>{"前"});
    view.advance(40);
    EXPECT_EQ(script->records, (std::vector<std::string>{"前", "后"}));

    script->records.clear();
    EXPECT_EQ(Run("呼"), kScriptWait);
    // Both 慢 and its caller 呼 are waiting. Advancing by 20 is short of the 50 asked for; a further
    // 100 passes it, and 呼 then records 4 * 2 = 8.
    EXPECT_EQ(script->GetWaitingCount(), 2);
    view.advance(20);
    EXPECT_TRUE(script->records.empty());
    view.advance(100);
    EXPECT_EQ(script->records, std::vector<std::string>{"8"});
    EXPECT_EQ(script->GetRunningCount(), 0);
    EXPECT_TRUE(system.texts.empty());
}

TEST_F(ScriptHostTest, CreatedPlanesAndImages) {
    ASSERT_EQ(Load("脚本开始 平(); p = 创建平面(64, 32); 记录(p);"
                   "操作平面(p, 底色, 0, 文字, 2, 2, \"<color=16777215>中文\");"
                   "操作实体(p, 坐标, 40, 30, 显示); 脚本结束;"
                   "脚本开始 图(); 创建图片(无此图); 脚本结束;"
                   "脚本开始 片(p); 操作图片(p, 翻转); 脚本结束;"
                   "脚本开始 目(); 设置资源目录(\"../外面\"); 脚本结束;"
                   "脚本开始 载(); 动态加载(无此文件.png); 脚本结束;"),
              5);
    EXPECT_EQ(Run("平"), kScriptEnded);
    ASSERT_EQ(script->records.size(), 1u);
    // The script recorded the id that 创建平面 returned, and the test finds the new entity through it.
    Entity* entity = core().FindEntity(std::stoi(script->records[0]));
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->kind, kEntityPlane);
    EXPECT_EQ(entity->layer, 4);
    EXPECT_EQ(entity->GetX(), 40);
    EXPECT_TRUE(entity->visible);
    PlaneSurface* surface = Plane(*entity).Surface();
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->width, 64);
    int lit = 0;
    for (int i = 0; i < surface->width * surface->height; ++i) {
        lit += surface->pixels[i * 4 + 2] > 128;  // red of the white text
    }
    EXPECT_GT(lit, 20);
    EXPECT_TRUE(system.texts.empty());

    // The resource manager is shared by the whole process, so its folder is saved here and put
    // back below. Otherwise later tests would look for their files in 素材.
    std::string base = ResourceManager::Instance().GetBaseDir();
    ASSERT_EQ(Load("脚本开始 设目(); 设置资源目录(素材); 脚本结束;"), 1);
    EXPECT_EQ(Run("设目"), kScriptEnded);
    const std::string folder = ResourceManager::Instance().GetBaseDir();
    // The last 8 bytes are compared: two slashes and two characters of three bytes each in UTF-8.
    EXPECT_EQ(folder.substr(folder.size() - 8), "/素材/") << folder;
    ResourceManager::Instance().SetBaseDir(base);

    // A missing image, a folder outside the program's, a file that is not there.
    for (const char* name : {"图", "目", "载"}) {
        system.texts.clear();
        EXPECT_EQ(Run(name), kScriptError) << name;
        ASSERT_FALSE(system.texts.empty()) << name;
        EXPECT_NE(system.texts[0].find("失败!"), std::string::npos) << system.texts[0];
    }

    // An image operation it does not know makes the host look for a script of that name.
    Entity* image = core().CreateEntity(BIT_SINGLE, "", 0, 0, 4, 4, 0.0, 0, 0, 1.0);
    ASSERT_NE(image, nullptr);
    system.texts.clear();
    EXPECT_EQ(Run("片", std::to_string(image->GetId())), kScriptError);
    ASSERT_FALSE(system.texts.empty());
    // The report names the command 操作图片, not the unknown operation 翻转 that caused it.
    EXPECT_NE(system.texts[0].find("调用了一个不支持的函数<rgb=0,255,0>操作图片"),
              std::string::npos)
        << system.texts[0];
}

}  // namespace
