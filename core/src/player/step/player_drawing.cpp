#include "player/step/player_drawing.h"

#include "kr_context.h"
#include "player/step/gui_frame.h"
#include "player/step/statistics_overlay.h"
#include "player/step/step_host.h"

void PlayerDrawing::step(const StepContext& step)
{
    GuiFrame* gui = host_.guiFrame();
    const RenderPacing::Frame frame = pacing_.next(step.delta_seconds, gui && gui->showsScreen(), *step.render);
    if (!frame.draw)
        return;
    if (frame.redraw_last_picture) {
        kr_context_draw_video_surface(step.context);
        *step.render = true;
    }
    if (gui)
        gui->drawLayers(step.context, frame.elapsed_seconds);
    overlay_.draw(step.context);
}
