#pragma once
// The speed-test screen: the result panel over the rating background, and a Quit button that
// stays hidden and disabled until the verdict is in. SpeedTestScreen is what the speed-test
// state asks of it, and itself draws nothing (for a GUI without widgets); SpeedTestWidgetScreen
// draws it with the in-player GUI's widgets.
//
// Threading: player thread only.

#include <cstdint>
#include <memory>
#include <string>


struct kr_context;
class AbstractPlayerGUI;
class BackgroundWidget;
class Button;
class PlayerGUI;
class ResourceManager;
class SpeedTestWidget;
namespace jx::network::protocol::sc {
class QualityVerdict;
}

class SpeedTestScreen {
public:
    // The Quit button's command id.
    static constexpr int32_t kQuitCommand = 8;

    virtual ~SpeedTestScreen() = default;

    // Closes any modal and shows the panel measuring, with the ping in microseconds.
    virtual void show(kr_context* /*context*/, int32_t /*ping*/) {}
    virtual void setSpeed(float /*kbps*/) {}
    // The results with the verdict; Quit becomes usable.
    virtual void showVerdict(const jx::network::protocol::sc::QualityVerdict& /*verdict*/) {}
    virtual void disableQuit() {}
    virtual void hide(kr_context* /*context*/) {}
};

// The screen on the GUI's widgets; the base screen where the GUI has none (the tests' fakes).
std::unique_ptr<SpeedTestScreen> makeSpeedTestScreen(AbstractPlayerGUI* gui);

class SpeedTestWidgetScreen final : public SpeedTestScreen {
public:
    static constexpr const char* kBackground = "rate_bg.txt";
    static constexpr int kPanelTop = 150;
    static constexpr int kQuitMargin = 20;

    // The GUI and its sprite cache outlive the screen.
    SpeedTestWidgetScreen(PlayerGUI& gui, ResourceManager& resources, std::string quit_caption);
    ~SpeedTestWidgetScreen() override;

    void show(kr_context* context, int32_t ping) override;
    void setSpeed(float kbps) override;
    void showVerdict(const jx::network::protocol::sc::QualityVerdict& verdict) override;
    void disableQuit() override;
    void hide(kr_context* context) override;

private:
    PlayerGUI& mGui;
    ResourceManager& mResources;
    const std::string mQuitCaption;
    std::unique_ptr<BackgroundWidget> mBackground;
    std::unique_ptr<SpeedTestWidget> mPanel;
    std::unique_ptr<Button> mQuit;
};
