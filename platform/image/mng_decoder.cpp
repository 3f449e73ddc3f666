// MNG (and the PNG images inside one) through libmng, read from memory. libmng plays the
// animation onto our canvas; each time it asks to wait, the canvas is a finished frame and
// the wait its delay. The wait is not slept: a virtual clock moves on by it. A file that loops
// for ever stops giving frames at kMaxFrames or at the memory limit, whichever comes first.
//
// libmng sizes what it allocates by the file alone, so the chunk stream is checked first:
// chunks (length u32 big-endian, type, data, CRC) must lie inside the data; every header
// chunk (MHDR, IHDR, JHDR, BASI) must give a size within the limits; of the critical chunks
// only plain images, frames, backgrounds and object definitions pass, so nothing can clone,
// magnify or paste images into something larger. Loop and termination chunks are dropped:
// the animation is read once, its user repeats it.
// clang-format off
#include <cstdio>
#include <libmng.h>
// clang-format on

#include <cstdlib>
#include <vector>

#include "platform/image/decoders.h"

namespace platform::image_internal {
namespace {

constexpr size_t kMaxFrames = 1000;

struct MngJob {
    const uint8_t* data = nullptr;
    size_t length = 0;
    size_t position = 0;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> canvas;
    std::vector<uint8_t> scratch;  // a line for out-of-range requests
    uint32_t clock = 0;
    uint32_t wait = 0;
    bool refreshed = false;
    std::string* error = nullptr;
    bool size_refused = false;
};

MngJob* JobOf(mng_handle handle) {
    return static_cast<MngJob*>(mng_get_userdata(handle));
}

mng_ptr MNG_DECL OnAlloc(mng_size_t size) {
    return calloc(1, size);
}
void MNG_DECL OnFree(mng_ptr p, mng_size_t) {
    free(p);
}
mng_bool MNG_DECL OnOpen(mng_handle) {
    return MNG_TRUE;
}
mng_bool MNG_DECL OnClose(mng_handle) {
    return MNG_TRUE;
}

mng_bool MNG_DECL OnRead(mng_handle handle, mng_ptr target, mng_uint32 count, mng_uint32p read) {
    MngJob* job = JobOf(handle);
    const size_t n = std::min(static_cast<size_t>(count), job->length - job->position);
    memcpy(target, job->data + job->position, n);
    job->position += n;
    *read = static_cast<mng_uint32>(n);
    return MNG_TRUE;
}

mng_bool MNG_DECL OnHeader(mng_handle handle, mng_uint32 width, mng_uint32 height) {
    MngJob* job = JobOf(handle);
    if (!job->canvas.empty())
        return MNG_TRUE;  // the first header sets the screen
    if (!CheckSize(width, height, 1, 4, job->error)) {
        job->size_refused = true;
        return MNG_FALSE;
    }
    job->width = width;
    job->height = height;
    job->canvas.assign(static_cast<size_t>(width) * height * 4, 0);
    job->scratch.assign(static_cast<size_t>(width) * 4, 0);
    return mng_set_canvasstyle(handle, MNG_CANVAS_BGRA8) == MNG_NOERROR ? MNG_TRUE : MNG_FALSE;
}

mng_ptr MNG_DECL OnCanvasLine(mng_handle handle, mng_uint32 line) {
    MngJob* job = JobOf(handle);
    if (line >= job->height)
        return job->scratch.data();
    return job->canvas.data() + static_cast<size_t>(line) * job->width * 4;
}

mng_bool MNG_DECL OnRefresh(mng_handle handle, mng_uint32, mng_uint32, mng_uint32, mng_uint32) {
    JobOf(handle)->refreshed = true;
    return MNG_TRUE;
}

mng_uint32 MNG_DECL OnTicks(mng_handle handle) {
    return JobOf(handle)->clock;
}

mng_bool MNG_DECL OnTimer(mng_handle handle, mng_uint32 msecs) {
    JobOf(handle)->wait = msecs;
    return MNG_TRUE;
}

std::string LastError(mng_handle handle) {
    mng_int8 severity = 0;
    mng_chunkid chunk = 0;
    mng_uint32 sequence = 0;
    mng_int32 extra1 = 0, extra2 = 0;
    mng_pchar text = nullptr;
    const mng_retcode code =
        mng_getlasterror(handle, &severity, &chunk, &sequence, &extra1, &extra2, &text);
    if (text != nullptr && text[0] != 0)
        return text;
    return "decode failed (code " + std::to_string(code) + ")";
}

bool Is(const uint8_t* type, const char* name) {
    return memcmp(type, name, 4) == 0;
}

// libmng takes the lengths of a FRAM chunk's optional fields on trust: a layout that does not
// add up makes it size the sync-id list from a negative rest (a 4 GiB allocation). Accept
// only a layout whose fields fill the chunk exactly.
bool FramLayoutFits(const uint8_t* body, uint32_t size) {
    if (size <= 1)
        return true;  // nothing, or the framing mode alone
    uint32_t at = 1;
    while (at < size && body[at] != 0)
        ++at;
    if (at - 1 > 79)
        return false;  // subframe names hold at most 79 bytes
    if (at == size)
        return true;  // name without the optional fields
    ++at;             // the name's NUL
    if (size - at < 4)
        return false;
    const bool delay = body[at] != 0, timeout = body[at + 1] != 0, clip = body[at + 2] != 0,
               sync = body[at + 3] != 0;
    at += 4;
    const uint32_t fixed = (delay ? 4 : 0) + (timeout ? 4 : 0) + (clip ? 17 : 0);
    if (size - at < fixed)
        return false;
    const uint32_t rest = size - at - fixed;
    return sync ? rest % 4 == 0 : rest == 0;
}

// Copies the chunks libmng may see into `out`; fails on anything out of bounds or unsafe.
bool FilterChunks(const uint8_t* data, size_t length, std::vector<uint8_t>* out,
                  std::string* error) {
    static const char* const kAllowed[] = {"MHDR", "MEND", "FRAM", "BACK", "DEFI", "IHDR",
                                           "IDAT", "IEND", "PLTE", "JHDR", "JDAT", "JDAA",
                                           "JSEP", "BASI"};
    out->assign(data, data + 8);
    size_t at = 8;
    bool first = true;
    for (;;) {
        if (length - at < 12)
            return Fail(error, "truncated chunk");
        const uint32_t size = Be32(data + at);
        const uint8_t* type = data + at + 4;
        if (size > length - at - 12)
            return Fail(error, "chunk out of the file");
        if (first && !Is(type, "MHDR"))
            return Fail(error, "no MHDR chunk first");
        first = false;
        const size_t whole = 12 + static_cast<size_t>(size);
        if (Is(type, "MHDR") || Is(type, "IHDR") || Is(type, "JHDR") || Is(type, "BASI")) {
            if (size < 8)
                return Fail(error, "short header chunk");
            const uint32_t w = Be32(type + 4), h = Be32(type + 8);
            // A zero-size MHDR screen means "not given"; images always have a size.
            if (!(Is(type, "MHDR") && w == 0 && h == 0) && !CheckSize(w, h, 1, 4, error)) {
                return false;
            }
        }
        if (Is(type, "FRAM") && !FramLayoutFits(type + 4, size))
            return Fail(error, "bad FRAM chunk");
        if (Is(type, "DEFI") && size != 2 && size != 3 && size != 4 && size != 12 && size != 28)
            return Fail(error, "bad DEFI chunk");
        if (Is(type, "BACK") && size != 6 && size != 7 && size != 9 && size != 10)
            return Fail(error, "bad BACK chunk");
        const bool critical = (type[0] & 0x20) == 0;
        bool pass = !critical;
        for (const char* name : kAllowed)
            pass = pass || Is(type, name);
        // Loops and termination would replay the stream; SAVE and SEEK only serve players that
        // jump around in it. libmng never sees them.
        if (Is(type, "LOOP") || Is(type, "ENDL") || Is(type, "TERM") || Is(type, "SAVE") ||
            Is(type, "SEEK")) {
            pass = false;
        } else if (!pass) {
            return Fail(error, "unsupported chunk " + std::string(type, type + 4));
        }
        if (pass)
            out->insert(out->end(), data + at, data + at + whole);
        at += whole;
        if (Is(type, "MEND"))
            return true;
    }
}

}  // namespace

bool DecodeMng(const uint8_t* data, size_t length, Picture* out, std::string* error) {
    static const uint8_t kMng[8] = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (length < 8 || memcmp(data, kMng, 8) != 0)
        return Fail(error, "not an MNG file");
    std::vector<uint8_t> filtered;
    if (!FilterChunks(data, length, &filtered, error))
        return false;
    MngJob job;
    job.data = filtered.data();
    job.length = filtered.size();
    job.error = error;
    mng_handle handle = mng_initialize(&job, OnAlloc, OnFree, MNG_NULL);
    if (handle == MNG_NULL)
        return Fail(error, "out of memory");
    mng_setcb_openstream(handle, OnOpen);
    mng_setcb_closestream(handle, OnClose);
    mng_setcb_readdata(handle, OnRead);
    mng_setcb_processheader(handle, OnHeader);
    mng_setcb_getcanvasline(handle, OnCanvasLine);
    mng_setcb_refresh(handle, OnRefresh);
    mng_setcb_gettickcount(handle, OnTicks);
    mng_setcb_settimer(handle, OnTimer);

    std::vector<ImageFrame> frames;
    auto take = [&](uint32_t delay) {
        ImageFrame frame;
        frame.pixels = job.canvas;
        frame.delay = delay;
        frames.push_back(std::move(frame));
        job.refreshed = false;
    };
    auto full = [&] {
        return frames.size() >= kMaxFrames ||
               (frames.size() + 1) * job.canvas.size() > kMaxImageBytes;
    };
    mng_retcode code = mng_readdisplay(handle);
    size_t waits = 0;
    while (code == MNG_NEEDTIMERWAIT && !job.canvas.empty() && ++waits < 4 * kMaxFrames) {
        if (job.refreshed)
            take(job.wait / 10);
        job.clock += job.wait;
        if (full())
            break;
        code = mng_display_resume(handle);
    }
    // Still waiting here means a cap ended the animation early: keep what was shown.
    bool ok = code == MNG_NOERROR || code == MNG_NEEDTIMERWAIT;
    if (!ok && !job.size_refused)
        *error = LastError(handle);
    if (ok && job.canvas.empty()) {
        ok = false;
        *error = "no image in file";
    }
    if (ok && (job.refreshed || frames.empty()) && !full())
        take(0);
    mng_cleanup(&handle);
    if (!ok)
        return false;

    StartPicture(out, job.width, job.height, 32, false);
    bool alpha = false;
    for (const ImageFrame& frame : frames) {
        for (size_t i = 3; i < frame.pixels.size() && !alpha; i += 4)
            alpha = frame.pixels[i] != 255;
    }
    out->has_alpha = alpha;
    out->frames = std::move(frames);
    return true;
}

}  // namespace platform::image_internal
