// The built-in commands of the script language: a core group that is always there and three
// groups the engine enables (creation, entities, resources). Each reads its arguments from the
// calling context's current values and leaves its results as the new current values.
#include <cstdio>

#include "engine/core/engine_clock.h"
#include "engine/core/engine_log.h"
#include "engine/core/module_files.h"
#include "engine/core/morvane_core.h"
#include "engine/core/morvane_system.h"
#include "engine/core/text_helpers.h"
#include "engine/render/plane.h"
#include "engine/resource/resource_manager.h"
#include "engine/script/script_host.h"
#include "engine/script/script_words.h"
#include "platform/sys/codepage.h"
#include "platform/sys/folders.h"

namespace {

constexpr int32_t kScriptLayer = 4;
// Used for both coordinates of a new entity, so that it stays out of view between its creation and
// the script's first move.
constexpr int32_t kFarAway = -100000;
// Full red and blue without green, which gives the same value whether red or blue is the low byte.
// It is the colour of a plane created without one, and the key colour passed along with every
// image here.
constexpr uint32_t kKeyColor = 0xff00ff;

// Tests by opening the file for reading and closing it at once. The answer holds for that moment
// only, and nothing stays open for the load that follows.
bool IsReadableFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return false;
    }
    std::fclose(file);
    return true;
}

// The literals below are UTF-8, while script texts arrive in GBK. Converting the literals lets
// names and keywords be compared byte for byte, with no conversion of each script text.
std::string G(const char* utf8) {
    return platform::Utf8ToGbk(utf8);
}

// Command names and keywords, GBK.
struct BuiltinWords {
    // One word may serve several commands, and its meaning then depends on the command that reads
    // it. `paste`, for example, is a command of its own and also a keyword of the plane
    // operations, and `alpha` is read in setting, reading and binding.
    std::string wait = G("等待"), rgb1 = G("红黄绿"), rgb2 = G("颜色"), run = G("触发脚本"),
                screen = G("获取当前屏幕大小"), stamp = G("时间戳"), sound = G("播放音效");
    std::string plane = G("创建平面"), image = G("创建图片");
    std::string set_entity = G("操作实体"), get_entity = G("读取实体"), bind = G("绑定实体"),
                unbind = G("解除绑定"), paste = G("贴图"), image_op = G("操作图片"),
                plane_op = G("操作平面");
    std::string folder = G("设置资源目录"), load = G("动态加载");
    // 操作实体 / 读取实体
    std::string position = G("坐标"), offset = G("位移"), show = G("显示"), hide = G("隐藏"),
                alpha = G("半透明"), depth = G("图层"), depth_by = G("图层升降"), angle = G("角度"),
                turn = G("旋转"), turn_about = G("绕点旋转"), size = G("宽高"), resize = G("放缩"),
                remove = G("删除"), left = G("左边"), right = G("右边"), top = G("上边"),
                bottom = G("下边"), width = G("宽度"), height = G("高度"), parent = G("老爸"),
                kind = G("类型"), child = G("儿子");
    // 绑定实体
    std::string place = G("位置"), refresh = G("刷新"), all = G("全部"), standard = G("标准"),
                remembered = G("记忆显示");
    // 操作图片 / 操作平面
    std::string next_frame = G("切帧"), set_frame = G("跳帧"), load_image = G("载入"),
                back = G("背景色"), play = G("播放"), rounds = G("轮数"), frames = G("帧数"),
                time = G("时间"), fill = G("底色"), border = G("边界色"), text = G("文字");
};

// The words are converted once, on the first call, and live until the program ends, so the
// commands can hold the reference for as long as they like.
const BuiltinWords& B() {
    static const BuiltinWords words;
    return words;
}

// Returns a copy, which stays usable after ClearValues. The index is not checked here or in the
// three helpers below: a caller compares it with ValueCount first.
std::string Arg(const ScriptContext* context, size_t index) {
    return context->ValueAt(index).text();
}

// Resource names and file names are UTF-8 in the program; script texts are GBK.
std::string NameArg(const ScriptContext* context, size_t index) {
    // For names handed on to the resource and sound code. Keywords and text to be drawn go through
    // Arg instead, since they have to stay GBK.
    return platform::GbkToUtf8(context->ValueAt(index).text());
}

int IntArg(const ScriptContext* context, size_t index) {
    return context->ValueAt(index).ToInt();
}

double FloatArg(const ScriptContext* context, size_t index) {
    return context->ValueAt(index).ToFloat();
}

}  // namespace

// Asks the groups in a fixed order and stops at the first answer other than kScriptUnknown. An
// error counts as an answer too, so a command that was recognised but failed is not offered to the
// next group. In all groups error 1 means too few values, 10 that something needed is missing or
// an action failed, and 20 an unknown keyword.
int ScriptHost::CallBuiltin(ScriptContext* context) {
    int result = CoreCommands(context);
    if (result == kScriptUnknown && (enabled_groups_ & kCreateCommands)) {
        result = CreateCommands(context);
    }
    if (result == kScriptUnknown && (enabled_groups_ & kEntityCommands)) {
        result = EntityCommands(context);
    }
    if (result == kScriptUnknown && (enabled_groups_ & kResourceCommands)) {
        result = ResourceCommands(context);
    }
    return result;
}

// Compares the called name with each command in turn. Commands with a result clear the values and
// push it; the others leave the values as they were. An unknown name returns before anything is
// changed, so that the next group finds the call intact.
int ScriptHost::CoreCommands(ScriptContext* context) {
    const BuiltinWords& b = B();
    const std::string& name = context->function_name().text();
    size_t count = context->ValueCount();
    if (name == b.wait || name == "WAIT") {
        if (count < 1) {
            return ReportCallError(context, 1);
        }
        // Command 131 brings the context back when the period is over (0: the next update).
        if (!system_ || !own_control ||
            !system_->PostNextTick(IntArg(context, 0), kResumeCommand, context, own_control->id,
                                   0)) {
            return ReportCallError(context, 10);
        }
        // Reached only when the resume command has been posted. Reporting a wait without it would
        // leave the context with nothing from here to wake it.
        return kScriptWait;
    }
    if (name == b.rgb1 || name == b.rgb2 || name == "RGB") {
        if (count < 3) {
            return ReportCallError(context, 1);
        }
        // Red goes into the low byte, green into the second and blue into the third: 255, 128, 0
        // gives 255 + 128 * 256 = 33023 (0x80FF). The mask keeps the low eight bits of each part,
        // so 256 counts as 0 and -1 as 255, and no part spills into its neighbour.
        unsigned color = (static_cast<unsigned>(IntArg(context, 0)) & 0xFF) +
                         (static_cast<unsigned>(IntArg(context, 1)) & 0xFF) * 256 +
                         (static_cast<unsigned>(IntArg(context, 2)) & 0xFF) * 65536;
        // The values are both input and output, so they may be cleared only once all three parts
        // have been read.
        context->ClearValues();
        context->PushValue(ScriptValue::FromUnsigned(color));
        return kScriptNext;
    }
    if (name == b.run || name == "RUNSCRIPT") {
        if (count < 1) {
            return ReportCallError(context, 1);
        }
        // The first value names the script and the rest become its arguments, joined by commas:
        // the values "intro", "5", "7" run "intro" with "5,7". With one value the argument text is
        // empty.
        ScriptValue script = context->ValueAt(0);
        std::string arguments;
        for (size_t i = 1; i < count; ++i) {
            arguments += (i > 1 ? "," : "") + Arg(context, i);
        }
        // Its result is its own: this script goes on whatever became of it.
        RunScript(script, arguments);
        return kScriptNext;
    }
    // Pushes the width first, then the height. Without a system both are 0, and the command still
    // succeeds.
    if (name == b.screen) {
        int width = system_ ? system_->logical_width() : 0;
        int height = system_ ? system_->logical_height() : 0;
        context->ClearValues();
        context->PushValue(ScriptValue::FromInt(width));
        context->PushValue(ScriptValue::FromInt(height));
        return kScriptNext;
    }
    if (name == b.stamp) {
        if (count < 1) {
            return ReportCallError(context, 1);
        }
        // The script's text is an argument of the format and not the format itself, so a percent
        // sign in it is printed as it stands.
        WriteLog("%d:%s", static_cast<int>(GetLastEngineTime()), Arg(context, 0).c_str());
        return kScriptNext;
    }
    if (name == b.sound) {
        if (count < 1) {
            return ReportCallError(context, 1);
        }
        // Without a core the sound is skipped and the script goes on; a missing sound is no reason
        // to stop it.
        if (core) {
            core->sound_player().PlayNamed(NameArg(context, 0));
        }
        return kScriptNext;
    }
    return kScriptUnknown;
}

// Creates a plane from width, height and an optional colour, or an image entity from a resource
// name and an optional frame. Either way the one result is the new entity's id, which the entity
// commands take as their first value.
int ScriptHost::CreateCommands(ScriptContext* context) {
    const BuiltinWords& b = B();
    const std::string& name = context->function_name().text();
    if (name != b.plane && name != b.image) {
        return kScriptUnknown;
    }
    size_t count = context->ValueCount();
    // A plane needs its width and height; an image needs just its name.
    if (count < (name == b.plane ? 2u : 1u)) {
        return ReportCallError(context, 1);
    }
    // New entities stand far outside the screen until the script moves them.
    Entity* entity = nullptr;
    if (system_ && name == b.plane) {
        uint32_t color = count > 2 ? static_cast<uint32_t>(IntArg(context, 2)) : kKeyColor;
        entity = system_->CreatePlaneEntity(kScriptLayer, kFarAway, kFarAway, IntArg(context, 0),
                                            IntArg(context, 1), color, "");
    } else if (system_) {
        // Starts zeroed, so an image_id still 0 after the look-up means that no image was found.
        // The entity then stays null and fails the test below, as it does when there is no system.
        ImageRect rect{};
        system_->GetImageRectByName(&rect, NameArg(context, 0).c_str(),
                                    count > 1 ? IntArg(context, 1) : 0);
        if (rect.image_id != 0) {
            entity = system_->CreateImageEntityFromRect(kScriptLayer, kFarAway, kFarAway, rect, "",
                                                        kKeyColor);
        }
    }
    if (!entity) {
        return ReportCallError(context, 10);
    }
    // The arguments are dropped only after success; a failed creation returns its error with the
    // values still in place.
    context->ClearValues();
    context->PushValue(ScriptValue::FromUnsigned(static_cast<unsigned>(entity->GetId())));
    return kScriptNext;
}

// Both commands need the system. Setting the folder reads the first value alone, while loading
// takes every value as a file name.
int ScriptHost::ResourceCommands(ScriptContext* context) {
    const BuiltinWords& b = B();
    const std::string& name = context->function_name().text();
    if (name != b.folder && name != b.load) {
        return kScriptUnknown;
    }
    size_t count = context->ValueCount();
    if (count < 1) {
        return ReportCallError(context, 1);
    }
    if (!system_) {
        return ReportCallError(context, 10);
    }
    if (name == b.folder) {
        if (!system_->SetResourceFolder(NameArg(context, 0).c_str())) {
            return ReportCallError(context, 10);
        }
        return kScriptNext;
    }
    ResourceManager& manager = ResourceManager::Instance();
    // Files are registered one by one, in the order given. When the third of four fails, the first
    // two stay registered and the fourth is not tried.
    for (size_t i = 0; i < count; ++i) {
        const std::string file = NameArg(context, i);
        // The manager ends the program when an image it must load at once cannot be read:
        // a file the script names wrongly fails the command instead.
        std::string path;
        // An image already registered under the file's title skips the file check. Otherwise the
        // name must resolve inside the base folder and the resolved file must open. The order
        // matters: `path` is filled by ResolveInFolder, so IsReadableFile may run only after that
        // has succeeded.
        if (!manager.FindImageId(SplitTitle(file)) &&
            (!platform::ResolveInFolder(manager.GetBaseDir(), file, &path) ||
             !IsReadableFile(path))) {
            return ReportCallError(context, 10);
        }
        system_->RegisterImage(file.c_str(), nullptr, 0, 0);
    }
    return kScriptNext;
}

// Does the checks shared by all seven commands, then hands over to the one that was called. The
// handlers rely on them: they use `core` and the entity without testing again, and count on at
// least two values, the entity's id and one more.
int ScriptHost::EntityCommands(ScriptContext* context) {
    const BuiltinWords& b = B();
    const std::string& name = context->function_name().text();
    if (name != b.set_entity && name != b.get_entity && name != b.bind && name != b.unbind &&
        name != b.paste && name != b.image_op && name != b.plane_op) {
        return kScriptUnknown;
    }
    size_t count = context->ValueCount();
    if (count < 2) {
        return ReportCallError(context, 1);
    }
    int32_t id = IntArg(context, 0);
    // An id of 0 stands for no entity and is not looked up. Text that names no existing entity
    // ends in the same error 10.
    Entity* entity = core && id ? core->FindEntity(id) : nullptr;
    if (!entity) {
        return ReportCallError(context, 10);
    }
    if (name == b.set_entity) {
        return SetEntity(context, entity);
    }
    if (name == b.get_entity) {
        return GetEntity(context, entity);
    }
    if (name == b.bind) {
        return BindEntity(context, entity);
    }
    if (name == b.unbind) {
        return UnbindEntity(context);
    }
    if (name == b.image_op) {
        return ImageOperation(context, entity);
    }
    if (name == b.plane_op) {
        return PlaneOperation(context, entity);
    }
    // The other six names have been handled above, so this can only be the paste command.
    return PasteCommand(context, entity);
}

// Walks through the values after the id as a chain of keywords, each followed by its own
// arguments, and applies each change as it is read. An error returns at once: the changes before
// it have been made on the entity, but the Commit at the end is not reached.
int ScriptHost::SetEntity(ScriptContext* context, Entity* entity) {
    const BuiltinWords& b = B();
    size_t count = context->ValueCount();
    // Whether the keyword at `i` has `n` arguments after it.
    auto has = [&](size_t i, size_t n) { return i + n < count; };
    int32_t id = IntArg(context, 0);
    for (size_t i = 1; i < count;) {
        const std::string keyword = Arg(context, i);
        // The number of values the keyword takes after itself. An unknown word gets 0 as well,
        // passes the count test and ends in the last branch with error 20.
        size_t needs =
            keyword == b.position || keyword == b.offset || keyword == b.size || keyword == b.resize
                ? 2
            : keyword == b.turn_about ? 3
            : keyword == b.alpha || keyword == b.depth || keyword == b.depth_by ||
                    keyword == b.angle || keyword == b.turn
                ? 1
                : 0;
        // With the values id, position, 10, 20, show the count is 5: position at index 1 needs 1 +
        // 2 < 5, and show at index 4 needs 4 < 5. Without the 20 and show the count is 3, and 1 +
        // 2 < 3 fails before a missing value is read.
        if (!has(i, needs)) {
            return ReportCallError(context, 1);
        }
        if (keyword == b.position) {
            entity->MoveTo(IntArg(context, i + 1), IntArg(context, i + 2));
        } else if (keyword == b.offset) {
            entity->MoveBy(IntArg(context, i + 1), IntArg(context, i + 2));
        } else if (keyword == b.show) {
            entity->Show();
        } else if (keyword == b.hide) {
            entity->Hide();
        } else if (keyword == b.alpha) {
            entity->SetAlpha(FloatArg(context, i + 1));
        } else if (keyword == b.depth) {
            entity->SetDepth(IntArg(context, i + 1));
        } else if (keyword == b.depth_by) {
            entity->ChangeDepth(IntArg(context, i + 1));
        } else if (keyword == b.angle) {
            entity->SetAngle(FloatArg(context, i + 1));
        } else if (keyword == b.turn) {
            entity->RotateBy(FloatArg(context, i + 1));
        } else if (keyword == b.turn_about) {
            entity->RotateAbout(IntArg(context, i + 1), IntArg(context, i + 2),
                                FloatArg(context, i + 3));
        } else if (keyword == b.size) {
            entity->SetSize(IntArg(context, i + 1), IntArg(context, i + 2));
        } else if (keyword == b.resize) {
            entity->ResizeBy(IntArg(context, i + 1), IntArg(context, i + 2));
        } else if (keyword == b.remove) {
            // Must return straight away: the entity pointer may not be used after the deletion,
            // and Commit below would use it. Keywords after this one are therefore not read.
            core->DeleteEntity(id);
            return kScriptNext;
        } else {
            return ReportCallError(context, 20);
        }
        // Steps over the keyword and its arguments; position at index 1 leads on to index 4.
        i += needs + 1;
    }
    // One Commit covers the whole chain, so a move and a resize in the same call are committed
    // together.
    entity->Commit();
    return kScriptNext;
}

// Collects the answers in the order of the keywords as one comma-separated text, and replaces the
// values with it at the end. For an entity at 10, 20 that is 64 wide, position and width give
// "10,20,64". Any error returns before the values are replaced.
int ScriptHost::GetEntity(ScriptContext* context, Entity* entity) {
    const BuiltinWords& b = B();
    size_t count = context->ValueCount();
    // Whether the keyword at `i` has `n` arguments after it.
    auto has = [&](size_t i, size_t n) { return i + n < count; };
    std::string answer;
    auto add = [&](const std::string& text) {
        if (!answer.empty()) {
            answer.push_back(',');
        }
        answer += text;
    };
    auto number = [](int value) { return ScriptValue::FromInt(value).text(); };
    for (size_t i = 1; i < count; ++i) {
        const std::string keyword = Arg(context, i);
        if (keyword == b.position) {
            add(number(entity->GetX()));
            add(number(entity->GetY()));
        } else if (keyword == b.left) {
            add(number(entity->GetLeft()));
        } else if (keyword == b.right) {
            add(number(entity->GetRight()));
        } else if (keyword == b.top) {
            add(number(entity->GetTop()));
        } else if (keyword == b.bottom) {
            add(number(entity->GetBottom()));
        } else if (keyword == b.width) {
            add(number(entity->GetWidth()));
        } else if (keyword == b.height) {
            add(number(entity->GetHeight()));
        } else if (keyword == b.show) {
            add(entity->visible ? "TRUE" : "FALSE");
        } else if (keyword == b.alpha) {
            add(ScriptValue::FromDouble(entity->GetAlpha()).text());
        } else if (keyword == b.depth) {
            add(number(entity->GetDepth()));
        } else if (keyword == b.angle) {
            // The angle is read from the entity's property block, where the other answers come
            // from getters or fields.
            EntityProperties properties;
            entity->GetProperties(&properties);
            add(ScriptValue::FromDouble(properties.angle).text());
        } else if (keyword == b.parent) {
            // An entity without a parent answers 0, the id that EntityCommands treats as no
            // entity.
            add(ScriptValue::FromUnsigned(entity->parent ? static_cast<unsigned>(entity->parent->id)
                                                         : 0u)
                    .text());
        } else if (keyword == b.kind) {
            add(ScriptValue::FromUnsigned(static_cast<unsigned>(entity->kind)).text());
        } else if (keyword == b.child) {
            // The one keyword here with an argument, the index of the child. It is tested
            // separately because the loop otherwise advances by one value at a time.
            if (!has(i, 1)) {
                return ReportCallError(context, 1);
            }
            Entity* child = entity->GetChild(static_cast<uint32_t>(IntArg(context, i + 1)));
            if (!child) {
                return ReportCallError(context, 10);
            }
            add(ScriptValue::FromUnsigned(static_cast<unsigned>(child->id)).text());
            // Skips the index just used; the loop would otherwise read it as a keyword and fail
            // with error 20.
            ++i;
        } else {
            return ReportCallError(context, 20);
        }
    }
    // Has to wait until the loop is over, since the keywords are read from these same values.
    context->ClearValues();
    context->PushArgumentText(answer);
    return kScriptNext;
}

// The first value is the parent, the second the child, and the remaining keywords say what binds
// them. Each keyword adds its bits, so order and repetition make no difference. An unknown word
// fails before anything is attached.
int ScriptHost::BindEntity(ScriptContext* context, Entity* entity) {
    const BuiltinWords& b = B();
    size_t count = context->ValueCount();
    Entity* child = core->FindEntity(IntArg(context, 1));
    if (!child) {
        return ReportCallError(context, 10);
    }
    uint32_t flags = 0;
    for (size_t i = 2; i < count; ++i) {
        const std::string keyword = Arg(context, i);
        if (keyword == b.place) {
            flags |= 0x18002;
        } else if (keyword == b.alpha) {
            flags |= 0x8;
        } else if (keyword == b.show) {
            flags |= 0x4;
        } else if (keyword == b.resize) {
            flags |= 0x40;
        } else if (keyword == b.refresh) {
            flags |= 0x20;
        } else if (keyword == b.remove) {
            flags |= 0x1;
        } else if (keyword == b.all) {
            // Covers place, alpha, show, resize, refresh and remove, plus bit 0x4000, which no
            // single keyword sets. The bit of `remembered`, 0x1000, is not included and has to be
            // named as well.
            flags |= 0x1C06F;
        } else if (keyword == b.standard) {
            // Equals place, alpha, show and refresh together: 0x18002 | 0x8 | 0x4 | 0x20 =
            // 0x1802E.
            flags |= 0x1802E;
        } else if (keyword == b.remembered) {
            flags |= 0x1000;
        } else {
            return ReportCallError(context, 20);
        }
    }
    // With nothing but the two ids the binding is the standard one. Once a keyword is given, just
    // the named bits apply.
    if (count == 2) {
        flags = 0x1802E;
    }
    if (!core->AttachChildEntity(entity, child, flags)) {
        return ReportCallError(context, 10);
    }
    return kScriptNext;
}

// Every value after the first is the id of a child to take from the parent. The results of the
// single removals are not looked at, so the command succeeds once EntityCommands has found the
// parent.
int ScriptHost::UnbindEntity(ScriptContext* context) {
    size_t count = context->ValueCount();
    int32_t id = IntArg(context, 0);
    for (size_t i = 1; i < count; ++i) {
        core->RemoveChild(id, IntArg(context, i));
    }
    return kScriptNext;
}

// Handles frame changes and the back colour itself and passes any other operation on to
// ImageCommands. The second value names the operation; unlike the plane operations, one call
// performs one operation.
int ScriptHost::ImageOperation(ScriptContext* context, Entity* entity) {
    const BuiltinWords& b = B();
    size_t count = context->ValueCount();
    if (entity->kind != BIT_SINGLE) {
        return ReportCallError(context, 10);
    }
    const std::string operation = Arg(context, 1);
    if (operation == b.next_frame) {
        int step = count > 2 ? IntArg(context, 2) : 1;
        int frames = static_cast<int>(entity->GetFrameCount());
        // An entity without frames is left alone, as the remainder below would divide by zero.
        if (frames > 0) {
            // Wraps around in both directions. With 8 frames, frame 1 and step -3, the sum is 1 -
            // 3 + 8 = 6; with step 20 it is 1 + 4 + 8 = 13, which wraps to 5. Adding `frames` is
            // needed because the remainder of a negative number is negative in C++, and reducing
            // the step first keeps a huge one from overflowing the sum.
            int frame = (static_cast<int>(entity->GetFrame()) + step % frames + frames) % frames;
            entity->SetFrame(frame);
        }
        return kScriptNext;
    }
    if (operation == b.set_frame) {
        // Takes the number as given, without the wrapping of the step above; when it is left out,
        // frame 1 is set.
        entity->SetFrame(count > 2 ? IntArg(context, 2) : 1);
        return kScriptNext;
    }
    if (operation == b.back) {
        if (count < 3) {
            return ReportCallError(context, 1);
        }
        entity->SetBackColor(static_cast<uint32_t>(IntArg(context, 2)));
        entity->Commit();
        return kScriptNext;
    }
    return ImageCommands(context, entity);
}

// Reads a chain of keywords as SetEntity does and draws through one Plane made over the entity. An
// error part of the way leaves the earlier drawing done and returns without the Commit.
int ScriptHost::PlaneOperation(ScriptContext* context, Entity* entity) {
    const BuiltinWords& b = B();
    size_t count = context->ValueCount();
    // Whether the keyword at `i` has `n` arguments after it.
    auto has = [&](size_t i, size_t n) { return i + n < count; };
    if (entity->kind != kEntityPlane) {
        return ReportCallError(context, 10);
    }
    Plane plane(*entity);
    for (size_t i = 1; i < count;) {
        const std::string keyword = Arg(context, i);
        // Every known keyword takes at least one argument, so 0 can mark an unknown word. This is
        // tested before the count, so a misspelt last keyword gives error 20 and not error 1.
        size_t needs = keyword == b.size                                               ? 2
                       : keyword == b.fill || keyword == b.back || keyword == b.border ? 1
                       : keyword == b.text                                             ? 3
                       : keyword == b.paste                                            ? 4
                                                                                       : 0;
        if (needs == 0) {
            return ReportCallError(context, 20);
        }
        if (!has(i, needs)) {
            return ReportCallError(context, 1);
        }
        if (keyword == b.size) {
            plane.SetSize(IntArg(context, i + 1), IntArg(context, i + 2));
        } else if (keyword == b.fill) {
            plane.SetBackColor(static_cast<uint32_t>(IntArg(context, i + 1)));
        } else if (keyword == b.back) {
            // On a plane this word sets the auxiliary colour, and `fill` sets the back colour. In
            // ImageOperation the same word sets the back colour.
            plane.SetAuxColor(static_cast<uint32_t>(IntArg(context, i + 1)));
        } else if (keyword == b.border) {
            plane.DrawBorder(static_cast<uint32_t>(IntArg(context, i + 1)));
        } else if (keyword == b.text) {
            plane.DrawText(IntArg(context, i + 1), IntArg(context, i + 2),
                           Arg(context, i + 3).c_str());
        } else {
            // The order here is x, y, image, frame, unlike the paste command, where the image and
            // frame come first. No size can be given, so width and height are passed as 0.
            int result = PasteImage(context, entity, IntArg(context, i + 1), IntArg(context, i + 2),
                                    Arg(context, i + 3), IntArg(context, i + 4), 0, 0);
            if (result != kScriptNext) {
                return result;
            }
        }
        i += needs + 1;
    }
    entity->Commit();
    return kScriptNext;
}

// 贴图 plane, image, [frame], [x, y], [width, height]
int ScriptHost::PasteCommand(ScriptContext* context, Entity* entity) {
    size_t count = context->ValueCount();
    if (entity->kind != kEntityPlane) {
        return ReportCallError(context, 10);
    }
    // Position and size count only as complete pairs. With five values (plane, image, frame, x, y)
    // the position is used; with four the lone x is ignored and both coordinates stay 0. Width and
    // height follow the same rule at seven values.
    int frame = count > 2 ? IntArg(context, 2) : 0;
    int x = count > 4 ? IntArg(context, 3) : 0;
    int y = count > 4 ? IntArg(context, 4) : 0;
    int width = count > 6 ? IntArg(context, 5) : 0;
    int height = count > 6 ? IntArg(context, 6) : 0;
    return PasteImage(context, entity, x, y, Arg(context, 1), frame, width, height);
}

// Replaces the entity's picture or starts its animation. An operation it does not know is answered
// with kScriptUnknown and not with an error, before anything has been changed.
int ScriptHost::ImageCommands(ScriptContext* context, Entity* entity) {
    const BuiltinWords& b = B();
    const std::string operation = Arg(context, 1);
    size_t count = context->ValueCount();
    if (operation == b.load_image) {
        if (count < 3) {
            return ReportCallError(context, 1);
        }
        ImageRect rect{};
        if (system_) {
            system_->GetImageRectByName(&rect, NameArg(context, 2).c_str(),
                                        count > 3 ? IntArg(context, 3) : 0);
        }
        // Covers a missing system and an unknown image alike, and leaves the entity's present
        // picture untouched.
        if (rect.image_id == 0) {
            return ReportCallError(context, 10);
        }
        entity->SetImageSource(rect.image_id, rect.x, rect.y, rect.width, rect.height, 0,
                               kKeyColor);
        entity->Commit();
        return kScriptNext;
    }
    if (operation == b.play) {
        int32_t mode = 0;
        int32_t frames = -1;
        // A unit counts only when a number follows it. "Play, frames, 12" gives mode 1 with 12,
        // and "play, rounds, 3" gives mode 0 with 3. Without the pair, or with an unknown unit,
        // mode 0 and -1 are passed on.
        if (count > 3) {
            const std::string unit = Arg(context, 2);
            if (unit == b.rounds || unit == b.frames || unit == b.time) {
                mode = unit == b.rounds ? 0 : unit == b.frames ? 1 : 2;
                frames = IntArg(context, 3);
            }
        }
        if (!system_ || !system_->AnimateFrames(entity, mode, frames, 0, 0, 0, nullptr, 0)) {
            return ReportCallError(context, 10);
        }
        return kScriptNext;
    }
    return kScriptUnknown;  // the host looks further: a script may bear the name
}

// Shared by the paste command and the paste keyword of the plane operations; both have checked
// that the entity is a plane. The image name must arrive in GBK, as Arg returns it, because it is
// converted here; a name from NameArg would be converted twice.
int ScriptHost::PasteImage(ScriptContext* context, Entity* plane, int32_t x, int32_t y,
                           const std::string& image, int32_t frame, int32_t width, int32_t height) {
    ImageRect rect{};
    if (system_) {
        system_->GetImageRectByName(&rect, platform::GbkToUtf8(image).c_str(), frame);
    }
    if (rect.image_id == 0) {
        return ReportCallError(context, 10);
    }
    Plane(*plane).DrawImage(x, y, rect, width, height, 0.0, 1.0, kKeyColor);
    return kScriptNext;
}
