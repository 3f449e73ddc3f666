/*
 * Builds small picture files in memory and returns their bytes. BMP, MNG and WMF are put together
 * field by field with little- and big-endian helpers, while PNG, JPEG, GIF, TIFF and JPEG 2000 go
 * through their own libraries. Library output is gathered in the way each library allows: a write
 * callback that appends to a buffer, a memory destination, or a temporary file that is read back
 * and removed. The encoders keep no state between calls, and the failures they check for are
 * thrown as std::runtime_error. The library calls follow a fixed order: describe the picture,
 * write the header, write the rows, then finish before the bytes are taken.
 */
#include "tests/platform/image/fixtures.h"

// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <gif_lib.h>
#include <openjpeg.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fixtures {

// Appends little-endian, low byte first: 0x1234 becomes 34 12. Bits above the lowest 16 are
// dropped, so callers may pass a wider value.
void Put16(Bytes* b, uint32_t v) {
    b->push_back(v & 0xFF);
    b->push_back((v >> 8) & 0xFF);
}

// Writes the low half before the high half, so 0x11223344 becomes 44 33 22 11.
void Put32(Bytes* b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Joins the parts behind a 14-byte file header without checking that they agree with each other.
// Anything the caller appends to `dib`, such as colour masks, is counted in the pixel offset.
Bytes MakeBmp(const Bytes& dib, const Bytes& palette, const Bytes& pixels) {
    Bytes out = {'B', 'M'};
    // The 14 bytes are the two letters and three 32-bit fields. A 40-byte header with a palette of
    // six 4-byte entries puts the pixels at 14 + 40 + 24 = 78.
    const uint32_t offset = 14 + static_cast<uint32_t>(dib.size() + palette.size());
    Put32(&out, offset + static_cast<uint32_t>(pixels.size()));
    Put32(&out, 0);
    Put32(&out, offset);
    out.insert(out.end(), dib.begin(), dib.end());
    out.insert(out.end(), palette.begin(), palette.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// Writes the 40 bytes of common fields and 16 bytes of masks, then cuts or pads the result to
// `size`. The size field comes first because readers tell the header kinds apart by it.
Bytes InfoHeader(uint32_t size, int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                 uint32_t colours, std::array<uint32_t, 4> masks) {
    Bytes h;
    Put32(&h, size);
    Put32(&h, static_cast<uint32_t>(width));
    // A negative height marks rows stored top-down. The cast keeps its two's complement bits: -4
    // is written as FC FF FF FF.
    Put32(&h, static_cast<uint32_t>(height));
    Put16(&h, 1);
    Put16(&h, bits);
    Put32(&h, compression);
    Put32(&h, 0);
    Put32(&h, 2835);
    Put32(&h, 2835);
    Put32(&h, colours);
    Put32(&h, 0);
    for (uint32_t m : masks)
        Put32(&h, m);
    // The four masks end at byte 56. A size of 40 cuts them all off, 52 keeps the three colour
    // masks, and 124 adds 68 zero bytes.
    h.resize(size, 0);
    return h;
}

// Has 16-bit unsigned dimensions and no field for compression or number of colours. It therefore
// cannot ask for top-down rows, and a reader takes the palette length from the bit depth.
Bytes CoreHeader(uint16_t width, uint16_t height, uint16_t bits) {
    Bytes h;
    Put32(&h, 12);
    Put16(&h, width);
    Put16(&h, height);
    Put16(&h, 1);
    Put16(&h, bits);
    return h;
}

namespace {

// PNG and MNG store numbers high byte first. The shift count must be signed, or the test for s >=
// 0 would never end the loop.
void PutBe32(Bytes* b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b->push_back((v >> s) & 0xFF);
}

// libpng calls this repeatedly as output is produced. The I/O pointer is the Bytes that EncodePng
// registered, so that vector must outlive the writer.
void PngWrite(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Nothing is held back, so there is nothing to flush. The empty function is still needed: given
// null, libpng would use its default flush, which takes the I/O pointer for a FILE.
void PngFlush(png_structp) {}

}  // namespace

// Sets the header, palette and transparency before png_write_info, since that call writes them out
// ahead of the pixels. The caller must pass a colour type and depth that PNG allows together, and
// `height` rows packed for them.
Bytes EncodePng(const PngInput& input) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
        throw std::runtime_error("png encode");
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_IHDR(png, info, input.width, input.height, input.depth, input.color_type,
                 input.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colors;
    for (const Rgb& c : input.palette)
        colors.push_back({c.r, c.g, c.b});
    if (!colors.empty())
        png_set_PLTE(png, info, colors.data(), static_cast<int>(colors.size()));
    png_color_16 trans{};
    // One form of tRNS is written at most: palette alphas win over a grey key, and a grey key over
    // an RGB key. A negative key means none. Keys are in the units of the stored samples, so 5 in
    // a 4-bit picture means sample value 5.
    if (!input.trns_alpha.empty()) {
        png_set_tRNS(png, info, input.trns_alpha.data(), static_cast<int>(input.trns_alpha.size()),
                     nullptr);
    } else if (input.trns_gray >= 0) {
        trans.gray = static_cast<png_uint_16>(input.trns_gray);
        png_set_tRNS(png, info, nullptr, 0, &trans);
    } else if (input.trns_rgb[0] >= 0) {
        trans.red = static_cast<png_uint_16>(input.trns_rgb[0]);
        trans.green = static_cast<png_uint_16>(input.trns_rgb[1]);
        trans.blue = static_cast<png_uint_16>(input.trns_rgb[2]);
        png_set_tRNS(png, info, nullptr, 0, &trans);
    }
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    // libpng takes non-const row pointers and the input is const, so the rows are copied. `rows`
    // points into `copies`, which must stay alive and unchanged until the image is written.
    std::vector<Bytes> copies = input.rows;
    for (Bytes& r : copies)
        rows.push_back(r.data());
    // Takes whole rows even for an interlaced picture, because png_write_image makes the Adam7
    // passes itself.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Compresses into memory that libjpeg allocates, then copies it to a vector. A component count
// other than 1 or 3 is treated as CMYK.
Bytes EncodeJpeg(uint32_t width, uint32_t height, int components, const Bytes& pixels) {
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates one and enlarges it as needed. The caller owns it, and
    // its final address and size are known only after jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // The input colour space must be set first, because the defaults derive the stored colour
    // space from it. The quality comes after, or the defaults would replace it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    for (uint32_t y = 0; y < height; ++y) {
        // Row 2 of a 19-pixel RGB picture starts at 2 * 19 * 3 = 114. The const is cast away to
        // fit the type of the parameter.
        JSAMPROW row =
            const_cast<JSAMPROW>(pixels.data() + static_cast<size_t>(y) * width * components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    // Destroying the compressor does not release the memory destination, so it is freed here,
    // after the copy.
    free(buffer);
    return out;
}

namespace {

// Appends to the Bytes given to EGifOpen. Returning `length` tells giflib that the whole block was
// written; a smaller count would count as a failure.
int GifWrite(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// Returns null for an empty list, which giflib takes as no colour table; otherwise the caller must
// free the map.
ColorMapObject* MakeMap(const std::vector<Rgb>& colors) {
    if (colors.empty())
        return nullptr;
    // giflib accepts only powers of two, so the table is rounded up and filled with black: 11
    // colours give 16 entries, and a single colour gives 2.
    int size = 2;
    while (size < static_cast<int>(colors.size()))
        size *= 2;
    std::vector<GifColorType> entries(size, GifColorType{0, 0, 0});
    for (size_t i = 0; i < colors.size(); ++i)
        entries[i] = {colors[i].r, colors[i].g, colors[i].b};
    return GifMakeMapObject(size, entries.data());
}

}  // namespace

// Writes the screen, then for each frame its graphics control extension, descriptor and rows.
// `indexes` must hold width * height values for a frame, rows top-down.
Bytes EncodeGif(int width, int height, const std::vector<Rgb>& global, int background,
                const std::vector<GifFrame>& frames) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifWrite, &error);
    if (gif == nullptr)
        throw std::runtime_error("gif open");
    // Graphics control extensions belong to GIF89a. The version has to be chosen before the screen
    // descriptor, which writes the signature.
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = MakeMap(global);
    if (EGifPutScreenDesc(gif, width, height, 8, background, map) == GIF_ERROR)
        throw std::runtime_error("gif screen");
    // giflib keeps its own copy of the map, so this one can go.
    GifFreeMapObject(map);
    for (const GifFrame& f : frames) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = f.disposal;
        gcb.DelayTime = f.delay;
        // A value of -1 is giflib's own mark for no transparent colour. The extension must precede
        // the image descriptor because it applies to the image that follows.
        gcb.TransparentColor = f.transparent;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        ColorMapObject* local = MakeMap(f.local);
        if (EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, local) ==
            GIF_ERROR) {
            throw std::runtime_error("gif desc");
        }
        GifFreeMapObject(local);
        // Interlaced images take their rows in pass order.
        std::vector<int> order;
        if (f.interlace) {
            // giflib writes lines in the order it gets them, so the order is made here. For 11
            // rows the passes are 0, 8, then 4, then 2, 6, 10, then 1, 3, 5, 7, 9.
            const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
            for (int p = 0; p < 4; ++p)
                for (int y = start[p]; y < f.height; y += step[p])
                    order.push_back(y);
        } else {
            for (int y = 0; y < f.height; ++y)
                order.push_back(y);
        }
        for (int y : order) {
            // EGifPutLine takes a non-const line, hence the copy.
            Bytes row(f.indexes.begin() + y * f.width, f.indexes.begin() + (y + 1) * f.width);
            if (EGifPutLine(gif, row.data(), f.width) == GIF_ERROR)
                throw std::runtime_error("gif line");
        }
    }
    // Closing writes the trailer byte, so `out` is complete only after this.
    EGifCloseFile(gif, &error);
    return out;
}

// Writes interleaved 8-bit samples, uncompressed and in a single strip. libtiff works on a named
// file here, so the result goes through a temporary one.
Bytes EncodeTiff(uint32_t width, uint32_t height, int samples, const Bytes& pixels) {
    char name[] = "/tmp/pelo_tiff_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        throw std::runtime_error("temp file");
    // mkstemp has created the file and reserved its name; libtiff opens it again by name, so the
    // descriptor is not needed.
    close(fd);
    TIFF* tif = TIFFOpen(name, "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    if (samples == 4) {
        // Declares what the fourth sample means, since RGB accounts for three.
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    for (uint32_t y = 0; y < height; ++y) {
        TIFFWriteScanline(
            tif, const_cast<uint8_t*>(pixels.data() + static_cast<size_t>(y) * width * samples), y,
            0);
    }
    // Closing writes what is still buffered and the directory, so the file must not be read before
    // this.
    TIFFClose(tif);
    std::ifstream in(name, std::ios::binary);
    Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(name);
    return out;
}

// Goes through the planes, and in each through the rows in file order, picking samples out of the
// interleaved top-down input.
Bytes EncodeTiff(const TiffInput& input) {
    char name[] = "/tmp/pelo_tiff_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        throw std::runtime_error("temp file");
    close(fd);
    TIFF* tif = TIFFOpen(name, "w");
    if (tif == nullptr)
        throw std::runtime_error("tiff open");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, input.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, input.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, input.per_pixel);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, input.bits);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG,
                 input.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, input.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, input.compression);
    TIFFSetField(tif, TIFFTAG_ORIENTATION,
                 input.rows_bottom_up ? ORIENTATION_BOTLEFT : ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);  // several strips even in small pictures
    if (input.extra >= 0) {
        const uint16_t extra = static_cast<uint16_t>(input.extra);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // Four samples give one plane of four-sample pixels when interleaved, or four planes of
    // one-sample pixels when separate. The row buffer is sized to match.
    const int planes = input.separate ? input.per_pixel : 1;
    const int per_row_pixel = input.separate ? 1 : input.per_pixel;
    const size_t bytes = input.bits / 8;
    std::vector<uint8_t> row(static_cast<size_t>(input.width) * per_row_pixel * bytes);
    for (int plane = 0; plane < planes; ++plane) {
        for (uint32_t y = 0; y < input.height; ++y) {
            // With four rows stored bottom-up, file row 0 takes picture row 3. This must agree
            // with the orientation tag set above.
            const uint32_t shown = input.rows_bottom_up ? input.height - 1 - y : y;
            for (uint32_t x = 0; x < input.width; ++x) {
                for (int s = 0; s < per_row_pixel; ++s) {
                    const int sample = input.separate ? plane : s;
                    // In a 5-pixel-wide RGBA picture, sample 3 of pixel (1, 2) is at (2 * 5 + 1) *
                    // 4 + 3 = 47. A sample list that is too short makes at() throw.
                    const uint16_t v = input.samples.at(
                        (static_cast<size_t>(shown) * input.width + x) * input.per_pixel + sample);
                    uint8_t* p = &row[(static_cast<size_t>(x) * per_row_pixel + s) * bytes];
                    if (bytes == 2)
                        memcpy(p, &v, 2);  // libtiff takes native order
                    else
                        *p = static_cast<uint8_t>(v);
                }
            }
            if (TIFFWriteScanline(tif, row.data(), y, static_cast<uint16_t>(plane)) < 0)
                throw std::runtime_error("tiff write");
        }
    }
    TIFFClose(tif);
    std::ifstream in(name, std::ios::binary);
    Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(name);
    return out;
}

namespace {

// A growing file in memory with a write position, which may lie before or past the end of the
// bytes.
struct J2kSink {
    Bytes bytes;
    size_t position = 0;
};

// Overwrites what lies at the position and grows the vector only when the block runs past its end.
// The encoder can thus go back and fill in a length it did not know before.
OPJ_SIZE_T J2kWrite(void* data, OPJ_SIZE_T count, void* user) {
    auto* s = static_cast<J2kSink*>(user);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (s->bytes.size() < s->position + count)
        s->bytes.resize(s->position + count);
    memcpy(s->bytes.data() + s->position, p, count);
    s->position += count;
    return count;
}
// Moves without writing; if the gap lies past the end, the next write's resize fills it with
// zeros.
OPJ_OFF_T J2kSkip(OPJ_OFF_T count, void* user) {
    static_cast<J2kSink*>(user)->position += count;
    return count;
}
OPJ_BOOL J2kSeek(OPJ_OFF_T offset, void* user) {
    static_cast<J2kSink*>(user)->position = offset;
    return OPJ_TRUE;
}

}  // namespace

// Spreads the interleaved bytes over one array per component and encodes them, as a JP2 file when
// `jp2` is set or as a bare codestream otherwise.
Bytes EncodeJpeg2000(bool jp2, uint32_t width, uint32_t height, int components,
                     const Bytes& pixels) {
    std::vector<opj_image_cmptparm_t> parms(components);
    for (auto& p : parms) {
        memset(&p, 0, sizeof p);
        p.dx = p.dy = 1;
        p.w = width;
        p.h = height;
        p.prec = 8;
        p.sgnd = 0;
    }
    opj_image_t* image = opj_image_create(components, parms.data(),
                                          components >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
    // opj_image_create does not set the picture's extent on the reference grid; it has to be given
    // as well as the component sizes.
    image->x1 = width;
    image->y1 = height;
    for (int c = 0; c < components; ++c) {
        for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
            image->comps[c].data[i] = pixels[i * components + c];
    }
    // Two or four components are taken as grey or RGB with alpha last.
    if (components == 2 || components == 4)
        image->comps[components - 1].alpha = 1;
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 0;  // lossless
    parameters.cp_disto_alloc = 1;
    parameters.numresolution = 1;
    opj_codec_t* codec = opj_create_compress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    opj_setup_encoder(codec, &parameters, image);
    J2kSink sink;
    // OPJ_FALSE makes this an output stream.
    opj_stream_t* stream = opj_stream_create(4096, OPJ_FALSE);
    // No free function is given, because the sink is a local variable and not the stream's to
    // release.
    opj_stream_set_user_data(stream, &sink, nullptr);
    opj_stream_set_write_function(stream, J2kWrite);
    opj_stream_set_skip_function(stream, J2kSkip);
    opj_stream_set_seek_function(stream, J2kSeek);
    if (!opj_start_compress(codec, image, stream) || !opj_encode(codec, stream) ||
        !opj_end_compress(codec, stream)) {
        throw std::runtime_error("j2k encode");
    }
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return sink.bytes;
}

namespace {

// Writes a PNG-style chunk; `type` must have four characters. The length counts the data alone,
// while the CRC covers the type and the data. An empty chunk has length 0 and a CRC of its type.
void Chunk(Bytes* out, const char* type, const Bytes& data) {
    PutBe32(out, static_cast<uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out->insert(out->end(), body.begin(), body.end());
    PutBe32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

}  // namespace

// Writes the MNG header, one delay setting, then each frame as a PNG without its signature. Every
// frame must hold width * height * 3 bytes.
Bytes MakeMng(uint32_t width, uint32_t height, const std::vector<Bytes>& rgb_frames,
              uint32_t delay_ticks) {
    Bytes out = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes mhdr;
    PutBe32(&mhdr, width);
    PutBe32(&mhdr, height);
    PutBe32(&mhdr, 100);  // ticks a second
    // The next three zeros are the layer count, frame count and play time, left unspecified.
    PutBe32(&mhdr, 0);
    PutBe32(&mhdr, 0);
    PutBe32(&mhdr, 0);
    PutBe32(&mhdr, 1);  // simplicity: valid profile only
    Chunk(&out, "MHDR", mhdr);
    Bytes fram = {1, 0, 2, 0, 0, 0};  // mode 1, no name, set the delay for all frames
    PutBe32(&fram, delay_ticks);
    Chunk(&out, "FRAM", fram);
    for (const Bytes& rgb : rgb_frames) {
        Bytes ihdr;
        PutBe32(&ihdr, width);
        PutBe32(&ihdr, height);
        // Eight bits a sample, RGB, and the standard compression and filter methods without
        // interlacing.
        ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
        Chunk(&out, "IHDR", ihdr);
        Bytes raw;
        for (uint32_t y = 0; y < height; ++y) {
            // PNG puts a filter type before each row; 0 means unfiltered. A 2 x 2 frame gives 2 *
            // (1 + 6) = 14 bytes to compress.
            raw.push_back(0);
            raw.insert(raw.end(), rgb.begin() + y * width * 3, rgb.begin() + (y + 1) * width * 3);
        }
        // compressBound gives an upper limit; compress then sets `size` to the real length, and
        // the unused tail is cut off before it can get into the chunk.
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        Bytes packed(size);
        compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
        packed.resize(size);
        Chunk(&out, "IDAT", packed);
        Chunk(&out, "IEND", {});
    }
    Chunk(&out, "MEND", {});
    return out;
}

namespace {

// The length is in 16-bit words and includes its own two words and the function word, so a
// Rectangle with four parameters has length 7.
void Record(Bytes* out, uint16_t function, std::initializer_list<uint16_t> params) {
    Put32(out, static_cast<uint32_t>(3 + params.size()));
    Put16(out, function);
    for (uint16_t p : params)
        Put16(out, p);
}

}  // namespace

// The records are made first because the metafile header needs their total length. Parameters
// stand in reverse order, so y comes before x and bottom before top.
Bytes MakeWmf(int width, int height, Rgb colour, int left, int top, int right, int bottom) {
    Bytes records;
    Record(&records, 0x020B, {0, 0});  // SetWindowOrg
    Record(&records, 0x020C,
           {static_cast<uint16_t>(height), static_cast<uint16_t>(width)});  // SetWindowExt
    // The null pen keeps rectangles from getting an outline. It takes object slot 0 and the brush
    // created next takes slot 1.
    Record(&records, 0x02FA, {5, 0, 0, 0, 0});       // CreatePenIndirect: null pen
    Record(&records, 0x012D, {0});                   // SelectObject
    Record(&records, 0x02FC, {0, 0xFFFF, 0xFF, 0});  // CreateBrushIndirect: white
    Record(&records, 0x012D, {1});                   // SelectObject
    Record(&records, 0x041B, {static_cast<uint16_t>(height), static_cast<uint16_t>(width), 0, 0});
    // Frees slot 1, so the coloured brush gets it and is selected by the same number.
    Record(&records, 0x01F0, {1});  // DeleteObject
    // Red is the low byte of the first word, green its high byte, and blue is in the second: 0x10,
    // 0x20, 0x30 gives 0x2010 and 0x0030.
    Record(&records, 0x02FC, {0, static_cast<uint16_t>(colour.r | (colour.g << 8)), colour.b, 0});
    Record(&records, 0x012D, {1});  // SelectObject
    Record(&records, 0x041B,
           {static_cast<uint16_t>(bottom), static_cast<uint16_t>(right), static_cast<uint16_t>(top),
            static_cast<uint16_t>(left)});  // Rectangle
    Record(&records, 0x0000, {});           // end

    Bytes out;
    // The placeable header starts here: 20 bytes and a checksum, ahead of the ordinary metafile
    // header.
    Put32(&out, 0x9AC6CDD7u);
    Put16(&out, 0);
    Put16(&out, 0);
    Put16(&out, 0);
    Put16(&out, static_cast<uint16_t>(width));
    Put16(&out, static_cast<uint16_t>(height));
    Put16(&out, 96);  // units an inch
    Put32(&out, 0);
    uint16_t check = 0;
    // The checksum is the XOR of the ten 16-bit words written so far, so it must be computed
    // before anything else is appended.
    for (size_t i = 0; i < 20; i += 2)
        check ^= static_cast<uint16_t>(out[i] | (out[i + 1] << 8));
    Put16(&out, check);
    // Counts the 9-word header and the records, not the placeable header. The records above make
    // 65 words, so the total is 74.
    const uint32_t words = 9 + static_cast<uint32_t>(records.size() / 2);
    Put16(&out, 1);  // type: memory
    Put16(&out, 9);  // header words
    Put16(&out, 0x0300);
    Put32(&out, words);
    Put16(&out, 2);  // objects
    // This is the pen record with 3 + 5 words; a longer record added above would need a larger
    // number here.
    Put32(&out, 8);  // largest record
    Put16(&out, 0);
    out.insert(out.end(), records.begin(), records.end());
    return out;
}

}  // namespace fixtures
