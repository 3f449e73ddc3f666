// The engine's one registry of named resources: decoded images, palettes, script texts, sound
// data and raw file bytes. A resource is known by a key (name part + category, for example
// "tile.imge") and by an id chosen from the key's three hashes, so that a look-up by key probes
// at most three ids. Registration only records the path; data is loaded on first use unless
// the caller asks for it at once. Everything runs on the UI thread; GetResource alone takes
// the manager's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "engine/resource/global_palette.h"
#include "engine/resource/image_data.h"
#include "platform/sound/sound.h"
#include "platform/sys/sync.h"

class ScriptLoader;
class TextRenderer;

// ResourceRecord flags.
constexpr uint32_t kRecordInPackage = 0x4;    // the bytes lie in an open package file
constexpr uint32_t kRecordKeepLoaded = 0x10;  // loaded at registration and kept loaded

constexpr int32_t kFirstGeneratedId = 19840323;

struct ResourceRecord {
    int32_t id = 0;
    int32_t check1 = 0;  // the key's other two hashes, in the rotation order of the id
    int32_t check2 = 0;
    int32_t extension_hash = 0;  // HashRS of the lower-case extension with its dot
    int32_t category_hash = 0;   // HashRS of the category name
    uint32_t flags = 0;
    std::string path;  // empty for generated data
    uint32_t offset = 0;
    uint32_t size = 0;  // bytes to read; 0 = the whole file (the first read stores its length)
    // ImageData* (new) for images; for other data a std::malloc block (raw file bytes are
    // size + 1 bytes ending in NUL). Owned by the record.
    void* data = nullptr;
    // The folder resolver refused the name (absolute, or leading outside the base folder):
    // the record is never opened.
    bool refused = false;
};

// A block the engine allocated through the manager.
struct MemoryResource {
    void* pointer;
    size_t size;
    void (*free_function)(void*);  // null: std::free
};

// Extension text of an image extension hash (".pps", ".bmp", ".png", ".gif", ".jpg", ".ico",
// ".tga", ".tif", ".mng", ".pcx", ".wbmp", ".wmf"), or "".
const char* GetExtensionName(int32_t extension_hash);

class ResourceManager {
public:
    // The process-wide manager, built on the first call and destroyed at exit.
    static ResourceManager& Instance();

    // Tests build their own; the engine uses Instance().
    ResourceManager();
    ~ResourceManager();
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    void AddRef() { ++references_; }
    int GetReferenceCount() const { return references_; }
    // With two or more references drops one; otherwise unloads and forgets every record,
    // palette and memory resource and restarts the generated ids.
    void ReleaseAll();
    // Folder that relative registrations are resolved in; a trailing '/' is added when
    // missing ('\' counts as '/'). Returns the stored length + 1.
    int SetBaseDir(const std::string& folder);
    const std::string& GetBaseDir() const { return base_dir_; }
    void SetScriptEngine(ScriptLoader* engine) { script_engine_ = engine; }

    // Registers `file` under the key (name, or the file's title when null) + category. With
    // relative = 1 the file is resolved inside the base folder (letter case ignored per level,
    // nothing above the folder). A record already under the key is removed first. load_now
    // loads at once and keeps the data loaded; a failed load is fatal.
    int32_t RegisterFile(const std::string& file, const char* name, const char* category,
                         int load_now, int relative);
    // Registers data the program made itself (ownership passes to the manager: an ImageData
    // from new for images, else a std::malloc block).
    int32_t RegisterGenerated(const std::string& key, uint32_t flags, int32_t category_hash,
                              int32_t extension_hash, void* data);
    // Maps an extension to a category unless the extension is mapped already.
    void AddExtension(const char* extension, const char* category);
    // Category hash of an extension hash, 0 when unmapped.
    int32_t GetExtensionCategory(int32_t extension_hash) const;

    int32_t FindId(const std::string& key);
    int32_t FindImageId(const std::string& name) { return FindId(name + ".imge"); }
    // The id when the record under `id` carries exactly these checks, else 0.
    int32_t FindExact(int32_t id, int32_t check1, int32_t check2);

    // Look-ups that load on demand; a failed load is fatal. Null when not registered.
    ResourceRecord* GetResource(const std::string& key);
    void* GetData(const std::string& key);
    ImageData* GetImage(const std::string& name);
    ResourceRecord* GetById(int32_t id);
    void* GetDataById(int32_t id);

    GlobalPalette* FindPalette(const std::string& name);
    uintptr_t FindCursor(const std::string& name) const;
    // Cursors by id hold system cursor numbers; 0 when none is held under the id (nothing in
    // the client registers one).
    void SetCursorById(int32_t id, uintptr_t cursor) { cursor_ids_[id] = cursor; }
    uintptr_t FindCursorById(int32_t id) const {
        auto it = cursor_ids_.find(id);
        return it == cursor_ids_.end() ? 0 : it->second;
    }
    ScriptLoader* GetScriptEngine() const { return script_engine_; }

    int GetResourceCount() const { return static_cast<int>(records_.size()); }
    int GetPaletteCount() const { return static_cast<int>(palettes_.size()); }
    uint64_t GetMemResBytes() const;
    uint32_t GetAudioFlags() const { return audio_flags_; }
    // The system text renderer; null until SystemTextRenderer() (engine/render/text_renderer.h)
    // has made it on first use, which is how the engine reaches it. The manager owns it and
    // frees it with `release` (this library needs nothing of the text renderer).
    TextRenderer* GetTextRenderer() const { return text_renderer_; }
    void AdoptTextRenderer(TextRenderer* renderer, void (*release)(TextRenderer*)) {
        text_renderer_ = renderer;
        release_text_renderer_ = release;
    }

    // The effect library (engine/resource/resource_audio.cpp). Samples are decoded once and
    // cached by key until UnloadBass. "Loaded" means the sound device opened.
    static constexpr uint32_t kAudioLoaded = 0x1;
    static constexpr uint32_t kAudioOlderGeneration = 0x2;
    // 1 when the device is open (flag kAudioLoaded set), else 0.
    uintptr_t LoadBass();
    // Frees every cached sample and clears kAudioLoaded.
    void UnloadBass();
    // The cached sample of the key, 0 when absent or the library is not loaded.
    platform::SoundSample FindSample(const std::string& key);
    // .wav, .mp3, .ogg and .sound files; a path without extension (or a .sound file that
    // cannot be read) uses the registered resource title + ".sound". Cached under the path.
    platform::SoundSample LoadSampleFile(const std::string& path);
    // The program resource of that id and type, cached under `key`.
    platform::SoundSample LoadSampleResource(int id, const std::string& key,
                                             const std::string& type);
    int GetSampleCount() const { return static_cast<int>(samples_.size()); }
    // Tests reach the older library generation this way.
    void SetAudioFlagsForTesting(uint32_t flags) { audio_flags_ = flags; }

    void Unload(int32_t id);                       // the record stays registered
    void Remove(int32_t id);                       // unload, then forget
    int32_t RemoveByName(const std::string& key);  // the removed id, or 0

    // A block of `size` bytes listed as a memory resource; null (logged, the user told, the
    // host asked to quit) when memory is exhausted.
    void* NewMemRes(size_t size, void (*free_function)(void*));
    // Frees a block from NewMemRes and returns its size; 0 and nothing freed for any other
    // pointer (a second free of the same block included).
    size_t FreeMemRes(void* pointer);
    int32_t NewGeneratedId();

    // Logs, tells the user, releases everything and ends the process with exit code 1.
    [[noreturn]] void FatalLoadError(const std::string& text);

    // The steps of loading, public for the engine's own users; each returns 1 or 0.
    int LoadResource(ResourceRecord* record);
    int LoadImage(ResourceRecord* record);
    int LoadPalette(ResourceRecord* record);
    int LoadScript(ResourceRecord* record);
    // The record's bytes as a std::malloc block of size + 1 bytes ending in NUL, or null.
    char* ReadBytes(ResourceRecord* record);
    // Decodes picture bytes by extension into `image`, whose key field holds the key colour.
    static int DecodeImage(const uint8_t* bytes, size_t length, const std::string& extension,
                           ImageData* image);
    // The unload callback: frees the record's data and clears kRecordKeepLoaded.
    void UnloadRecord(ResourceRecord* record);

protected:
    // The record stored under `id` (no loading), or null.
    ResourceRecord* FindRecord(int32_t id);
    // Stores a record under its id, replacing what was there.
    ResourceRecord* Insert(std::unique_ptr<ResourceRecord> record);

private:
    int ApplyGlobalPalette(ResourceRecord* record, ImageData* image);
    int DecodeImageFile(ResourceRecord* record, ImageData* image);
    // Picks the id of a new key and its checks; false when all three are taken.
    bool ChooseId(const std::string& key, ResourceRecord* record);
    ResourceRecord* ProbeKey(const std::string& key);
    void EnsureLoaded(ResourceRecord* record);

    std::map<int32_t, std::unique_ptr<ResourceRecord>> records_;
    ResourceRecord* last_record_ = nullptr;  // one-entry cache of FindRecord
    std::map<int32_t, int32_t> extensions_;
    std::list<MemoryResource> memory_;  // newest first
    std::map<std::string, std::unique_ptr<GlobalPalette>> palettes_;
    GlobalPalette* last_palette_ = nullptr;
    std::string last_palette_name_;
    std::map<std::string, uintptr_t> cursors_;
    std::map<int32_t, uintptr_t> cursor_ids_;
    int32_t* id_stack_ = nullptr;
    int id_count_ = 0;
    int id_capacity_ = 0;
    TextRenderer* text_renderer_ = nullptr;
    void (*release_text_renderer_)(TextRenderer*) = nullptr;  // set with text_renderer_
    std::string base_dir_;
    ScriptLoader* script_engine_ = nullptr;
    int references_ = 0;
    uint32_t audio_flags_ = 0;
    std::map<std::string, platform::SoundSample> samples_;
    platform::CriticalSection lock_;
    int lock_depth_ = 0;  // how often GetResource holds the lock
};
