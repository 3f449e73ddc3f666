// Scripts in tests are written in UTF-8 and handed to the engine as GBK, as sources are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/codepage.h"

inline std::string G(std::string_view utf8) {
    return platform::Utf8ToGbk(utf8);
}

inline std::string U(std::string_view gbk) {
    return platform::GbkToUtf8(gbk);
}

// Translated or compiled code as its statements in UTF-8, one per entry, without the
// indentation and ";\r\n" of each line; a line of another form is kept whole, marked "!".
inline std::vector<std::string> Statements(const std::string& gbk_code) {
    std::vector<std::string> out;
    std::string code = U(gbk_code);
    size_t start = 0;
    while (start < code.size()) {
        size_t end = code.find("\r\n", start);
        std::string line = code.substr(start, end == std::string::npos ? end : end - start);
        start = end == std::string::npos ? code.size() : end + 2;
        if (line.size() > 8 && line.compare(0, 7, "       ") == 0 && line.back() == ';') {
            out.push_back(line.substr(7, line.size() - 8));
        } else {
            out.push_back("!" + line);
        }
    }
    return out;
}

inline std::string JoinStatements(const std::vector<std::string>& statements) {
    std::string out;
    for (size_t i = 0; i < statements.size(); ++i) {
        out += (i ? " / " : "") + statements[i];
    }
    return out;
}

// A short script that uses an assignment, a condition and a call, and its translation line by
// line, in UTF-8.
inline constexpr const char kWorkedExample[] =
    "脚本开始 test(a);\r\n"
    "x = a + 1;\r\n"
    "如果 (x > 2) {\r\n"
    "    f(x);\r\n"
    "}\r\n"
    "脚本结束;";
inline constexpr const char kWorkedExampleCode[] =
    "脚本开始 test(a);\r\n"
    "       传出 a,1;\r\n"
    "       运算 +;\r\n"
    "       传入 x;\r\n"
    "       传出 x,2;\r\n"
    "       运算 >;\r\n"
    "       传入 缓存0;\r\n"
    "       如果 缓存0;\r\n"
    "       {;\r\n"
    "       传出 x;\r\n"
    "       函数 f;\r\n"
    "       };\r\n"
    "脚本结束;\r\n";
