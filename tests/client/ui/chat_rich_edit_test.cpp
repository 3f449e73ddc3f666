// The chat text control: the document that lines of mark-up make (read back fragment by
// fragment), faces, links and the link map, scrolling, and text that looks like HTML.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <fstream>
#include <ostream>

#include "client/ui/chat_rich_edit.h"
#include "tests/client/ui/chat_test_util.h"
#include "tests/platform/ui/ui_test_util.h"

namespace {

using chat_test::TempFolder;
using chat_test::WriteFace;

// What the tests compare of one document fragment. Breaks and pictures keep the empty family and 0
// points, so they cannot equal a piece of formatted text.
struct Piece {
    std::string text;
    std::string family;
    double points = 0;
    uint32_t colour = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool link = false;

    friend bool operator==(const Piece&, const Piece&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Piece& p) {
        return out << "{'" << p.text << "' " << p.family << " " << p.points << "pt c"
                   << p.colour << (p.bold ? " b" : "") << (p.italic ? " i" : "")
                   << (p.underline ? " u" : "") << (p.link ? " link" : "") << "}";
    }
};

// A piece that only has a text (a line break, a picture).
Piece Only(std::string text) {
    Piece piece;
    piece.text = std::move(text);
    return piece;
}
// Text in the default format, or as a tag's defaults change it.
Piece P(std::string text, uint32_t colour = 0, double points = 9, std::string family = "宋体") {
    Piece piece = Only(std::move(text));
    piece.family = std::move(family);
    piece.points = points;
    piece.colour = colour;
    return piece;
}
Piece Mark(Piece piece, auto change) {
    change(piece);
    return piece;
}
// A "\r\n" in a line is expected as one paragraph break, not two.
const Piece kBreak = Only("\n");
Piece FacePiece(int number) {
    // The expected pieces and those read back from pixels both get their label here, so they
    // compare as text.
    return Only("[face " + std::to_string(number) + "]");
}

// The document as pieces: one per fragment, "\n" between paragraphs, faces by their number.
std::vector<Piece> ReadDocument(const CChatRichEdit& edit) {
    std::vector<Piece> pieces;
    QTextDocument* document = edit.document();
    // The break goes in front of each paragraph but the first. An empty document therefore gives
    // no pieces, and a text that ends in a line break gives a final kBreak.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block != document->begin()) {
            pieces.push_back(kBreak);
        }
        // Qt keeps neighbouring text of equal format in one fragment, so several runs can come
        // back as one piece: "abc" and the unclosed "def" are read as a single text.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat chars = fragment.charFormat();
            // A picture is a character whose format names an image. The name is looked up in the
            // document's resources to get the pixels back.
            if (chars.isImageFormat()) {
                const QImage face =
                    document->resource(QTextDocument::ImageResource,
                                       QUrl(chars.toImageFormat().name()))
                        .value<QImage>();
                // Equal pictures in a row can share one fragment with one character for each, so
                // the length says how many pieces to add.
                for (int i = 0; i < fragment.length(); ++i) {
                    // WriteFace stores the face number in the red of its colour. Pixel (10, 10)
                    // lies well inside the 2-pixel white frame; a picture that cannot be found
                    // gives a label that matches no expected piece.
                    pieces.push_back(face.isNull() ? Only("[image?]")
                                                   : FacePiece(qRed(face.pixel(10, 10))));
                }
                continue;
            }
            pieces.push_back(Piece{fragment.text().toStdString(),
                                   chars.fontFamilies().toStringList().value(0).toStdString(),
                                   chars.fontPointSize(),
                                   platform::ToColorRef(chars.foreground().color()),
                                   chars.fontWeight() >= QFont::Bold, chars.fontItalic(),
                                   chars.fontUnderline(), chars.isAnchor()});
        }
    }
    return pieces;
}

int CountAnchors(const std::vector<Piece>& pieces) {
    int count = 0;
    for (const Piece& piece : pieces) {
        count += piece.link ? 1 : 0;
    }
    return count;
}

// The document position of the first occurrence of `text`.
int Find(const CChatRichEdit& edit, const QString& text) {
    // The text must be in the document, because a search without a result gives a null cursor and
    // no usable position. The search ignores case by default.
    return edit.document()->find(text).selectionStart();
}

// A left-button press and release on the character at `position`.
void ClickAt(CChatRichEdit& edit, int position) {
    QTextCursor cursor(edit.document());
    cursor.setPosition(position);
    // The rectangle is in viewport coordinates, which is why the events below go to the viewport
    // and not to the control.
    const QRect caret = edit.cursorRect(cursor);
    // The caret stands at the left edge of the character, so three pixels to the right is on the
    // character itself.
    const QPointF at(caret.x() + 3, caret.center().y());
    const QPointF global = edit.viewport()->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent delivers at once, so a click handler has already run when ClickAt returns and the
    // caller can check its results directly.
    QCoreApplication::sendEvent(edit.viewport(), &press);
    // For a release, the button that changed is the left one, while the set of buttons still held
    // is empty.
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(edit.viewport(), &release);
}

// Gives each test its own folder of faces and a ready control. Faces 5, 7 and 123 exist, 8 is
// broken and 9 is missing, and the tests rely on all three states.
class ChatRichEditTest : public ui_test::UiTest {
protected:
    void SetUp() override {
        ui_test::UiTest::SetUp();
        // The numbers must stay below 256, since a face carries its number in one colour byte.
        for (int number : {5, 7, 123}) {
            WriteFace(faces_.path() + std::to_string(number) + ".bmp", number);
        }
        // A face file that is no bitmap.
        std::ofstream(faces_.path() + "8.bmp") << "BM not really";
    }
    // A control as the chat pane sets it up.
    std::unique_ptr<CChatRichEdit> MakeEdit(int cap = 300, bool link_mode = false) {
        // The control comes back hidden; tests that click or scroll show it themselves. The small
        // height lets a few dozen lines overflow.
        auto edit = std::make_unique<CChatRichEdit>();
        edit->SetDefaultFont();
        edit->SetSizeCap(cap);
        edit->SetLinkMode(link_mode);
        edit->SetFaceFolder(faces_.path());
        edit->resize(320, 160);
        return edit;
    }

    // The controls are locals of the test bodies, so the folder outlives them and is removed with
    // the fixture.
    TempFolder faces_;
};

TEST_F(ChatRichEditTest, ConstructionAndSettings) {
    CChatRichEdit edit;
    // These are the constructor's own values. MakeEdit replaces the cap and the link mode, so they
    // are checked on a bare control.
    EXPECT_EQ(edit.GetSizeCap(), 2000);
    EXPECT_TRUE(edit.GetLinkMode());
    EXPECT_FALSE(edit.IsAutoUrlDetect());
    EXPECT_EQ(edit.GetFaceFolder(), "");
    EXPECT_TRUE(edit.isReadOnly());
    EXPECT_FALSE(edit.isUndoRedoEnabled());
    EXPECT_FALSE(edit.openLinks());
    EXPECT_FALSE(edit.openExternalLinks());
    EXPECT_EQ(LoadRichEdit2(), 1);
    edit.SetDefaultFont();
    EXPECT_EQ(edit.DefaultFont().family().toStdString(), "宋体");
    EXPECT_EQ(edit.DefaultFont().pixelSize(), 12);
    // A twip is 1/1440 inch, so 12 pixels are 12 x 1440 / dpi, the same as 180 x 96 / dpi. At 96
    // dots per inch that gives 180.
    EXPECT_EQ(edit.DefaultTwips(), 180 * 96 / edit.logicalDpiY());
    // Without a face folder no face is looked for (never in the working folder).
    EXPECT_FALSE(edit.InsertFace(5));
    EXPECT_EQ(edit.ImageCount(), 0);
}

TEST_F(ChatRichEditTest, LinesMakeTheirDocument) {
    // Twenty twips make a point, so 180 gives the 9 points that P assumes. At another resolution
    // the sizes in the table would not match, hence the stop here.
    ASSERT_EQ(MakeEdit()->DefaultTwips(), 180) << "the table assumes 96 dots per inch";
    struct Case {
        std::string line;
        int cap;
        bool link_mode;
        std::vector<Piece> pieces;
    };
    // Heights show up in points: s=400 is 15 under a cap of 300 (300 / 20) and 20 under 3000. The
    // colour 16777471 is 0x010000FF, whose low three bytes are 255. Faces 9 and 8 insert nothing,
    // and the text around them joins into one piece.
    const std::vector<Case> cases = {
        {"abc<def", 300, false, {P("abc<def")}},
        {"<c=255>red<>plain", 300, false, {P("red", 255), P("plain")}},
        {"<c=255>red<f=Arial>x", 300, false, {P("red", 255), P("x", 0, 9, "Arial")}},
        {"<s=400>big", 300, false, {P("big", 0, 15)}},
        {"<s=400>big", 3000, false, {P("big", 0, 20)}},
        {"<l=abcs=1,s=250>x", 300, false, {P("x")}},
        {"<f=Arial s=240>x", 300, false, {P("x", 0, 12, "Arial s=240")}},
        {"<e=bu>x", 300, false, {Mark(P("x"), [](Piece& p) { p.bold = p.underline = true; })}},
        {"<e=i>x", 300, false, {Mark(P("x"), [](Piece& p) { p.italic = true; })}},
        {"<e=l,l=target>x", 300, true, {Mark(P("x"), [](Piece& p) { p.underline = p.link = true; })}},
        {"<e=l,l=target>x", 300, false, {P("x")}},
        {"<z=1234>", 300, false, {FacePiece(123)}},
        {"<z=5>hello", 300, false, {FacePiece(5), P("hello")}},
        {"a<z=9>kept<z=8>too", 300, false, {P("akepttoo")}},
        // Heights Qt cannot draw keep the default size; colours keep their three bytes.
        {"<s=0>x<s=-20>y<c=16777471>z", 300, false, {P("xy"), P("z", 255)}},
        {" 张三说：<c=8421440>你好\r\n", 300, false, {P(" 张三说："), P("你好", 8421440), kBreak}},
        {"<c=8421504> 李四 已经开始\r\n", 300, false, {P(" 李四 已经开始", 8421504), kBreak}},
        {"<><z=7>", 300, false, {FacePiece(7)}},
        {" 欢迎来到<s=180,c=10715996,e=b>麻将馆\r\n<> 您的位置：东区 第3桌\r\n", 300, false,
         {P(" 欢迎来到"), Mark(P("麻将馆", 10715996), [](Piece& p) { p.bold = true; }), kBreak,
          P(" 您的位置：东区 第3桌"), kBreak}},
        {"", 300, false, {}},
    };
    for (const Case& c : cases) {
        // Each case gets a new control, so the pieces come from its line alone.
        std::unique_ptr<CChatRichEdit> edit = MakeEdit(c.cap, c.link_mode);
        edit->AppendMarkup(c.line);
        std::vector<Piece> pieces = ReadDocument(*edit);
        // The document's last paragraph is empty after a line break; it holds no fragment.
        EXPECT_EQ(pieces, c.pieces) << c.line;
    }
}

TEST_F(ChatRichEditTest, MarkupThatLooksLikeHtmlIsNeverRead) {
    // The high cap, link mode and address detection are all on, so nothing is left out merely
    // because a setting forbids it.
    std::unique_ptr<CChatRichEdit> edit = MakeEdit(3000, true);
    edit->EnableAutoUrlDetect(true);
    edit->show();
    for (const char* line : {"<b>x</b>\r\n", "<img src=file:///etc/passwd>\r\n",
                             "<a href=http://x>y</a>\r\n", "&lt;<p>&amp;\r\n",
                             "<html><body onload=x>z</body></html>"}) {
        edit->AppendMarkup(line);
    }
    // Whatever stands in angle brackets disappears and entities stay as typed. The img line leaves
    // just its line break, which makes the empty line after "x".
    EXPECT_EQ(edit->toPlainText().toStdString(), "x\n\ny\n&lt;&amp;\nz");
    std::vector<Piece> pieces = ReadDocument(*edit);
    EXPECT_EQ(CountAnchors(pieces), 0);
    for (const Piece& piece : pieces) {
        EXPECT_EQ(piece.text.find("[face"), std::string::npos);
        EXPECT_FALSE(piece.bold) << piece;
    }
    EXPECT_EQ(edit->ImageCount(), 0);
    (void)edit->grab();
    EXPECT_EQ(edit->RefusedResources(), 0);  // nothing asked for a file while drawing

    // Only the control's own pictures are served.
    edit->AppendMarkup("<z=5>");
    // The names below depend on this count: with one picture stored, pelo-image:1 exists and
    // pelo-image:2 does not.
    ASSERT_EQ(edit->ImageCount(), 1);
    EXPECT_TRUE(edit->loadResource(QTextDocument::ImageResource, QUrl("pelo-image:1")).isValid());
    for (const char* name : {"file:///etc/passwd", "/etc/passwd", "http://x/a.png",
                             "qrc:/x.png", "pelo-image:2", "pelo-image:1/../x"}) {
        EXPECT_FALSE(edit->loadResource(QTextDocument::ImageResource, QUrl(name)).isValid())
            << name;
    }
    // The name is valid here but the type is not: a stored picture is served as an image and not
    // as a style sheet.
    EXPECT_FALSE(
        edit->loadResource(QTextDocument::StyleSheetResource, QUrl("pelo-image:1")).isValid());
    // Six names and the style sheet request make 7. The picture that was served does not count.
    EXPECT_EQ(edit->RefusedResources(), 7);
}

TEST_F(ChatRichEditTest, LinksOpenTheirLastTargetAlsoAfterAClear) {
    std::unique_ptr<CChatRichEdit> edit = MakeEdit(300, true);
    edit->show();
    std::vector<std::pair<std::string, int>> clicks;
    edit->SetLinkClickHandler([&](const std::string& shown, int position) {
        clicks.emplace_back(shown, position);
    });
    // Two links show the same text with different targets. The map goes by the shown text, so the
    // second record replaces the first. The blanks around its target are there to test the
    // trimming.
    edit->AppendMarkup("<e=l,l=http://one.test/>same<> and <e=lp,l= http://two.test/ >same<>\r\n");
    edit->AppendMarkup("plain <e=l>self<>\r\n");
    ASSERT_EQ(CountAnchors(ReadDocument(*edit)), 3);

    // 7 is a value the lookup does not give, so it reveals whether the call wrote the flag. It is
    // set again before each lookup.
    int sign = 7;
    // The map returns the target as written, blanks included; ChatLinkAddress trims it further
    // down.
    EXPECT_EQ(edit->GetLinkTarget("same", &sign), " http://two.test/ ");
    EXPECT_EQ(sign, 1);
    sign = 7;
    EXPECT_EQ(edit->GetLinkTarget("self", &sign), "");
    EXPECT_EQ(sign, 0);
    sign = 7;
    // The lookup is case-sensitive, so "Same" does not find "same".
    EXPECT_EQ(edit->GetLinkTarget("Same", &sign), "");
    EXPECT_EQ(sign, 7);  // no such link: the flag stays the caller's

    // A press on the first "same" reports it; its address is the second target, trimmed.
    ClickAt(*edit, Find(*edit, "same") + 1);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].first, "same");
    EXPECT_EQ(ChatLinkAddress(*edit, clicks[0].first, &sign), "http://two.test/");
    EXPECT_EQ(sign, 1);
    ClickAt(*edit, Find(*edit, "self") + 1);
    ASSERT_EQ(clicks.size(), 2u);
    // This link was recorded without a target, so the shown text serves as the address.
    EXPECT_EQ(ChatLinkAddress(*edit, clicks[1].first, &sign), "self");
    EXPECT_EQ(sign, 0);
    // Plain text is no link.
    ClickAt(*edit, Find(*edit, "plain") + 1);
    EXPECT_EQ(clicks.size(), 2u);

    // The clear empties the text and keeps the map.
    edit->Clear();
    EXPECT_TRUE(edit->document()->isEmpty());
    EXPECT_EQ(edit->GetLinkTarget("same", &sign), " http://two.test/ ");
    // After the clear this is the whole text, so position 1 below is inside the link. Its record
    // replaces the one kept from before.
    edit->AppendMarkup("<e=l>same");
    ClickAt(*edit, 1);
    ASSERT_EQ(clicks.size(), 3u);
    EXPECT_EQ(clicks[2].first, "same");
    // The new record has no target: the text opens itself.
    EXPECT_EQ(ChatLinkAddress(*edit, "same", &sign), "same");
    // Hrefs that are not the control's lead nowhere.
    std::string shown;
    // The right prefix is not enough: the number 1, an empty or non-numeric rest and a number too
    // large are all refused, as is a plain address.
    for (const char* href : {"pelo-chat-link:1", "pelo-chat-link:", "pelo-chat-link:x",
                             "http://one.test/", "pelo-chat-link:99999999999999"}) {
        EXPECT_FALSE(edit->ShownTextOfHref(href, &shown)) << href;
    }
}

TEST_F(ChatRichEditTest, DetectedAddressesAreLinksWithoutRecords) {
    // Link mode is off here, which shows that detection makes links without it.
    std::unique_ptr<CChatRichEdit> edit = MakeEdit();
    edit->show();
    std::vector<std::string> clicks;
    edit->SetLinkClickHandler([&](const std::string& shown, int) { clicks.push_back(shown); });
    // This line is appended while detection is off, so its address has to stay plain text.
    edit->AppendMarkup("off http://a.test/x\r\n");
    EXPECT_EQ(CountAnchors(ReadDocument(*edit)), 0);
    edit->EnableAutoUrlDetect(true);
    edit->AppendMarkup("<c=255>see http://a.test/x, or www.a.test.\r\n");
    std::vector<Piece> pieces = ReadDocument(*edit);
    // A detected address keeps the colour of the surrounding tag and gains the underline and the
    // anchor.
    auto linked = [](std::string text) {
        return Mark(P(std::move(text), 255), [](Piece& p) { p.underline = p.link = true; });
    };
    const std::vector<Piece> line2 = {P("see ", 255), linked("http://a.test/x"), P(", or ", 255),
                                      linked("www.a.test"), P(".", 255), kBreak};
    // Stops the test when there are too few pieces, because the iterator arithmetic below would
    // step in front of the vector's start.
    ASSERT_GE(pieces.size(), line2.size());
    EXPECT_EQ(std::vector<Piece>(pieces.end() - static_cast<long>(line2.size()), pieces.end()),
              line2);
    // The comma picks out the second line. The address without it would be found first in the line
    // that was appended before detection was on.
    ClickAt(*edit, Find(*edit, "http://a.test/x,") + 2);
    ClickAt(*edit, Find(*edit, "www.a.test") + 2);
    EXPECT_EQ(clicks, (std::vector<std::string>{"http://a.test/x", "www.a.test"}));
    int sign = 5;
    // A detected address has no entry in the map, so the target is empty and the flag keeps its 5.
    // ChatLinkAddress then falls back to the shown text.
    EXPECT_EQ(edit->GetLinkTarget("www.a.test", &sign), "");
    EXPECT_EQ(sign, 5);
    EXPECT_EQ(ChatLinkAddress(*edit, "www.a.test", &sign), "www.a.test");
}

TEST_F(ChatRichEditTest, EveryAppendScrollsToTheBottom) {
    std::unique_ptr<CChatRichEdit> edit = MakeEdit();
    edit->show();
    for (int i = 0; i < 40; ++i) {
        edit->AppendMarkup("<c=255>line " + std::to_string(i) + "\r\n");
    }
    QScrollBar* bar = edit->verticalScrollBar();
    // Without overflow the maximum would be 0 and the comparison below would hold even if nothing
    // scrolled.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Moves away from the bottom first, so that the append of an empty line has to scroll back by
    // itself.
    bar->setValue(0);
    edit->AppendMarkup("");
    EXPECT_EQ(bar->value(), bar->maximum());
    // Forty lines with a break each make 40 paragraphs and the empty one after the last break.
    EXPECT_EQ(edit->document()->blockCount(), 41);  // the empty line appended nothing
}

TEST_F(ChatRichEditTest, BitmapObjectsGoToTheCaret) {
    std::unique_ptr<CChatRichEdit> edit = MakeEdit();
    edit->AppendMarkup("abc");
    QTextCursor caret(edit->document());
    // Places the caret between "a" and "b", so an insertion there differs from one at the end.
    caret.setPosition(1);
    edit->setTextCursor(caret);
    QImage face(20, 20, QImage::Format_RGB32);
    // The whole picture has a red of 77, which ReadDocument turns into face 77.
    face.fill(QColor(77, 0, 0));
    EXPECT_TRUE(InsertBitmapObject(*edit, face));
    EXPECT_FALSE(InsertBitmapObject(*edit, QImage()));
    // The picture splits "abc" at the caret, and the null image has left no trace in the document.
    EXPECT_EQ(ReadDocument(*edit), (std::vector<Piece>{P("a"), FacePiece(77), P("bc")}));
    EXPECT_EQ(edit->ImageCount(), 1);
    // A face goes to the end whatever the caret; a broken face file inserts nothing.
    EXPECT_TRUE(edit->InsertFace(7));
    // File 8 exists but is no bitmap and file 9 does not exist; both are reported as failures.
    EXPECT_FALSE(edit->InsertFace(8));
    EXPECT_FALSE(edit->InsertFace(9));
    // Face 7 stands last although the caret was set near the start, and the two failed faces have
    // added nothing.
    EXPECT_EQ(ReadDocument(*edit), (std::vector<Piece>{P("a"), FacePiece(77), P("bc"), FacePiece(7)}));
}

}  // namespace
