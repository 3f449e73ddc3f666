// The chat text control: appends lines of chat mark-up (chat_markup.h), shows face pictures,
// keeps a map of the links it has shown and scrolls to the newest line.
//
// Every run goes in as plain text with its own format (platform/ui/rich_text_view.h), so no
// chat text is ever read as HTML. A link is an anchor whose href is an id of this control; a
// press on it reports the link's shown text, which the link map turns into its target
// (GetLinkTarget). The link map is keyed by the shown text, exactly; a later link of the same
// text replaces the earlier record, and the map outlives Clear.
//
// Automatic address detection (off after construction): while on, addresses in the text of
// every appended run that is not a link already become links without a map record, so that
// a click opens the shown address itself.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "client/ui/chat_markup.h"
#include "platform/ui/rich_text_view.h"

class CGameApp;

// Rich-text support for the chat; nothing to load here, so it always succeeds (1).
int LoadRichEdit2();

// Puts the picture at the control's caret as one embedded picture; a picture that cannot be
// added (a null one) inserts nothing and gives false.
bool InsertBitmapObject(platform::RichTextView& control, const QImage& bitmap);

class CChatRichEdit : public platform::RichTextView {
public:
    static constexpr int kDefaultSizeCap = 2000;
    static constexpr char kLinkScheme[] = "pelo-chat-link";

    explicit CChatRichEdit(QWidget* parent = nullptr);

    // Shows one line of chat mark-up (UTF-8) and scrolls to the bottom, also for an empty one.
    void AppendMarkup(std::string_view text);

    void SetSizeCap(int twips) { size_cap_ = twips; }
    int GetSizeCap() const { return size_cap_; }
    void SetLinkMode(bool on) { link_mode_ = on; }
    bool GetLinkMode() const { return link_mode_; }
    // Folder of the face pictures, ending in '/'.
    void SetFaceFolder(std::string folder) { face_folder_ = std::move(folder); }
    const std::string& GetFaceFolder() const { return face_folder_; }
    void EnableAutoUrlDetect(bool on) { auto_detect_ = on; }
    bool IsAutoUrlDetect() const { return auto_detect_; }
    // "宋体", 12 pixels high, normal weight.
    void SetDefaultFont();

    // Face picture n ("<folder><n>.bmp") at the end of the chat; false, and nothing inserted,
    // when the file is missing or is no bitmap.
    bool InsertFace(int n);

    // The recorded target of a shown link text (empty when the link had no target) and its
    // signed flag; an empty text and `*sign` untouched when no link of that text was shown.
    std::string GetLinkTarget(const std::string& shown, int* sign) const;

    // Empties the text; the link map stays.
    void Clear();

    // Called on a left-button press on a link with its shown text and character position.
    void SetLinkClickHandler(std::function<void(const std::string& shown, int position)> handler) {
        click_handler_ = std::move(handler);
    }

    // The shown text behind one of this control's link hrefs; false for any other href.
    bool ShownTextOfHref(const std::string& href, std::string* shown) const;
    // What a parse of a line gives with the control's settings now.
    ChatMarkupOptions MarkupOptions() const;

private:
    std::string NewLinkHref(const std::string& shown);
    void AppendRun(const ChatRun& run);

    int size_cap_ = kDefaultSizeCap;
    bool link_mode_ = true;
    bool auto_detect_ = false;
    std::string face_folder_;
    std::map<std::string, CHAT_SEGMENT_FORMAT> link_map_;
    std::map<int, std::string> link_texts_;  // shown text by link id
    int next_link_id_ = 1;
    std::function<void(const std::string&, int)> click_handler_;
};

// The address a click on a shown link opens: its target, else the shown text itself, trimmed
// of blanks at both ends; the link's signed flag in `*sign`.
std::string ChatLinkAddress(const CChatRichEdit& chat, const std::string& shown, int* sign);

// Opens a shown link with the application's URL opener (which takes only http and https
// addresses and puts "http://" before "www."). Signed links open unsigned for now: the
// signature goes only to hosts the application allows, and that gate is not there yet.
void OpenChatLink(const CChatRichEdit& chat, const std::string& shown, CGameApp& app);
