// resdump: registers files of a folder with the resource manager, loads each by key and by id,
// prints what the engine sees and writes every image as a PNG (all frames stacked).
//
//   resdump [-o OUTDIR] FOLDER NAME...
//
// Names are taken relative to FOLDER (letter case ignored) and registered by their title:
// images (".pps", ".png", ...) as ".imge", ".quad" files as palettes, anything else as raw
// data. A file that cannot be loaded ends the program the way the engine ends the game: a line
// in the day log, the message on stderr, exit code 1.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/module_files.h"
#include "engine/core/resource_hashes.h"
#include "engine/resource/resource_manager.h"

namespace {

// Returns 2 so that main can pass it on as the exit code, apart from the 1 that stands for a
// failed file.
int Usage() {
    std::fprintf(stderr, "usage: resdump [-o OUTDIR] FOLDER NAME...\n");
    return 2;
}

// The result is both the category for the registration and the ending of the key. An extension
// whose hash has no name, seen as an empty string, makes the file raw data.
const char* CategoryOf(const std::string& name) {
    std::string extension = SplitExtension(name);
    if (extension == ".quad") {
        return ".quad";
    }
    return *GetExtensionName(HashRS(extension)) ? ".imge" : ".unkown";
}

// The image as straight RGBA rows, frames below one another.
bool ToRgba(const ImageData& image, std::vector<uint8_t>* rgba) {
    // Starting with size_t keeps the product from being computed in a narrower type. A frame count
    // of 0 is taken as one frame.
    size_t pixels = size_t{image.width} * image.height * (image.frames ? image.frames : 1);
    size_t bytes_per_pixel = BytesPerPixel(image);
    // Refuses an image whose buffer is shorter than its dimensions need, because the loop below
    // indexes without further checks.
    if (pixels == 0 || image.size < pixels * bytes_per_pixel || !image.pixels) {
        return false;
    }
    // The key matters just for images without alpha. Where there is an alpha channel, it decides
    // the transparency.
    bool keyed = (image.flags & kImageKeyValid) && !(image.flags & kImageAlpha);
    rgba->resize(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* out = rgba->data() + i * 4;
        if (IsPalettised(image)) {
            // A palettised pixel is an index, followed by an alpha byte when there are two bytes
            // per pixel. Without a palette the colour falls back to black and the alpha is still
            // written.
            uint8_t index = image.pixels[i * bytes_per_pixel];
            const uint8_t* colour = image.palette ? image.palette + index * 3 : nullptr;
            out[0] = colour ? colour[0] : 0;
            out[1] = colour ? colour[1] : 0;
            out[2] = colour ? colour[2] : 0;
            out[3] = bytes_per_pixel == 2 ? image.pixels[i * 2 + 1]
                                          : (keyed && index == image.key ? 0 : 255);
        } else {
            // The engine's pixel has the first and third component swapped against RGBA, while the
            // key has p[2] in its low byte. The bytes 1, 2, 3 give the output 3, 2, 1 and match a
            // key of 0x010203.
            const uint8_t* p = image.pixels + i * 4;
            uint32_t colour = p[2] | (p[1] << 8) | (p[0] << 16);
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
            out[3] = keyed && colour == image.key ? 0 : p[3];
        }
    }
    return true;
}

bool WritePng(const std::string& path, const ImageData& image) {
    std::vector<uint8_t> rgba;
    if (!ToRgba(image, &rgba)) {
        return false;
    }
    png_image png;
    // The simplified libpng interface needs a cleared structure with the version set before use.
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    // The same rule for 0 frames as in ToRgba, so the height agrees with the number of rows it
    // made.
    png.height = uint32_t{image.height} * (image.frames ? image.frames : 1);
    png.format = PNG_FORMAT_RGBA;
    // The first 0 asks for no conversion to 8 bits, the second for rows that follow one another
    // without padding.
    int ok = png_image_write_to_file(&png, path.c_str(), 0, rgba.data(), 0, nullptr);
    png_image_free(&png);
    return ok != 0;
}

void PrintImage(const ImageData& image) {
    std::printf(" %ux%u size=%u frames=%u flags=0x%x key=0x%x palette=%u delays=", image.width,
                image.height, image.size, image.frames, image.flags, image.key,
                image.palette_count);
    // A dash stands for an image without delays, so the line keeps the same fields.
    if (image.delays && image.frames) {
        for (unsigned f = 0; f < image.frames; ++f) {
            std::printf("%s%u", f ? "," : "", image.delays[f]);
        }
    } else {
        std::printf("-");
    }
    if (image.flags & kImageHotSpot) {
        std::printf(" hotspot=%u,%u", image.hot_spot[0], image.hot_spot[1]);
    } else {
        std::printf(" hotspot=-");
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string out_dir = "./";
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "-o") == 0) {
        if (arg + 1 >= argc) {
            return Usage();
        }
        out_dir = argv[arg + 1];
        if (out_dir.back() != '/') {
            out_dir += '/';
        }
        arg += 2;
    }
    // Needs the folder and at least one name.
    if (argc - arg < 2) {
        return Usage();
    }
    ResourceManager& manager = ResourceManager::Instance();
    manager.AddRef();
    manager.SetBaseDir(argv[arg]);

    struct Entry {
        std::string name;
        std::string key;
        int32_t id;
    };
    std::vector<Entry> entries;
    // The files are registered before the first one is looked up. The key is rebuilt here from the
    // title and the category, so "sprites/arrow.pps" is looked up as "arrow.imge".
    for (int i = arg + 1; i < argc; ++i) {
        const char* category = CategoryOf(argv[i]);
        int32_t id = manager.RegisterFile(argv[i], nullptr, category, 0, 1);
        entries.push_back({argv[i], SplitTitle(argv[i]) + category, id});
    }

    int result = 0;
    for (const Entry& e : entries) {
        ResourceRecord* by_key = manager.GetResource(e.key);
        ResourceRecord* by_id = manager.GetById(e.id);
        // Both lookups must lead to the same record, not just to equal data. A mismatch is
        // reported and the remaining files are still dumped.
        if (!by_key || by_key != by_id) {
            std::fprintf(stderr, "%s: key %s and id %d disagree\n", e.name.c_str(), e.key.c_str(),
                         e.id);
            result = 1;
            continue;
        }
        std::printf("%s: key=%s id=%d checks=%d,%d path=%s", e.name.c_str(), e.key.c_str(),
                    by_key->id, by_key->check1, by_key->check2, by_key->path.c_str());
        // The category decides how data may be read: the cast to ImageData holds for image
        // records.
        if (by_key->category_hash == CategoryKeys::kImage) {
            const auto* image = static_cast<const ImageData*>(by_key->data);
            PrintImage(*image);
            // Named by the title alone, without the folder given in the name.
            std::string png = out_dir + SplitTitle(e.name) + ".dump.png";
            if (WritePng(png, *image)) {
                std::printf(" png=%s", png.c_str());
            } else {
                std::fprintf(stderr, "%s: cannot write %s\n", e.name.c_str(), png.c_str());
                // The line for this file is still completed, and the failure shows in the exit
                // code.
                result = 1;
            }
        } else if (by_key->category_hash == CategoryKeys::kQuad) {
            std::printf(" palettes=%d", manager.GetPaletteCount());
        } else {
            std::printf(" size=%u", by_key->size);
        }
        std::printf("\n");
    }
    std::fflush(stdout);
    manager.ReleaseAll();
    return result;
}
