/*
 * Composes one step's drawing back to front, once the pacing allows it: the last video picture if
 * it must be redrawn, the experiment's badge or offer, the GUI layers, then the statistics
 * overlay.
 */
#include "player/step/player_drawing.h"

#include "kr_context.h"
#include "player/experiments/hotkey_change_subscription.h"
#include "player/step/gui_frame.h"
#include "player/step/statistics_overlay.h"
#include "player/step/step_host.h"

void PlayerDrawing::step(const StepContext& step)
{
    GuiFrame* gui = host_.guiFrame();
    const RenderPacing::Frame frame = pacing_.next(step.delta_seconds, gui && gui->showsScreen(), *step.render);
    if (!frame.draw)
        return;
    // Comes first because the picture would cover anything drawn before it.
    if (frame.redraw_last_picture) {
        kr_context_draw_video_surface(step.context);
        *step.render = true;
    }
    if (gui) {
        // The experiment's badge while its hot key is advertised, else its offer panel.
        hotkey_change_subscription& experiment = host_.subscriptionExperiment();
        const int variant = experiment.country_type();
        // The offer call is made even while the panel is hidden, with shown false.
        if (experiment.check_offer_time(gui->remainingSeconds()))
            gui->drawExperimentTip(step.context, frame.elapsed_seconds, variant);
        else
            gui->drawExperimentOffer(step.context, frame.elapsed_seconds, experiment.is_offer_shown(), variant);
        // Takes the pacing's elapsed time, not the step's delta: steps that returned above never
        // updated the layers.
        gui->drawLayers(step.context, frame.elapsed_seconds);
    }
    // Needs no GUI, so it is drawn even when gui is null.
    overlay_.draw(step.context);
}
