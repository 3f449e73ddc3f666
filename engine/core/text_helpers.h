// Text helpers of the engine: GBK-safe lower-casing, decimal reading, quote stripping and the
// comma splitter.
#pragma once

#include <string>
#include <vector>

// In place: 'A'..'Z' become 'a'..'z'; a byte of 0x80 or above starts a two-byte character whose
// bytes both stay; a lead byte as the last byte ends the scan. Stops at a NUL.
void LowerCaseGbk(std::string& text);

// Decimal reading of a text: leading white space, an optional sign, then digits up to the
// first other byte; no digits give 0; values beyond 32 bits are clamped. Locale-independent.
int ToInt(const char* text);

// When the text holds two different double quotes, the characters strictly between the first
// and the last of them; otherwise the text unchanged.
std::string StripQuotes(const std::string& text);

// Appends every piece before a comma (empty pieces too) and the piece after the last comma
// when it is not empty; returns the number of entries appended. An empty text gives 0.
int SplitByComma(const std::string& text, std::vector<std::string>& list);
