#pragma once
// Table: a grid that places other widgets (it does not own them). Rows are as high as their
// tallest visible widget with its top and bottom margins, columns as wide as their widest
// visible widget; the cells are ordinary widgets drawn by the GUI, so the table draws nothing
// and is never hit by the cursor. Cells must be created before their table, so that the GUI's
// layout in creation order sizes them first.
// Player thread only.

#include <vector>

#include "ui/widget.h"

class Table : public Widget {
public:
    struct Cell {
        Widget* widget = nullptr;
        // A cell places its widget at its top left unless told otherwise (the modal's button
        // row relies on that).
        int horizontal = kAlignLeft;  // 1 left, 3 centre, other values leave x alone
        int vertical = kAlignTop;     // 1 top, 3 centre, other values leave y alone
    };

    Table(PlayerGUI* owner, int columns, int rows);

    // Each ignores indices outside the grid and marks the table for measuring.
    void setCell(int column, int row, Widget* widget);
    void setCellAlignment(int column, int row, int horizontal, int vertical);
    void setSpacing(int horizontal, int vertical);
    void markDirty() { dirty_ = true; }

    bool contains(int x, int y) const override;
    void measure(kr_context* context) override;
    void arrange(kr_context* context) override;

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    bool isDirty() const { return dirty_; }

private:
    Cell* cell(int column, int row);

    bool dirty_ = false;
    int columns_;
    int rows_;
    int horizontal_spacing_ = 0;
    int vertical_spacing_ = 0;
    std::vector<Cell> cells_;  // row-major
    std::vector<int> column_widths_;
    std::vector<int> row_heights_;
};
