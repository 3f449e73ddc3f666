/*
 * Paints tiles from vector shapes and text, with nearly all measures taken as fractions of the box
 * in hand. A column number selects the picture. DrawTile paints the edge and the face, then moves
 * and turns the painter so that DrawTileFace can draw upright in a box round the origin;
 * DrawTileFace passes the box on to the helper for that column. TileStrip and SingleTile run
 * DrawTile on a fresh canvas, while SideTile and TopSeatTile paint theirs directly. Later shapes
 * cover earlier ones, so the order of the calls is part of each picture, and the helpers leave the
 * painter's state as they found it.
 */
#include "assets/gen/tiles.h"

#include <QPainterPath>
#include <QString>
#include <cmath>

namespace assetgen {

namespace {

// These colours are the same in every style; Style decides the backs, the back layer of the edge
// and the outline of a turned tile.
const QColor kInk(28, 38, 70);
const QColor kRed(198, 36, 40);
const QColor kGreen(22, 124, 60);
const QColor kBlue(28, 88, 168);
const QColor kPurple(120, 52, 140);
const QColor kGold(212, 160, 30);
const QColor kIvory(255, 251, 240);
const QColor kIvoryShade(236, 226, 200);
const QColor kIvoryEdge(222, 210, 178);
const QColor kOutline(140, 124, 92);

const char16_t* const kNumerals[] = {u"一", u"二", u"三", u"四", u"五",
                                     u"六", u"七", u"八", u"九"};

// Positions are fractions of the face's box: x of its width, y of its height.
struct Spot {
    double x, y;
    int colour;  // 0 green, 1 red, 2 blue
    // Degrees, clockwise on screen. Spots that leave it out stand upright.
    double angle = 0;
};

// Any index other than 1 and 2 gives green.
QColor Colour(int index) {
    switch (index) {
        case 1:
            return kRed;
        case 2:
            return kBlue;
        default:
            return kGreen;
    }
}

// The origin moves to the centre and the axes turn, so the coordinates below are relative to an
// upright stick with thickness w and length h.
void Stick(QPainter* p, const QPointF& centre, double w, double h, const QColor& colour,
           double angle, bool detail) {
    p->save();
    p->translate(centre);
    p->rotate(angle);
    QRectF body(-w / 2, -h / 2, w, h);
    QColor dark = colour.darker(150);
    p->setPen(Qt::NoPen);
    // The shade runs across the thickness, dark at both sides and brightest at 35 percent, which
    // makes the flat shape look round.
    QLinearGradient shade(body.topLeft(), body.topRight());
    shade.setColorAt(0, dark);
    shade.setColorAt(0.35, colour.lighter(125));
    shade.setColorAt(1, dark);
    p->setBrush(shade);
    p->drawRoundedRect(body, w / 2, w / 2.5);
    if (detail) {
        // Three nodes, a little wider than the stem.
        p->setBrush(dark);
        for (double t : {-0.5, 0.0, 0.5}) {
            // With w 10 and h 40 the nodes sit at -15.5, 0 and 15.5. Each is 4.4 high, so the
            // outer ones end at 17.7, inside the stick's half length of 20.
            double y = t * (h - w * 0.9);
            p->drawRoundedRect(QRectF(-w * 0.62, y - w * 0.22, w * 1.24, w * 0.44), w * 0.2,
                               w * 0.2);
        }
        // The highlight is two lines so that the middle node stays free: with w 10 the upper one
        // stops at -4.5, its round cap at about -3.8, and the node begins at -2.2.
        QPen light(QColor(255, 255, 255, 120), std::max(0.6, w * 0.14));
        light.setCapStyle(Qt::RoundCap);
        p->setPen(light);
        p->drawLine(QPointF(-w * 0.12, -h / 2 + w * 0.7), QPointF(-w * 0.12, -w * 0.45));
        p->drawLine(QPointF(-w * 0.12, w * 0.45), QPointF(-w * 0.12, h / 2 - w * 0.7));
    }
    p->restore();
}

// The one of bamboo: a little bird on a stem.
void Bird(QPainter* p, const QRectF& r, bool detail) {
    // One unit for all parts keeps the bird's proportions in any box. A box of 20 by 30 gives
    // min(20, 21) = 20.
    const double u = std::min(r.width(), r.height() * 0.7);
    const QPointF c = r.center();
    p->save();
    p->setPen(Qt::NoPen);
    // Tail: three long feathers.
    const QColor tails[] = {kBlue, kGreen, kRed};
    for (int i = 0; i < 3; ++i) {
        p->save();
        p->translate(c.x() - u * 0.05, c.y() + u * 0.1);
        // Each feather lies along the turned x axis. Angles of 150, 168 and 186 degrees fan them
        // out to the left, away from the head, and the body painted next hides their roots.
        p->rotate(150 + i * 18);
        p->setBrush(tails[i]);
        p->drawEllipse(QRectF(0, -u * 0.09, u * 0.62, u * 0.18));
        p->restore();
    }
    // Body and wing.
    QRadialGradient body(c + QPointF(u * 0.05, -u * 0.05), u * 0.4);
    body.setColorAt(0, kGreen.lighter(140));
    body.setColorAt(1, kGreen.darker(130));
    p->setBrush(body);
    p->drawEllipse(QRectF(c.x() - u * 0.28, c.y() - u * 0.18, u * 0.56, u * 0.42));
    p->setBrush(kBlue);
    p->drawEllipse(QRectF(c.x() - u * 0.12, c.y() - u * 0.08, u * 0.3, u * 0.2));
    // Head, crest, beak, eye.
    QPointF head(c.x() + u * 0.22, c.y() - u * 0.28);
    p->setBrush(kGreen);
    p->drawEllipse(head, u * 0.13, u * 0.13);
    p->setBrush(kRed);
    QPainterPath crest;
    crest.moveTo(head + QPointF(-u * 0.06, -u * 0.1));
    crest.lineTo(head + QPointF(-u * 0.02, -u * 0.3));
    crest.lineTo(head + QPointF(u * 0.06, -u * 0.1));
    crest.closeSubpath();
    p->drawPath(crest);
    QPainterPath beak;
    beak.moveTo(head + QPointF(u * 0.11, -u * 0.03));
    beak.lineTo(head + QPointF(u * 0.27, u * 0.03));
    beak.lineTo(head + QPointF(u * 0.1, u * 0.06));
    beak.closeSubpath();
    p->setBrush(kGold);
    p->drawPath(beak);
    // The eye is left out at small sizes, where its pupil would be a fraction of a pixel.
    if (detail) {
        p->setBrush(kIvory);
        p->drawEllipse(head + QPointF(u * 0.04, -u * 0.03), u * 0.045, u * 0.045);
        p->setBrush(kInk);
        p->drawEllipse(head + QPointF(u * 0.05, -u * 0.03), u * 0.022, u * 0.022);
    }
    // Legs on a short stem.
    QPen leg(kRed.darker(120), std::max(0.7, u * 0.035));
    leg.setCapStyle(Qt::RoundCap);
    p->setPen(leg);
    p->drawLine(c + QPointF(-u * 0.02, u * 0.2), c + QPointF(-u * 0.06, u * 0.4));
    p->drawLine(c + QPointF(u * 0.08, u * 0.2), c + QPointF(u * 0.1, u * 0.4));
    p->restore();
    // Turned by 90 degrees the stick lies flat: its length of 0.5 u runs sideways below the legs
    // and its thickness is 0.08 u.
    Stick(p, QPointF(c.x() + u * 0.02, c.y() + u * 0.48), u * 0.08, u * 0.5, kGreen.darker(110),
          90, detail);
}

void Bamboo(QPainter* p, const QRectF& r, int n, bool detail) {
    // The single bird has no place in the table of spots below, so it leaves early; Dots does the
    // same with its large disc.
    if (n == 1) {
        Bird(p, r, detail);
        return;
    }
    std::vector<Spot> spots;
    // Length and thickness as fractions of the box. Two rows of 0.42 centred at 0.25 and 0.75
    // cover 0.04 to 0.46 and 0.54 to 0.96, so they do not touch.
    double h = 0.42;
    double w = 0.17;
    switch (n) {
        case 2:
            spots = {{0.5, 0.25, 2}, {0.5, 0.75, 0}};
            break;
        case 3:
            spots = {{0.5, 0.25, 2}, {0.28, 0.75, 0}, {0.72, 0.75, 0}};
            break;
        case 4:
            spots = {{0.3, 0.25, 2}, {0.7, 0.25, 0}, {0.3, 0.75, 0}, {0.7, 0.75, 2}};
            break;
        case 5:
            // The middle stick overlaps the others in height but not sideways: with thickness 0.17
            // it covers 0.415 to 0.585, and the left column ends at 0.305.
            spots = {{0.22, 0.25, 0}, {0.78, 0.25, 2}, {0.5, 0.5, 1}, {0.22, 0.75, 2},
                     {0.78, 0.75, 0}};
            break;
        case 6:
            spots = {{0.2, 0.25, 0}, {0.5, 0.25, 0}, {0.8, 0.25, 0},
                     {0.2, 0.75, 2}, {0.5, 0.75, 2}, {0.8, 0.75, 2}};
            break;
        case 7:
            // Three rows need shorter sticks: 0.28 at 0.16, 0.5 and 0.84 leaves gaps of 0.06
            // between them. Nine uses the same rows.
            h = 0.28;
            spots = {{0.5, 0.16, 1}, {0.2, 0.5, 0},  {0.5, 0.5, 0}, {0.8, 0.5, 0},
                     {0.2, 0.84, 2}, {0.5, 0.84, 2}, {0.8, 0.84, 2}};
            break;
        case 8:
            // Leaning sticks take more width, so these are thinner. The alternating angles of 18
            // degrees form an M in the upper row and a W in the lower one.
            w = 0.15;
            spots = {{0.16, 0.25, 0, 18},  {0.39, 0.25, 0, -18}, {0.61, 0.25, 0, 18},
                     {0.84, 0.25, 0, -18}, {0.16, 0.75, 2, -18}, {0.39, 0.75, 2, 18},
                     {0.61, 0.75, 2, -18}, {0.84, 0.75, 2, 18}};
            break;
        // Nine, and also any count not listed above, since n is not checked.
        default:
            h = 0.28;
            spots = {{0.2, 0.16, 0}, {0.5, 0.16, 1}, {0.8, 0.16, 2}, {0.2, 0.5, 0}, {0.5, 0.5, 1},
                     {0.8, 0.5, 2},  {0.2, 0.84, 0}, {0.5, 0.84, 1}, {0.8, 0.84, 2}};
            break;
    }
    // Positions and sizes both stretch with the box: in one of 40 by 60, a spot at (0.5, 0.25)
    // puts a stick of 6.8 by 25.2 at (20, 15).
    for (const Spot& s : spots) {
        Stick(p, QPointF(r.left() + s.x * r.width(), r.top() + s.y * r.height()), w * r.width(),
              h * r.height(), Colour(s.colour), s.angle, detail);
    }
}

// The discs are painted from the largest to the smallest, so each one leaves a ring of the disc
// below it.
void Dot(QPainter* p, const QPointF& c, double radius, const QColor& colour, bool detail) {
    p->save();
    p->setPen(Qt::NoPen);
    p->setBrush(colour.darker(125));
    p->drawEllipse(c, radius, radius);
    p->setBrush(colour);
    p->drawEllipse(c, radius * 0.86, radius * 0.86);
    if (detail) {
        p->setBrush(kIvory);
        p->drawEllipse(c, radius * 0.6, radius * 0.6);
        // The bright point lies up and to the left, matching the light on the tile's face.
        QRadialGradient core(c - QPointF(radius * 0.12, radius * 0.12), radius * 0.5);
        core.setColorAt(0, colour.lighter(150));
        core.setColorAt(1, colour);
        p->setBrush(core);
        p->drawEllipse(c, radius * 0.44, radius * 0.44);
        p->setBrush(kIvory);
        p->drawEllipse(c, radius * 0.14, radius * 0.14);
    } else {
        p->setBrush(kIvory);
        p->drawEllipse(c, radius * 0.35, radius * 0.35);
    }
    p->restore();
}

void BigDot(QPainter* p, const QRectF& r, bool detail) {
    const QPointF c = r.center();
    // The factor 0.47 keeps the disc just inside the smaller side, whose half is 0.5.
    const double radius = std::min(r.width(), r.height()) * 0.47;
    p->save();
    p->setPen(Qt::NoPen);
    p->setBrush(kGreen);
    p->drawEllipse(c, radius, radius);
    p->setBrush(kIvory);
    p->drawEllipse(c, radius * 0.86, radius * 0.86);
    if (detail) {
        // Eight petals round the centre.
        p->setBrush(kBlue);
        for (int i = 0; i < 8; ++i) {
            p->save();
            p->translate(c);
            p->rotate(i * 45);
            // A petal reaches from 0.42 to 0.8 of the radius: it starts where the centre dot ends
            // and stops short of the green ring, which begins at 0.86.
            p->drawEllipse(QRectF(radius * 0.42, -radius * 0.13, radius * 0.38, radius * 0.26));
            p->restore();
        }
    } else {
        p->setBrush(kBlue);
        p->drawEllipse(c, radius * 0.72, radius * 0.72);
        p->setBrush(kIvory);
        p->drawEllipse(c, radius * 0.56, radius * 0.56);
    }
    p->restore();
    // Painted last so that the dot lies over the inner parts of whichever pattern was chosen.
    Dot(p, c, radius * 0.42, kRed, detail);
}

void Dots(QPainter* p, const QRectF& r, int n, bool detail) {
    if (n == 1) {
        BigDot(p, r, detail);
        return;
    }
    std::vector<Spot> spots;
    // A fraction of the unit computed below, not of the width; changing it leaves the positions
    // alone.
    double size = 0.2;
    switch (n) {
        case 2:
            size = 0.3;
            spots = {{0.5, 0.26, 0}, {0.5, 0.74, 2}};
            break;
        case 3:
            size = 0.25;
            spots = {{0.24, 0.18, 2}, {0.5, 0.5, 1}, {0.76, 0.82, 0}};
            break;
        case 4:
            size = 0.26;
            spots = {{0.28, 0.27, 2}, {0.72, 0.27, 0}, {0.28, 0.73, 0}, {0.72, 0.73, 2}};
            break;
        case 5:
            size = 0.24;
            spots = {{0.24, 0.2, 2}, {0.76, 0.2, 0}, {0.5, 0.5, 1}, {0.24, 0.8, 0},
                     {0.76, 0.8, 2}};
            break;
        case 6:
            size = 0.22;
            spots = {{0.3, 0.17, 0}, {0.7, 0.17, 0}, {0.3, 0.55, 1},
                     {0.7, 0.55, 1}, {0.3, 0.84, 1}, {0.7, 0.84, 1}};
            break;
        case 7:
            size = 0.2;
            spots = {{0.2, 0.12, 0}, {0.5, 0.24, 0}, {0.8, 0.36, 0}, {0.3, 0.62, 1},
                     {0.7, 0.62, 1}, {0.3, 0.87, 1}, {0.7, 0.87, 1}};
            break;
        case 8:
            size = 0.2;
            spots = {{0.3, 0.12, 2}, {0.7, 0.12, 2}, {0.3, 0.375, 2}, {0.7, 0.375, 2},
                     {0.3, 0.625, 2}, {0.7, 0.625, 2}, {0.3, 0.88, 2}, {0.7, 0.88, 2}};
            break;
        default:
            size = 0.2;
            spots = {{0.2, 0.17, 2}, {0.5, 0.17, 2}, {0.8, 0.17, 2}, {0.2, 0.5, 1}, {0.5, 0.5, 1},
                     {0.8, 0.5, 1},  {0.2, 0.83, 0}, {0.5, 0.83, 0}, {0.8, 0.83, 0}};
            break;
    }
    // Radius by the smaller side so that round stays round in any box.
    const double unit = std::min(r.width(), r.height() * 0.72);
    // The centres stretch with the box, the radius does not. For two dots in a box of 40 by 60 the
    // unit is min(40, 43.2) = 40, the radius 40 x 0.3 / 1.1 = 10.9, and the centres are at y 15.6
    // and 44.4.
    for (const Spot& s : spots) {
        Dot(p, QPointF(r.left() + s.x * r.width(), r.top() + s.y * r.height()), unit * size / 1.1,
            Colour(s.colour), detail);
    }
}

// n must be 1 to 9, as it indexes kNumerals unchecked. The numeral takes the upper 40 percent and
// the fixed sign the lower 54, with a gap of 6 between.
void Characters(QPainter* p, const QRectF& r, int n) {
    QRectF top(r.left(), r.top(), r.width(), r.height() * 0.4);
    QRectF bottom(r.left(), r.top() + r.height() * 0.46, r.width(), r.height() * 0.54);
    // Thin numerals (一, 二) stay as wide as the others instead of growing tall.
    const double scale = FitScale(top, QString::fromUtf16(kNumerals[7])) * 1.02;
    // A halo in the fill's own colour only thickens the strokes, and its floor of 0.5 keeps it
    // from vanishing on tiny tiles.
    QPen halo(kInk, std::max(0.5, r.width() * 0.035));
    // The scale comes from one fixed numeral, so all nine get strokes of the same weight. A
    // numeral taller than that one can reach a little beyond its part of the box.
    TextAt(p, top.center(), scale, QString::fromUtf16(kNumerals[n - 1]), kInk, halo);
    QPen red_halo(kRed, std::max(0.5, r.width() * 0.035));
    FitText(p, bottom, QString::fromUtf16(u"万"), kRed, red_halo);
}

void Honour(QPainter* p, const QRectF& r, const QString& text, const QColor& colour) {
    // A box of 40 by 60 shrinks to 38.4 by 45.6, so for a roughly square sign the width sets the
    // size.
    QRectF box = r.adjusted(r.width() * 0.02, r.height() * 0.12, -r.width() * 0.02,
                            -r.height() * 0.12);
    FitText(p, box, text, colour, QPen(colour, std::max(0.6, r.width() * 0.05)));
}

void WhiteDragon(QPainter* p, const QRectF& r, bool detail) {
    const double s = std::min(r.width(), r.height());
    // The frame is as wide as 0.72 of the smaller side but as high as 0.72 of the box, so a tall
    // box gives an upright frame.
    QRectF frame(r.center().x() - s * 0.36, r.top() + r.height() * 0.14, s * 0.72,
                 r.height() * 0.72);
    p->save();
    p->setBrush(Qt::NoBrush);
    p->setPen(QPen(kBlue, std::max(0.8, s * 0.08)));
    p->drawRoundedRect(frame, s * 0.06, s * 0.06);
    if (detail) {
        p->setPen(QPen(kBlue, std::max(0.5, s * 0.03)));
        // An inset of 0.1 s leaves a visible gap: the outer stroke reaches 0.04 s inwards and the
        // inner one 0.015 s outwards, if neither pen is at its floor.
        p->drawRoundedRect(frame.adjusted(s * 0.1, s * 0.1, -s * 0.1, -s * 0.1), s * 0.03,
                           s * 0.03);
    }
    p->restore();
}

void Blossom(QPainter* p, const QPointF& c, double radius, const QColor& colour) {
    p->save();
    p->setPen(Qt::NoPen);
    p->setBrush(colour);
    for (int i = 0; i < 5; ++i) {
        // Starting at -90 degrees puts the first petal at the top. Petal centres at 0.55 plus
        // petal radii of 0.45 make the blossom end exactly at the radius.
        double a = (i * 72 - 90) * M_PI / 180;
        p->drawEllipse(c + QPointF(std::cos(a), std::sin(a)) * radius * 0.55, radius * 0.45,
                       radius * 0.45);
    }
    p->setBrush(kGold);
    p->drawEllipse(c, radius * 0.3, radius * 0.3);
    p->restore();
}

void Flower(QPainter* p, const QRectF& r, int column, bool detail) {
    static const char16_t* const kNames[] = {u"春", u"夏", u"秋", u"冬", u"梅", u"兰",
                                             u"竹", u"菊", u"", u"猫", u"鼠", u"宝"};
    // The column must lie in 34 to 45: the list has twelve entries and the index is not checked.
    const int index = column - 34;
    const QColor colour = index < 4 ? kGreen : (index < 8 ? kBlue : kPurple);
    if (detail) {
        // The distance from the bottom is measured by the width too, so the blossom touches the
        // right and bottom edges at any aspect.
        Blossom(p, QPointF(r.right() - r.width() * 0.2, r.bottom() - r.width() * 0.2),
                r.width() * 0.2, QColor(230, 120, 140));
        // The first eight signs are two sets of four, each numbered from 1: column 38 has index 4
        // and shows 1.
        if (index < 8) {
            FitText(p,
                    QRectF(r.left(), r.top(), r.width() * 0.3, r.height() * 0.2),
                    QString::number(index % 4 + 1), kRed);
        }
    }
    // The inset makes room for the number and the blossom. Without them the sign may fill the
    // whole box, which helps it stay readable when small.
    QRectF box = detail ? r.adjusted(r.width() * 0.08, r.height() * 0.18, -r.width() * 0.08,
                                     -r.height() * 0.14)
                        : r;
    FitText(p, box, QString::fromUtf16(kNames[index]), colour,
            QPen(colour, std::max(0.5, r.width() * 0.04)));
}

void Joker(QPainter* p, const QRectF& r, bool detail) {
    p->save();
    // The plate is 4 percent wider than the box on either side and so uses some of the margin that
    // DrawTile leaves.
    QRectF plate = r.adjusted(-r.width() * 0.04, 0, r.width() * 0.04, 0);
    QLinearGradient gold(plate.topLeft(), plate.bottomRight());
    gold.setColorAt(0, QColor(255, 226, 130));
    gold.setColorAt(1, QColor(220, 156, 36));
    p->setPen(QPen(QColor(170, 40, 30), std::max(0.6, r.width() * 0.05)));
    p->setBrush(gold);
    p->drawRoundedRect(plate, r.width() * 0.12, r.width() * 0.12);
    p->restore();
    QPen halo(kRed, std::max(0.5, r.width() * 0.04));
    // A small tile has no room for two signs above each other, so it shows the first one alone at
    // a larger size.
    if (detail) {
        QRectF top(r.left(), r.top() + r.height() * 0.06, r.width(), r.height() * 0.44);
        QRectF bottom(r.left(), r.top() + r.height() * 0.52, r.width(), r.height() * 0.42);
        FitText(p, top.adjusted(r.width() * 0.1, 0, -r.width() * 0.1, 0),
                QString::fromUtf16(u"财"), kRed, halo);
        FitText(p, bottom.adjusted(r.width() * 0.1, 0, -r.width() * 0.1, 0),
                QString::fromUtf16(u"神"), kRed, halo);
    } else {
        FitText(p, r.adjusted(r.width() * 0.1, r.height() * 0.1, -r.width() * 0.1,
                              -r.height() * 0.1),
                QString::fromUtf16(u"财"), kRed, halo);
    }
}

// Draws just a frame line; the ground is whatever was painted before, which in DrawTile is the
// back's gradient.
void BackFace(QPainter* p, const QRectF& r, const Style& style) {
    p->save();
    p->setPen(Qt::NoPen);
    QPen line(style.back_light, std::max(0.5, r.width() * 0.04));
    p->setPen(line);
    p->setBrush(Qt::NoBrush);
    p->drawRoundedRect(r.adjusted(r.width() * 0.08, r.height() * 0.06, -r.width() * 0.08,
                                  -r.height() * 0.06),
                       r.width() * 0.1, r.width() * 0.1);
    p->restore();
}

}  // namespace

void DrawTileFace(QPainter* painter, const QRectF& box, int column, const Style& style) {
    // Below 14 units on the smaller side the fine parts would blur together, so the helpers draw
    // simpler shapes.
    const bool detail = std::min(box.width(), box.height()) >= 14;
    painter->save();
    // The tests run upwards, and each helper gets its column counted from the start of its range:
    // column 9 is bamboo 1, column 18 is dots 1. A negative column would pass the first test and
    // index before the numerals, so callers must not send one.
    if (column < 9) {
        Characters(painter, box, column + 1);
    } else if (column < 18) {
        Bamboo(painter, box, column - 8, detail);
    } else if (column < 27) {
        Dots(painter, box, column - 17, detail);
    } else if (column < 31) {
        static const char16_t* const kWinds[] = {u"东", u"南", u"西", u"北"};
        Honour(painter, box, QString::fromUtf16(kWinds[column - 27]), kInk);
    } else if (column == 31) {
        Honour(painter, box, QString::fromUtf16(u"中"), kRed);
    } else if (column == 32) {
        Honour(painter, box, QString::fromUtf16(u"发"), kGreen);
    } else if (column == 33) {
        WhiteDragon(painter, box, detail);
    } else if (column == kJokerColumn) {
        Joker(painter, box, detail);
    } else if (column == kBackColumn) {
        BackFace(painter, box, style);
    } else {
        Flower(painter, box, column, detail);
    }
    painter->restore();
}

void DrawTile(QPainter* p, const QRectF& cell, int column, const TileShape& shape,
              const Style& style) {
    // The back column shows a back even when the shape is not face down.
    const bool back = shape.face_down || column == kBackColumn;
    const double w = cell.width();
    const double face = shape.face;
    // What the face leaves of the cell's height: a cell of 60 with a face of 50 has an edge of 10.
    // When both are equal the tile is seen flat from above and has none.
    const double edge = cell.height() - face;
    const double radius = std::max(1.5, std::min(w, face) * 0.14);
    p->save();
    p->setPen(Qt::NoPen);
    // The edge: the tile's two layers seen from the front, the upper one under the face.
    if (edge > 0) {
        // The body starts one radius above the face's lower border, so it also fills the space
        // behind the face's rounded lower corners. With a face of 50 and a radius of 5.6 it begins
        // at 44.4; the face painted later covers the overlap.
        QRectF body(cell.left(), cell.top() + face - radius, w, edge + radius);
        QPainterPath outline;
        outline.addRoundedRect(body, radius, radius);
        p->save();
        // The two fills are plain rectangles, and the clip gives them the rounded corners.
        p->setClipPath(outline);
        // A tile lying on its face shows its layers the other way round: back colour above, ivory
        // below.
        QColor upper = back ? style.back_dark : kIvoryEdge;
        QColor lower = back ? kIvoryEdge.darker(112) : style.back;
        double split = cell.top() + face + edge * 0.42;
        p->fillRect(QRectF(body.left(), body.top(), w, split - body.top()), upper);
        p->fillRect(QRectF(body.left(), split, w, body.bottom() - split),
                    Vertical(QRectF(0, split, w, body.bottom() - split), lower,
                             back ? kIvoryEdge.darker(135) : style.back_dark));
        // Drops the clip before the outline is drawn, so the outline is not cut by it.
        p->restore();
        p->setBrush(Qt::NoBrush);
        p->setPen(QPen(QColor(60, 40, 20, 110), 1));
        // A line of width 1 set in by half a pixel falls on whole pixels and stays sharp.
        p->drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        p->setPen(Qt::NoPen);
    }
    // The face.
    QRectF top(cell.left(), cell.top(), w, face);
    QLinearGradient fill(top.topLeft(), top.bottomRight());
    if (back) {
        fill.setColorAt(0, style.back_light);
        fill.setColorAt(1, style.back);
    } else {
        fill.setColorAt(0, kIvory);
        fill.setColorAt(1, kIvoryShade);
    }
    p->setBrush(fill);
    p->setPen(QPen(back ? style.back_dark : kOutline, 1));
    p->drawRoundedRect(top.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // A light rim along the top and left, as the face is lit from there.
    if (std::min(w, face) >= 14) {
        // Set in by 1.5, the rim lies directly inside the outline at 0.5. Small faces go without
        // it, as it would take too much of the picture.
        p->setBrush(Qt::NoBrush);
        p->setPen(QPen(QColor(255, 255, 255, back ? 90 : 160), 1));
        p->drawRoundedRect(top.adjusted(1.5, 1.5, -1.5, -1.5), radius * 0.8, radius * 0.8);
    }
    // The picture, turned for the seat.
    const bool across = shape.turn == Turn::kRight || shape.turn == Turn::kLeft;
    // The sides are named as the picture sees them, so a sideways tile swaps them. Width 50 and
    // face 40 turned right give margins of 4.8 and 4 and an upright box of 30.4 by 42.
    const double long_side = across ? w : face;
    const double short_side = across ? face : w;
    const double mx = short_side * 0.12;
    const double my = long_side * 0.08;
    // The shift to the centre must come before the turn, so that the picture rotates about the
    // middle of the face.
    p->translate(top.center());
    switch (shape.turn) {
        case Turn::kRight:
            p->rotate(90);
            break;
        case Turn::kLeft:
            p->rotate(-90);
            break;
        case Turn::kOver:
            p->rotate(180);
            break;
        case Turn::kUpright:
            break;
    }
    QRectF box(-short_side / 2 + mx, -long_side / 2 + my, short_side - 2 * mx,
               long_side - 2 * my);
    if (!back) {
        DrawTileFace(p, box, column, style);
    } else {
        BackFace(p, box, style);
    }
    // The veil below uses cell coordinates, so the shift and the turn have to be undone first.
    p->restore();
    // A translucent grey over the finished picture dims the whole face; backs are left as they
    // are.
    if (shape.locked && !back) {
        p->save();
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(90, 90, 90, 110));
        p->drawRoundedRect(top.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        p->restore();
    }
}

QImage TileStrip(int width, int height, int pitch, int inset, int draw_width,
                 const TileShape& shape, const Style& style) {
    QImage image = Canvas(width, height);
    QPainter painter(&image);
    Prepare(&painter);
    for (int column = 0; column < kTileColumns; ++column) {
        // With pitch 43 and inset 1, column 2 starts at x 87. The width must cover the last
        // column's start plus draw_width, or the canvas cuts tiles off.
        QRectF cell(column * pitch + inset, 0, draw_width, height);
        painter.save();
        // Soft edges and halos would otherwise bleed into the neighbouring cell.
        painter.setClipRect(cell);
        DrawTile(&painter, cell, column, shape, style);
        painter.restore();
    }
    return image;
}

QImage SingleTile(int width, int height, int column, const TileShape& shape,
                  const Style& style) {
    QImage image = Canvas(width, height);
    QPainter painter(&image);
    Prepare(&painter);
    // The cell is the whole image, so the image border does the clipping.
    DrawTile(&painter, QRectF(0, 0, width, height), column, shape, style);
    return image;
}

QImage SideTile(int width, int height, int top_rows, bool mirror, const Style& style) {
    QImage image = Canvas(width, height);
    QPainter p(&image);
    Prepare(&p);
    const double radius = 3;
    // The top of the standing tile, then its back turned towards the table's middle; the face
    // layer shows as an ivory strip on the player's side.
    QRectF whole(0.5, 0.5, width - 1, height - 1);
    QPainterPath outline;
    outline.addRoundedRect(whole, radius, radius);
    // The fills below are square; clipping them to the outline rounds the corners of the picture.
    p.setClipPath(outline);
    // At a width of 25 the strip is 9 wide. The mirrored tile has it on the right, and the back
    // takes the rest.
    const double strip = width * 0.36;
    QRectF ivory = mirror ? QRectF(width - strip, 0, strip, height) : QRectF(0, 0, strip, height);
    QRectF backside = mirror ? QRectF(0, 0, width - strip, height)
                             : QRectF(strip, 0, width - strip, height);
    QLinearGradient across(whole.topLeft(), whole.topRight());
    // The stops swap with the mirror so that the darker end stays at the outer side. The gradient
    // spans the full width, so the strip shows only its first 36 percent.
    across.setColorAt(mirror ? 1 : 0, kIvoryShade.darker(105));
    across.setColorAt(mirror ? 0 : 1, kIvory);
    p.fillRect(ivory, across);
    p.fillRect(backside, Vertical(backside, style.back_light, style.back_dark));
    // The top face, lighter.
    p.fillRect(QRectF(0, 0, width, top_rows), QColor(255, 255, 255, 60));
    p.setPen(QPen(QColor(60, 40, 20, 120), 1));
    p.drawLine(QPointF(0, top_rows + 0.5), QPointF(width, top_rows + 0.5));
    // The outline follows the clip path itself, and with the clip on, the outer half of its stroke
    // would be lost.
    p.setClipping(false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(60, 40, 20, 140), 1));
    p.drawRoundedRect(whole, radius, radius);
    return image;
}

QImage TopSeatTile(int width, int height, int top_rows, const Style& style) {
    QImage image = Canvas(width, height);
    QPainter p(&image);
    Prepare(&p);
    const double radius = 3;
    QRectF whole(0.5, 0.5, width - 1, height - 1);
    QPainterPath outline;
    outline.addRoundedRect(whole, radius, radius);
    p.setClipPath(outline);
    // The top edge: the face layer behind, the back layer in front; then the back itself.
    QRectF edge(0, 0, width, top_rows);
    // With 10 top rows the ivory layer takes 4.5 and the back layer 5.5; antialiasing blends the
    // row they share.
    p.fillRect(QRectF(0, 0, width, top_rows * 0.45), kIvoryShade);
    p.fillRect(QRectF(0, top_rows * 0.45, width, top_rows * 0.55), style.back_light);
    QRectF backside(0, top_rows, width, height - top_rows);
    // The gradient is measured from the back alone, so its lightest tone starts right below the
    // edge, whatever top_rows is.
    p.fillRect(backside, Vertical(backside, style.back, style.back_dark));
    p.setPen(QPen(QColor(60, 40, 20, 120), 1));
    p.drawLine(QPointF(0, edge.bottom() + 0.5), QPointF(width, edge.bottom() + 0.5));
    p.setPen(QPen(style.back_light, 1));
    p.setBrush(Qt::NoBrush);
    // The inner frame is set in by a fixed 4 pixels, so the back must be more than 8 pixels wide
    // and high for it to show.
    p.drawRoundedRect(backside.adjusted(4, 4, -4, -4), 2, 2);
    p.setClipping(false);
    p.setPen(QPen(QColor(60, 40, 20, 140), 1));
    p.drawRoundedRect(whole, radius, radius);
    return image;
}

}  // namespace assetgen
