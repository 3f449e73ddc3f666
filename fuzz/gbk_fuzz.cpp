// The input is read as GBK and as UTF-8, and stored into a fixed field whose size comes from
// the first byte. Output must always be well-formed, fields keep their NUL and never hold half
// a character, and no input byte beyond the end is read (buffers are exact heap copies).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sys/codepage.h"

namespace {

using platform::GbkFieldToUtf8;
using platform::GbkToUtf8;
using platform::Utf8ToGbk;
using platform::Utf8ToGbkField;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "gbk_fuzz: %s\n", what);
        std::abort();
    }
}

// Number of code points when s is well-formed UTF-8 (no overlongs, surrogates or values
// above U+10FFFF), or -1.
long CountUtf8(std::string_view s) {
    long count = 0;
    for (size_t i = 0; i < s.size(); ++count) {
        auto b = static_cast<unsigned char>(s[i]);
        size_t len = b < 0x80                 ? 1
                     : b >= 0xC2 && b <= 0xDF ? 2
                     : b >= 0xE0 && b <= 0xEF ? 3
                     : b >= 0xF0 && b <= 0xF4 ? 4
                                              : 0;
        if (len == 0 || i + len > s.size()) {
            return -1;
        }
        uint32_t cp = len == 1 ? b : b & (0x7F >> len);
        for (size_t j = 1; j < len; ++j) {
            auto c = static_cast<unsigned char>(s[i + j]);
            if ((c & 0xC0) != 0x80) {
                return -1;
            }
            cp = cp << 6 | (c & 0x3F);
        }
        static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return -1;
        }
        i += len;
    }
    return count;
}

bool IsLead(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}

// Every lead byte has its trail byte.
bool WholeGbk(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (IsLead(static_cast<unsigned char>(s[i]))) {
            if (++i >= s.size()) {
                return false;
            }
        }
    }
    return true;
}

std::unique_ptr<char[]> Copy(std::string_view s) {
    std::unique_ptr<char[]> p(new char[s.size() ? s.size() : 1]);
    std::memcpy(p.get(), s.data(), s.size());
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);

    std::string utf8 = GbkToUtf8(in);
    Check(CountUtf8(utf8) >= 0, "GBK decoding gave malformed UTF-8");

    std::string gbk = Utf8ToGbk(in);
    Check(WholeGbk(gbk), "UTF-8 encoding gave half a GBK character");
    std::string back = GbkToUtf8(gbk);
    Check(back.find("\xEF\xBF\xBD") == std::string::npos, "encoded GBK does not decode");
    long chars = CountUtf8(in);
    if (chars >= 0) {
        Check(CountUtf8(back) == chars, "a character was lost or split");
    }

    if (size == 0) {
        return 0;
    }
    size_t field_size = data[0] % 40;
    std::string_view text = in.substr(1);
    std::string_view stored = text.substr(0, text.find('\0'));
    std::string full = Utf8ToGbk(stored);
    std::unique_ptr<char[]> field(new char[field_size ? field_size : 1]);
    std::memset(field.get(), 0x55, field_size);
    size_t n = Utf8ToGbkField(text, field.get(), field_size);
    if (field_size == 0) {
        Check(n == 0, "text stored in an empty field");
    } else {
        Check(n < field_size, "no room left for the NUL");
        for (size_t i = n; i < field_size; ++i) {
            Check(field[i] == '\0', "field not NUL-filled after the text");
        }
        Check(full.compare(0, n, field.get(), n) == 0, "field is not the start of the text");
        Check(WholeGbk(std::string_view(field.get(), n)), "field ends in half a character");
        if (n < full.size()) {
            size_t next = IsLead(static_cast<unsigned char>(full[n])) ? 2 : 1;
            Check(n + next > field_size - 1, "field cut although the next character fits");
        }
        Check(GbkFieldToUtf8(field.get(), field_size) == GbkToUtf8(full.substr(0, n)),
              "field does not read back");
    }

    // The raw input as a field without a NUL of its own: read up to the first NUL, never past.
    std::unique_ptr<char[]> raw = Copy(in);
    std::string read = GbkFieldToUtf8(raw.get(), size);
    Check(read == GbkToUtf8(in.substr(0, in.find('\0'))), "field read past its NUL");
    Check(CountUtf8(read) >= 0, "field decoding gave malformed UTF-8");
    return 0;
}
