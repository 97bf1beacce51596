#pragma once
// SpeedTestWidget: the connection test between the client and the service's server as a
// diagram (client, server, two animated connectors) with the measured ping, speed and losses,
// followed by a verdict. The speed-test state creates it, loads its tile, runs the animation
// while measuring (setState(kRunning)), shows the results (setState(kResults)) and writes the
// values into the public fields on the player thread.
// Player thread only.

#include <string>

#include "resource/texture_tile.h"
#include "ui/widget.h"

class SpeedTestWidget : public Widget {
public:
    static constexpr const char* kTile = "speedtest.txt";
    static constexpr int kWidth = 635;
    static constexpr int kHeight = 470;
    enum State { kIdle = 0, kRunning = 1, kResults = 2 };
    enum Verdict { kNoVerdict = 0, kBad = 1, kNormal = 2, kGood = 3 };

    explicit SpeedTestWidget(PlayerGUI* owner);

    void load(kr_context* context, ResourceManager& resources);
    void release(kr_context* context, ResourceManager& resources);
    // kRunning starts the animation from phase 0.
    void setState(int state);
    // One animation cycle per second.
    void update(double dt) override;
    void draw(kr_context* context) override;

    int state() const { return state_; }

    int verdict = kNoVerdict;
    bool show_ping = false;
    int ping = 0;         // microseconds; shown in milliseconds
    int speed = 0;        // kilobits per second; shown divided by 1024
    float losses = 0.0f;  // percent; 0 is not shown
    std::string verdict_text;
    std::string extra_text;
    double phase = 0.0;  // [0, 1)

private:
    void drawConnectors(kr_context* context);
    void drawValues(kr_context* context);
    void drawVerdict(kr_context* context);

    TextureTile tile_;
    int state_ = kIdle;
};

// Dashes 5 pixels long and 2 thick on the absolute grid [10k, 10k + 5) between a and b, along
// the horizontal line y (or the vertical line x), in the current colour.
void drawDashedLineHorizontal(kr_context* context, int a, int b, int y);
void drawDashedLineVertical(kr_context* context, int a, int b, int x);
