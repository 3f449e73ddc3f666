// Small text helpers the client's panes and dialogs share: blanks, wealth titles, colour and
// number texts, web addresses.
#pragma once

#include <cstdint>
#include <string>

// Removes spaces (only ' ') at both ends, in place; gives the text back.
char* TrimBlanks(char* text);
void TrimBlanks(std::string* text);

// The wealth title of an amount of silver (UTF-8): "负债" below 0, "待业" from 0, then a
// title from each threshold 100 x 2^k (k = 0 .. 18) up to "世界首富" from 26,214,400. Also
// stored in *out when it is not null.
std::string GetWealthTitle(int64_t silver, std::string* out);

// Red, green and blue as decimal numbers separated by spaces, as a COLORREF (red in the low
// byte); each number is cut to 8 bits. A text with fewer numbers repeats the last one; an
// empty (or null) text gives `def`.
uint32_t ParseRgbText(const char* text, uint32_t def);

std::string IntToString(int32_t value);  // "%d"

// Puts "http://" in front unless the text already begins with "http://" or "https://"
// (letter case ignored).
void EnsureHttpPrefix(std::string& text);
