#pragma once
// Where decoded video goes: the platform's decoder and video drawing, as the video decoding
// service uses them. context_video_output forwards to the platform functions of a kr_context;
// tests hand in their own output.

#include <cstdint>

struct kr_context;
struct kr_video_draw_info;

class AbstractVideoOutput {
public:
    virtual ~AbstractVideoOutput() = default;

    // Decode thread: true when the access unit produced a picture.
    virtual bool decode(const uint8_t* data, uint32_t size) = 0;
    // Decode thread: rebuilds the decoder; returns once the player thread has done it (the
    // platform bounds that wait). False when the reset failed.
    virtual bool reset_decoder() = 0;
    // Decode thread: set while the decode thread runs.
    virtual void set_decoding_active(bool active) = 0;
    // Player thread: draws the newest picture and describes it in info.
    virtual void draw(kr_video_draw_info* info) = 0;
};

class context_video_output final : public AbstractVideoOutput {
public:
    explicit context_video_output(kr_context* context) : context_(context) {}

    bool decode(const uint8_t* data, uint32_t size) override;
    bool reset_decoder() override;
    void set_decoding_active(bool active) override;
    void draw(kr_video_draw_info* info) override;

private:
    kr_context* context_;
};
