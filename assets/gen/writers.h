// File writers of the generator: 24-bit BMP, PNG (RGB or RGBA), the engine's ".pps" sprite
// format (32-bit frames with alpha) and 16-bit mono WAV. Every writer is a pure function of its
// input (no time stamps, no names of the machine), so two runs give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QImage;

namespace assetgen {

using Bytes = std::vector<uint8_t>;

// Bottom-up 24-bit BMP with a BITMAPINFOHEADER; the image's alpha is ignored.
Bytes EncodeBmp24(const QImage& image);
// 8-bit RGBA (colour type 6) when `alpha`, else RGB (type 2); no ancillary chunks.
Bytes EncodePng(const QImage& image, bool alpha);
// `frames` images of one size, stacked as the engine keeps them: encoding 5 (zlib colour and
// alpha planes), flags key + alpha + frames, key magenta, `duration` ms a frame.
Bytes EncodePps(const std::vector<QImage>& frames, uint32_t duration);
// 16-bit PCM, one channel.
Bytes EncodeWav(const std::vector<int16_t>& samples, int rate);

// Writes through a temporary file that is renamed into place, so a failed run leaves no
// half-written file. Creates the folders on the way. False with a message on failure.
bool WriteFileAtomic(const std::string& path, const Bytes& bytes, std::string* error);

}  // namespace assetgen
