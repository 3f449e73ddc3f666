/*
 * Keeps a table of game resources under ids hashed from name plus category, and loads their data
 * on demand. RegisterFile stores a path; GetResource finds the record under a lock, and
 * LoadResource sends it to the image, script, palette or raw-byte loader by its category hash.
 * Unloading frees the data but keeps the record, while Remove erases it. Palettes must be loaded
 * before the ".pps" images that name them, because those images borrow the palette's colour table.
 * last_record_ and last_palette_ cache the latest look-up and must be reset when their target is
 * destroyed.
 */
#include "engine/resource/resource_manager.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/helpers.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_log.h"
#include "engine/core/memory_arrays.h"
#include "engine/core/module_files.h"
#include "engine/core/resource_hashes.h"
#include "engine/resource/pps.h"
#include "engine/script/script_loader.h"
#include "platform/image/image.h"
#include "platform/sys/folders.h"

namespace {

constexpr int kInitialIdCapacity = 10;

// The texts GetExtensionName can recover from a hash. An image extension missing here cannot be
// decoded from a record that has a size set.
const char* const kImageExtensions[] = {".pps", ".bmp", ".png", ".gif", ".jpg",  ".ico",
                                        ".tga", ".tif", ".mng", ".pcx", ".wbmp", ".wmf"};

struct ExtensionRow {
    const char* extension;
    const char* category;
};

// The category spellings are data: GetImage appends ".imge" to its keys, and changing a text here
// changes the hash that GetExtensionCategory returns.
const ExtensionRow kExtensionRows[] = {
    {".pps", ".imge"},   {".png", ".imge"},   {".jpg", ".imge"},   {".gif", ".imge"},
    {".bmp", ".imge"},   {".mng", ".imge"},   {".ico", ".imge"},   {".tga", ".imge"},
    {".tif", ".imge"},   {".pcx", ".imge"},   {".wbmp", ".imge"},  {".wmf", ".imge"},
    {".mp3", ".sound"},  {".wav", ".sound"},  {".ogg", ".sound"},  {".mid", ".sound"},
    {".txt", ".text"},   {".doc", ".text"},   {".ini", ".ini"},    {".zqi", ".ini"},
    {".avi", ".vedio"},  {".rm", ".vedio"},   {".rmvb", ".vedio"}, {".mpeg", ".vedio"},
    {".zqs", ".script"}, {".lua", ".script"}, {".swf", ".flash"},  {".flv", ".flash"},
    {".htm", ".http"},   {".asp", ".http"},   {".html", ".http"},  {".aspx", ".http"},
    {".jsp", ".http"},   {".php", ".http"},   {".cgi", ".http"},
};

// Lets paths written with backslashes be opened with forward slashes. It works on its own copy of
// the string.
std::string Slashes(std::string path) {
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    return path;
}

// Red goes into the low byte: red 255, green 0, blue 255 gives 0xff00ff, the default colour key.
uint32_t ColorRef(const platform::ImageColor& c) {
    return uint32_t{c.red} | (uint32_t{c.green} << 8) | (uint32_t{c.blue} << 16);
}

// The decoder's format for an extension (exact lower-case match), false for any other.
bool FormatOf(const std::string& extension, platform::ImageFormat* format) {
    // ".pps" is absent because LoadImage sends such records to ParsePps instead. On a miss *format
    // stays unset, so the result must be tested first.
    static const std::pair<const char*, platform::ImageFormat> kFormats[] = {
        {".gif", platform::ImageFormat::kGif}, {".bmp", platform::ImageFormat::kBmp},
        {".png", platform::ImageFormat::kPng}, {".jpg", platform::ImageFormat::kJpeg},
        {".ico", platform::ImageFormat::kIco}, {".tif", platform::ImageFormat::kTiff},
        {".tga", platform::ImageFormat::kTga}, {".mng", platform::ImageFormat::kMng},
        {".pcx", platform::ImageFormat::kPcx}, {".wbmp", platform::ImageFormat::kWbmp},
        {".wmf", platform::ImageFormat::kWmf},
    };
    for (const auto& [text, value] : kFormats) {
        if (extension == text) {
            *format = value;
            return true;
        }
    }
    return false;
}

// Undoes both allocations of an image record: the buffers, then the struct that LoadImage made
// with new.
void FreeImage(ImageData* image) {
    FreeImageData(image);
    delete image;
}

}  // namespace

// A hash cannot be reversed, so the known extensions are hashed one after another until one
// matches. The empty string for an unknown hash makes DecodeImage fail.
const char* GetExtensionName(int32_t extension_hash) {
    for (const char* extension : kImageExtensions) {
        if (HashRS(extension) == extension_hash) {
            return extension;
        }
    }
    return "";
}

// The manager is built on the first call and destroyed during exit(), so its destructor also runs
// after FatalLoadError.
ResourceManager& ResourceManager::Instance() {
    static ResourceManager manager;
    return manager;
}

ResourceManager::ResourceManager() {
    id_capacity_ = kInitialIdCapacity;
    id_stack_ = static_cast<int32_t*>(std::calloc(id_capacity_, sizeof(int32_t)));
    if (!id_stack_) {
        // A capacity of 0 tells NewGeneratedId to ask for the initial size again.
        id_capacity_ = 0;
    }
    GetModuleDir(&base_dir_);
    for (const ExtensionRow& row : kExtensionRows) {
        AddExtension(row.extension, row.category);
    }
}

// Frees what is still held. After a full ReleaseAll the containers are empty and the loops do
// nothing.
ResourceManager::~ResourceManager() {
    for (auto& entry : records_) {
        UnloadRecord(entry.second.get());
    }
    for (const MemoryResource& block : memory_) {
        (block.free_function ? block.free_function : std::free)(block.pointer);
    }
    std::free(id_stack_);
    if (release_text_renderer_) {
        release_text_renderer_(text_renderer_);
    }
    // Reached through exit() from inside GetResource: the lock is still ours.
    while (lock_depth_ > 0) {
        // GetResource raises the depth by one for each Enter, so the same number of Leaves
        // balances the lock.
        --lock_depth_;
        lock_.Leave();
    }
}

// With two or more references it only drops one. Otherwise it releases samples, records, palettes,
// cursors and memory blocks, while the base folder, the extension table and the script engine
// stay, so the manager can be filled again.
void ResourceManager::ReleaseAll() {
    if (references_ >= 2) {
        --references_;
        return;
    }
    references_ = 0;
    // Generated ids start again from kFirstGeneratedId.
    id_count_ = 0;
    UnloadBass();
    // Records go before the palettes because loaded images may point into a palette's colour
    // table.
    for (auto& entry : records_) {
        UnloadRecord(entry.second.get());
    }
    records_.clear();
    // The cached pointer referred to a record just destroyed; a later FindRecord would otherwise
    // read freed memory.
    last_record_ = nullptr;
    palettes_.clear();
    last_palette_ = nullptr;
    last_palette_name_.clear();
    cursors_.clear();
    cursor_ids_.clear();
    for (const MemoryResource& block : memory_) {
        (block.free_function ? block.free_function : std::free)(block.pointer);
    }
    memory_.clear();
}

// Stores the folder with forward slashes and a closing slash. "C:\game" becomes "C:/game/", eight
// characters, and the call returns 9. An empty folder becomes "/".
int ResourceManager::SetBaseDir(const std::string& folder) {
    base_dir_ = Slashes(folder);
    if (base_dir_.empty() || base_dir_.back() != '/') {
        base_dir_ += '/';
    }
    return static_cast<int>(base_dir_.size()) + 1;
}

void ResourceManager::AddExtension(const char* extension, const char* category) {
    // emplace keeps the first category given to an extension; registering it again changes
    // nothing. Null counts as the empty text.
    extensions_.emplace(HashRS(extension ? extension : ""), HashRS(category ? category : ""));
}

int32_t ResourceManager::GetExtensionCategory(int32_t extension_hash) const {
    auto it = extensions_.find(extension_hash);
    return it == extensions_.end() ? 0 : it->second;
}

// Repeated look-ups of one id are answered from last_record_. Records sit behind unique_ptr, so
// the cached pointer survives changes to the map, but not the erasing of that record.
ResourceRecord* ResourceManager::FindRecord(int32_t id) {
    if (last_record_ && last_record_->id == id) {
        return last_record_;
    }
    auto it = records_.find(id);
    if (it == records_.end()) {
        return nullptr;
    }
    last_record_ = it->second.get();
    return last_record_;
}

// Compares the two other hashes of the key as well, so a different key that merely shares this id
// is not taken for a match.
int32_t ResourceManager::FindExact(int32_t id, int32_t check1, int32_t check2) {
    ResourceRecord* record = FindRecord(id);
    return record && record->check1 == check1 && record->check2 == check2 ? id : 0;
}

// Tries the three places where ChooseId may have put the key. The order of id and checks must stay
// the same in FindId, ChooseId and ProbeKey, or registered records can no longer be found.
int32_t ResourceManager::FindId(const std::string& key) {
    int32_t r = HashRS(key);
    int32_t j = HashJS(key);
    int32_t x = Hash31(key);
    if (int32_t id = FindExact(r, j, x)) {
        return id;
    }
    if (int32_t id = FindExact(j, x, r)) {
        return id;
    }
    return FindExact(x, r, j);
}

// Picks the first free one of the key's three hashes as id and keeps the other two as checks. With
// hashes 10, 20 and 30 and id 10 taken, the record gets id 20 with checks 30 and 10. It returns
// false when none is free. The record is not stored here; Insert does that.
bool ResourceManager::ChooseId(const std::string& key, ResourceRecord* record) {
    int32_t r = HashRS(key);
    int32_t j = HashJS(key);
    int32_t x = Hash31(key);
    // Id 0 means "not found" to every look-up, so it counts as taken.
    auto free_id = [this](int32_t id) { return id != 0 && !FindRecord(id); };
    int32_t id;
    int32_t check1;
    int32_t check2;
    if (free_id(r)) {
        id = r, check1 = j, check2 = x;
    } else if (free_id(j)) {
        id = j, check1 = x, check2 = r;
    } else if (free_id(x)) {
        id = x, check1 = r, check2 = j;
    } else {
        return false;
    }
    record->id = id;
    record->check1 = check1;
    record->check2 = check2;
    return true;
}

// Hands the record to the map and returns a plain pointer, valid until the record is removed or
// replaced. A record already in the slot has its data released and is dropped from the cache
// before the assignment destroys it.
ResourceRecord* ResourceManager::Insert(std::unique_ptr<ResourceRecord> record) {
    ResourceRecord* raw = record.get();
    std::unique_ptr<ResourceRecord>& slot = records_[raw->id];
    if (slot) {
        UnloadRecord(slot.get());
        if (last_record_ == slot.get()) {
            last_record_ = nullptr;
        }
    }
    slot = std::move(record);
    return raw;
}

// The key is the given name, or the file's title, followed by the category: name "button" with
// ".imge" gives "button.imge". A null name and an empty one differ, as the empty one is used as it
// stands. Returns the id under which the record was stored.
int32_t ResourceManager::RegisterFile(const std::string& file, const char* name,
                                      const char* category, int load_now, int relative) {
    std::string name_part = name ? std::string(name) : SplitTitle(file);
    std::string key = name_part + (category ? category : "");
    // A key registered again replaces its old record, whichever of its ids that one holds.
    if (int32_t old = FindId(key)) {
        Remove(old);
    }
    auto record = std::make_unique<ResourceRecord>();
    // This must follow the removal above, so that the id of a replaced record counts as free.
    if (!ChooseId(key, record.get())) {
        WriteLog("资源名哈希冲突:%s(%d,%d,%d)", key.c_str(), HashRS(key), HashJS(key), Hash31(key));
        FatalLoadError(key);
    }
    record->flags = load_now ? kRecordKeepLoaded : 0;
    if (relative == 1) {
        // A name that cannot be resolved inside the base folder is still registered, with a path
        // that serves for messages. ReadBytes and DecodeImageFile decline refused records.
        if (!platform::ResolveInFolder(base_dir_, file, &record->path)) {
            record->path = base_dir_ + Slashes(file);
            record->refused = true;
        }
    } else {
        record->path = Slashes(file);
    }
    record->category_hash = HashRS(category ? category : "");
    record->extension_hash = HashRS(SplitExtension(file));
    ResourceRecord* inserted = Insert(std::move(record));
    // The load happens now because EnsureLoaded skips records with this flag. FatalLoadError ends
    // the program, so for images, scripts and palettes an id is returned only after a successful
    // load.
    if (inserted->flags & kRecordKeepLoaded) {
        if (!LoadResource(inserted)) {
            FatalLoadError(inserted->path);
        }
    }
    return inserted->id;
}

// The record takes over data, and UnloadRecord later frees it by category: an image must be an
// ImageData made with new, other data must come from malloc. With data set, LoadResource returns
// at once, so no path is needed.
int32_t ResourceManager::RegisterGenerated(const std::string& key, uint32_t flags,
                                           int32_t category_hash, int32_t extension_hash,
                                           void* data) {
    auto record = std::make_unique<ResourceRecord>();
    if (!ChooseId(key, record.get())) {
        WriteLog("系统生成资源名哈希冲突:%s(%d,%d,%d)", key.c_str(), HashRS(key), HashJS(key),
                 Hash31(key));
        FatalLoadError(key);
    }
    record->flags = flags;
    record->category_hash = category_hash;
    record->extension_hash = extension_hash;
    record->data = data;
    return Insert(std::move(record))->id;
}

// Loads a record before its data is handed out; a failed image, script or palette ends the
// program. Scripts and palettes leave data null, so without kRecordKeepLoaded each fetch loads
// them again.
void ResourceManager::EnsureLoaded(ResourceRecord* record) {
    if (!(record->flags & kRecordKeepLoaded) && !LoadResource(record)) {
        FatalLoadError(record->path);
    }
}

// Works like FindId but returns the record and passes over a hash of 0, which is no valid id.
ResourceRecord* ResourceManager::ProbeKey(const std::string& key) {
    int32_t r = HashRS(key);
    int32_t j = HashJS(key);
    int32_t x = Hash31(key);
    const int32_t probes[3][3] = {{r, j, x}, {j, x, r}, {x, r, j}};
    for (const auto& probe : probes) {
        if (probe[0] != 0 && FindExact(probe[0], probe[1], probe[2])) {
            return FindRecord(probe[0]);
        }
    }
    return nullptr;
}

// The lock is held through the load as well as the look-up. The depth counter lets the destructor
// release it when a failed load exits from in here. Returns null for an unknown key.
ResourceRecord* ResourceManager::GetResource(const std::string& key) {
    lock_.Enter();
    ++lock_depth_;
    ResourceRecord* record = ProbeKey(key);
    if (record) {
        EnsureLoaded(record);
    }
    --lock_depth_;
    lock_.Leave();
    return record;
}

// Null has several meanings: no such key, a raw file that could not be read, or a script or
// palette, whose records hold no data.
void* ResourceManager::GetData(const std::string& key) {
    ResourceRecord* record = GetResource(key);
    return record ? record->data : nullptr;
}

ImageData* ResourceManager::GetImage(const std::string& name) {
    return static_cast<ImageData*>(GetData(name + ".imge"));
}

// Matches the id alone, without the check hashes, so the id should come from a registration or
// from FindId.
ResourceRecord* ResourceManager::GetById(int32_t id) {
    ResourceRecord* record = FindRecord(id);
    if (record) {
        EnsureLoaded(record);
    }
    return record;
}

void* ResourceManager::GetDataById(int32_t id) {
    ResourceRecord* record = GetById(id);
    return record ? record->data : nullptr;
}

// Finds palettes that LoadPalette has already stored; it loads nothing itself. Failed searches
// leave the cached palette in place.
GlobalPalette* ResourceManager::FindPalette(const std::string& name) {
    if (last_palette_ && last_palette_name_ == name) {
        return last_palette_;
    }
    auto it = palettes_.find(name);
    if (it == palettes_.end()) {
        return nullptr;
    }
    last_palette_ = it->second.get();
    last_palette_name_ = name;
    return last_palette_;
}

uintptr_t ResourceManager::FindCursor(const std::string& name) const {
    auto it = cursors_.find(name);
    return it == cursors_.end() ? 0 : it->second;
}

uint64_t ResourceManager::GetMemResBytes() const {
    uint64_t total = 0;
    for (const MemoryResource& block : memory_) {
        total += block.size;
    }
    return total;
}

// Keeps the record and its path, so the next GetResource loads the data again.
void ResourceManager::Unload(int32_t id) {
    if (ResourceRecord* record = FindRecord(id)) {
        UnloadRecord(record);
    }
}

void ResourceManager::Remove(int32_t id) {
    ResourceRecord* record = FindRecord(id);
    if (!record) {
        return;
    }
    // Data first, then the cached pointer, then the record: after the erase the pointer could no
    // longer be compared with a live record.
    UnloadRecord(record);
    if (last_record_ == record) {
        last_record_ = nullptr;
    }
    records_.erase(id);
}

// Returns the id that was removed, or 0 when the key is unknown.
int32_t ResourceManager::RemoveByName(const std::string& key) {
    int32_t id = FindId(key);
    if (id) {
        Remove(id);
    }
    return id;
}

// Allocates a block that the manager frees in FreeMemRes, ReleaseAll or its destructor. A null
// free_function means std::free. On failure the host is asked to quit but the call still returns
// null, which the caller must handle.
void* ResourceManager::NewMemRes(size_t size, void (*free_function)(void*)) {
    // malloc(0) may return null, which would look like a failure, so an empty block takes one
    // byte. Its recorded size stays 0.
    void* pointer = std::malloc(size ? size : 1);
    if (!pointer) {
        WriteLog("ResourceManager::NewMemRes,内存申请失败");
        GetEngineHost().showMessageBox("系统内存不足!请重新启动您的电脑。", "", BoxIcon::kError);
        GetEngineHost().requestQuit();
        return nullptr;
    }
    memory_.push_front(MemoryResource{pointer, size, free_function});
    return pointer;
}

size_t ResourceManager::FreeMemRes(void* pointer) {
    if (!pointer) {
        return 0;
    }
    for (auto it = memory_.begin(); it != memory_.end(); ++it) {
        if (it->pointer == pointer) {
            // Copied because erasing ends the life of the list entry, while its pointer, function
            // and size are still needed.
            MemoryResource block = *it;
            memory_.erase(it);
            (block.free_function ? block.free_function : std::free)(block.pointer);
            return block.size;
        }
    }
    // Not ours, or freed already: touching it could only corrupt the heap.
    return 0;
}

// Gives out ids counting up by one: the first is kFirstGeneratedId, the next one more than the top
// of the stack.
int32_t ResourceManager::NewGeneratedId() {
    int32_t id = id_count_ == 0 ? kFirstGeneratedId : id_stack_[id_count_ - 1] + 1;
    if (id_count_ >= id_capacity_) {
        void* grown = GrowArray(id_stack_, sizeof(int32_t), &id_capacity_,
                                id_capacity_ == 0 ? kInitialIdCapacity : 0);
        if (!grown) {
            return id;  // handed out, but not kept: the next call repeats it
        }
        id_stack_ = static_cast<int32_t*>(grown);
    }
    id_stack_[id_count_++] = id;
    return id;
}

// Does not return. ReleaseAll runs before exit(), and the callers rely on execution ending here.
void ResourceManager::FatalLoadError(const std::string& text) {
    WriteLog("资源载入错误:%s未找到", text.c_str());
    GetEngineHost().showMessageBox("资源:" + text + "未能正确的载入,请重新下载游戏!", "",
                                   BoxIcon::kNone);
    ReleaseAll();
    std::exit(1);
}

// Returns 1 on success and 0 on failure. Data already present counts as loaded, which also covers
// generated records.
int ResourceManager::LoadResource(ResourceRecord* record) {
    if (record->data) {
        return 1;
    }
    if (record->category_hash == CategoryKeys::kImage) {
        return LoadImage(record);
    }
    if (record->category_hash == CategoryKeys::kScript) {
        return LoadScript(record);
    }
    if (record->category_hash == CategoryKeys::kQuad) {
        return LoadPalette(record);
    }
    // Raw data: a file that cannot be read leaves the record unloaded; callers check.
    record->data = ReadBytes(record);
    return 1;
}

// Reads a record's bytes into a malloc'ed buffer that the caller owns. With size 0 the length of
// the file is used and stored in the record; a size set beforehand reads that many bytes from
// offset. A short read counts as failure.
char* ResourceManager::ReadBytes(ResourceRecord* record) {
    if ((record->flags & kRecordInPackage) || record->refused || record->path.empty()) {
        // No package file is ever opened, and a refused name is never touched.
        WriteLog("文件%s 打开失败!", record->path.c_str());
        return nullptr;
    }
    FILE* f = std::fopen(record->path.c_str(), "rb");
    struct stat info;
    // fopen can succeed on a directory, so anything but a regular file is turned away here.
    if (!f || ::fstat(fileno(f), &info) != 0 || !S_ISREG(info.st_mode)) {
        if (f) {
            std::fclose(f);
        }
        WriteLog("文件%s 打开失败!", record->path.c_str());
        return nullptr;
    }
    if (record->size == 0) {
        if (static_cast<uint64_t>(info.st_size) > UINT32_MAX - 1) {
            std::fclose(f);
            WriteLog("文件%s 打开失败!", record->path.c_str());
            return nullptr;
        }
        record->size = static_cast<uint32_t>(info.st_size);
    }
    char* buffer = static_cast<char*>(std::malloc(size_t{record->size} + 1));
    bool read = buffer && std::fseek(f, static_cast<long>(record->offset), SEEK_SET) == 0 &&
                std::fread(buffer, 1, record->size, f) == record->size;
    std::fclose(f);
    if (!read) {
        std::free(buffer);
        WriteLog("文件%s 打开失败!", record->path.c_str());
        return nullptr;
    }
    // The extra byte ends the text for LoadScript, which passes the buffer on without a length. An
    // empty file thus yields a valid empty string, not null.
    buffer[record->size] = 0;
    return buffer;
}

// Chooses among three ways: ".pps" data through ParsePps, a whole file when size is 0, or a byte
// range whose format comes from the extension hash. DecodeImageFile leaves size at 0, so a reload
// takes the same way.
int ResourceManager::LoadImage(ResourceRecord* record) {
    auto* image = new ImageData{};
    image->id = record->id;
    // DecodeImage reads this key for formats that bring no transparency of their own; ParsePps
    // overwrites it from the file header.
    image->key = kDefaultColorKey;
    image->flags = kImageKeyValid;
    int ok = 0;
    if (record->extension_hash == CategoryKeys::kPps) {
        ok = ApplyGlobalPalette(record, image);
    } else if (record->size == 0) {
        ok = DecodeImageFile(record, image);
        if (!ok) {
            WriteLog("图片%s加载失败!", record->path.c_str());
        }
    } else {
        char* bytes = ReadBytes(record);
        ok = bytes && DecodeImage(reinterpret_cast<const uint8_t*>(bytes), record->size,
                                  GetExtensionName(record->extension_hash), image);
        std::free(bytes);
        if (!ok) {
            WriteLog("资源包图片%d,%d,%d加载失败!", record->id, record->check1, record->check2);
        }
    }
    // The loaders may fail with buffers already attached, as when a global palette is missing, so
    // the image is freed together with them.
    if (!ok) {
        FreeImage(image);
        return 0;
    }
    record->data = image;
    return 1;
}

// Parses a ".pps" record and, if it names a global palette, swaps the name block for that
// palette's colours. Images without flag 0x2 are finished after the parse.
int ResourceManager::ApplyGlobalPalette(ResourceRecord* record, ImageData* image) {
    char* bytes = ReadBytes(record);
    if (!bytes) {
        return 0;
    }
    uint32_t size = ParsePps(reinterpret_cast<const uint8_t*>(bytes), record->size, image);
    std::free(bytes);
    if (size == 0) {
        return 0;
    }
    if (image->flags & kImageGlobalPalette) {
        // The name may fill all 32 bytes without a NUL, hence the bounded length.
        std::string name(
            reinterpret_cast<const char*>(image->palette),
            strnlen(reinterpret_cast<const char*>(image->palette), kPpsPaletteNameBytes));
        GlobalPalette* palette = FindPalette(name);
        if (!palette) {
            WriteLog("pps:结构加载错误,全局调色板%s未在内存中!", name.c_str());
            return 0;
        }
        // The palette may be longer than the image asks for but not shorter: 128 entries do not
        // serve an image that wants 200.
        if (palette->Count() < image->palette_count) {
            WriteLog("pps:结构加载错误,全局调色板%s长度不匹配!", name.c_str());
            return 0;
        }
        // The name block is ours and must be freed before its pointer is replaced. Clearing
        // palette_owned then keeps FreeImageData from freeing the shared table.
        std::free(image->palette);
        image->palette = const_cast<uint8_t*>(palette->Colors());
        image->palette_owned = false;
    }
    return 1;
}

int ResourceManager::DecodeImageFile(ResourceRecord* record, ImageData* image) {
    if (record->refused) {
        WriteLog("文件%s 打开失败!", record->path.c_str());
        return 0;
    }
    size_t length = 0;
    char* bytes = LoadWholeFile(record->path, &length);
    if (!bytes) {
        return 0;
    }
    int ok = DecodeImage(reinterpret_cast<const uint8_t*>(bytes), length,
                         SplitExtension(record->path), image);
    std::free(bytes);
    return ok;
}

// Converts a decoded picture into the engine's layout. It checks the picture, builds a separate
// result and replaces the caller's image only at the end, so a failure leaves that image as it
// was.
int ResourceManager::DecodeImage(const uint8_t* bytes, size_t length, const std::string& extension,
                                 ImageData* image) {
    platform::ImageFormat format;
    if (!bytes || !FormatOf(extension, &format)) {
        return 0;
    }
    platform::Picture picture;
    std::string error;
    if (!platform::DecodeImage(format, bytes, length, &picture, &error)) {
        WriteLog("图片解码失败:%s", error.c_str());
        return 0;
    }
    const bool animated =
        format == platform::ImageFormat::kGif || format == platform::ImageFormat::kMng;
    // GIF and PNG state their own transparency; other formats use the key colour found in the
    // image.
    const bool own_key =
        format == platform::ImageFormat::kGif || format == platform::ImageFormat::kPng;
    const size_t count = picture.frames.size();
    const bool palettised =
        picture.bits == 8 && !picture.palette.empty() && picture.palette.size() <= 256;
    // Width, height and frame count are stored in 16 bits, so 65536 would become 0. An 8-bit
    // picture also needs a palette of 1 to 256 entries.
    if (count == 0 || count > 0xffff || picture.width > 0xffff || picture.height > 0xffff ||
        (picture.bits == 8 && !palettised) || (picture.bits != 8 && picture.bits != 32)) {
        return 0;
    }
    const size_t pixels_per_frame = size_t{picture.width} * picture.height;
    // Checking the plane sizes here lets the copy loop below index the frames without further
    // tests.
    for (const platform::ImageFrame& frame : picture.frames) {
        size_t want = pixels_per_frame * (palettised ? 1 : 4);
        if (frame.pixels.size() != want ||
            (palettised && picture.has_alpha && frame.alpha.size() != pixels_per_frame)) {
            return 0;
        }
    }

    ImageData out{};
    out.id = image->id;
    out.flags = kImageKeyValid | (picture.has_alpha ? kImageAlpha : 0);
    out.width = static_cast<uint16_t>(picture.width);
    out.height = static_cast<uint16_t>(picture.height);
    // Formats other than GIF and MNG keep the first frame only.
    out.frames = animated ? static_cast<uint16_t>(count) : 1;
    if (animated) {
        out.flags |= kImageFrames;
    }
    const uint32_t key_color = image->key;
    int transparent_index = -1;
    bool has_transparent_color = false;
    uint32_t transparent_color = 0;
    uint64_t bytes_per_pixel;
    if (palettised) {
        out.flags |= kImageOwnPalette;
        out.palette = static_cast<uint8_t*>(std::calloc(1, kPaletteBytes));
        if (!out.palette) {
            return 0;
        }
        out.palette_owned = true;
        out.palette_count = static_cast<uint16_t>(picture.palette.size());
        for (size_t i = 0; i < picture.palette.size(); ++i) {
            out.palette[i * 3] = picture.palette[i].red;
            out.palette[i * 3 + 1] = picture.palette[i].green;
            out.palette[i * 3 + 2] = picture.palette[i].blue;
        }
        if (own_key) {
            // An index of -1 means none: the key becomes 0xffffffff, which no index byte equals.
            transparent_index = picture.transparent_index;
            out.key = static_cast<uint32_t>(transparent_index);
        } else {
            // Looks for the first entry of exactly the key colour. If there is none, the default
            // key 0xff00ff becomes 0xff00fe below, far above the highest index 255.
            for (size_t i = 0; i < picture.palette.size(); ++i) {
                if (ColorRef(picture.palette[i]) == (key_color & 0xffffff)) {
                    transparent_index = static_cast<int>(i);
                    break;
                }
            }
            // Without an entry of exactly the key colour no index may match the key.
            out.key = transparent_index >= 0 ? static_cast<uint32_t>(transparent_index)
                                             : (key_color & ~1u);
        }
        bytes_per_pixel = picture.has_alpha ? 2 : 1;
    } else {
        if (own_key) {
            has_transparent_color = picture.has_transparent_color;
            transparent_color = ColorRef(picture.transparent_color);
            // No colour of the file is see-through: a key no 24-bit colour equals.
            out.key = has_transparent_color ? transparent_color : 0xffffffffu;
        } else {
            has_transparent_color = true;
            transparent_color = key_color & 0xffffff;
            out.key = key_color;
        }
        bytes_per_pixel = 4;
    }
    // Computed in 64 bits and limited before the allocation. Two 10 x 10 frames of 32-bit pixels
    // take 2 x 100 x 4 = 800 bytes.
    const uint64_t total = uint64_t{out.frames} * pixels_per_frame * bytes_per_pixel;
    if (total == 0 || total > platform::kMaxImageBytes) {
        std::free(out.palette);
        return 0;
    }
    out.pixels = static_cast<uint8_t*>(std::calloc(1, total));
    if (!out.pixels) {
        std::free(out.palette);
        return 0;
    }
    out.size = static_cast<uint32_t>(total);
    // A single frame gets no delay table, even in an animated format, so delays can be null while
    // kImageFrames is set.
    if (out.frames >= 2) {
        out.delays = static_cast<uint32_t*>(std::calloc(out.frames, sizeof(uint32_t)));
        if (!out.delays) {
            std::free(out.palette);
            std::free(out.pixels);
            return 0;
        }
        for (uint16_t f = 0; f < out.frames; ++f) {
            // The first frame shows for 100 ms whatever the file says.
            out.delays[f] = f == 0 ? 100 : picture.frames[f].delay * 10;
        }
    }

    // Counts the pixels that match the key; the count decides below whether the key applies.
    uint64_t keyed = 0;
    uint8_t* dst = out.pixels;
    for (uint16_t f = 0; f < out.frames; ++f) {
        const platform::ImageFrame& frame = picture.frames[f];
        const uint8_t* src = frame.pixels.data();
        for (size_t i = 0; i < pixels_per_frame; ++i) {
            if (palettised) {
                *dst++ = src[i];
                if (picture.has_alpha) {
                    *dst++ = frame.alpha[i];
                } else if (static_cast<int>(src[i]) == transparent_index) {
                    ++keyed;
                }
            } else {
                const uint8_t* p = src + i * 4;
                dst[0] = p[0];
                dst[1] = p[1];
                dst[2] = p[2];
                // The pixel bytes run blue, green, red, so they are swapped into COLORREF order to
                // compare with the transparent colour.
                uint32_t color = uint32_t{p[2]} | (uint32_t{p[1]} << 8) | (uint32_t{p[0]} << 16);
                // Alpha from the file wins. Otherwise pixels of the transparent colour get alpha 0
                // and the others 255.
                if (picture.has_alpha) {
                    dst[3] = p[3];
                } else if (has_transparent_color && color == transparent_color) {
                    dst[3] = 0;
                    ++keyed;
                } else {
                    dst[3] = 255;
                }
                dst += 4;
            }
        }
    }
    // Without alpha and without a single matching pixel, the image has nothing to key out.
    if (!picture.has_alpha && keyed == 0) {
        out.flags &= ~kImageKeyValid;
    }
    // Releases what the caller's image held. This also zeroes its id, which is why out.id was
    // taken earlier.
    FreeImageData(image);
    *image = out;
    return 1;
}

// Files a ".quad" palette under the name inside the data, not under the record's key. The record's
// data stays null because palettes_ owns the result.
int ResourceManager::LoadPalette(ResourceRecord* record) {
    char* bytes = ReadBytes(record);
    if (!bytes) {
        return 0;
    }
    auto palette = std::make_unique<GlobalPalette>();
    bool ok = palette->LoadQuad(reinterpret_cast<const uint8_t*>(bytes), record->size);
    std::free(bytes);
    if (!ok) {
        WriteLog("quad:调色板%s数据不完整!", record->path.c_str());
        return 0;
    }
    // Read before the next call moves the palette away.
    std::string name = palette->Name();
    // The first palette of a name stays.
    palettes_.emplace(name, std::move(palette));
    return 1;
}

// Hands the text to the script engine. Without an engine, or when it answers -1, the load fails,
// which EnsureLoaded treats as fatal.
int ResourceManager::LoadScript(ResourceRecord* record) {
    if (!script_engine_) {
        return 0;
    }
    char* bytes = ReadBytes(record);
    if (!bytes) {
        return 0;
    }
    ScriptValue text;
    text.InitText(bytes);
    std::free(bytes);
    return script_engine_->LoadScript(text) != -1 ? 1 : 0;
}

// Frees the data by category, matching how it was allocated. The record itself stays, and a
// repeated call finds null and frees nothing.
void ResourceManager::UnloadRecord(ResourceRecord* record) {
    if (record->data) {
        if (record->category_hash == CategoryKeys::kImage) {
            FreeImage(static_cast<ImageData*>(record->data));
        } else {
            std::free(record->data);
        }
    }
    record->data = nullptr;
    // Without this, EnsureLoaded would take the emptied record for a loaded one and hand out null.
    record->flags &= ~kRecordKeepLoaded;
}
