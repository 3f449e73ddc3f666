/*
 * Keeps one current skin, as the path of its ini file and the folder around it, and turns resource
 * names into decoded pictures. SkinLoad and SkinSwitch set that state through ReadSkin;
 * skinppGetBitmapRes then looks the name up in the ini, confines the file to the skin's folder and
 * passes it to LoadPicture, which decodes it or returns the cached picture. The cache is separate
 * from the current skin and only grows, which is what keeps pointers already handed out valid.
 */
#include "platform/ui/skin_library.h"

#include <sys/stat.h>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include "platform/image/image.h"
#include "platform/sys/codepage.h"
#include "platform/sys/folders.h"
#include "platform/sys/profile.h"
#include "platform/ui/picture_file.h"
#include "platform/ui/ui_window.h"

namespace platform {

namespace {

constexpr uint32_t kTextBuffer = 258;
constexpr size_t kMaxPictureFile = 64u << 20;  // a skin's picture is small; refuse a huge file

// ini and folder are set and cleared together, and an empty ini means no skin. Nothing may be
// erased from pictures, because callers hold bare pointers into it.
struct SkinState {
    std::string ini;
    std::string folder;
    // Every picture made, by file and its state on disk, for the life of the process.
    std::map<std::string, std::unique_ptr<QImage>> pictures;
};

SkinState& State() {
    static SkinState* state = new SkinState;  // outlives every pane that holds a picture
    return *state;
}

void Log(const std::string& line) {
    std::fprintf(stderr, "pelo: skin: %s\n", line.c_str());
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The old skin is cleared before the checks, so a failed load leaves no skin rather than the
// previous one. The folder keeps its final slash: "/skins/blue/skin.ini" gives "/skins/blue/". A
// path without a slash is refused, as it names no folder.
bool ReadSkin(const std::string& ini_path) {
    SkinState& state = State();
    state.ini.clear();
    state.folder.clear();
    size_t slash = ini_path.find_last_of('/');
    if (slash == std::string::npos || !IsFile(ini_path)) {
        Log("no skin file " + ini_path);
        return false;
    }
    state.ini = ini_path;
    state.folder = ini_path.substr(0, slash + 1);
    return true;
}

// The format by the file's first bytes, else by its extension.
bool SniffFormat(const std::vector<uint8_t>& data, const std::string& file, ImageFormat* out) {
    // The length is checked first, so an empty or very short file is never read past its end.
    auto starts = [&](const char* magic, size_t n) {
        return data.size() >= n && std::memcmp(data.data(), magic, n) == 0;
    };
    if (starts("BM", 2)) {
        *out = ImageFormat::kBmp;
    } else if (starts("\x89PNG", 4)) {
        *out = ImageFormat::kPng;
    } else if (starts("\xFF\xD8", 2)) {
        *out = ImageFormat::kJpeg;
    } else if (starts("GIF8", 4)) {
        *out = ImageFormat::kGif;
    } else {
        // Without a dot, find_last_of gives npos and adding 1 wraps to 0, so the whole name is
        // compared. The extension is lowered first, so "LOGO.TGA" counts as tga.
        std::string ext = file.substr(file.find_last_of('.') + 1);
        for (char& c : ext) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (ext == "tga") {
            *out = ImageFormat::kTga;
        } else if (ext == "pcx") {
            *out = ImageFormat::kPcx;
        } else {
            return false;
        }
    }
    return true;
}

std::unique_ptr<QImage> ToImage(const Picture& picture) {
    QImage image = ImageFromPicture(picture);
    if (image.isNull()) {
        return nullptr;
    }
    return std::make_unique<QImage>(std::move(image));
}

// Returns a picture owned by the cache, or null. Failures are not cached, so a file that does not
// decode is read and logged again on each request, and can succeed once it has been replaced.
const QImage* LoadPicture(const std::string& file) {
    SkinState& state = State();
    struct stat st {};
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return nullptr;  // a missing file: the caller's fallback, no log line
    }
    // A file changed on disk makes a new picture; the old one stays for whoever holds it.
    const std::string key = file + '\n' + std::to_string(st.st_size) + '\n' +
                            std::to_string(st.st_mtim.tv_sec) + '.' +
                            std::to_string(st.st_mtim.tv_nsec);
    // The key joins path, size and modification time to the nanosecond. A file rewritten from 1000
    // to 1200 bytes misses here and gets a second entry beside the first.
    auto found = state.pictures.find(key);
    if (found != state.pictures.end()) {
        return found->second.get();
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return nullptr;
    }
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    if (data.size() > kMaxPictureFile) {
        Log("picture " + file + " is too large");
        return nullptr;
    }
    ImageFormat format;
    Picture picture;
    std::string error;
    if (!SniffFormat(data, file, &format)) {
        Log("picture " + file + " has no known format");
        return nullptr;
    }
    if (!DecodeImage(format, data.data(), data.size(), &picture, &error) ||
        picture.frames.empty()) {
        Log("picture " + file + ": " + error);
        return nullptr;
    }
    std::unique_ptr<QImage> image = ToImage(picture);
    if (!image) {
        Log("picture " + file + " could not be made");
        return nullptr;
    }
    // The pointer is taken before the move, which leaves image empty. The QImage itself stays at
    // its address, since only its ownership passes to the map.
    const QImage* kept = image.get();
    state.pictures[key] = std::move(image);
    return kept;
}

}  // namespace

int SkinLoad(const std::string& ini_path, int) {
    return ReadSkin(ini_path) ? 1 : 0;
}

int SkinSwitch(const std::string& ini_path, int) {
    int result = ReadSkin(ini_path) ? 1 : 0;
    // Runs after a failed read too, so that windows stop showing the old skin. Without a
    // QApplication there are no widgets to repaint.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            widget->update();
        }
    }
    return result;
}

// Unlike SkinSwitch, this asks for no repaint; what is on screen stays until the windows next
// paint.
void SkinUnload() {
    State().ini.clear();
    State().folder.clear();
}

std::string SkinCurrentPath() {
    return State().ini;
}

void SkinWindow(HWND, int) {}
void SkinOrdinal37(HWND, int) {}
void SkinOrdinal39(HWND) {}

const QImage* skinppGetBitmapRes(const char* name) {
    const SkinState& state = State();
    if (state.ini.empty() || !name || !*name) {
        return nullptr;
    }
    char value[kTextBuffer] = {};
    // A missing key yields the empty default, which ends in null below without a log line.
    GetPrivateProfileString("BitmapResource", name, "", value, kTextBuffer, state.ini);
    // The value is converted from GBK first, so that the folder check and the file access both
    // work on the UTF-8 name.
    std::string file_name = GbkToUtf8(value);
    if (file_name.empty()) {
        return nullptr;
    }
    std::string file;
    if (!ResolveInFolder(state.folder, file_name, &file)) {
        Log(std::string("[BitmapResource] ") + name + " = " + file_name +
            " refused: outside the skin's folder");
        return nullptr;
    }
    return LoadPicture(file);
}

void skinppSetBackgroundDC(HWND, QPainter*) {}

void skinppSetDialogEraseBkgnd(HWND hwnd, int erase) {
    // A handle without a window, or a window without a widget, is ignored.
    UiWindow* window = UiWindow::FromHandle(hwnd);
    if (QWidget* widget = window ? window->widget() : nullptr) {
        widget->setAutoFillBackground(erase != 0);
    }
}

}  // namespace platform
