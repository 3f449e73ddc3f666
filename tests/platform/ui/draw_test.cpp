/*
 * Checks the drawing helpers by painting into small in-memory images and comparing single pixels
 * with values worked out by hand. Colour-keyed copies, tiled fills, text measurement, image lists
 * and icons loaded from program resources are covered. Painters live in inner blocks so that
 * painting has ended before the target is read. The icon test registers its resources itself and
 * removes them at its end.
 */
#include "platform/ui/draw.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include "platform/sys/program_resources.h"
#include "platform/ui/image_list.h"
#include "platform/ui/resources.h"
#include "ui_test_util.h"

namespace {

using namespace platform;
using ui_test::UiTest;

QImage Filled(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// The first call puts source (0, 0) at target (3, 3), so source (1, 1) lands on (4, 4) and (2, 1)
// on (5, 4). Everything else in the source is the key colour and must leave the green target as it
// was. Black is drawn like any other colour.
TEST_F(UiTest, DrawTransparentLeavesKeyPixelsAlone) {
    QImage source = Filled(4, 4, QColor(255, 0, 255));
    source.setPixelColor(1, 1, QColor(10, 20, 30));
    source.setPixelColor(2, 1, QColor(0, 0, 0));
    QImage target = Filled(8, 8, QColor(0, 255, 0));
    {
        QPainter painter(&target);
        DrawTransparent(painter, 3, 3, 4, 4, source, 0, 0, RGB(255, 0, 255));
        // A rectangle partly outside the source draws only the part that exists.
        DrawTransparent(painter, 0, 0, 3, 3, source, 2, 0, RGB(255, 0, 255));
    }
    EXPECT_EQ(target.pixelColor(4, 4), QColor(10, 20, 30));
    EXPECT_EQ(target.pixelColor(5, 4), QColor(0, 0, 0));
    EXPECT_EQ(target.pixelColor(3, 3), QColor(0, 255, 0));
    EXPECT_EQ(target.pixelColor(6, 6), QColor(0, 255, 0));
    EXPECT_EQ(target.pixelColor(0, 1), QColor(0, 0, 0));  // source (2, 1)
    // Target column 2 would need source column 2 + 2 = 4, but the source ends at column 3, so the
    // green stays.
    EXPECT_EQ(target.pixelColor(2, 0), QColor(0, 255, 0));
}

// The tile grid starts at the painter's (0, 0), not at the corner of the rectangle. The first
// painted pixel (5, 6) therefore shows tile pixel (5 % 4, 6 % 4) = (1, 2), which is colour (60,
// 120, 0).
TEST_F(UiTest, TileBitmapAnchorsTheGridAtTheOrigin) {
    QImage tile(4, 4, QImage::Format_ARGB32);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Gives each of the 16 tile pixels its own colour, so a grid shifted by even one pixel
            // is noticed.
            tile.setPixelColor(x, y, QColor(x * 60, y * 60, 0));
        }
    }
    QPixmap bitmap = QPixmap::fromImage(tile);
    QImage target = Filled(16, 16, Qt::white);
    {
        QPainter painter(&target);
        TileBitmap(painter, RECT{5, 6, 14, 13}, &bitmap, RGB(0, 0, 255));
    }
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            bool inside = x >= 5 && x < 14 && y >= 6 && y < 13;
            QColor want = inside ? QColor((x % 4) * 60, (y % 4) * 60, 0) : QColor(Qt::white);
            ASSERT_EQ(target.pixelColor(x, y), want) << x << "," << y;
        }
    }
    QImage plain = Filled(8, 8, Qt::white);
    {
        QPainter painter(&plain);
        // Without a bitmap the rectangle is filled with the plain colour. Right and bottom are
        // exclusive, so (4, 4) stays white.
        TileBitmap(painter, RECT{2, 2, 4, 4}, nullptr, RGB(0, 0, 255));
    }
    EXPECT_EQ(plain.pixelColor(2, 2), QColor(0, 0, 255));
    EXPECT_EQ(plain.pixelColor(4, 4), QColor(Qt::white));
}

TEST_F(UiTest, TextExtentGrowsWithTheText) {
    QFont font(QString::fromUtf8("宋体"));
    font.setPixelSize(12);
    SIZE one = GetTextExtentSize(font, "中");
    SIZE two = GetTextExtentSize(font, "中文");
    EXPECT_GT(one.cx, 0);
    // Both characters are full-width and have the same advance, so two of them measure exactly
    // twice one.
    EXPECT_EQ(two.cx, 2 * one.cx);
    EXPECT_EQ(one.cy, two.cy);
    EXPECT_EQ(GetTextExtentSize(font, "").cx, 0);
}

TEST_F(UiTest, ImageListCutsMasksAndRefusesNarrowBitmaps) {
    ImageList list;
    ASSERT_TRUE(list.Create(32, 32, ILC_COLORDDB | ILC_MASK, 4, 1));
    QImage strip = Filled(64, 32, QColor(0, 128, 128));
    strip.setPixelColor(33, 1, QColor(200, 0, 0));
    // A 64-pixel strip is cut into two 32-pixel images, and Add gives the index of the first.
    // Strip pixel (33, 1) becomes pixel (1, 1) of image 1, while the mask colour turns
    // transparent.
    EXPECT_EQ(list.Add(strip, RGB(0, 128, 128)), 0);
    EXPECT_EQ(list.GetImageCount(), 2);
    QImage second = list.GetImage(1).toImage();
    EXPECT_EQ(second.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(second.pixelColor(1, 1), QColor(200, 0, 0));
    // A bitmap narrower than one image, or a null one, is refused with -1. That index 2 is still
    // null afterwards shows that nothing was appended.
    EXPECT_EQ(list.Add(Filled(16, 32, Qt::red), 0), -1);
    EXPECT_EQ(list.Add(QImage(), 0), -1);
    EXPECT_TRUE(list.GetImage(2).isNull());

    ImageList small;
    ASSERT_TRUE(small.Create(16, 16, ILC_COLORDDB | ILC_MASK, 4, 1));
    // An icon taken from the 32-pixel list ends up at the size of the list it is added to.
    EXPECT_EQ(small.AddIcon(list.ExtractIcon(1)), 0);
    EXPECT_EQ(small.GetImage(0).size(), QSize(16, 16));
}

TEST_F(UiTest, ProgramIconsComeFromTheResources) {
    QImage picture = Filled(8, 8, Qt::blue);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    AddProgramResource("icon", 9901, std::vector<uint8_t>(png.begin(), png.end()));
    QIcon icon = LoadProgramIcon(9901);
    EXPECT_FALSE(icon.isNull());
    EXPECT_TRUE(LoadProgramIcon(9902).isNull());
    // Three bytes that are no picture give a null icon, just as the unregistered id 9902 does.
    AddProgramResource("icon", 9903, {1, 2, 3});
    EXPECT_TRUE(LoadProgramIcon(9903).isNull());
    RemoveProgramResource("icon", 9901);
    RemoveProgramResource("icon", 9903);
}

}  // namespace
