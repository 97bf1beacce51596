/*
 * Sizes a grid from the widgets in its cells and then moves those widgets into place. Setters
 * record the contents and raise dirty_; measure() turns them into column widths, row heights and
 * the table's own size, and arrange() uses these to position the cells. Widget::layout() calls the
 * two in that order and sets the table's position in between, which arrange() needs as its origin.
 */
#include "ui/table.h"

#include <algorithm>

// Negative counts become 0, giving an empty grid. The vectors are sized from columns_ and rows_,
// so those two must stay declared before them.
Table::Table(PlayerGUI* owner, int columns, int rows)
    : Widget(owner),
      columns_(std::max(columns, 0)),
      rows_(std::max(rows, 0)),
      cells_(static_cast<size_t>(columns_) * static_cast<size_t>(rows_)),
      column_widths_(static_cast<size_t>(columns_)),
      row_heights_(static_cast<size_t>(rows_))
{
}

Table::Cell* Table::cell(int column, int row)
{
    // The column needs its own check: in a grid of 3 columns, column 3 of row 0 would give index
    // 3, which is column 0 of row 1.
    if (column < 0 || column >= columns_ || row < 0 || row >= rows_)
        return nullptr;
    return &cells_[static_cast<size_t>(column + row * columns_)];
}

void Table::setCell(int column, int row, Widget* widget)
{
    if (Cell* target = cell(column, row)) {
        target->widget = widget;
        dirty_ = true;
    }
}

void Table::setCellAlignment(int column, int row, int horizontal, int vertical)
{
    if (Cell* target = cell(column, row)) {
        target->horizontal = horizontal;
        target->vertical = vertical;
        dirty_ = true;
    }
}

void Table::setSpacing(int horizontal, int vertical)
{
    horizontal_spacing_ = horizontal;
    vertical_spacing_ = vertical;
    dirty_ = true;
}

bool Table::contains(int, int) const
{
    return false;
}

void Table::measure(kr_context*)
{
    // A cell widget that changes size or visibility does not raise dirty_ by itself; markDirty()
    // has to be called for the grid to follow.
    if (!dirty_)
        return;
    std::fill(column_widths_.begin(), column_widths_.end(), 0);
    std::fill(row_heights_.begin(), row_heights_.end(), 0);
    for (int row = 0; row < rows_; ++row) {
        for (int column = 0; column < columns_; ++column) {
            const Widget* widget = cells_[static_cast<size_t>(column + row * columns_)].widget;
            if (widget == nullptr || !widget->isVisible())
                continue;
            int& row_height = row_heights_[static_cast<size_t>(row)];
            row_height = std::max(row_height, widget->marginTop() + widget->getHeight() + widget->marginBottom());
            int& column_width = column_widths_[static_cast<size_t>(column)];
            column_width = std::max(column_width, widget->getWidth());
        }
    }
    // Spacing counts for hidden or empty columns too: widths 100, 0 and 60 with spacing 10 give
    // 180. The max keeps an empty grid from getting a negative width.
    int width = std::max(columns_ - 1, 0) * horizontal_spacing_;
    for (int column_width : column_widths_)
        width += column_width;
    int height = std::max(rows_ - 1, 0) * vertical_spacing_;
    for (int row_height : row_heights_)
        height += row_height;
    setSize(width, height);
    dirty_ = false;
}

// Runs even when the grid is not dirty, because the table itself may have moved.
void Table::arrange(kr_context*)
{
    int row_y = y_;
    for (int row = 0; row < rows_; ++row) {
        const int row_height = row_heights_[static_cast<size_t>(row)];
        int column_x = x_;
        for (int column = 0; column < columns_; ++column) {
            const int column_width = column_widths_[static_cast<size_t>(column)];
            const Cell& entry = cells_[static_cast<size_t>(column + row * columns_)];
            Widget* widget = entry.widget;
            if (widget != nullptr && widget->isVisible()) {
                if (entry.horizontal == kAlignLeft)
                    widget->setX(column_x);
                else if (entry.horizontal == kAlignCentre)
                    widget->setX(column_x + column_width / 2 - widget->getWidth() / 2);
                if (entry.vertical == kAlignTop)
                    widget->setY(row_y);
                else if (entry.vertical == kAlignMiddle)
                    widget->setY(row_y + row_height / 2 - widget->getHeight() / 2);
            }
            column_x += column_width + horizontal_spacing_;
        }
        row_y += row_height + vertical_spacing_;
    }
}
