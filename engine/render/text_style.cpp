/*
 * Counts how many bytes of the name fit in whole characters, copies them in one go and clears the
 * rest of the field.
 */
#include "engine/render/text_style.h"

#include <cstring>

void SetStyleFace(TextStyle* style, const char* face) {
    size_t n = 0;
    if (face) {
        while (face[n] != 0) {
            size_t length = 1;
            if (static_cast<unsigned char>(face[n]) >= 0x80) {
                if (face[n + 1] == 0) {
                    break;  // a lead byte without its second byte
                }
                length = 2;
            }
            if (n + length > sizeof(style->face) - 1) {
                break;
            }
            n += length;
        }
        std::memcpy(style->face, face, n);
    }
    // n is at most 31, so at least the last byte becomes a terminator.
    std::memset(style->face + n, 0, sizeof(style->face) - n);
}
