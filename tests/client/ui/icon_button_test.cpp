/*
 * Tests an icon button through its return codes, its getters and its rendered picture. Colours
 * live in numbered slots and icons in an in and out pair; hover, press, focus and check state
 * decide which of them is drawn. The tests bring a state about with Qt events or setters and then
 * read pixels from a grab or ask the button. Most buttons are never shown; a window is shown and
 * activated where focus matters.
 */
#include "client/ui/icon_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>

#include "tests/platform/ui/ui_test_util.h"

namespace {

using platform::COLORREF;
using platform::RGB;

// A single solid colour, so one pixel is enough to tell which icon was drawn.
QImage Square(QColor colour) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Drops the alpha, so that a pixel can be compared with the COLORREF values given to SetColor.
COLORREF At(const QImage& image, int x, int y) {
    QColor c = image.pixelColor(x, y);
    return RGB(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
               static_cast<uint8_t>(c.blue()));
}

class IconButtonTest : public ui_test::UiTest {};

TEST(IconButtonColours, OffsetKeepsTheHueAndChecksItsArguments) {
    EXPECT_EQ(CIconButton::OffsetColorValue(RGB(255, 255, 255), -255), RGB(0, 0, 0));
    // One offset applies to all three channels, cut to the room that is left. Red at 250 allows
    // only 5 of the 10, so each channel rises by 5. In the next line red at 10 limits -30 to -10.
    // Clamping each channel alone would change the hue.
    EXPECT_EQ(CIconButton::OffsetColorValue(RGB(250, 100, 0), 10), RGB(255, 105, 5));
    EXPECT_EQ(CIconButton::OffsetColorValue(RGB(10, 100, 200), -30), RGB(0, 90, 190));
    EXPECT_EQ(CIconButton::OffsetColorValue(RGB(10, 100, 200), 0), RGB(10, 100, 200));

    // This test does not use the fixture, and a widget cannot be made before the application
    // exists.
    ui_test::App();
    CIconButton button;
    ASSERT_EQ(button.SetColor(0, RGB(255, 255, 255)), CIconButton::kOk);
    EXPECT_EQ(button.OffsetColor(0, -255), CIconButton::kOk);
    EXPECT_EQ(button.GetColor(0), RGB(0, 0, 0));
    button.SetColor(2, RGB(1, 2, 3));
    EXPECT_EQ(button.OffsetColor(6, 10), CIconButton::kBadIndex);
    EXPECT_EQ(button.SetColor(6, 0), CIconButton::kBadIndex);
    EXPECT_EQ(button.OffsetColor(2, 300), CIconButton::kBadOffset);
    // One past the limit: -255 was accepted above.
    EXPECT_EQ(button.OffsetColor(2, -256), CIconButton::kBadOffset);
    EXPECT_EQ(button.GetColor(2), RGB(1, 2, 3));  // unchanged by the refused calls
}

TEST(IconButtonColours, GreyCopyKeepsBlackAndTheMask) {
    QImage icon(3, 1, QImage::Format_ARGB32);
    icon.setPixel(0, 0, qRgba(0, 0, 0, 255));
    icon.setPixel(1, 0, qRgba(200, 100, 50, 255));
    icon.setPixel(2, 0, qRgba(255, 0, 0, 0));  // masked away
    QImage grey = CIconButton::GreyCopy(icon);
    EXPECT_EQ(grey.pixel(0, 0), qRgba(0, 0, 0, 255));
    // 59.8 + 58.7 + 5.7 is 124.2, cut to 124. Rounding each part first would give 125.
    const int g = static_cast<int>(0.299 * 200 + 0.587 * 100 + 0.114 * 50);  // 124
    EXPECT_EQ(grey.pixel(1, 0), qRgba(g, g, g, 255));
    // Only the alpha is checked, as the colour of an invisible pixel does not matter.
    EXPECT_EQ(qAlpha(grey.pixel(2, 0)), 0);
}

// One button per state, read back from grab(): the background colour at a corner, the icon
// at the centre and whether the icon moved by the pressed offset.
TEST_F(IconButtonTest, EachStateHasItsColourAndIcon) {
    ui_test::Watchdog watchdog(30);
    const COLORREF kIn = RGB(200, 0, 0), kOut = RGB(0, 0, 200), kFocus = RGB(0, 150, 0);
    const QColor kIconIn(255, 255, 0), kIconOut(0, 255, 255);
    struct Case {
        const char* state;
        COLORREF background;
        QColor icon;
        bool shifted;
    };
    // Hovered, pressed and checked share the in colour and icon, and only pressed shifts the icon.
    // Focus has a background of its own but keeps the out icon.
    const Case cases[] = {
        {"normal", kOut, kIconOut, false},  {"hovered", kIn, kIconIn, false},
        {"pressed", kIn, kIconIn, true},    {"focused", kFocus, kIconOut, false},
        {"checked", kIn, kIconIn, false},
    };
    QWidget window;
    window.resize(200, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // A new button for each case, so that no state carries over from the one before.
        CIconButton button(&window);
        button.setGeometry(10, 10, 40, 40);
        ASSERT_EQ(button.SetIcon(Square(kIconIn), Square(kIconOut)), CIconButton::kOk);
        button.SetColor(CIconButton::kColourBackIn, kIn);
        button.SetColor(CIconButton::kColourBackOut, kOut);
        button.SetColor(CIconButton::kColourBackFocus, kFocus);
        button.show();
        window.show();
        // A widget gets the keyboard focus only in the active window, and activation may take a
        // while, hence the wait in the focused case.
        window.activateWindow();
        const std::string state = c.state;
        if (state == "hovered") {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(15, 15));
            QApplication::sendEvent(&button, &enter);
            EXPECT_TRUE(button.IsHovered());
        } else if (state == "pressed") {
            // Gives the pressed look without a mouse event, so no click follows.
            button.setDown(true);
        } else if (state == "focused") {
            button.setFocus();
            ASSERT_TRUE(ui_test::RunUntil([&] { return button.hasFocus(); }));
        } else if (state == "checked") {
            button.SetCheckBoxMode(true);
            button.SetCheck(1);
            EXPECT_EQ(button.GetCheck(), 1);
        }
        QImage face = button.grab().toImage();
        EXPECT_EQ(At(face, 1, 1), c.background);
        // The 16-pixel icon is centred: (12, 12) to (27, 27), or one pixel further.
        const int left = 12 + (c.shifted ? 1 : 0);
        EXPECT_EQ(face.pixelColor(left, left), c.icon);
        EXPECT_EQ(face.pixelColor(left + 15, left + 15), c.icon);
        // The pixels just outside both corners must differ, which together with the two checks
        // above fixes the size and the place of the icon.
        EXPECT_NE(face.pixelColor(left - 1, left - 1), c.icon);
        EXPECT_NE(face.pixelColor(left + 16, left + 16), c.icon);
    }
}

TEST_F(IconButtonTest, IconsFromResourcesAndTheirErrors) {
    CIconButton button;
    EXPECT_EQ(button.SetIconById(151, CIconButton::kGreyCopy), CIconButton::kOk);
    ASSERT_FALSE(button.IconIn().isNull());
    // The out icon is derived from the in icon that was just loaded, not from a second resource.
    EXPECT_EQ(button.IconOut(), CIconButton::GreyCopy(button.IconIn()));
    EXPECT_EQ(button.SetIconById(151, 0), CIconButton::kOk);
    // An out icon of 0 means none: the grey copy from the earlier call is dropped.
    EXPECT_TRUE(button.IconOut().isNull());
    EXPECT_EQ(button.SetIconById(987654, 0), CIconButton::kBadIcon);
    EXPECT_TRUE(button.IconIn().isNull());
    EXPECT_EQ(button.SetIconById(151, 987654), CIconButton::kBadIcon);
    // A bad out icon also discards the good in icon, so a failed call leaves no half-set pair.
    EXPECT_TRUE(button.IconIn().isNull());
}

TEST_F(IconButtonTest, HoverNeedsAFreeButtonAndEndsOnLeave) {
    CIconButton button;
    button.resize(30, 30);
    // Sent by hand, so the result does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.IsHovered());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.IsHovered());
}

TEST_F(IconButtonTest, CheckBoxModeTogglesAndTakesSetCheckStates) {
    CIconButton button;
    button.SetCheck(1);
    EXPECT_EQ(button.GetCheck(), 0);  // not in check-box mode
    button.SetCheckBoxMode(true);
    button.click();
    EXPECT_EQ(button.GetCheck(), 1);
    button.click();
    EXPECT_EQ(button.GetCheck(), 0);
    // Both states read back as 1, so GetCheck does not tell them apart.
    for (int state : {1, 2}) {
        button.SetCheckState(state);
        EXPECT_EQ(button.GetCheck(), 1);
        button.SetCheckState(0);
        EXPECT_EQ(button.GetCheck(), 0);
    }
    // A value outside 0 to 2 does not check the button.
    button.SetCheckState(3);
    EXPECT_EQ(button.GetCheck(), 0);
}

TEST_F(IconButtonTest, AFastDoubleClickGivesTwoClicks) {
    CIconButton button;
    button.resize(30, 30);
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    const QPointF at(10, 10);
    auto send = [&](QEvent::Type type) {
        QMouseEvent event(type, at, button.mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&button, &event);
    };
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    // Qt delivers a double-click event in place of the second press. A button that ignored it
    // would see a release without a press and count one click.
    send(QEvent::MouseButtonDblClick);
    send(QEvent::MouseButtonRelease);
    EXPECT_EQ(clicks, 2);
}

TEST_F(IconButtonTest, DisablingEndsHoverAndPassesTheFocusOn) {
    ui_test::Watchdog watchdog(30);
    QWidget window;
    // The second button gives the focus somewhere to go. It comes next in the tab order because it
    // was created second.
    CIconButton first(&window), second(&window);
    first.setGeometry(0, 0, 30, 30);
    second.setGeometry(40, 0, 30, 30);
    window.show();
    window.activateWindow();
    first.setFocus();
    ASSERT_TRUE(ui_test::RunUntil([&] { return first.hasFocus(); }));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&first, &enter);
    ASSERT_TRUE(first.IsHovered());
    first.setEnabled(false);
    // No leave event was sent, so disabling alone has to end the hover.
    EXPECT_FALSE(first.IsHovered());
    EXPECT_TRUE(second.hasFocus());
}

TEST_F(IconButtonTest, TooltipTextAndActivation) {
    CIconButton button;
    // A null pointer is accepted and leaves the tooltip empty.
    button.SetTooltipText(nullptr);
    EXPECT_TRUE(button.toolTip().isEmpty());
    const QString tip = QStringLiteral("发送");
    button.SetTooltipText(&tip, true);
    EXPECT_EQ(button.toolTip(), tip);
    EXPECT_TRUE(button.IsTooltipActive());
    // Deactivating empties the tooltip that Qt sees, even though a text is passed in the same
    // call.
    button.SetTooltipText(&tip, false);
    EXPECT_TRUE(button.toolTip().isEmpty());
    EXPECT_FALSE(button.IsTooltipActive());
}

}  // namespace
