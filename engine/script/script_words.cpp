/*
 * Holds the script language's keywords and messages in a single GBK table and fills in the
 * messages' arguments. The first call of Words converts all the literals through G; later calls
 * return the same constant object. Messages containing "%s" are templates for FormatScriptText,
 * which works on the converted bytes.
 */
#include "engine/script/script_words.h"

#include "platform/sys/codepage.h"

namespace {
// The literals must arrive as UTF-8, so this source has to be saved and compiled in that encoding.
std::string G(const char* utf8) {
    return platform::Utf8ToGbk(utf8);
}
}  // namespace

// Some keywords contain others: match begins match_end, and local ends global. Code that tests for
// a prefix or a substring must try the longer word first. In the messages, the "%s" are filled
// purely by position, so a reworded text has to keep their number and order.
ScriptWords::ScriptWords()
    : begin(G("脚本开始")),
      end(G("脚本结束")),
      interpreter(G("解释器")),
      local(G("变量")),
      global(G("全局变量")),
      bind_in(G("传入")),
      push_out(G("传出")),
      function(G("函数")),
      operate(G("运算")),
      label(G("标记")),
      jump(G("跳转")),
      match(G("匹配")),
      match_end(G("匹配完毕")),
      return_word(G("返回")),
      parallel(G("并行")),
      default_type(G("默认类型")),
      integer(G("整数")),
      decimal(G("小数")),
      text(G("字符")),
      handle(G("句柄")),
      break_word(G("跳出")),
      if_word(G("如果")),
      or_if(G("或者")),
      else_word(G("否则")),
      while_word(G("当")),
      for_word(G("从")),
      temporaries{G("缓存0"), G("缓存1"), G("缓存2"), G("缓存3"), G("缓存4")},
      name_too_long(G("函数名超长:%s")),
      condition_too_long(G("条件超长:%s")),
      prefix_too_long(G("前缀超长:%s")),
      suffix_too_long(G("后缀超长:%s")),
      paren_mismatch(G("运算格式括号不匹配!")),
      empty_name(G("脚本名为空!")),
      duplicate_global(G("脚本%s全局变量%s重复定义!")),
      too_few_bound(G("%s:GetParamValue错误,传入参数不足!")),
      empty_bound_name(G("传入：接受参数名不能为空!")),
      version_too_high(G("脚本版本号过高,请换用更高级的脚本解释器!")),
      else_without_condition(G("Else语法错误，缺乏前置条件%s")),
      blocks_too_deep(G("段落嵌套过多!")),
      stray_close(G("右括号匹配错误!少了一个左括号,大哥!")),
      unknown_symbol(G("脚本调用了一个无法识别的符号:%s!")),
      operate_too_few(G("运算传入参数不能小于2,%s")),
      unknown_operator(G("无法匹配的运算操作符%s!")),
      if_unclosed(G("条件句括号匹配错误!%s")),
      else_unclosed(G("条件句Else括号匹配错误!%s")),
      result_too_long(G("运算结果过长!%s")),
      while_unclosed(G("While条件句括号匹配错误!%s")),
      break_failed(G("跳出失败!%s")),
      match_empty(G("匹配语句不能匹配空.")),
      match_unclosed(G("匹配错误，没有正确的结束语.")),
      run_missing(G("<break;break;>   脚本运行错误,%s不存在!<break;break>")),
      unsupported_function(
          G("<color=255>脚本<rgb=0,0,255;>%s<rgb=255,255,255>调用了一个不支持的函数<rgb=0,255,"
            "0>%s")),
      call_too_few(G("<color=255>脚本<rgb=0,0,255;>%s<rgb=255,255,255>调用函数<rgb=0,255,0>%s<"
                     "rgb=255,255,255>参数不足!")),
      call_failed(G("<color=255>脚本<rgb=0,0,255;>%s<rgb=255,255,255>调用函数<rgb=0,255,0>%s<"
                    "rgb=255,255,255>失败!")),
      call_bad_argument(G("<color=255>脚本<rgb=0,0,255;>%s<rgb=255,255,255>调用函数<rgb=0,255,"
                          "0>%s<rgb=255,255,255>失败,参数不合法!")),
      call_interrupted(
          G("<color=255>调用脚本<rgb=0,0,255;>%s<rgb=255,255,255>失败,串行调用被打断!")) {}

const ScriptWords& Words() {
    // A function-local static is built once, even when threads race for the first call, and is
    // ready for use from other static initialisers. References to it stay valid until static
    // objects are destroyed at exit.
    static const ScriptWords words;
    return words;
}

// One pass over the format, so a "%s" inside an argument is copied and not expanded again.
// "a%sb%s" with the single argument "x" gives "axb"; surplus arguments are dropped.
std::string FormatScriptText(std::string_view format,
                             std::initializer_list<std::string_view> args) {
    std::string out;
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        // The bounds test lets a '%' at the very end be copied as it is. Working byte by byte
        // cannot split a GBK character, because '%' lies below the range of second bytes.
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            if (next != args.end()) {
                out.append(*next++);
            }
            // Skips the 's'; the loop itself steps over the '%'.
            ++i;
        } else {
            out.push_back(format[i]);
        }
    }
    return out;
}
