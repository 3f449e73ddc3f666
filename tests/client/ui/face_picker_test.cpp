// The face picker: which files become faces and in what order, the grid and its place above
// the button, tool tips from a GBK face.ini, the hover colour, and a pick reaching the owner.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QEnterEvent>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "client/ui/face_picker.h"
#include "platform/sys/codepage.h"
#include "tests/client/ui/chat_test_util.h"
#include "tests/platform/ui/ui_test_util.h"

namespace {

using chat_test::FaceColour;
using chat_test::TempFolder;
using chat_test::WriteFace;

// The cells in grid order (by position).
std::vector<QAbstractButton*> Cells(const CFacePicker& picker) {
    std::vector<QAbstractButton*> cells;
    for (QAbstractButton* cell : picker.widget()->findChildren<QAbstractButton*>()) {
        cells.push_back(cell);
    }
    // Comparing (y, x) pairs sorts by row and then from left to right, so cell i sits in row i /
    // 10 and column i % 10. The order in which findChildren returns the buttons does not matter.
    std::sort(cells.begin(), cells.end(), [](QAbstractButton* a, QAbstractButton* b) {
        return std::make_pair(a->y(), a->x()) < std::make_pair(b->y(), b->x());
    });
    return cells;
}

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

class FacePickerTest : public ui_test::UiTest {
protected:
    // Both ends are included, so WriteFaces(300, 300) writes one file. The number also goes to
    // WriteFace, and the hover test finds FaceColour(1) in the cell of 1.bmp.
    void WriteFaces(int first, int last) {
        for (int n = first; n <= last; ++n) {
            WriteFace(folder_.path() + std::to_string(n) + ".bmp", n);
        }
    }
    TempFolder folder_;
};

TEST_F(FacePickerTest, ListingTakesNumberedWritableBitmapsInNumberOrder) {
    // The files are written out of order and with mixed case in the extension. Sorting by name
    // would put 10.bmp before 2.Bmp; sorting by number puts it after 8.bmp. 10a.bmp counts as
    // number 10 too and follows 10.bmp.
    WriteFace(folder_.path() + "10.bmp", 10);
    WriteFace(folder_.path() + "10a.bmp", 11);
    WriteFace(folder_.path() + "7.BMP", 7);
    WriteFace(folder_.path() + "2.Bmp", 2);
    // This and the next three are left out: zero, a name that starts with a letter, a negative
    // number, and an extension other than bmp.
    WriteFace(folder_.path() + "0.bmp", 1);
    WriteFace(folder_.path() + "x1.bmp", 1);
    WriteFace(folder_.path() + "-3.bmp", 1);
    WriteFace(folder_.path() + "5.png", 1);
    WriteFace(folder_.path() + "3.bmp", 3);
    chmod((folder_.path() + "3.bmp").c_str(), 0444);  // read-only: skipped
    // Starts like a bitmap but holds no picture, so the name alone is not enough. The directory
    // below has a fitting name and is left out as well.
    std::ofstream(folder_.path() + "4.bmp") << "BM broken";
    std::filesystem::create_directory(folder_.path() + "6.bmp");
    WriteFace(folder_.path() + "8.bmp", 8, 32);  // larger pictures show their corner
    std::vector<std::string> files;
    for (const CFacePicker::Face& face : CFacePicker::ListFaces(folder_.path())) {
        files.push_back(face.file);
    }
    EXPECT_EQ(files, (std::vector<std::string>{"2.Bmp", "7.BMP", "8.bmp", "10.bmp", "10a.bmp"}));
    EXPECT_TRUE(CFacePicker::ListFaces(folder_.path() + "missing/").empty());
    EXPECT_TRUE(CFacePicker::ListFaces("").empty());
}

TEST_F(FacePickerTest, GridSitsAboveTheButtonWithRightEdgesAligned) {
    // With ten cells to a row, 25 faces need three rows, the last one half full: 3 x 24 = 72
    // pixels high.
    WriteFaces(1, 25);
    CFacePicker picker;
    picker.SetFaceFolder(folder_.path());
    ASSERT_TRUE(picker.Create(nullptr));
    // A second Create is refused and the first grid stays, as the count below shows.
    EXPECT_FALSE(picker.Create(nullptr));
    EXPECT_EQ(picker.GetFaceCount(), 25);
    EXPECT_EQ(picker.Height(), 72);
    std::vector<QAbstractButton*> cells = Cells(picker);
    ASSERT_EQ(cells.size(), 25u);
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(cells[i]->geometry(), QRect(24 * (i % 10), 24 * (i / 10), 24, 24)) << i;
    }
    const QRect button(500, 400, 20, 20);
    picker.ShowAbove(button);
    EXPECT_TRUE(picker.widget()->isVisible());
    EXPECT_TRUE(picker.widget()->windowFlags().testFlag(Qt::Popup));
    // The button's right edge is 500 + 20 = 520, so a 240 wide grid starts at x 280. Its bottom
    // meets the button's top at 400, so it starts at y 328.
    EXPECT_EQ(picker.widget()->geometry(), QRect(520 - 240, 400 - 72, 240, 72));
    picker.Hide();
    EXPECT_FALSE(picker.widget()->isVisible());

    // A folder that is not there: no faces, nothing to show.
    CFacePicker empty;
    empty.SetFaceFolder(folder_.path() + "missing/");
    ASSERT_TRUE(empty.Create(nullptr));
    EXPECT_EQ(empty.Height(), 0);
    EXPECT_EQ(empty.widget()->height(), 0);
    empty.ShowAbove(button);
    EXPECT_FALSE(empty.widget()->isVisible());
}

TEST_F(FacePickerTest, TipsComeFromTheGbkRemarks) {
    WriteFaces(1, 3);
    {
        // Binary mode keeps the GBK bytes and line ends as written. The inner block closes the
        // file, so its text is on disk before Create runs.
        std::ofstream ini(folder_.path() + "face.ini", std::ios::binary);
        // Face 2 has no entry, so its tip must be empty. The text for face 3 is 130 characters, or
        // 260 bytes in GBK, and gets cut.
        ini << "[Remark]\r\n1=" << platform::Utf8ToGbk("微笑") << "\r\n3="
            << platform::Utf8ToGbk(Repeat("哭", 130))
            << "\r\n";
    }
    CFacePicker picker;
    picker.SetFaceFolder(folder_.path());
    ASSERT_TRUE(picker.Create(nullptr));
    std::vector<QAbstractButton*> cells = Cells(picker);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0]->toolTip().toStdString(), "微笑");
    EXPECT_EQ(cells[1]->toolTip().toStdString(), "");
    // 253 bytes hold 126 whole characters.
    EXPECT_EQ(cells[2]->toolTip().size(), 126);
}

TEST_F(FacePickerTest, AHoveredWhiteCellShowsBlack) {
    WriteFaces(1, 1);
    CFacePicker picker;
    picker.SetFaceFolder(folder_.path());
    ASSERT_TRUE(picker.Create(nullptr));
    picker.ShowAbove(QRect(300, 300, 20, 20));
    QAbstractButton* cell = Cells(picker).at(0);
    // The face's white frame (cell pixel 3) takes the background; its middle is the face.
    QImage shot = cell->grab().toImage();
    // The mask removes the alpha byte, so only red, green and blue are compared.
    EXPECT_EQ(shot.pixel(3, 3) & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(shot.pixel(0, 0) & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(platform::ToColorRef(shot.pixelColor(12, 12)), FaceColour(1));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(305, 305));
    // The event is sent straight to the cell, so the test does not depend on where the real
    // pointer is.
    QCoreApplication::sendEvent(cell, &enter);
    shot = cell->grab().toImage();
    EXPECT_EQ(shot.pixel(3, 3) & 0xFFFFFFu, 0u);
    EXPECT_EQ(shot.pixel(0, 0) & 0xFFFFFFu, 0u);
    EXPECT_EQ(platform::ToColorRef(shot.pixelColor(12, 12)), FaceColour(1));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(cell, &leave);
    EXPECT_EQ(cell->grab().toImage().pixel(3, 3) & 0xFFFFFFu, 0xFFFFFFu);
}

TEST_F(FacePickerTest, APickHidesAndGoesToTheOwner) {
    WriteFaces(1, 12);
    // Number order puts face 300 last, at index 12, while face 12 is at index 11.
    WriteFaces(300, 300);
    std::vector<platform::WPARAM> picked;
    const platform::HWND owner = ui_test::MakeWindow(
        [&](platform::HWND, uint32_t message, platform::WPARAM wParam, platform::LPARAM) {
            if (message == kMsgChatSendFace) {
                // wParam carries the face number. No messages are pumped between a click and the
                // check of picked, so the pick has to arrive before click() returns.
                picked.push_back(wParam);
                return static_cast<platform::LRESULT>(wParam);
            }
            return platform::LRESULT{0};
        });
    CFacePicker picker;
    picker.SetOwner(owner);
    picker.SetFaceFolder(folder_.path());
    ASSERT_TRUE(picker.Create(nullptr));
    std::vector<QAbstractButton*> cells = Cells(picker);
    ASSERT_EQ(cells.size(), 13u);
    picker.ShowAbove(QRect(300, 300, 20, 20));
    // Face 300 shows but picks nothing; the picker stays.
    cells[12]->click();
    EXPECT_TRUE(picked.empty());
    EXPECT_TRUE(picker.widget()->isVisible());
    cells[11]->click();
    EXPECT_EQ(picked, std::vector<platform::WPARAM>{12});
    EXPECT_FALSE(picker.widget()->isVisible());
    // The window's handler holds picked by reference, so the window must go before picked does.
    platform::DestroyWindow(owner);
}

TEST_F(FacePickerTest, AtMost256Faces) {
    WriteFaces(1, 300);
    CFacePicker picker;
    picker.SetFaceFolder(folder_.path());
    ASSERT_TRUE(picker.Create(nullptr));
    EXPECT_EQ(picker.GetFaceCount(), 256);
    EXPECT_EQ(Cells(picker).size(), 256u);
    // 256 faces fill 25 rows and put six in the 26th. The last, index 255, is therefore in row 25,
    // column 5.
    EXPECT_EQ(picker.Height(), 24 * 26);
    EXPECT_EQ(Cells(picker).back()->geometry(), QRect(24 * 5, 24 * 25, 24, 24));
}

}  // namespace
