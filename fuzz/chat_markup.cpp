// Chat mark-up on arbitrary bytes: the parser and the address detector on a buffer of the
// line's exact length (so ASan sees a read past it), then the chat text control showing the
// line, with link mode and detection as the first byte says.
//
// Input: one byte of set-up (bit 0 link mode, bit 1 address detection, bits 2..3 the size
// cap: 300, 3000, 2000 or 0), then the line, cut at 4 KiB. The control is made again every
// 256 inputs, so that its text and link map stay small.
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/log.h"
#include "client/ui/chat_markup.h"
#include "client/ui/chat_rich_edit.h"
#include "platform/sys/codepage.h"

namespace {

constexpr size_t kMaxLine = 4096;
constexpr int kCaps[] = {300, 3000, 2000, 0};

std::string g_faces;
CChatRichEdit* g_chat = nullptr;
int g_inputs = 0;

void Check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Never destroyed, like the control: Qt's font caches stay reachable to the end.
    new QApplication(*argc, *argv);
    LogInit("ChatMarkupFuzz", kLogCrLf);  // no file
    // Faces 1 and 12 exist, so z= takes both paths.
    g_faces = (std::filesystem::temp_directory_path() /
               ("pelo-chat-fuzz-" + std::to_string(getpid()) + "/"))
                  .string();
    std::filesystem::create_directories(g_faces);
    QImage face(20, 20, QImage::Format_RGB32);
    face.fill(Qt::red);
    face.save(QString::fromStdString(g_faces + "1.bmp"), "BMP");
    face.save(QString::fromStdString(g_faces + "12.bmp"), "BMP");
    std::atexit([] {
        std::error_code error;
        std::filesystem::remove_all(g_faces, error);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const uint8_t setup = data[0];
    const size_t length = std::min(size - 1, kMaxLine);
    std::vector<char> line(data + 1, data + 1 + length);
    ChatMarkupOptions options;
    options.link_mode = (setup & 1) != 0;
    options.size_cap = kCaps[(setup >> 2) & 3];

    size_t text_bytes = 0;
    for (const ChatRun& run : ParseChatMarkup(line.data(), line.size(), options)) {
        text_bytes += run.text.size();
        Check(run.format.format.height <= options.size_cap || !run.tagged);
        Check(platform::Utf8ToGbk(run.format.format.face).size() <= kChatFaceNameMax ||
              !run.tagged);
        Check(platform::Utf8ToGbk(run.format.link_target).size() <= kChatLinkTargetMax);
        Check(options.link_mode || !run.IsLink());
        Check(run.tagged || run.face == kNoChatFace);
    }
    Check(text_bytes <= length);
    const std::string_view text(line.data(), line.size());
    size_t last_end = 0;
    for (const auto& [offset, found] : FindChatAddresses(text)) {
        Check(offset >= last_end && found > 0 && offset + found <= text.size());
        last_end = offset + found;
    }

    if (!g_chat || ++g_inputs % 256 == 0) {
        delete g_chat;
        g_chat = new CChatRichEdit;
        g_chat->SetDefaultFont();
        g_chat->SetFaceFolder(g_faces);
        g_chat->resize(200, 100);
    }
    g_chat->SetLinkMode(options.link_mode);
    g_chat->SetSizeCap(options.size_cap);
    g_chat->EnableAutoUrlDetect((setup & 2) != 0);
    g_chat->AppendMarkup(text);
    if (g_inputs % 16 == 0) {
        g_chat->Clear();
    }
    Check(g_chat->RefusedResources() == 0);
    return 0;
}
