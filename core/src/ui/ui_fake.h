#pragma once
// UiFake: the placeholder that shows the GUI's progress bar inside a modal message. While it
// lives the bar is on and embedded (the GUI leaves its update and drawing to the placeholder);
// deleting it clears the bar and hands it back. When the bar's size changes (its text did), the
// modal's column is marked for measuring again, so the column follows the bar.
// Player thread only.

#include "ui/widget.h"

class GuiProgressBar;
class Table;

class UiFake : public Widget {
public:
    UiFake(PlayerGUI* owner, GuiProgressBar& bar);
    ~UiFake() override;

    // The table to lay out again when the bar's size changes; null for none.
    void setTable(Table* table) { table_ = table; }

    int getWidth() const override;
    int getHeight() const override;
    void setX(int x) override;
    void setY(int y) override;
    void measure(kr_context* context) override;
    void update(double dt) override;
    void draw(kr_context* context) override;

private:
    GuiProgressBar& bar_;
    Table* table_ = nullptr;
};
