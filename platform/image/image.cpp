/*
 * Hands a byte buffer to the decoder for the given format and checks the result before a caller
 * sees it. DecodeImage works on a local picture and a local reason, runs one decoder, passes its
 * success through CheckResult, then either moves the picture out or leaves an empty one with a
 * prefixed error. CheckSize and StartPicture are helpers for the decoders: the first belongs
 * before memory is sized from a file's claims, the second then lays out the frame that the decoder
 * fills.
 */
#include "platform/image/image.h"

#include <algorithm>

#include "platform/image/decoders.h"

namespace platform {
namespace image_internal {

bool CheckSize(uint64_t width, uint64_t height, uint64_t frames, uint64_t bytes_per_pixel,
               std::string* error) {
    if (width == 0 || height == 0)
        return Fail(error, "empty picture");
    // The limit itself is allowed: 65535 passes, 65536 does not. This test has to come before the
    // multiplication below, which relies on bounded sides.
    if (width > kMaxImageSide || height > kMaxImageSide) {
        return Fail(error, "picture side " + std::to_string(std::max(width, height)) + " over " +
                               std::to_string(kMaxImageSide));
    }
    // width and height are below 2^16 each, so only the frame count can overflow here.
    const uint64_t frame_bytes = width * height * bytes_per_pixel;
    // Testing the frame count alone first keeps the product within 64 bits: at 4 bytes per pixel a
    // frame is under 2^34 bytes and frames is at most 2^28. One 8192 x 8192 frame at 4 bytes is
    // exactly 256 MiB and passes; two are refused.
    if (frames > kMaxImageBytes || frame_bytes * frames > kMaxImageBytes) {
        return Fail(error, "decoded picture over 256 MiB");
    }
    return true;
}

// Resets the whole record, so a decoder must set its palette, transparent index or delay after
// this call, not before. Pixels start as zeros and alpha as 255, so parts a decoder leaves
// unwritten are opaque. The size is not checked here; that is CheckSize's job.
void StartPicture(Picture* out, uint32_t width, uint32_t height, int bits, bool has_alpha) {
    *out = Picture();
    out->width = width;
    out->height = height;
    out->bits = bits;
    out->has_alpha = has_alpha;
    out->frames.resize(1);
    const size_t count = static_cast<size_t>(width) * height;
    ImageFrame& frame = out->frames[0];
    if (bits == 8) {
        frame.pixels.assign(count, 0);
        if (has_alpha)
            frame.alpha.assign(count, 255);
    } else {
        frame.pixels.assign(count * 4, 0);
        for (size_t i = 0; i < count; ++i)
            frame.pixels[i * 4 + 3] = 255;
    }
}

namespace {

// The shape every caller relies on, whichever decoder made the picture. An index past the
// palette gets a black entry, so no index can read past the colour table.
bool CheckResult(Picture* picture, std::string* error) {
    const Picture& p = *picture;
    if (p.width == 0 || p.height == 0 || p.width > kMaxImageSide || p.height > kMaxImageSide ||
        p.frames.empty() || (p.bits != 8 && p.bits != 32)) {
        return Fail(error, "decoder produced no picture");
    }
    const size_t count = static_cast<size_t>(p.width) * p.height;
    for (const ImageFrame& frame : p.frames) {
        // Sizes must match exactly: a 10 x 4 picture needs 40 bytes at 8 bits, plus 40 of alpha if
        // it has_alpha, and 160 bytes at 32 bits with the separate alpha plane empty.
        const size_t want = p.bits == 8 ? count : count * 4;
        const size_t want_alpha = p.bits == 8 && p.has_alpha ? count : 0;
        if (frame.pixels.size() != want || frame.alpha.size() != want_alpha) {
            return Fail(error, "decoder produced a malformed frame");
        }
    }
    if (p.bits == 8) {
        uint8_t highest = 0;
        for (const ImageFrame& frame : p.frames) {
            for (uint8_t index : frame.pixels)
                highest = std::max(highest, index);
        }
        // Since highest starts at 0, even an empty palette ends up with one entry. With 2 colours
        // and a highest index of 5 the palette grows to 6, entries 2 to 5 being black. An index is
        // at most 255, so this growth cannot itself pass 256 entries.
        if (picture->palette.size() <= highest)
            picture->palette.resize(highest + 1u);
        if (picture->palette.size() > 256)
            return Fail(error, "palette over 256 entries");
        // p refers to the same picture, so this sees the palette after it has grown: a transparent
        // index that pixels really use stays valid, and one beyond the table is dropped.
        if (p.transparent_index >= static_cast<int>(p.palette.size())) {
            picture->transparent_index = -1;
        }
        picture->has_transparent_color = false;
    } else {
        picture->palette.clear();
        picture->transparent_index = -1;
    }
    return true;
}

}  // namespace
}  // namespace image_internal

const char* ImageFormatName(ImageFormat format) {
    // There is no default label, so compilers that check enum switches can warn when a new format
    // is missing. A value outside the enum falls through to "unknown".
    switch (format) {
        case ImageFormat::kBmp:
            return "BMP";
        case ImageFormat::kGif:
            return "GIF";
        case ImageFormat::kJpeg:
            return "JPEG";
        case ImageFormat::kPng:
            return "PNG";
        case ImageFormat::kIco:
            return "ICO";
        case ImageFormat::kTiff:
            return "TIFF";
        case ImageFormat::kTga:
            return "TGA";
        case ImageFormat::kPcx:
            return "PCX";
        case ImageFormat::kWbmp:
            return "WBMP";
        case ImageFormat::kMng:
            return "MNG";
        case ImageFormat::kWmf:
            return "WMF";
        case ImageFormat::kJpeg2000:
            return "JPEG 2000";
    }
    return "unknown";
}

bool DecodeImage(ImageFormat format, const uint8_t* data, size_t length, Picture* out,
                 std::string* error) {
    using namespace image_internal;
    // Decoders get this local string, never the caller's possibly null pointer, so they may write
    // through their error argument without testing it.
    std::string reason;
    Picture picture;
    bool ok = false;
    if (data == nullptr || length == 0) {
        reason = "no data";
    } else {
        switch (format) {
            case ImageFormat::kBmp:
                ok = DecodeBmp(data, length, &picture, &reason);
                break;
            case ImageFormat::kGif:
                ok = DecodeGif(data, length, &picture, &reason);
                break;
            case ImageFormat::kJpeg:
                ok = DecodeJpeg(data, length, &picture, &reason);
                break;
            case ImageFormat::kPng:
                ok = DecodePng(data, length, &picture, &reason);
                break;
            case ImageFormat::kIco:
                ok = DecodeIco(data, length, &picture, &reason);
                break;
            case ImageFormat::kTiff:
                ok = DecodeTiff(data, length, &picture, &reason);
                break;
            case ImageFormat::kTga:
                ok = DecodeTga(data, length, &picture, &reason);
                break;
            case ImageFormat::kPcx:
                ok = DecodePcx(data, length, &picture, &reason);
                break;
            case ImageFormat::kWbmp:
                ok = DecodeWbmp(data, length, &picture, &reason);
                break;
            case ImageFormat::kMng:
                ok = DecodeMng(data, length, &picture, &reason);
                break;
            case ImageFormat::kWmf:
                ok = DecodeWmf(data, length, &picture, &reason);
                break;
            case ImageFormat::kJpeg2000:
                ok = DecodeJpeg2000(data, length, &picture, &reason);
                break;
            // Reached when an integer outside the enum was cast to ImageFormat; the caller then
            // reads "unknown: unknown format".
            default:
                reason = "unknown format";
                break;
        }
        // CheckResult can still turn a decoder's success into a failure, and it may adjust the
        // palette, so it has to run before the picture is moved out.
        if (ok)
            ok = CheckResult(&picture, &reason);
    }
    if (!ok) {
        *out = Picture();
        if (error)
            *error = std::string(ImageFormatName(format)) + ": " + reason;
        return false;
    }
    *out = std::move(picture);
    if (error)
        error->clear();
    return true;
}

}  // namespace platform
