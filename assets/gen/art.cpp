/*
 * Paints the game's pictures in code with QPainter instead of loading artwork. DrawRow takes one
 * manifest row, picks a dispatcher by path or group, and the dispatcher matches the leaf name to a
 * drawing function. The drawing normally goes through Finish, which applies the row's colour key
 * or alpha, and the result is appended to the caller's frame list. Tool buttons, the
 * automatic-play icon and the waiting caption skip Finish and settle their own output. Random
 * details are seeded from names, so one picture does not depend on which others were drawn before
 * it.
 */
#include "assets/gen/art.h"

#include <QPainterPath>
#include <QPolygonF>
#include <cmath>
#include <functional>
#include <map>

#include "assets/gen/paint.h"
#include "assets/gen/tiles.h"

namespace assetgen {

namespace {

// The matte for the Common group, which belongs to no style. Style pictures mix theirs from their
// own cloth colours instead.
const QColor kCommonMatte(24, 70, 44);
const QColor kGoldLight(255, 226, 140);
const QColor kGold(222, 170, 60);
const QColor kGoldDark(130, 84, 20);
const QColor kInk(30, 34, 44);
const QColor kPipRed(200, 30, 36);
const QColor kPipDark(34, 34, 40);
const QColor kWhite(250, 250, 246);

using Frames = std::vector<QImage>;

// No length is passed, so fromUtf16 reads up to the terminating zero. Pass u"" literals or other
// zero-terminated text.
QString U(const char16_t* text) {
    return QString::fromUtf16(text);
}

// ---- Dice ------------------------------------------------------------------------------

// Pips of a face as fractions of the face (-1..1 across).
std::vector<QPointF> Pips(int value) {
    // DrawDie multiplies these fractions by half the die and by 0.95. On a die of size 34, an
    // offset of 0.5 becomes 0.5 * 17 * 0.95, about 8.1 pixels from the centre.
    const double a = 0.5;
    switch (value) {
        case 1:
            return {{0, 0}};
        case 2:
            return {{-a, -a}, {a, a}};
        case 3:
            return {{-a, -a}, {0, 0}, {a, a}};
        case 4:
            return {{-a, -a}, {a, -a}, {-a, a}, {a, a}};
        case 5:
            return {{-a, -a}, {a, -a}, {0, 0}, {-a, a}, {a, a}};
        // Six lands here, and so does a value outside 1 to 6; it shows six pips rather than a
        // blank face.
        default:
            return {{-a, -a}, {a, -a}, {-a, 0}, {a, 0}, {-a, a}, {a, a}};
    }
}

// One die seen from above, `size` across, turned by `angle`, with a sliver of two side faces
// when `tilt` is not 0 (it is rolling).
void DrawDie(QPainter* p, const QPointF& centre, double size, double angle, int value,
             double tilt, const QColor& body) {
    // The origin moves to the die's centre before the rotation, so the die turns about itself. In
    // the opposite order it would swing round the sheet's origin. The saved state keeps this
    // transform from leaking to the caller.
    p->save();
    p->translate(centre);
    p->rotate(angle);
    const double half = size / 2;
    const double radius = size * 0.2;
    p->setPen(Qt::NoPen);
    // This has to be painted before the face, which covers all but a sliver of it. The sideways
    // shift follows the sign of the tilt while the downward shift uses its size: with size 50 and
    // tilt -1 the side lies 9 left and 9 down.
    if (tilt != 0) {
        // Side faces showing while the die turns over.
        QRectF side(-half + tilt * size * 0.18, -half + std::fabs(tilt) * size * 0.18, size,
                    size);
        p->setBrush(body.darker(135));
        p->drawRoundedRect(side, radius, radius);
    }
    QRectF face(-half, -half, size, size);
    QRadialGradient shade(QPointF(-half * 0.4, -half * 0.4), size);
    shade.setColorAt(0, body.lighter(106));
    shade.setColorAt(1, body.darker(118));
    p->setBrush(shade);
    // The outline scales with the die but does not go below one pixel. At size 34 the 3 percent
    // would be 1.02; anything smaller than about 33 gets the floor.
    p->setPen(QPen(body.darker(160), std::max(1.0, size * 0.03)));
    p->drawRoundedRect(face, radius, radius);
    p->setPen(Qt::NoPen);
    // Ones and fours carry red pips, and the single pip of a one is larger: at size 34 its radius
    // is 4.42 against 2.89 for the others.
    const bool red = value == 1 || value == 4;
    const double pip = value == 1 ? size * 0.13 : size * 0.085;
    for (const QPointF& at : Pips(value)) {
        QPointF c(at.x() * half * 0.95, at.y() * half * 0.95);
        QRadialGradient hole(c - QPointF(pip * 0.3, pip * 0.3), pip * 1.3);
        QColor ink = red ? kPipRed : kPipDark;
        hole.setColorAt(0, ink.lighter(130));
        hole.setColorAt(1, ink);
        p->setBrush(hole);
        p->drawEllipse(c, pip, pip);
    }
    p->restore();
}

// Sheet n of the throw (1-6 the left die's values, 7-12 the right die's): nine frames of
// 106 x 99, the die tumbling in and coming to rest on its value in the last frame.
QImage DiceThrow(int sheet) {
    // Sheet 9, for example, gives (9 - 1) % 6 + 1 = 3 and is above 6, so it is the right die
    // landing on three.
    const int value = (sheet - 1) % 6 + 1;
    const bool right = sheet > 6;
    QImage image = Canvas(954, 99);
    // Declared after the image so that it is destroyed first, as a painter must not outlive what
    // it paints on. The other drawing functions keep the same order.
    QPainter p(&image);
    Prepare(&p);
    // One generator serves the whole sheet, and each tumbling frame draws a face and then an angle
    // from it. Adding or removing a draw changes the frames that follow too.
    Rng rng(SeedOf("dice" + std::to_string(sheet)));
    for (int frame = 0; frame < 9; ++frame) {
        // Dividing by 8 makes the ninth frame exactly t = 1. The (1 - t) factor then removes the
        // bounce and the die rests at (53, 49), the middle of its 106 x 99 cell.
        const double t = frame / 8.0;
        // From a corner towards the middle, bouncing twice, never leaving the frame.
        const double bounce = std::fabs(std::sin(t * M_PI * 2.2)) * (1 - t);
        // The two dice start mirrored about x = 53, the left at 36 and the right at 70, and close
        // in linearly. Halfway through, the right die is at 61.5.
        double x = (right ? 70 : 36) + (53 - (right ? 70 : 36)) * t;
        double y = 38 + (49 - 38) * t - bounce * 4;
        double size = 42 + 8 * bounce;
        // The last frame is pinned to the sheet's value, upright and without tilt, so DrawDie
        // leaves out the side faces. Earlier frames show random values.
        int shown = frame == 8 ? value : rng.Below(6) + 1;
        // The spin runs down as the die settles: 300 to 340 degrees in the first frame, 37.5 to
        // 77.5 in the eighth. The right die turns the other way.
        double angle = frame == 8 ? 0 : (right ? -1 : 1) * (300 * (1 - t) + rng.Range(0, 40));
        double tilt = frame == 8 ? 0 : (frame % 2 ? 1 : -1) * (1 - t);
        p.save();
        // The clip keeps a turned die from spilling into the neighbouring frame. It is set inside
        // the save and restore pair, so it lasts for this frame alone.
        p.setClipRect(QRectF(frame * 106, 0, 106, 99));
        DrawDie(&p, QPointF(frame * 106 + x, y), size, angle, shown, tilt, kWhite);
        p.restore();
    }
    return image;
}

// Faces 1-6 of a 40 x 40 die, side by side.
QImage DieFaces(const QColor& body) {
    QImage image = Canvas(240, 40);
    QPainter p(&image);
    Prepare(&p);
    for (int v = 1; v <= 6; ++v) {
        // A 34-pixel die in a 40-pixel cell leaves 3 pixels on each side, enough for its outline
        // to stay in its own cell.
        DrawDie(&p, QPointF((v - 1) * 40 + 20, 20), 34, 0, v, 0, body);
    }
    return image;
}

// ---- Buttons and small pictures ---------------------------------------------------------

// A gradient button that fills its whole picture: corners in the cloth's shade, as its
// colour key (black) may not occur.
QImage TextButton(int w, int h, const QString& text, const QColor& top, const QColor& bottom) {
    QImage image = Canvas(w, h);
    QPainter p(&image);
    Prepare(&p);
    // The whole rectangle is filled before the rounded body goes on, so the corners outside the
    // curve are opaque cloth shade and not empty.
    p.fillRect(QRectF(0, 0, w, h), QColor(20, 66, 40));
    // The half-pixel inset puts the middle of the one-pixel outline on pixel centres: a button 80
    // wide has its body from 0.5 to 79.5.
    QRectF body(0.5, 0.5, w - 1, h - 1);
    p.setPen(QPen(bottom.darker(170), 1));
    p.setBrush(Vertical(body, top, bottom));
    p.drawRoundedRect(body, 6, 6);
    QRectF gloss(2, 2, w - 4, h * 0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(Vertical(gloss, QColor(255, 255, 255, 110), QColor(255, 255, 255, 20)));
    p.drawRoundedRect(gloss, 5, 5);
    FitText(&p, QRectF(8, 6, w - 16, h - 12), text, kWhite, QPen(bottom.darker(180), 2.2));
    return image;
}

// Ten cells of 8 pixels, so digit d starts at x = d * 8. The text box is 6 wide with a pixel free
// on each side for the halo, which keeps neighbouring digits apart.
QImage ClockDigits(const QColor& ink, const QColor& halo) {
    QImage image = Canvas(80, 17);
    QPainter p(&image);
    Prepare(&p);
    for (int d = 0; d < 10; ++d) {
        FitText(&p, QRectF(d * 8 + 1, 1.5, 6, 14), QString::number(d), ink, QPen(halo, 1.4),
                true);
    }
    return image;
}

QImage WindMarkers() {
    QImage image = Canvas(236, 61);
    QPainter p(&image);
    Prepare(&p);
    // East, south, west, north. The position in this list fixes the cell, 59 pixels wide, so west
    // (index 2) is centred at 2 * 59 + 29.5 = 147.5. Reordering the list would silently swap the
    // markers.
    const char16_t* winds[] = {u"东", u"南", u"西", u"北"};
    for (int i = 0; i < 4; ++i) {
        QPointF c(i * 59 + 29.5, 30.5);
        QRadialGradient jade(c - QPointF(8, 8), 30);
        jade.setColorAt(0, QColor(150, 226, 186));
        jade.setColorAt(1, QColor(30, 120, 84));
        p.setPen(QPen(kGold, 3));
        p.setBrush(jade);
        p.drawEllipse(c, 26, 26);
        p.setPen(QPen(QColor(255, 240, 190, 160), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, 22, 22);
        FitText(&p, QRectF(c.x() - 15, c.y() - 15, 30, 30), U(winds[i]), QColor(20, 40, 36),
                QPen(QColor(240, 250, 240), 2.5));
    }
    return image;
}

// Takes painter, box and colour, the signature ToolButton expects, as do Shirt and SortBars, so
// all three go straight into the tool icon table. Sizes are multiples of u, the shorter side,
// which keeps the proportions in a box that is not square.
void MusicNote(QPainter* p, const QRectF& r, const QColor& colour) {
    p->save();
    p->setPen(Qt::NoPen);
    p->setBrush(colour);
    const double u = std::min(r.width(), r.height());
    // The shape is lopsided about its base, reaching 0.28u to the left and 0.5u to the right. The
    // shift of 0.1u brings it roughly back to the middle of the box.
    QPointF base(r.center().x() - u * 0.1, r.center().y());
    p->drawEllipse(QPointF(base.x() - u * 0.12, base.y() + u * 0.26), u * 0.16, u * 0.12);
    p->drawEllipse(QPointF(base.x() + u * 0.3, base.y() + u * 0.18), u * 0.16, u * 0.12);
    p->drawRect(QRectF(base.x() + u * 0.01, base.y() - u * 0.32, u * 0.07, u * 0.58));
    p->drawRect(QRectF(base.x() + u * 0.43, base.y() - u * 0.4, u * 0.07, u * 0.58));
    QPolygonF beam({QPointF(base.x() + u * 0.01, base.y() - u * 0.32),
                    QPointF(base.x() + u * 0.5, base.y() - u * 0.42),
                    QPointF(base.x() + u * 0.5, base.y() - u * 0.28),
                    QPointF(base.x() + u * 0.01, base.y() - u * 0.18)});
    p->drawPolygon(beam);
    p->restore();
}

// fillPath uses the colour it is given and leaves the painter's pen and brush alone, so there is
// no state to save here.
void Shirt(QPainter* p, const QRectF& r, const QColor& colour) {
    const double u = std::min(r.width(), r.height());
    const QPointF c = r.center();
    QPainterPath shirt;
    shirt.moveTo(c + QPointF(-u * 0.14, -u * 0.36));
    shirt.lineTo(c + QPointF(-u * 0.44, -u * 0.2));
    shirt.lineTo(c + QPointF(-u * 0.34, u * 0.02));
    shirt.lineTo(c + QPointF(-u * 0.24, -u * 0.04));
    shirt.lineTo(c + QPointF(-u * 0.24, u * 0.38));
    shirt.lineTo(c + QPointF(u * 0.24, u * 0.38));
    shirt.lineTo(c + QPointF(u * 0.24, -u * 0.04));
    shirt.lineTo(c + QPointF(u * 0.34, u * 0.02));
    shirt.lineTo(c + QPointF(u * 0.44, -u * 0.2));
    shirt.lineTo(c + QPointF(u * 0.14, -u * 0.36));
    // This closes the outline with the neckline. The curve does not pass through its control point
    // at -0.2u; its lowest point is midway, at -0.28u.
    shirt.quadTo(c + QPointF(0, -u * 0.2), c + QPointF(-u * 0.14, -u * 0.36));
    p->fillPath(shirt, colour);
}

void SortBars(QPainter* p, const QRectF& r, const QColor& colour) {
    const double u = std::min(r.width(), r.height());
    const QPointF c = r.center();
    p->save();
    p->setPen(Qt::NoPen);
    p->setBrush(colour);
    for (int i = 0; i < 3; ++i) {
        // The bars grow downwards, 0.3u, 0.5u and 0.7u long, from a common left edge, so that they
        // read as a sorted list.
        double len = u * (0.3 + i * 0.2);
        p->drawRoundedRect(QRectF(c.x() - u * 0.4, c.y() - u * 0.34 + i * u * 0.26, len, u * 0.14),
                           u * 0.05, u * 0.05);
    }
    QPolygonF arrow({c + QPointF(u * 0.28, -u * 0.36), c + QPointF(u * 0.28, u * 0.2),
                     c + QPointF(u * 0.42, u * 0.2), c + QPointF(u * 0.22, u * 0.42),
                     c + QPointF(u * 0.02, u * 0.2), c + QPointF(u * 0.16, u * 0.2),
                     c + QPointF(u * 0.16, -u * 0.36)});
    p->drawPolygon(arrow);
    p->restore();
}

void Robot(QPainter* p, const QRectF& r, const QColor& colour, const QColor& eyes) {
    const double u = std::min(r.width(), r.height());
    // The antenna reaches 0.5u above this point while the head ends 0.3u below it, so the centre
    // is lowered a little to balance the figure in its box.
    const QPointF c = r.center() + QPointF(0, u * 0.06);
    p->save();
    p->setPen(QPen(colour, std::max(1.0, u * 0.07)));
    p->drawLine(c + QPointF(0, -u * 0.3), c + QPointF(0, -u * 0.42));
    // The pen was needed for the antenna's rod alone. Left on, it would outline the shapes that
    // follow and make them fatter.
    p->setPen(Qt::NoPen);
    p->setBrush(colour);
    p->drawEllipse(c + QPointF(0, -u * 0.44), u * 0.06, u * 0.06);
    p->drawRoundedRect(QRectF(c.x() - u * 0.36, c.y() - u * 0.3, u * 0.72, u * 0.6), u * 0.14,
                       u * 0.14);
    p->drawRect(QRectF(c.x() - u * 0.44, c.y() - u * 0.1, u * 0.08, u * 0.2));
    p->drawRect(QRectF(c.x() + u * 0.36, c.y() - u * 0.1, u * 0.08, u * 0.2));
    // Eyes and mouth are painted over the head, not cut out of it. Buff passes its badge colour
    // here so that they look like openings.
    p->setBrush(eyes);
    p->drawEllipse(c + QPointF(-u * 0.15, -u * 0.05), u * 0.085, u * 0.085);
    p->drawEllipse(c + QPointF(u * 0.15, -u * 0.05), u * 0.085, u * 0.085);
    p->drawRoundedRect(QRectF(c.x() - u * 0.14, c.y() + u * 0.12, u * 0.28, u * 0.06), u * 0.03,
                       u * 0.03);
    p->restore();
}

void Camera(QPainter* p, const QRectF& r, const QColor& colour, const QColor& hole) {
    const double u = std::min(r.width(), r.height());
    const QPointF c = r.center();
    p->save();
    p->setPen(Qt::NoPen);
    p->setBrush(colour);
    p->drawRoundedRect(QRectF(c.x() - u * 0.46, c.y() - u * 0.24, u * 0.92, u * 0.6), u * 0.1,
                       u * 0.1);
    p->drawRoundedRect(QRectF(c.x() - u * 0.18, c.y() - u * 0.38, u * 0.36, u * 0.18), u * 0.05,
                       u * 0.05);
    // The lens is three layers: the body, a disc of radius 0.2u in the hole colour, then one of
    // 0.11u in the body colour. Only in this order does a ring remain.
    p->setBrush(hole);
    p->drawEllipse(c + QPointF(0, u * 0.06), u * 0.2, u * 0.2);
    p->setBrush(colour);
    p->drawEllipse(c + QPointF(0, u * 0.06), u * 0.11, u * 0.11);
    p->restore();
}

// Has its own silver shading and dark outline, so unlike the other small pictures it takes no
// colour.
void Ingot(QPainter* p, const QRectF& r) {
    const double u = std::min(r.width(), r.height());
    const QPointF c = r.center() + QPointF(0, u * 0.06);
    QLinearGradient silver(c - QPointF(0, u * 0.3), c + QPointF(0, u * 0.3));
    silver.setColorAt(0, QColor(250, 250, 255));
    silver.setColorAt(1, QColor(140, 146, 162));
    QPainterPath boat;
    boat.moveTo(c + QPointF(-u * 0.46, -u * 0.12));
    boat.quadTo(c + QPointF(-u * 0.3, u * 0.34), c + QPointF(0, u * 0.32));
    boat.quadTo(c + QPointF(u * 0.3, u * 0.34), c + QPointF(u * 0.46, -u * 0.12));
    boat.quadTo(c + QPointF(u * 0.2, u * 0.02), c + QPointF(0, u * 0.02));
    boat.quadTo(c + QPointF(-u * 0.2, u * 0.02), c + QPointF(-u * 0.46, -u * 0.12));
    p->save();
    p->setPen(QPen(QColor(70, 74, 90), std::max(1.0, u * 0.05)));
    p->setBrush(silver);
    // The mound goes first so that the hull, painted over it, hides its lower part and it seems to
    // sit inside.
    p->drawEllipse(c + QPointF(0, -u * 0.06), u * 0.2, u * 0.17);
    p->drawPath(boat);
    p->restore();
}

// A strip of six 30-pixel cells found by position, so a new picture may go after the last one but
// not between them.
QImage Buff() {
    QImage image = Canvas(180, 30);
    QPainter p(&image);
    Prepare(&p);
    // 0: the banker mark.
    QRadialGradient red(QPointF(12, 11), 16);
    red.setColorAt(0, QColor(236, 80, 60));
    red.setColorAt(1, QColor(160, 20, 24));
    p.setPen(QPen(kGold, 2));
    p.setBrush(red);
    p.drawEllipse(QPointF(15, 15), 13, 13);
    FitText(&p, QRectF(7, 7, 16, 16), U(u"庄"), kGoldLight);
    // 1: the board's icon, a silver ingot.
    Ingot(&p, QRectF(30, 0, 30, 30));
    // 2-5: the tool icons on round badges.
    const QColor badge(28, 96, 120);
    for (int i = 2; i < 6; ++i) {
        QPointF c(i * 30 + 15, 15);
        p.setPen(QPen(kGold, 1.5));
        p.setBrush(Vertical(QRectF(c.x() - 13, 2, 26, 26), badge.lighter(130), badge.darker(120)));
        p.drawEllipse(c, 13, 13);
    }
    // Each 18-pixel box is centred on its badge: cell 2 has its middle at 75, and the box runs
    // from 66 to 84.
    MusicNote(&p, QRectF(66, 6, 18, 18), kWhite);
    Shirt(&p, QRectF(96, 6, 18, 18), kWhite);
    SortBars(&p, QRectF(126, 6, 18, 18), kWhite);
    Robot(&p, QRectF(156, 6, 18, 18), kWhite, badge);
    return image;
}

QImage ArrowHead() {
    QImage image = Canvas(16, 16);
    QPainter p(&image);
    Prepare(&p);
    QPolygonF arrow({QPointF(2, 4), QPointF(14, 4), QPointF(8, 13)});
    p.setPen(QPen(kGoldDark, 1));
    p.setBrush(Vertical(QRectF(0, 4, 16, 9), kGoldLight, kGold));
    p.drawPolygon(arrow);
    return image;
}

// The automatic-play icon: a panel with its figure in pure red, drawn without antialiasing as
// the recolour effect replaces exactly that colour.
QImage AutoplayIcon(const QColor& matte) {
    QImage panel = Canvas(120, 40);
    {
        // The inner braces end this painter before the panel is handed on. The figure below is
        // closed in the same way before its pixels are read.
        QPainter p(&panel);
        Prepare(&p);
        QRectF body(1, 1, 118, 38);
        p.setPen(QPen(QColor(150, 186, 220), 1.5));
        p.setBrush(Vertical(body, QColor(40, 58, 84), QColor(18, 28, 44)));
        p.drawRoundedRect(body, 10, 10);
    }
    // The figure is painted on an empty canvas of the same size and is never shown itself. Its
    // alpha tells the loop below which panel pixels belong to the figure.
    QImage figure = Canvas(120, 40);
    {
        QPainter p(&figure);
        Prepare(&p);
        Robot(&p, QRectF(6, 5, 30, 30), Qt::white, Qt::transparent);
        FitText(&p, QRectF(40, 8, 72, 24), U(u"托管中"), Qt::white, QPen(Qt::white, 1.2));
    }
    // The panel is keyed and matted before the red goes in. Red written earlier would pass through
    // that step and might not come out as the exact colour the recolouring looks for.
    QImage out = FinishKeyed(panel, 0xffff00ff, matte);
    for (int y = 0; y < out.height(); ++y) {
        // Both casts rely on 32-bit pixels, and the mask is read at the same x and y as the
        // output, so the two canvases have to stay the same size.
        const QRgb* mask = reinterpret_cast<const QRgb*>(figure.constScanLine(y));
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // Coverage is cut at half, giving a hard edge: mask alpha 200 turns the pixel pure
            // red, alpha 100 leaves the panel as it was. Pixels already holding the magenta key
            // are passed over, so the transparent area stays transparent.
            if (qAlpha(mask[x]) >= 128 && (line[x] & 0xffffff) != 0xff00ff) {
                line[x] = 0xffff0000u;
            }
        }
    }
    return out;
}

QImage WinBurst() {
    QImage image = Canvas(120, 120);
    QPainter p(&image);
    Prepare(&p);
    const QPointF c(60, 60);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 16; ++i) {
        // Sixteen rays at steps of 22.5 degrees fill the circle. Each is 8 degrees wide, so gaps
        // remain between them, and long light rays alternate with short darker ones.
        double a0 = (i * 22.5 - 4) * M_PI / 180, a1 = (i * 22.5 + 4) * M_PI / 180;
        double outer = i % 2 ? 50 : 58;
        QPolygonF ray({c, c + QPointF(std::cos(a0), std::sin(a0)) * outer,
                       c + QPointF(std::cos(a1), std::sin(a1)) * outer});
        p.setBrush(i % 2 ? kGold : kGoldLight);
        p.drawPolygon(ray);
    }
    QRadialGradient red(c - QPointF(10, 10), 44);
    red.setColorAt(0, QColor(240, 70, 50));
    red.setColorAt(1, QColor(150, 14, 20));
    p.setPen(QPen(kGoldLight, 3));
    p.setBrush(red);
    // Drawn after the rays so that it covers the middle, where they all meet.
    p.drawEllipse(c, 36, 36);
    FitText(&p, QRectF(36, 34, 48, 52), U(u"胡"), kGoldLight, QPen(QColor(110, 10, 10), 3));
    return image;
}

QImage NoteBoard() {
    QImage image = Canvas(100, 40);
    QPainter p(&image);
    Prepare(&p);
    // Half of the 2-pixel outline falls outside this rectangle, so the board fills the 100 x 40
    // picture exactly.
    QRectF body(1, 1, 98, 38);
    p.setPen(QPen(QColor(150, 110, 50), 2));
    p.setBrush(Vertical(body, QColor(255, 246, 214), QColor(236, 214, 160)));
    p.drawRoundedRect(body, 7, 7);
    return image;
}

QImage Hand() {
    QImage image = Canvas(64, 64);
    QPainter p(&image);
    Prepare(&p);
    QPainterPath glove;
    glove.addRoundedRect(QRectF(17, 28, 30, 28), 10, 10);
    // The top of each finger. They all run down to y = 36, 8 pixels into the palm that starts at
    // 28, so that no seam is left when the shapes are merged. The last finger ends at 17 + 3 * 7.6
    // + 7.2 = 47, the palm's right edge.
    const double tops[] = {14, 8, 10, 16};
    for (int i = 0; i < 4; ++i) {
        glove.addRoundedRect(QRectF(17 + i * 7.6, tops[i], 7.2, 36 - tops[i]), 3.6, 3.6);
    }
    QPainterPath thumb;
    // Laid out flat around the origin, so that the turn below pivots near its end.
    thumb.addRoundedRect(QRectF(-4, -3.8, 20, 7.6), 3.8, 3.8);
    QTransform turn;
    turn.translate(17, 42);
    // QTransform applies the last call first: a point is rotated and then moved. The thumb's end
    // at (16, 0) lands, after the extra shift of (-6, 4), at about (24, 37), inside the palm.
    turn.rotate(-35);
    // Merging the parts leaves a single outline. Drawn separately, each finger would show its
    // stroke across the palm.
    glove = glove.united(turn.map(thumb).translated(-6, 4)).simplified();
    p.setPen(QPen(QColor(80, 66, 52), 2.2));
    p.setBrush(Vertical(QRectF(0, 8, 64, 50), QColor(255, 255, 255), QColor(222, 214, 200)));
    p.drawPath(glove);
    p.setPen(QPen(QColor(150, 136, 120), 1.2));
    p.drawLine(QPointF(22, 52), QPointF(42, 52));
    return image;
}

QImage Particles() {
    QImage image = Canvas(100, 20);
    QPainter p(&image);
    Prepare(&p);
    const QColor glows[] = {QColor(255, 255, 255), QColor(255, 110, 90), QColor(120, 180, 255),
                            QColor(140, 255, 160)};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        // The glow fades out at radius 9, inside the cell's half width of 10, so neighbouring
        // particles do not touch.
        QRadialGradient g(QPointF(i * 20 + 10, 10), 9);
        QColor inner = glows[i], outer = glows[i];
        outer.setAlpha(0);
        g.setColorAt(0, inner);
        g.setColorAt(0.35, QColor(inner.red(), inner.green(), inner.blue(), 170));
        g.setColorAt(1, outer);
        p.setBrush(g);
        p.drawEllipse(QPointF(i * 20 + 10, 10), 9.5, 9.5);
    }
    // 4: a golden sparkle, the sort hand's trail.
    QPointF c(90, 10);
    QRadialGradient glow(c, 9);
    glow.setColorAt(0, QColor(255, 240, 160, 220));
    glow.setColorAt(1, QColor(255, 200, 60, 0));
    p.setBrush(glow);
    p.drawEllipse(c, 9.5, 9.5);
    QPainterPath star;
    for (int i = 0; i < 8; ++i) {
        // Eight points at steps of 45 degrees, starting straight up at (90, 1.5), alternate
        // between radius 8.5 and 2.2. That makes a star with four tips.
        double a = i * M_PI / 4 - M_PI / 2;
        double r = i % 2 ? 2.2 : 8.5;
        QPointF pt = c + QPointF(std::cos(a), std::sin(a)) * r;
        i == 0 ? star.moveTo(pt) : star.lineTo(pt);
    }
    star.closeSubpath();
    p.fillPath(star, QColor(255, 250, 220));
    return image;
}

// A tool-bar button: frames normal, hover, pressed, disabled.
Frames ToolButton(const std::function<void(QPainter*, const QRectF&, const QColor&)>& icon) {
    Frames frames;
    // The state number is also the frame's place in the result, so the order of these cases
    // matters to whoever picks a frame.
    for (int state = 0; state < 4; ++state) {
        QImage image = Canvas(36, 24);
        QPainter p(&image);
        Prepare(&p);
        QRectF body(1, 1, 34, 22);
        QColor top(36, 108, 88), bottom(12, 52, 42), rim = kGold, ink = kWhite;
        double shift = 0;
        if (state == 1) {
            top = QColor(64, 160, 128);
            bottom = QColor(22, 86, 68);
            rim = kGoldLight;
        } else if (state == 2) {
            top = QColor(10, 46, 36);
            bottom = QColor(28, 90, 72);
            shift = 1;
        } else if (state == 3) {
            top = QColor(110, 116, 114);
            bottom = QColor(70, 74, 72);
            rim = QColor(150, 150, 140);
            ink = QColor(180, 182, 178);
        }
        p.setPen(QPen(rim, 1.4));
        p.setBrush(Vertical(body, top, bottom));
        p.drawRoundedRect(body, 6, 6);
        if (state != 2) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, state == 3 ? 20 : 40));
            p.drawRoundedRect(QRectF(3, 2.5, 30, 8), 4, 4);
        }
        // The 16 x 18 box is centred in the 36 x 24 button: 10 + 8 = 18 and 3 + 9 = 12.
        icon(&p, QRectF(10 + shift, 3 + shift, 16, 18), ink);
        // The list keeps its own copy of the picture as it is now. Painting on image after this
        // line would not reach the stored frame.
        frames.push_back(image);
    }
    return frames;
}

QImage JokerSlot() {
    QImage image = Canvas(102, 87);
    QPainter p(&image);
    Prepare(&p);
    QRectF body(1, 1, 100, 85);
    p.setPen(QPen(kGold, 2));
    p.setBrush(Vertical(body, QColor(128, 28, 24, 235), QColor(70, 12, 14, 235)));
    p.drawRoundedRect(body, 9, 9);
    // The joker's place: its face is drawn over this, centred at (68, 49).
    p.setPen(QPen(QColor(255, 220, 140, 150), 1));
    p.setBrush(QColor(30, 6, 6, 150));
    p.drawRoundedRect(QRectF(39.5, 4.5, 57, 78), 6, 6);
    // The two characters stand one above the other in the strip left of the joker's place, which
    // begins at x = 39.5.
    FitText(&p, QRectF(9, 10, 24, 30), U(u"财"), kGoldLight, QPen(QColor(90, 20, 10), 2));
    FitText(&p, QRectF(9, 46, 24, 30), U(u"神"), kGoldLight, QPen(QColor(90, 20, 10), 2));
    return image;
}

QImage DiscardFrame() {
    QImage image = Canvas(95, 115);
    QPainter p(&image);
    Prepare(&p);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 6; ++i) {
        // Six strokes along the same line go from 7 pixels wide at alpha 30 to 2 pixels wide at
        // alpha 180. Where they overlap they add up, which gives a glow brightest on the line. The
        // 4.5 inset leaves room for the widest stroke's 3.5 pixels on the outside.
        p.setPen(QPen(QColor(255, 214, 90, 30 + i * 30), 7 - i));
        p.drawRoundedRect(QRectF(4.5, 4.5, 86, 106), 10, 10);
    }
    p.setPen(QPen(kGoldLight, 1.5));
    p.drawRoundedRect(QRectF(4.5, 4.5, 86, 106), 10, 10);
    return image;
}

// A corner radius of half the height makes the ends half circles. The pen and brush stay changed
// afterwards, so a caller that goes on drawing shapes has to set its own.
void Pill(QPainter* p, const QRectF& r, const QColor& top, const QColor& bottom,
          const QColor& rim) {
    p->setPen(QPen(rim, 1.5));
    p->setBrush(Vertical(r, top, bottom));
    p->drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

QImage ChowHint() {
    QImage image = Canvas(212, 33);
    QPainter p(&image);
    Prepare(&p);
    Pill(&p, QRectF(1, 1, 210, 31), QColor(20, 30, 40, 220), QColor(8, 14, 20, 220), kGold);
    FitText(&p, QRectF(16, 7, 180, 19), U(u"请选择要吃的两张牌"), kGoldLight,
            QPen(QColor(60, 40, 10), 1.5));
    return image;
}

QImage LeftCount() {
    QImage image = Canvas(110, 25);
    QPainter p(&image);
    Prepare(&p);
    QPen halo(QColor(40, 24, 4), 2);
    // The phrase reads "left ... tiles" around a number. The columns from 56 to 88 are given no
    // text, which leaves room for it.
    FitText(&p, QRectF(4, 3, 52, 19), U(u"剩余"), kGoldLight, halo);
    FitText(&p, QRectF(88, 3, 19, 19), U(u"张"), kGoldLight, halo);
    return image;
}

QImage ReadyBadge() {
    QImage image = Canvas(76, 32);
    QPainter p(&image);
    Prepare(&p);
    Pill(&p, QRectF(1, 2, 74, 28), QColor(110, 200, 90), QColor(30, 120, 40), QColor(230, 255, 200));
    QPen tick(kWhite, 3.2);
    // Round caps and joins soften the ends and the corner of the tick; the default square,
    // bevelled ones would show clearly at this thickness.
    tick.setCapStyle(Qt::RoundCap);
    tick.setJoinStyle(Qt::RoundJoin);
    p.setPen(tick);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(11, 16), QPointF(17, 22), QPointF(27, 10)}));
    FitText(&p, QRectF(32, 7, 36, 18), U(u"准备"), kWhite, QPen(QColor(20, 80, 24), 1.8));
    return image;
}

// "等待系统分桌" and its three dots: the caption ends before x 260, dot k by 272, 284, 295.
QImage WaitingCaption() {
    QImage image = Canvas(300, 28);
    QPainter p(&image);
    Prepare(&p);
    // The box stops at x = 252, which leaves 8 pixels for the outline before the limit of 260.
    FitText(&p, QRectF(6, 2, 246, 24), U(u"等待系统分桌"), kWhite, QPen(QColor(20, 40, 30), 3),
            true);
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    // With its outline a dot reaches 2.6 + 0.75 = 3.35 to each side. The first spans about 262.2
    // to 268.9, so showing the picture up to 260, 272, 284 or 295 never cuts through a dot.
    for (double x : {265.5, 277.5, 289.5}) {
        p.setPen(QPen(QColor(20, 40, 30), 1.5));
        p.drawEllipse(QPointF(x, 22), 2.6, 2.6);
    }
    return image;
}

// ---- Style pictures ------------------------------------------------------------------------

QImage Cloth(const Style& style) {
    const int w = 744, h = 710;
    // This constructor leaves the pixels uninitialised. The loop below writes each one before a
    // painter is opened on the image.
    QImage image(w, h, QImage::Format_ARGB32);
    // The style's name is part of the seed, so each style gets a grain of its own.
    Rng rng(SeedOf(std::string("cloth") + style.name));
    // A coarse random field, smoothly interpolated, for the felt's slow unevenness.
    const int gw = 32, gh = 32;
    // Thirty-two cells need thirty-three grid points in each direction, hence the + 1. These 1089
    // values are drawn before the pixel grain, so another grid size changes the grain as well.
    std::vector<double> field(static_cast<size_t>(gw + 1) * (gh + 1));
    for (double& v : field) {
        v = rng.Range(-1, 1);
    }
    // Blends the four grid points around a pixel. For x = 30, fx is about 1.29: column 1 with a
    // fraction of 0.29, which the easing below turns into roughly 0.20 before it is used as a
    // weight.
    auto coarse = [&](double x, double y) {
        double fx = x / w * gw, fy = y / h * gh;
        // Limits the cell to the last one, so that reading ix + 1 and iy + 1 stays inside the
        // field even for a coordinate on the far edge.
        int ix = std::min(gw - 1, static_cast<int>(fx)), iy = std::min(gh - 1, static_cast<int>(fy));
        double tx = fx - ix, ty = fy - iy;
        // The easing has zero slope at both ends, so neighbouring cells meet without a visible
        // crease. Plain linear weights would show the grid.
        tx = tx * tx * (3 - 2 * tx);
        ty = ty * ty * (3 - 2 * ty);
        auto at = [&](int i, int j) { return field[static_cast<size_t>(j) * (gw + 1) + i]; };
        double a = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * tx;
        double b = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * tx;
        return a + (b - a) * ty;
    };
    const double cx = w / 2.0, cy = h / 2.0;
    const double reach = std::hypot(cx, cy);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            double d = std::hypot(x - cx, (y - cy) * 1.05) / reach;
            // Zero in the middle and capped at 1 towards the corners, where the formula would
            // exceed it. Halfway out, d = 0.5 gives about 0.38, so the centre colour holds on for
            // longer than it would in a linear blend.
            double t = std::min(1.0, std::pow(d, 1.6) * 1.15);
            double r = style.cloth_centre.red() + (style.cloth_edge.red() - style.cloth_centre.red()) * t;
            double g = style.cloth_centre.green() +
                       (style.cloth_edge.green() - style.cloth_centre.green()) * t;
            double b = style.cloth_centre.blue() +
                       (style.cloth_edge.blue() - style.cloth_centre.blue()) * t;
            // Felt: fine grain, a faint weave and the slow unevenness.
            double grain = rng.Range(-5, 5) + ((x + y) % 3 == 0 ? 1.5 : 0) +
                           ((x - y + 4096) % 5 == 0 ? -1.2 : 0) + coarse(x, y) * 4;
            // Besides keeping the channels valid for qRgb, the limits stop short of 0 and 255, so
            // the felt holds no pure black or white pixel.
            auto clamp = [](double v) { return static_cast<int>(std::clamp(v, 1.0, 254.0)); };
            line[x] = qRgb(clamp(r + grain), clamp(g + grain * 1.1), clamp(b + grain));
        }
    }
    QPainter p(&image);
    Prepare(&p);
    // A stitched border a little inside the edge, and a soft ring round the middle.
    QColor line = style.cloth_line;
    line.setAlpha(90);
    QPen stitch(line, 2, Qt::DashLine);
    // Dash lengths count in pen widths, so with a pen of 2 this means 8 pixels of line and 6 of
    // gap.
    stitch.setDashPattern({4, 3});
    p.setPen(stitch);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(18, 18, w - 36, h - 36), 26, 26);
    QColor faint = style.cloth_line;
    faint.setAlpha(40);
    p.setPen(QPen(faint, 1.5));
    p.drawRoundedRect(QRectF(26, 26, w - 52, h - 52), 22, 22);
    faint.setAlpha(34);
    p.setPen(QPen(faint, 3));
    p.drawEllipse(QPointF(cx, cy), 200, 200);
    faint.setAlpha(22);
    p.setPen(QPen(faint, 1.5));
    p.drawEllipse(QPointF(cx, cy), 190, 190);
    return image;
}

QImage ClockFace(const Style& style) {
    QImage image = Canvas(65, 65);
    QPainter p(&image);
    Prepare(&p);
    const QPointF c(32.5, 32.5);
    QRadialGradient rim(c - QPointF(8, 8), 40);
    rim.setColorAt(0, style.trim.lighter(130));
    rim.setColorAt(1, style.trim_dark);
    p.setPen(Qt::NoPen);
    p.setBrush(rim);
    p.drawEllipse(c, 32, 32);
    QRadialGradient dial(c, 28);
    dial.setColorAt(0, QColor(252, 248, 236));
    dial.setColorAt(1, QColor(214, 204, 178));
    p.setBrush(dial);
    // Painted over the larger disc, it leaves a trim ring 5 pixels wide, from radius 27 to 32.
    p.drawEllipse(c, 27, 27);
    // Ticks at the eight hand positions; the four seats longer.
    for (int i = 0; i < 8; ++i) {
        double a = i * M_PI / 4;
        double inner = i % 2 ? 23 : 20;
        p.setPen(QPen(QColor(90, 70, 40), i % 2 ? 1.2 : 2.2));
        p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * inner,
                   c + QPointF(std::cos(a), std::sin(a)) * 26);
    }
    // The countdown's window in the middle (digits at 24..40 x 25..42).
    p.setPen(QPen(QColor(70, 50, 20), 1));
    p.setBrush(QColor(34, 30, 26));
    p.drawRoundedRect(QRectF(21.5, 22.5, 22, 21), 4, 4);
    return image;
}

// Frame p of the hand points at position p: 0 left, 2 up, 4 right, 6 down, odd ones between.
QImage ClockHands(const QColor& colour) {
    QImage image = Canvas(448, 56);
    QPainter p(&image);
    Prepare(&p);
    for (int position = 0; position < 8; ++position) {
        // Position 2 gives 270 degrees, which is up, and position 6 gives 450, which is the same
        // as 90, down. The arrow below is laid out pointing right, so the angle needs no further
        // correction.
        const double angle = 180 + position * 45;  // degrees, y downwards: 0 right, 90 down
        p.save();
        // Moves to the middle of the 56-pixel cell before turning. The tip lies 26 from that
        // point, so it stays inside the half width of 28 at every angle.
        p.translate(position * 56 + 28, 28);
        p.rotate(angle);
        // An arrow head on the rim, outside the countdown's window.
        QPolygonF arrow({QPointF(26, 0), QPointF(15, -7), QPointF(17, 0), QPointF(15, 7)});
        p.setPen(QPen(colour.darker(170), 1));
        p.setBrush(colour);
        p.drawPolygon(arrow);
        p.restore();
    }
    return image;
}

// The joker mark over an own tile: a gold frame and a "财" badge in the top-right corner.
QImage JokerMark(int w, int h) {
    QImage image = Canvas(w, h);
    QPainter p(&image);
    Prepare(&p);
    // Without a brush the middle stays empty, which lets the tile under the mark show through.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kGold, 3));
    p.drawRoundedRect(QRectF(1.5, 1.5, w - 3, h - 3), 7, 7);
    // The badge reaches 9.5 plus half its outline, about 10.1, from here, so it just stays inside
    // the picture at the top and on the right.
    QPointF c(w - 11, 11);
    p.setPen(QPen(kGoldLight, 1.2));
    p.setBrush(QColor(196, 30, 30));
    p.drawEllipse(c, 9.5, 9.5);
    FitText(&p, QRectF(c.x() - 6.5, c.y() - 6.5, 13, 13), U(u"财"), kGoldLight);
    return image;
}

void ClaimButton(QPainter* p, const QPointF& c, const QString& text, const QColor& colour) {
    QRadialGradient body(c - QPointF(6, 7), 24);
    body.setColorAt(0, colour.lighter(150));
    body.setColorAt(1, colour.darker(125));
    p->setPen(QPen(kGoldLight, 2));
    p->setBrush(body);
    p->drawEllipse(c, 18.5, 18.5);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(255, 255, 255, 60));
    p->drawEllipse(QRectF(c.x() - 12, c.y() - 15, 24, 12));
    // Two characters get a slightly wider box than one. The size counts UTF-16 units, which equals
    // the number of characters for the labels used here.
    const double size = text.size() > 1 ? 24 : 22;
    FitText(p, QRectF(c.x() - size / 2, c.y() - 11, size, 22), text, kWhite,
            QPen(colour.darker(190), 2));
}

QImage ClaimButtons() {
    QImage image = Canvas(240, 40);
    QPainter p(&image);
    Prepare(&p);
    // The cells are pung, kong, chow, win, pass and cancel, 40 pixels each. A button with its rim
    // reaches 19.5 from its centre, just short of the next cell.
    ClaimButton(&p, QPointF(20, 20), U(u"碰"), QColor(40, 110, 200));
    ClaimButton(&p, QPointF(60, 20), U(u"杠"), QColor(130, 60, 180));
    ClaimButton(&p, QPointF(100, 20), U(u"吃"), QColor(40, 150, 70));
    ClaimButton(&p, QPointF(140, 20), U(u"胡"), QColor(214, 40, 36));
    ClaimButton(&p, QPointF(180, 20), U(u"过"), QColor(110, 116, 120));
    ClaimButton(&p, QPointF(220, 20), U(u"取消"), QColor(150, 120, 70));
    return image;
}

// The bars' pieces: left cap, middle (repeated by the bar) and right cap of one dark panel
// with a trim; each piece draws the panel running on past its open sides, so the pieces join.
QImage BarPiece(int w, int h, int part, const Style& style, double radius) {
    QImage image = Canvas(w, h);
    QPainter p(&image);
    Prepare(&p);
    // On an open side the panel continues three radii past the picture, which pushes its rounded
    // corners and end outline out of sight. With w = 40 and radius 9, the left cap's panel spans 1
    // to 67, the middle -27 to 67 and the right cap -27 to 39.
    const double run = radius * 3;
    QRectF body(part == 0 ? 1 : -run, 1, 0, h - 2);
    // The rectangle was made with no width because its left edge depends on the part; setRight
    // moves the right edge and leaves the left in place.
    body.setRight(part == 2 ? w - 1 : w + run);
    QColor top = style.trim_dark.darker(140), bottom = style.trim_dark.darker(220);
    top.setAlpha(225);
    bottom.setAlpha(225);
    p.setPen(QPen(style.trim, 2));
    p.setBrush(Vertical(body, top, bottom));
    p.drawRoundedRect(body, radius, radius);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    // The highlight stops one radius short of a closed end, where the corner curves away, and runs
    // to the picture's edge on an open side so that it continues in the next piece.
    p.drawLine(QPointF(part == 0 ? radius : 0, 4.5), QPointF(part == 2 ? w - radius : w, 4.5));
    return image;
}

QImage GoldText(int w, int h, const QString& text) {
    QImage image = Canvas(w, h);
    QPainter p(&image);
    Prepare(&p);
    FitText(&p, QRectF(2, 1, w - 4, h - 2), text, Vertical(QRectF(0, 0, w, h), kGoldLight, kGold),
            QPen(QColor(60, 34, 4), 2));
    return image;
}

QImage SilverDigits() {
    QImage image = Canvas(140, 20);
    QPainter p(&image);
    Prepare(&p);
    // The scale is measured on "8" and shared by all ten digits. Fitting each one separately could
    // give a narrow "1" a different size from its neighbours.
    const double scale = FitScale(QRectF(0, 0, 11, 16), "8");
    for (int d = 0; d < 10; ++d) {
        TextAt(&p, QPointF(d * 14 + 7, 10), scale, QString::number(d),
               Vertical(QRectF(0, 2, 1, 16), kGoldLight, kGold), QPen(QColor(60, 34, 4), 2));
    }
    return image;
}

// The same mark as the first cell of Buff, drawn with the same numbers as a picture of its own.
// Change both together if they are to go on matching.
QImage BankerMark() {
    QImage image = Canvas(30, 30);
    QPainter p(&image);
    Prepare(&p);
    QRadialGradient red(QPointF(12, 11), 16);
    red.setColorAt(0, QColor(236, 80, 60));
    red.setColorAt(1, QColor(160, 20, 24));
    p.setPen(QPen(kGold, 2));
    p.setBrush(red);
    p.drawEllipse(QPointF(15, 15), 13, 13);
    FitText(&p, QRectF(7, 7, 16, 16), U(u"庄"), kGoldLight);
    return image;
}

QImage WinTile(int w, int h, const Style& style) {
    // A tile face with the win stamp over it.
    QImage image = Canvas(w, h);
    QPainter p(&image);
    Prepare(&p);
    DrawTile(&p, QRectF(0, 0, w, h), 0, TileShape{h, Turn::kUpright, false, false}, style);
    // The light panel covers the face drawn just before, so what remains of the tile is its border
    // of about 3 pixels.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 251, 240));
    p.drawRoundedRect(QRectF(3, 3, w - 6, h - 6), 4, 4);
    p.setPen(QPen(QColor(200, 30, 30), 2.5));
    p.setBrush(Qt::NoBrush);
    // Both radii come from the width, which keeps this a circle on a tile that is taller than
    // wide: 16.8 for a width of 42.
    p.drawEllipse(QPointF(w / 2.0, h / 2.0), w * 0.4, w * 0.4);
    FitText(&p, QRectF(w * 0.2, h / 2.0 - w * 0.3, w * 0.6, w * 0.6), U(u"胡"),
            QColor(200, 30, 30), QPen(QColor(200, 30, 30), 1));
    return image;
}

// ---- Dispatch ----------------------------------------------------------------------------

QImage Finish(const QImage& drawn, const Row& row, const QColor& matte) {
    // The manifest row, not the drawing, decides how transparency is stored. A key value not named
    // here falls through to alpha output without an error.
    switch (row.key) {
        case Key::kMagenta:
        case Key::kBlue:
        case Key::kGreen:
            // KeyRgb gives the colour part; the top byte is set here to make the key opaque, the
            // same form as the 0xffff00ff that AutoplayIcon passes.
            return FinishKeyed(drawn, 0xff000000u | KeyRgb(row.key), matte);
        case Key::kNoKey:
            return FinishOpaque(drawn, true);
        case Key::kOpaque:
            return FinishOpaque(drawn, false);
        default:
            return FinishAlpha(drawn);
    }
}

// The drawing of a leaf name within a group: Common, a style, or a window skin's table/.
bool DrawCommon(const std::string& leaf, const Row& row, Frames* out) {
    // Built once, on the first call. Robot and Camera need a second colour, so small lambdas
    // supply it and bring them to the common signature; that colour is the same in all four button
    // states.
    static const std::map<std::string, std::function<void(QPainter*, const QRectF&, const QColor&)>>
        kToolIcons = {
            {"music.pps", MusicNote},
            {"change_skin.pps", Shirt},
            {"sort.pps", SortBars},
            {"auto_play.pps",
             [](QPainter* p, const QRectF& r, const QColor& c) {
                 Robot(p, r, c, QColor(20, 70, 56));
             }},
            {"printscreen.pps",
             [](QPainter* p, const QRectF& r, const QColor& c) {
                 Camera(p, r, c, QColor(20, 70, 56));
             }},
        };
    auto tool = kToolIcons.find(leaf);
    if (tool != kToolIcons.end()) {
        // A tool button adds four pictures to the list where the other names add one. They are
        // stored with alpha, and the row's key is not looked at.
        for (const QImage& frame : ToolButton(tool->second)) {
            out->push_back(FinishAlpha(frame));
        }
        return true;
    }
    if (leaf == "Autoplay.bmp") {
        // Already keyed and matted inside AutoplayIcon, so it is stored as it comes and not passed
        // to Finish.
        out->push_back(AutoplayIcon(kCommonMatte));
        return true;
    }
    QImage drawn;
    int sheet = 0;
    // sscanf reports success as soon as it has read the number, whatever follows, and it also
    // accepts leading zeros. Rebuilding the name and comparing turns away such names as
    // "dice03.bmp".
    if (std::sscanf(leaf.c_str(), "dice%d.bmp", &sheet) == 1 && sheet >= 1 && sheet <= 12 &&
        leaf == "dice" + std::to_string(sheet) + ".bmp") {
        drawn = DiceThrow(sheet);
    } else if (leaf == "start.bmp") {
        drawn = TextButton(80, 30, U(u"开始"), QColor(255, 190, 70), QColor(206, 106, 20));
    } else if (leaf == "AskKanPai.bmp") {
        drawn = TextButton(80, 30, U(u"看牌"), QColor(110, 176, 240), QColor(30, 90, 176));
    } else if (leaf == "clock_digit.bmp") {
        drawn = ClockDigits(QColor(255, 214, 90), QColor(90, 40, 4));
    } else if (leaf == "dnxb.png") {
        drawn = WindMarkers();
    } else if (leaf == "buff.bmp") {
        drawn = Buff();
    } else if (leaf == "arrowhead.bmp") {
        drawn = ArrowHead();
    } else if (leaf == "hu.bmp") {
        drawn = WinBurst();
    } else if (leaf == "note.bmp") {
        drawn = NoteBoard();
    } else if (leaf == "hand.png") {
        drawn = Hand();
    } else if (leaf == "partical.png") {
        drawn = Particles();
    } else if (leaf == "joker_slot.pps") {
        drawn = JokerSlot();
    } else if (leaf == "background.pps") {
        drawn = DiscardFrame();
    } else if (leaf == "chi_select_info.png") {
        drawn = ChowHint();
    } else if (leaf == "left_count.png") {
        drawn = LeftCount();
    } else if (leaf == "ready.pps") {
        drawn = ReadyBadge();
    } else {
        // An unknown name leaves before anything is added to the list; DrawRow relies on that when
        // it reports the failure.
        return false;
    }
    out->push_back(Finish(drawn, row, kCommonMatte));
    return true;
}

bool DrawStyle(const std::string& leaf, const Row& row, const Style& style, Frames* out) {
    // The cloth darkens or lightens from centre to edge and a picture may lie anywhere on it, so
    // its matte is the colour halfway between the two.
    const QColor matte = Mix(style.cloth_centre, style.cloth_edge, 0.5);
    QImage drawn;
    if (leaf == "TableCloth0.png") {
        drawn = Cloth(style);
    } else if (leaf == "mj_smallback0.bmp") {
        QImage tile = SingleTile(21, 22, kBackColumn, {13, Turn::kRight, true}, style);
        drawn = Canvas(23, 22);
        // The painter is a temporary that ends with this statement, before Finish reads the
        // picture. The 21-pixel tile at x = 1 leaves one empty column on either side of the 23.
        QPainter(&drawn).drawImage(1, 0, tile);
    } else if (leaf == "mj_smallback1.bmp") {
        drawn = SingleTile(16, 27, kBackColumn, {16, Turn::kUpright, true}, style);
    } else if (leaf == "mj_small0.bmp") {
        // The strip widths in this function are 47 times the third argument, such as 799 = 47 * 17
        // and 1974 = 47 * 42. This one has a column more, 47 * 22 + 1, to go with the 1 passed as
        // the fourth. Change these numbers together.
        drawn = TileStrip(1035, 22, 22, 1, 21, {13, Turn::kRight}, style);
    } else if (leaf == "mj_small1.bmp") {
        drawn = TileStrip(799, 27, 17, 0, 16, {16, Turn::kUpright}, style);
    } else if (leaf == "mj_back0.bmp") {
        drawn = SingleTile(33, 32, kBackColumn, {21, Turn::kRight, true}, style);
    } else if (leaf == "mj_back1.bmp") {
        drawn = SingleTile(26, 36, kBackColumn, {25, Turn::kUpright, true}, style);
    } else if (leaf == "mj_large800.bmp") {
        drawn = TileStrip(1974, 71, 42, 0, 42, {60, Turn::kUpright}, style);
    } else if (leaf == "mj_large1024.bmp") {
        drawn = TileStrip(2538, 88, 54, 0, 54, {77, Turn::kUpright}, style);
    } else if (leaf == "mj_middle0.bmp") {
        drawn = TileStrip(1551, 32, 33, 0, 33, {21, Turn::kRight}, style);
    } else if (leaf == "mj_middle1.bmp") {
        drawn = TileStrip(1222, 36, 26, 0, 26, {25, Turn::kOver}, style);
    } else if (leaf == "mj_middle2.bmp") {
        drawn = TileStrip(1551, 32, 33, 0, 33, {21, Turn::kLeft}, style);
    } else if (leaf == "mj_middle3.bmp") {
        drawn = TileStrip(1222, 36, 26, 0, 26, {25, Turn::kUpright}, style);
    } else if (leaf == "mj_side0.bmp") {
        drawn = SideTile(19, 49, 23, false, style);
    } else if (leaf == "mj_side2.bmp") {
        drawn = SideTile(19, 49, 23, true, style);
    } else if (leaf == "mj_side1.bmp") {
        drawn = TopSeatTile(26, 37, 12, style);
    } else if (leaf == "clock.bmp") {
        drawn = ClockFace(style);
    } else if (leaf == "clock_hand.bmp") {
        drawn = ClockHands(QColor(226, 48, 40));
    } else if (leaf == "mj_joker.bmp") {
        // Here the name stands for an overlay with an empty middle. In DrawWindowSkin the same
        // name is a complete tile.
        drawn = JokerMark(54, 77);
    } else if (leaf == "PGCHG.png") {
        drawn = ClaimButtons();
    } else if (leaf == "frame0_left.png" || leaf == "frame0_main.png" ||
               leaf == "frame0_right.png") {
        int part = leaf == "frame0_left.png" ? 0 : leaf == "frame0_main.png" ? 1 : 2;
        // The bar pieces take their size from the manifest row, while the other pictures here have
        // theirs fixed in the code.
        drawn = BarPiece(row.width, row.height, part, style, 9);
    } else if (leaf == "frame1_left.bmp" || leaf == "frame1_main.bmp" ||
               leaf == "frame1_right.bmp") {
        int part = leaf == "frame1_left.bmp" ? 0 : leaf == "frame1_main.bmp" ? 1 : 2;
        drawn = BarPiece(row.width, row.height, part, style, 7);
    } else if (leaf == "liang.png") {
        drawn = GoldText(25, 20, U(u"两"));
    } else if (leaf == "number.png") {
        drawn = SilverDigits();
    } else if (leaf == "dice1.png") {
        // These .png strips hold still faces and are unrelated to the .bmp throw sheets of similar
        // name.
        drawn = DieFaces(kWhite);
    } else if (leaf == "dice2.png") {
        drawn = DieFaces(QColor(255, 232, 170));
    } else {
        return false;
    }
    out->push_back(Finish(drawn, row, matte));
    return true;
}

// The window-drawn table's pictures: its own cell sizes, no gaps between cells.
bool DrawWindowSkin(const std::string& leaf, const Row& row, const Style& style, Frames* out) {
    const QColor matte = Mix(style.cloth_centre, style.cloth_edge, 0.5);
    QImage drawn;
    int sheet = 0;
    if (std::sscanf(leaf.c_str(), "dice%d.bmp", &sheet) == 1 && sheet >= 1 && sheet <= 12 &&
        leaf == "dice" + std::to_string(sheet) + ".bmp") {
        drawn = DiceThrow(sheet);
    } else if (leaf == "clock.bmp") {
        drawn = ClockFace(style);
    } else if (leaf == "clock_hand.bmp") {
        drawn = ClockHands(QColor(226, 48, 40));
    } else if (leaf == "clock_digit.bmp") {
        drawn = ClockDigits(QColor(255, 214, 90), QColor(90, 40, 4));
    } else if (leaf == "mj_smallback0.bmp") {
        drawn = SingleTile(22, 23, kBackColumn, {13, Turn::kRight, true}, style);
    } else if (leaf == "mj_small0.bmp") {
        // Exactly 47 * 22 wide and starting at 0, where DrawStyle's picture of the same name has
        // an extra column.
        drawn = TileStrip(1034, 23, 22, 0, 22, {13, Turn::kRight}, style);
    } else if (leaf == "mj_smallback1.bmp") {
        drawn = SingleTile(17, 26, kBackColumn, {16, Turn::kUpright, true}, style);
    } else if (leaf == "mj_small1.bmp") {
        drawn = TileStrip(799, 26, 17, 0, 17, {16, Turn::kUpright}, style);
    } else if (leaf == "mj_back0.bmp") {
        drawn = SingleTile(33, 32, kBackColumn, {21, Turn::kRight, true}, style);
    } else if (leaf == "mj_back1.bmp") {
        drawn = SingleTile(26, 36, kBackColumn, {25, Turn::kUpright, true}, style);
    } else if (leaf == "mj_side0.bmp") {
        drawn = SideTile(19, 49, 23, false, style);
    } else if (leaf == "mj_side2.bmp") {
        drawn = SideTile(19, 49, 23, true, style);
    } else if (leaf == "mj_side1.bmp") {
        drawn = TopSeatTile(26, 37, 12, style);
    } else if (leaf == "mj_middle0.bmp") {
        drawn = TileStrip(1551, 32, 33, 0, 33, {21, Turn::kRight}, style);
    } else if (leaf == "mj_middle1.bmp") {
        drawn = TileStrip(1222, 36, 26, 0, 26, {25, Turn::kOver}, style);
    } else if (leaf == "mj_middle2.bmp") {
        drawn = TileStrip(1551, 32, 33, 0, 33, {21, Turn::kLeft}, style);
    } else if (leaf == "mj_middle3.bmp") {
        drawn = TileStrip(1222, 36, 26, 0, 26, {25, Turn::kUpright}, style);
    } else if (leaf == "mj_large1.bmp") {
        drawn = TileStrip(1974, 60, 42, 0, 42, {60, Turn::kUpright}, style);
    } else if (leaf == "mj_large2.bmp") {
        // Differs from mj_large1.bmp in the last TileShape flag alone, so the two strips share one
        // cell layout.
        drawn = TileStrip(1974, 60, 42, 0, 42, {60, Turn::kUpright, false, true}, style);
    } else if (leaf == "mj_joker.bmp") {
        drawn = SingleTile(42, 60, kJokerColumn, {60, Turn::kUpright}, style);
    } else if (leaf == "mj_hu.bmp") {
        drawn = WinTile(42, 60, style);
    } else if (leaf == "mj_zhuang.bmp") {
        drawn = BankerMark();
    } else {
        return false;
    }
    out->push_back(Finish(drawn, row, matte));
    return true;
}

}  // namespace

// Both pointers are used without a check and must be valid. On success frames holds the row's
// pictures in order. On failure it is empty and error names the row; error is not touched
// otherwise.
bool DrawRow(const Row& row, std::vector<QImage>* frames, std::string* error) {
    frames->clear();
    const std::string leaf = row.Leaf();
    const std::string group = row.Group();
    bool drawn = false;
    // Matched by its full path ahead of the group tests, and stored with alpha whatever key the
    // row names.
    if (row.file == "res/png_276.png") {
        frames->push_back(FinishAlpha(WaitingCaption()));
        drawn = true;
    } else if (row.file.find("/table/") != std::string::npos) {
        // Tested before the groups because leaf names such as clock.bmp and mj_small0.bmp also
        // exist outside table/, some with other sizes. A table row whose group is a style name
        // would otherwise get that style's version.
        drawn = DrawWindowSkin(leaf, row, StyleOf(group), frames);
    } else if (group == "Common") {
        drawn = DrawCommon(leaf, row, frames);
    } else if (group == "Classic" || group == "Jade") {
        drawn = DrawStyle(leaf, row, StyleOf(group), frames);
    }
    // Catches both an unknown group and a known group with an unknown leaf, so a row that cannot
    // be drawn is reported with its manifest line.
    if (!drawn) {
        *error = "manifest line " + std::to_string(row.line) + ": no drawing for " + row.file;
        return false;
    }
    return true;
}

}  // namespace assetgen
