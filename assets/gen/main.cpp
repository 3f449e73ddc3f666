// pelo-assetgen: draws every file of the manifest into the run folder's tree (skins/, sound/)
// and the program resources' folder (res/, with res/resources.txt for the build).
//
// Usage: pelo-assetgen --manifest FILE --font FILE --out DIR --res DIR [--jobs N]
//
// Pictures are drawn with QPainter on the offscreen platform, text from the given font file;
// sounds are synthesised, music encoded by lame and voices spoken by espeak-ng, several at a
// time. Every random choice comes from a seed fixed per file, nothing reads the clock, so two
// runs write the same bytes. Exit code 0 when every row was written, else 1.
#include <QFontDatabase>
#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "assets/gen/art.h"
#include "assets/gen/audio.h"
#include "assets/gen/manifest.h"
#include "assets/gen/paint.h"
#include "assets/gen/writers.h"

namespace {

using assetgen::Bytes;
using assetgen::Row;

struct Options {
    std::string manifest, font, out, res;
    int jobs = 4;
};

bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i], value = argv[i + 1];
        if (name == "--manifest") {
            options->manifest = value;
        } else if (name == "--font") {
            options->font = value;
        } else if (name == "--out") {
            options->out = value;
        } else if (name == "--res") {
            options->res = value;
        } else if (name == "--jobs") {
            options->jobs = std::clamp(std::atoi(value.c_str()), 1, 32);
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && !options->manifest.empty() && !options->font.empty() &&
           !options->out.empty() && !options->res.empty();
}

std::string PathOf(const Options& options, const Row& row) {
    return row.IsProgramResource() ? options.res + "/" + row.file.substr(4)
                                   : options.out + "/" + row.file;
}

std::string Extension(const std::string& file) {
    size_t dot = file.rfind('.');
    return dot == std::string::npos ? "" : file.substr(dot);
}

// "sound:29000" -> type "sound", id 29000.
bool ResourceId(const Row& row, std::string* type, int* id) {
    size_t colon = row.name.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    *type = row.name.substr(0, colon);
    *id = std::atoi(row.name.c_str() + colon + 1);
    return !type->empty() && *id > 0;
}

bool EncodeImage(const Row& row, const std::vector<QImage>& frames, Bytes* bytes,
                 std::string* error) {
    if (static_cast<int>(frames.size()) != row.frames) {
        *error = row.file + ": drew " + std::to_string(frames.size()) + " frames, want " +
                 std::to_string(row.frames);
        return false;
    }
    for (const QImage& frame : frames) {
        if (frame.width() != row.width || frame.height() != row.height) {
            *error = row.file + ": drew " + std::to_string(frame.width()) + " x " +
                     std::to_string(frame.height()) + ", want " + std::to_string(row.width) +
                     " x " + std::to_string(row.height);
            return false;
        }
    }
    const std::string extension = Extension(row.file);
    if (extension == ".bmp") {
        *bytes = assetgen::EncodeBmp24(frames[0]);
    } else if (extension == ".png") {
        *bytes = assetgen::EncodePng(frames[0], row.key != assetgen::Key::kOpaque);
    } else if (extension == ".pps") {
        *bytes = assetgen::EncodePps(frames, 100);
    } else {
        *error = row.file + ": no writer for " + extension;
        return false;
    }
    return true;
}

// A sound row's bytes; runs on a worker thread.
bool MakeSound(const Row& row, Bytes* bytes, std::string* error) {
    if (row.key == assetgen::Key::kMp3) {
        return assetgen::EncodeMp3(assetgen::Music(row.Group()), assetgen::kMusicRate, bytes,
                                   error);
    }
    if (row.IsProgramResource()) {
        std::string type;
        int id = 0;
        std::vector<int16_t> samples;
        if (ResourceId(row, &type, &id)) {
            samples = assetgen::Effect(id);
        }
        if (samples.empty()) {
            *error = "manifest line " + std::to_string(row.line) + ": no sound for " + row.name;
            return false;
        }
        *bytes = assetgen::EncodeWav(samples, assetgen::kEffectRate);
        return true;
    }
    return assetgen::SpeakVoice(row.Group(), row.name, bytes, error);
}

bool LoadFont(const std::string& file) {
    int id = QFontDatabase::addApplicationFont(QString::fromStdString(file));
    if (id < 0) {
        std::fprintf(stderr, "pelo-assetgen: cannot load the font %s\n", file.c_str());
        return false;
    }
    QStringList families = QFontDatabase::applicationFontFamilies(id);
    QString chosen;
    for (const QString& family : families) {
        // The proportional face of the collection, not its Mono or Sharp sisters.
        if (chosen.isEmpty() || family.size() < chosen.size()) {
            chosen = family;
        }
    }
    if (chosen.isEmpty()) {
        std::fprintf(stderr, "pelo-assetgen: %s holds no font\n", file.c_str());
        return false;
    }
    assetgen::SetFontFamily(chosen);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: pelo-assetgen --manifest FILE --font FILE --out DIR --res DIR "
                     "[--jobs N]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (!LoadFont(options.font)) {
        return 1;
    }
    std::vector<Row> rows;
    std::string error;
    if (!assetgen::ReadManifest(options.manifest, &rows, &error)) {
        std::fprintf(stderr, "pelo-assetgen: %s\n", error.c_str());
        return 1;
    }
    std::set<std::string> seen;
    for (const Row& row : rows) {
        if (!seen.insert(row.file).second) {
            std::fprintf(stderr, "pelo-assetgen: manifest line %d: %s twice\n", row.line,
                         row.file.c_str());
            return 1;
        }
    }

    std::mutex lock;
    std::vector<std::string> errors;
    auto fail = [&](const std::string& what) {
        std::lock_guard<std::mutex> hold(lock);
        errors.push_back(what);
    };
    auto write = [&](const Row& row, const Bytes& bytes) {
        std::string why;
        if (!assetgen::WriteFileAtomic(PathOf(options, row), bytes, &why)) {
            fail(why);
        }
    };

    // Sounds on worker threads (espeak-ng and lame are separate processes), pictures here.
    std::vector<const Row*> sounds;
    for (const Row& row : rows) {
        if (!row.IsImage()) {
            sounds.push_back(&row);
        }
    }
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < options.jobs; ++i) {
        workers.emplace_back([&] {
            for (size_t k; (k = next++) < sounds.size();) {
                Bytes bytes;
                std::string why;
                if (MakeSound(*sounds[k], &bytes, &why)) {
                    write(*sounds[k], bytes);
                } else {
                    fail(why);
                }
            }
        });
    }
    for (const Row& row : rows) {
        if (!row.IsImage()) {
            continue;
        }
        std::vector<QImage> frames;
        Bytes bytes;
        std::string why;
        if (assetgen::DrawRow(row, &frames, &why) && EncodeImage(row, frames, &bytes, &why)) {
            write(row, bytes);
        } else {
            fail(why);
        }
    }
    for (std::thread& worker : workers) {
        worker.join();
    }

    // The program resources, for the build's embedding step.
    std::string list = "# Written by pelo-assetgen: the program resources, \"type id file\".\n";
    for (const Row& row : rows) {
        std::string type;
        int id = 0;
        if (row.IsProgramResource() && ResourceId(row, &type, &id)) {
            list += type + " " + std::to_string(id) + " " + row.file.substr(4) + "\n";
        }
    }
    if (!assetgen::WriteFileAtomic(options.res + "/resources.txt", Bytes(list.begin(), list.end()),
                                   &error)) {
        errors.push_back(error);
    }
    // The folders of the rows are the generator's alone: a file no row names any more (a
    // renamed row, a left-over part) goes, so the tree is exactly the manifest's.
    namespace fs = std::filesystem;
    std::set<fs::path> wanted, folders;
    for (const Row& row : rows) {
        fs::path path = fs::path(PathOf(options, row)).lexically_normal();
        wanted.insert(path);
        folders.insert(path.parent_path());
    }
    wanted.insert(fs::path(options.res + "/resources.txt").lexically_normal());
    for (const fs::path& folder : folders) {
        std::error_code code;
        for (const auto& entry : fs::directory_iterator(folder, code)) {
            if (entry.is_regular_file() && !wanted.count(entry.path().lexically_normal())) {
                fs::remove(entry.path(), code);
            }
        }
    }
    if (!errors.empty()) {
        std::sort(errors.begin(), errors.end());
        for (const std::string& e : errors) {
            std::fprintf(stderr, "pelo-assetgen: %s\n", e.c_str());
        }
        return 1;
    }
    std::printf("pelo-assetgen: %zu files\n", rows.size());
    return 0;
}
