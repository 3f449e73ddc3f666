// The gradient painter: colour stops with a relative size for each segment between two stops,
// drawn as bands of one colour along a direction.
//
// The bands are worked out by pure functions (stops, segment sizes, length, band budget,
// offset -> spans and colours), so they can be checked without a device; Draw fills them with
// a QPainter. The band budget is length x factor; there are no palette devices here, so the
// palette path is never taken, and a device of fewer than 8 bits (the depth Draw is given) is
// filled with the first colour.
#pragma once

#include <QPainter>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/ui/ui_types.h"

struct GradientBand {
    int start = 0;  // pixels from the direction's starting edge
    int end = 0;    // exclusive
    platform::COLORREF colour = 0;
    bool operator==(const GradientBand&) const = default;
};

// Bands from colour a to colour b over `length` pixels: m = the largest of the channel
// differences, at most the budget and the length, at least 1; band i spans length x i / m to
// length x (i + 1) / m, each channel a + (b - a) x i / m (truncated). Spans start at `base`.
std::vector<GradientBand> MakeTwoColourBands(platform::COLORREF a, platform::COLORREF b,
                                             int length, int budget, int base = 0);
// Bands of every segment: boundaries at the running sums of sizes x length x 0.01 (the last at
// the full length), each segment with an equal share of the budget.
std::vector<GradientBand> MakeStopBands(const std::vector<platform::COLORREF>& stops,
                                        const std::vector<double>& sizes, int length,
                                        int budget);
// The stop bands rotated by offset modulo the length (a band that then crosses the end is
// split in two); sorted by start.
std::vector<GradientBand> MakeBands(const std::vector<platform::COLORREF>& stops,
                                    const std::vector<double>& sizes, int length, int budget,
                                    int offset);

class CGradient {
public:
    enum Direction { kLeftToRight = 0, kRightToLeft = 1, kTopToBottom = 2, kBottomToTop = 3 };

    CGradient() = default;
    virtual ~CGradient() = default;

    // Sets the stops (at least one) and resets the segment sizes to equal shares of
    // 100 / (n - 1) per cent.
    void SetColours(std::initializer_list<platform::COLORREF> colours);
    void SetColours(const std::vector<platform::COLORREF>& colours);
    void SetSegmentSizes(std::vector<double> sizes) { sizes_ = std::move(sizes); }
    const std::vector<platform::COLORREF>& Colours() const { return stops_; }
    const std::vector<double>& SegmentSizes() const { return sizes_; }

    int direction = kTopToBottom;
    float factor = 1.0f;
    bool use_palette = false;  // kept for callers; there is no palette device to use it on

    // The band budget for a length: length x factor, at least 1.
    int Budget(int length) const;
    // Bands of the rectangle, rotated by `offset`; only the part of each band before `end`
    // pixels from the starting edge is kept (end <= 0: the whole length).
    std::vector<GradientBand> Bands(const platform::RECT& rect, int offset, int end) const;
    // The bands' rectangles in device coordinates with their colours.
    struct Fill {
        platform::RECT rect;
        platform::COLORREF colour;
    };
    std::vector<Fill> Fills(const platform::RECT& rect, int offset, int end) const;

    // Fills the rectangle; a device of fewer than 8 bits per pixel gets the first colour.
    virtual void Draw(QPainter& painter, const platform::RECT& rect, int offset = 0, int end = 0,
                      int depth = 32) const;

private:
    std::vector<platform::COLORREF> stops_;
    std::vector<double> sizes_;
};
