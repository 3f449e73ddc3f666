// CMJGameTableView: the table pane of view kind 1, drawn by the window itself. It paints the
// whole table into a back buffer (background, the seat panels' name plates, the table game's
// table) and copies it to the screen; the start, ask-to-see and claim operations are push
// buttons of template 140. The product draws with the engine (view kind 2), so this view
// runs only for a table game of the base layer.
#pragma once

#include <QFont>
#include <map>
#include <memory>

#include "client/ui/table_pane.h"

class CMJGameTableView : public CGameTableView {
public:
    static constexpr uintptr_t kAskTimerId = 7;
    static constexpr uint32_t kAskTimerMs = 15000;
    static constexpr int kAskSound = 29010;
    static constexpr uint32_t kTableColorDefault = 0x4000;

    explicit CMJGameTableView(TablePaneParts parts);
    ~CMJGameTableView() override;

    // The fonts on the buttons, the table game's extra resources, the table reset.
    void OnInitialUpdate();
    // 0x85B1: the players, the restore of a running hand, the start or ask button, a repaint.
    int OnStart();
    // Command 1801.
    void OnAskToSee();

    void OnHandResult() override;
    // Background, name plates and table into the back buffer, without the copy.
    virtual void PaintToMemory();
    void LayoutButtons(int width, int height) override;
    void EnableClaimButton(int button, int on) override;
    void OnTableGameDestroy() override;
    void CreateFonts() override;
    void LoadTableSkin() override;

    platform::HWND GetButton(int id) const;
    int rebuild() const { return rebuild_; }
    const platform::Surface& back_buffer() const { return memory_; }
    // Where the skinned buttons read their background (the back buffer after each paint).
    const platform::Surface* background_dc() const { return background_dc_; }

protected:
    platform::LRESULT WindowProc(uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    void OnPaintFace(QPainter& painter, const QRect& exposed) override;
    void OnMouseFace(QMouseEvent& event, uint32_t message) override;

private:
    class Button;
    void MakeButtons();
    void OnCommand(int id);
    void OnSize(int width, int height);
    bool IsLooker() const;

    std::map<int, std::unique_ptr<Button>> buttons_;
    QFont button_font_;
    bool fonts_made_ = false;
    int rebuild_ = 1;
    platform::Surface memory_;
    const platform::Surface* background_dc_ = nullptr;
};
