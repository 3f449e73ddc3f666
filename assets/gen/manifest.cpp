/*
 * Turns a line-based text table into a flat list of rows. Lines starting with '@' fill a map from
 * placeholder to values, and each seven-word line is checked once as a single row, then multiplied
 * by the values of the placeholders found in its file name. A placeholder must therefore be
 * defined above the rows that use it. Parsing ends at the first bad line, and rows added before it
 * stay in the output, so the list counts only when the result is true.
 */
#include "assets/gen/manifest.h"

#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

namespace assetgen {

namespace {

// A lone "-" reads as 0. The comparison with the end rejects trailing text such as "12px", and
// empty text fails too. A negative number is written to *out before it is refused, so *out means
// nothing after a failure.
bool ParseInt(const std::string& text, int* out) {
    if (text == "-") {
        *out = 0;
        return true;
    }
    const char* end = text.data() + text.size();
    auto [rest, error] = std::from_chars(text.data(), end, *out);
    return error == std::errc() && rest == end && *out >= 0;
}

bool ParseKey(const std::string& text, Key* out) {
    static const std::map<std::string, Key> kKeys = {
        {"magenta", Key::kMagenta}, {"blue", Key::kBlue},   {"green", Key::kGreen},
        {"nokey", Key::kNoKey},     {"alpha", Key::kAlpha}, {"opaque", Key::kOpaque},
        {"wav", Key::kWav},         {"mp3", Key::kMp3},
    };
    auto it = kKeys.find(text);
    if (it == kKeys.end()) {
        return false;
    }
    *out = it->second;
    return true;
}

// Replaces every "{name}" of a placeholder by its value.
std::string Expand(std::string text, const std::string& placeholder, const std::string& value) {
    // The search resumes behind the inserted value, so a value that contains the placeholder
    // itself cannot loop for ever.
    for (size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

}  // namespace

std::string Row::Leaf() const {
    size_t slash = file.rfind('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

std::string Row::Group() const {
    size_t slash = file.rfind('/');
    if (slash == std::string::npos) {
        return "";
    }
    std::string folder = file.substr(0, slash);
    // For "skins/skin1/table/a.bmp" the folder is "skins/skin1/table"; cutting the last six
    // characters leaves "skins/skin1", and the result is "skin1". The length test keeps the start
    // of the comparison in range.
    if (folder.size() > 6 && folder.compare(folder.size() - 6, 6, "/table") == 0) {
        folder.resize(folder.size() - 6);
    }
    size_t up = folder.rfind('/');
    return up == std::string::npos ? folder : folder.substr(up + 1);
}

unsigned KeyRgb(Key key) {
    switch (key) {
        case Key::kBlue:
            return 0x0000ff;
        case Key::kGreen:
            return 0x00ff00;
        // Keys without a colour of their own, sounds included, end here.
        default:
            return 0xff00ff;
    }
}

bool ParseManifest(const std::string& text, std::vector<Row>* rows, std::string* error) {
    std::map<std::string, std::vector<std::string>> values;  // "{style}" -> Classic, Jade
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // Cleared before the first possible failure, so rows from an earlier call never mix with new
    // ones.
    rows->clear();
    auto fail = [&](const std::string& what) {
        *error = "manifest line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::istringstream words(line);
        std::vector<std::string> word;
        for (std::string w; words >> w;) {
            word.push_back(w);
        }
        // Extraction yields no empty words, so word[0][0] exists once the list is not empty.
        if (word.empty() || word[0][0] == '#') {
            continue;
        }
        if (word[0][0] == '@') {
            if (word.size() < 2) {
                return fail("a placeholder needs values");
            }
            // "@style Classic Jade" stores two values under "{style}". A second line for the same
            // name replaces the list for the rows below it.
            values["{" + word[0].substr(1) + "}"].assign(word.begin() + 1, word.end());
            continue;
        }
        if (word.size() != 7) {
            return fail("want: file width height cells frames key name");
        }
        Row row;
        row.file = word[0];
        row.name = word[6];
        row.line = number;
        std::string cells = word[3];
        // "13@40" means 13 cells with a pitch of 40. Without '@' the first substr takes the whole
        // word, and the pitch is not parsed, since at + 1 would wrap round to 0.
        size_t at = cells.find('@');
        if (!ParseInt(word[1], &row.width) || !ParseInt(word[2], &row.height) ||
            !ParseInt(cells.substr(0, at), &row.cells) ||
            (at != std::string::npos && !ParseInt(cells.substr(at + 1), &row.pitch)) ||
            !ParseInt(word[4], &row.frames) || !ParseKey(word[5], &row.key)) {
            return fail("bad number or key");
        }
        if (row.IsImage()) {
            if (row.width == 0 || row.height == 0 || row.cells == 0 || row.frames == 0) {
                return fail("an image needs a size, cells and frames");
            }
            // A pitch of 0 is derived: width 430 with 10 cells gives 43. A stated pitch skips the
            // divisibility test.
            if (row.pitch == 0) {
                if (row.width % row.cells != 0) {
                    return fail("the width is no multiple of the cells");
                }
                row.pitch = row.width / row.cells;
            }
        } else if (row.width || row.height || row.cells || row.frames) {
            return fail("a sound has no size");
        }
        if (row.file.find("..") != std::string::npos || row.file[0] == '/') {
            return fail("the file must stay inside the tree");
        }
        // Each placeholder found multiplies the list, so two with 2 and 3 values make 6 rows. The
        // map is sorted, so the placeholder that sorts first changes slowest. Name and line number
        // are copied unchanged.
        std::vector<Row> expanded{row};
        for (const auto& [placeholder, list] : values) {
            if (row.file.find(placeholder) == std::string::npos) {
                continue;
            }
            std::vector<Row> next;
            for (const Row& r : expanded) {
                for (const std::string& value : list) {
                    Row copy = r;
                    copy.file = Expand(r.file, placeholder, value);
                    next.push_back(copy);
                }
            }
            expanded = std::move(next);
        }
        for (const Row& r : expanded) {
            if (r.file.find('{') != std::string::npos) {
                return fail("unknown placeholder in " + r.file);
            }
            rows->push_back(r);
        }
    }
    if (rows->empty()) {
        *error = "manifest has no rows";
        return false;
    }
    return true;
}

bool ReadManifest(const std::string& path, std::vector<Row>* rows, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    // An empty file leaves the text empty, which ParseManifest reports as having no rows.
    text << in.rdbuf();
    return ParseManifest(text.str(), rows, error);
}

}  // namespace assetgen
