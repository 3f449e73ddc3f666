// The asset manifest (assets/gen/manifest.txt): one row per generated file with its size,
// cell layout, frames, key and name. Read by the generator, which draws exactly these rows,
// and by the tests, which load every row as the table does.
#pragma once

#include <string>
#include <vector>

namespace assetgen {

enum class Key {
    kMagenta,  // .bmp keyed on RGB(255, 0, 255)
    kBlue,     // .bmp keyed on RGB(0, 0, 255)
    kGreen,    // .bmp keyed on RGB(0, 255, 0)
    kNoKey,    // .bmp with neither the magenta key nor pure black: fully opaque
    kAlpha,    // PNG or .pps with alpha; transparent pixels are magenta at alpha 0
    kOpaque,   // PNG without alpha
    kWav,
    kMp3,
};

struct Row {
    std::string file;  // relative to the output tree ("skins/Common/dice1.bmp", "res/...")
    int width = 0;     // 0 for sounds
    int height = 0;
    int cells = 1;     // side-by-side cells
    int pitch = 0;     // distance between cell starts; width / cells for equal cells
    int frames = 1;
    Key key = Key::kMagenta;
    std::string name;  // "-" when none
    int line = 0;      // in the manifest, for messages

    bool IsImage() const { return key != Key::kWav && key != Key::kMp3; }
    bool IsProgramResource() const { return file.rfind("res/", 0) == 0; }
    // The file name without its folders.
    std::string Leaf() const;
    // The folder right above the file ("Common", "Classic", "00", "skin1" for a table/ file).
    std::string Group() const;
};

// The RGB value of a .bmp row's key colour (0xRRGGBB); the magenta key for PNG and .pps rows.
unsigned KeyRgb(Key key);

// Parses the manifest text. Rows with {style}, {voice} or {skin} are expanded in the order of
// the @ line's values. False with a message naming the line on any malformed row.
bool ParseManifest(const std::string& text, std::vector<Row>* rows, std::string* error);
bool ReadManifest(const std::string& path, std::vector<Row>* rows, std::string* error);

}  // namespace assetgen
