/*
 * Shows parsed chat runs in a rich-text control and turns a press on a link back into an address.
 * AppendMarkup parses a line with the control's current settings, and AppendRun inserts each run
 * and records its links. Two maps carry a link: link_texts_ leads from the id in its href to the
 * shown text, and link_map_ from that text to its target and sign flag. A press takes the first
 * step in the constructor's handler; ChatLinkAddress takes the second.
 */
#include "client/ui/chat_rich_edit.h"

#include <cstdlib>

#include "base/client_helpers.h"
#include "base/log.h"
#include "client/app/game_app.h"
#include "platform/ui/picture_file.h"

namespace {

constexpr int kDefaultFontPixels = 12;
inline constexpr char kDefaultFontFace[] = "宋体";

std::string WithoutCarriageReturns(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
        if (c != '\r') {
            kept.push_back(c);
        }
    }
    return kept;
}

}  // namespace

int LoadRichEdit2() {
    return 1;
}

bool InsertBitmapObject(platform::RichTextView& control, const QImage& bitmap) {
    return control.InsertImage(bitmap);
}

CChatRichEdit::CChatRichEdit(QWidget* parent) : platform::RichTextView(parent) {
    SetLinkHandler([this](const std::string& href, int position) {
        std::string shown;
        if (!ShownTextOfHref(href, &shown)) {
            return;
        }
        // A copy is called, so the handler can replace itself through SetLinkClickHandler without
        // destroying the function that is running; `shown` is a copy too and outlasts a Clear.
        auto handler = click_handler_;
        if (handler) {
            handler(shown, position);
        }
    });
}

void CChatRichEdit::SetDefaultFont() {
    platform::RichTextView::SetDefaultFont(kDefaultFontFace, kDefaultFontPixels);
}

ChatMarkupOptions CChatRichEdit::MarkupOptions() const {
    ChatMarkupOptions options;
    options.size_cap = size_cap_;
    options.link_mode = link_mode_;
    options.defaults.height = DefaultTwips();
    options.defaults.face = DefaultFont().family().toStdString();
    return options;
}

void CChatRichEdit::AppendMarkup(std::string_view text) {
    const ChatMarkupOptions options = MarkupOptions();
    for (const ChatRun& run : ParseChatMarkup(text.data(), text.size(), options)) {
        AppendRun(run);
    }
    ScrollToEnd();
}

std::string CChatRichEdit::NewLinkHref(const std::string& shown) {
    // The counter is not reset by Clear, so an href from erased text cannot lead to the text of a
    // newer link.
    const int id = next_link_id_++;
    link_texts_[id] = shown;
    return std::string(kLinkScheme) + ':' + std::to_string(id);
}

bool CChatRichEdit::ShownTextOfHref(const std::string& href, std::string* shown) const {
    const std::string prefix = std::string(kLinkScheme) + ':';
    // At most 9 digits are accepted, so the id peaks at 999999999 and cannot overflow an int;
    // "pelo-chat-link:12" gives 12.
    if (href.compare(0, prefix.size(), prefix) != 0 || href.size() == prefix.size() ||
        href.size() > prefix.size() + 9) {
        return false;
    }
    int id = 0;
    for (size_t i = prefix.size(); i < href.size(); ++i) {
        if (href[i] < '0' || href[i] > '9') {
            return false;
        }
        id = id * 10 + (href[i] - '0');
    }
    auto found = link_texts_.find(id);
    if (found == link_texts_.end()) {
        return false;
    }
    *shown = found->second;
    return true;
}

void CChatRichEdit::AppendRun(const ChatRun& run) {
    if (run.face != kNoChatFace) {
        InsertFace(run.face);
    }
    const ChatCharFormat& chars = run.format.format;
    platform::RichTextFormat format;
    format.face = chars.face;
    format.twips = chars.height;
    format.colour = chars.colour & 0xFFFFFFu;
    format.bold = (chars.effects & CFE_BOLD) != 0;
    format.italic = (chars.effects & CFE_ITALIC) != 0;
    format.underline = (chars.effects & CFE_UNDERLINE) != 0;
    const std::string shown = WithoutCarriageReturns(run.text);
    if (run.IsLink()) {
        // The key is the text after carriage returns are dropped, the same string the href leads
        // back to, so the lookup after a press matches. Two links shown as "here" share one
        // record, and a press on either gives the later target.
        link_map_[shown] = run.format;
        if (!shown.empty()) {
            format.href = NewLinkHref(shown);
            format.underline = true;
        }
        AppendText(shown, format);
        return;
    }
    if (!auto_detect_) {
        AppendText(shown, format);
        return;
    }
    size_t done = 0;
    for (const auto& [offset, length] : FindChatAddresses(shown)) {
        AppendText(std::string_view(shown).substr(done, offset - done), format);
        platform::RichTextFormat link = format;
        link.href = NewLinkHref(shown.substr(offset, length));
        link.underline = true;
        AppendText(std::string_view(shown).substr(offset, length), link);
        done = offset + length;
    }
    AppendText(std::string_view(shown).substr(done), format);
}

bool CChatRichEdit::InsertFace(int n) {
    // Without a folder there are no faces (never a file of the working folder).
    if (face_folder_.empty()) {
        return false;
    }
    const QImage picture = platform::LoadBitmapFile(face_folder_ + std::to_string(n) + ".bmp");
    return !picture.isNull() && AppendImage(picture);
}

std::string CChatRichEdit::GetLinkTarget(const std::string& shown, int* sign) const {
    auto found = link_map_.find(shown);
    if (found == link_map_.end()) {
        return std::string();
    }
    if (sign) {
        *sign = found->second.sign;
    }
    return found->second.link_target;
}

void CChatRichEdit::Clear() {
    ClearText();
    // No anchor of the old text is left; the link map is kept.
    link_texts_.clear();
}

// The fallback is chosen before trimming, so a target made only of blanks ends as an empty
// address, not as the shown text. `flag` starts at 0 because GetLinkTarget leaves it alone for a
// text without a record.
std::string ChatLinkAddress(const CChatRichEdit& chat, const std::string& shown, int* sign) {
    int flag = 0;
    std::string address = chat.GetLinkTarget(shown, &flag);
    if (address.empty()) {
        address = shown;
    }
    TrimBlanks(&address);
    if (sign) {
        *sign = flag;
    }
    return address;
}

void OpenChatLink(const CChatRichEdit& chat, const std::string& shown, CGameApp& app) {
    int sign = 0;
    const std::string address = ChatLinkAddress(chat, shown, &sign);
    if (address.empty()) {
        LogPrintf("chat: a link without an address");
        return;
    }
    if (sign) {
        LogPrintf("chat: a signed link opens unsigned (no allowed-host check yet)");
    }
    app.OpenUrl(address, 0);
}
