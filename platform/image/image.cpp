#include "platform/image/image.h"

namespace platform {

const char* ImageFormatName(ImageFormat format) {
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

bool DecodeImage(ImageFormat format, const uint8_t*, size_t, Picture* out, std::string* error) {
    *out = Picture();
    if (error)
        *error = std::string(ImageFormatName(format)) + ": decoder not built yet";
    return false;
}

}  // namespace platform
