/*
 * Stands in for the progress bar in a layout by passing size, position, updates and drawing
 * through to it.
 */
#include "ui/ui_fake.h"

#include "ui/components/gui_progress_bar.h"
#include "ui/table.h"

UiFake::UiFake(PlayerGUI* owner, GuiProgressBar& bar) : Widget(owner), bar_(bar)
{
    setSize(bar_.getWidth(), bar_.getHeight());
    bar_.setEmbedded(true);
    bar_.activate();
}

UiFake::~UiFake()
{
    bar_.clear();
    bar_.setEmbedded(false);
    bar_.deactivate();
}

int UiFake::getWidth() const
{
    return bar_.getWidth();
}

int UiFake::getHeight() const
{
    return bar_.getHeight();
}

void UiFake::setX(int x)
{
    // Both positions must move together: the base keeps the placeholder's, while the bar draws
    // from its own.
    Widget::setX(x);
    bar_.setX(x);
}

void UiFake::setY(int y)
{
    Widget::setY(y);
    bar_.setY(y);
}

void UiFake::measure(kr_context*)
{
    setSize(bar_.getWidth(), bar_.getHeight());
}

void UiFake::update(double dt)
{
    bar_.update(dt);
}

void UiFake::draw(kr_context* context)
{
    if (bar_.isActive())
        bar_.draw(context);
    // Checked outside the active test, so a size change also reaches the table while the bar is
    // off.
    if (bar_.sizeChanged() && table_ != nullptr)
        table_->markDirty();
}
