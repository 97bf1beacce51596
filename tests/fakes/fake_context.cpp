/*
 * Implements the kr_context functions without a window, decoder or sound, so that tests can
 * inspect what the player asks of the platform. Each function finds the FakeContext registered for
 * the given kr_context, applies any planned failure, updates the simulated state and appends a
 * FakeCallRecord. Tests prepare failures, input, pictures and screen size beforehand and read the
 * calls, surfaces and fonts afterwards. A global mutex guards the registry and a mutex per fake
 * guards its state; the two are not held together. Use of a context, surface or font that is not
 * alive is reported as a test failure.
 */
#include "fake_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// Guards the map returned by registry(), which does no locking itself, so callers must hold this
// mutex while they use the reference.
std::mutex g_registry_mutex;
std::map<const kr_context*, FakeContext*>& registry()
{
    // Created on first use, so a FakeContext built during static initialisation still finds a
    // constructed map.
    static std::map<const kr_context*, FakeContext*> contexts;
    return contexts;
}

// A negative length means the text runs to its terminating zero. Otherwise exactly that many bytes
// are copied, so the caller must supply them and a zero byte among them is kept. Null gives an
// empty string.
std::string text_argument(const char* text, int length)
{
    if (text == nullptr)
        return std::string();
    return length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length));
}

// One run of word characters with the blanks after it. The widths are kept apart because blanks
// count towards the position of the next word but not towards the measured width of a line.
struct Word {
    int width = 0;
    int blank_width = 0;
    bool line_break = false;  // the first blank after the word is CR or LF
};

// The platform's split into words and blanks: word characters are the bytes above 32 (UTF-8
// sequences decoded as one character), blanks the bytes 1 to 32.
std::vector<Word> split_words(const std::string& text, int advance)
{
    // Each pass takes one word and then its blanks. Text that starts with blanks therefore yields
    // a first word of width 0, and a zero byte belongs to a word because it is not in the blank
    // range.
    std::vector<Word> words;
    const uint8_t* cursor = reinterpret_cast<const uint8_t*>(text.data());
    int32_t remaining = static_cast<int32_t>(text.size());
    auto is_blank = [](uint8_t byte) { return byte >= 1 && byte <= 32; };
    while (remaining > 0) {
        Word word;
        while (remaining > 0 && !is_blank(*cursor)) {
            // The decoder moves the cursor past a valid sequence. After a malformed one the loop
            // steps over a single byte itself, which guarantees progress, and adds no width for
            // it.
            if (kr_utf8_decode(&cursor, &remaining) < 0) {
                ++cursor;
                --remaining;
                continue;
            }
            word.width += advance;
        }
        bool first_blank = true;
        while (remaining > 0 && is_blank(*cursor)) {
            // Only the first blank decides, so CR LF counts as one break, while a space followed
            // by LF counts as none.
            if (first_blank)
                word.line_break = *cursor == '\r' || *cursor == '\n';
            first_blank = false;
            ++cursor;
            --remaining;
            word.blank_width += advance;
        }
        words.push_back(word);
    }
    return words;
}

void measure(const std::string& text, int font_height, int* width, int* height, int wrap)
{
    const kr_font_metrics metrics = FakeContext::metrics_of(font_height);
    // The limit must be read before the results are written, since both use the same variable.
    const int limit = wrap == 1 ? *width : 999999999;
    const int line_step = metrics.descent + metrics.line_gap + metrics.ascent;
    int line = 0;
    int total_height = 0;
    int widest = 0;
    for (const Word& word : split_words(text, FakeContext::advance_of(font_height))) {
        if (line + word.width > limit) {
            total_height += line_step;
            line = 0;
        }
        line += word.width;
        // Taken before the blanks are added, so trailing blanks do not widen the result.
        widest = std::max(widest, line);
        if (word.line_break) {
            total_height += line_step;
            line = 0;
        } else {
            line += word.blank_width;
        }
    }
    // Adds the height of the last line. After a final line break the position is 0 and nothing is
    // added, so "ab" with a newline is as high as "ab" alone, and empty text has height 0.
    if (line > 0)
        total_height += metrics.ascent + metrics.descent;
    *width = widest;
    *height = total_height;
}

// Turns an unknown context into a test failure and returns null, which callers must check. The
// registry lock is released by then, so the fake has to outlive the platform call that uses it.
FakeContext* context_of(const kr_context* context)
{
    FakeContext* fake = FakeContext::find(context);
    if (fake == nullptr)
        ADD_FAILURE() << "platform function called with a context that is no FakeContext";
    return fake;
}

// The result keeps its default, which the functions below treat as success; those that can fail
// overwrite it before the record is stored.
FakeCallRecord make_record(FakeCall call, std::vector<int64_t> args = {}, const void* object = nullptr)
{
    FakeCallRecord record;
    record.call = call;
    record.args = std::move(args);
    record.object = object;
    return record;
}

}  // namespace

FakeContext::FakeContext()
{
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    // The key is the address of the record inside this object. Platform functions must be given
    // that same record, because a copy of it would not be found.
    registry()[&record_] = this;
}

FakeContext::~FakeContext()
{
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    // From here on, a platform call with this record is reported as a call with an unknown
    // context.
    registry().erase(&record_);
}

FakeContext* FakeContext::find(const kr_context* context)
{
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    auto found = registry().find(context);
    return found == registry().end() ? nullptr : found->second;
}

// Returns a copy, so later calls do not change what a test is examining.
std::vector<FakeCallRecord> FakeContext::calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<FakeCallRecord> FakeContext::calls_of(FakeCall call) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<FakeCallRecord> selected;
    for (const FakeCallRecord& record : calls_)
        if (record.call == call)
            selected.push_back(record);
    return selected;
}

size_t FakeContext::count(FakeCall call) const
{
    // Takes no lock of its own because calls_of locks the same mutex, which is not recursive.
    return calls_of(call).size();
}

void FakeContext::clear_calls()
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

// Plans failures for one kind of call and replaces any earlier plan. A positive number fails that
// many calls, 0 ends the failures and a negative number fails until the plan is changed. With 2,
// two calls fail and the third succeeds.
void FakeContext::fail(FakeCall call, int times)
{
    std::lock_guard<std::mutex> lock(mutex_);
    failures_[call] = times;
}

void FakeContext::set_reset_pending(bool pending)
{
    std::lock_guard<std::mutex> lock(mutex_);
    reset_pending_ = pending;
}

void FakeContext::set_screen_size(int width, int height)
{
    std::lock_guard<std::mutex> lock(mutex_);
    screen_width_ = width;
    screen_height_ = height;
}

// There is one slot, so a picture that has not been taken yet is overwritten.
void FakeContext::set_waiting_picture(const kr_video_draw_info& info)
{
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_picture_ = info;
    has_waiting_picture_ = true;
}

// Unlike the waiting picture, the state is not used up by reading; it is returned until another
// one replaces it.
void FakeContext::set_input_state(const kr_input_state& state)
{
    std::lock_guard<std::mutex> lock(mutex_);
    input_state_ = state;
    has_input_state_ = true;
}

// Null means the handle is not alive. The result points to an object owned by the map and is valid
// only until that surface is destroyed.
const FakeSurface* FakeContext::surface(const AbstractSurface* surface) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = surfaces_.find(surface);
    return found == surfaces_.end() ? nullptr : found->second.get();
}

const FakeFont* FakeContext::font(const kr_font* font) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = fonts_.find(font);
    return found == fonts_.end() ? nullptr : found->second.get();
}

size_t FakeContext::live_surfaces() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return surfaces_.size();
}

size_t FakeContext::live_fonts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fonts_.size();
}

bool FakeContext::decoding_active() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return decoding_active_;
}

int FakeContext::advance_of(int font_height)
{
    // Half the font height, but at least 1, so that text in a font of height 1 still has a width.
    return std::max(1, font_height / 2);
}

kr_font_metrics FakeContext::metrics_of(int font_height)
{
    kr_font_metrics metrics{};
    metrics.descent = font_height / 4;
    // The ascent is what remains after the descent, so both add up to the font height in spite of
    // integer division: height 18 gives 4 and 14.
    metrics.ascent = font_height - metrics.descent;
    metrics.line_height = metrics.ascent + metrics.descent;
    metrics.space_advance = advance_of(font_height);
    metrics.max_advance = advance_of(font_height);
    metrics.line_gap = 0;
    metrics.underline_thickness = 1;
    metrics.underline_position = -1;
    return metrics;
}

int FakeContext::on_call(FakeCallRecord record)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(record));
    // Read from the stored record because the argument has been moved from. The result must
    // therefore be final before the record is passed in.
    return calls_.back().result;
}

// Asking uses up one planned failure, so a platform function must ask at most once per call. A
// negative count is not reduced.
bool FakeContext::failing(FakeCall call)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = failures_.find(call);
    if (found == failures_.end() || found->second == 0)
        return false;
    if (found->second > 0)
        --found->second;
    return true;
}

AbstractSurface* FakeContext::make_surface()
{
    auto surface = std::make_unique<FakeSurface>();
    // The handle is only ever compared and looked up, never dereferenced as a surface.
    auto* handle = reinterpret_cast<AbstractSurface*>(surface.get());
    std::lock_guard<std::mutex> lock(mutex_);
    // The map owns the object, and being in the map is what makes a handle alive. The object stays
    // at the same address when the map grows.
    surfaces_[handle] = std::move(surface);
    return handle;
}

bool FakeContext::destroy_surface(AbstractSurface* surface)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // False tells the caller that the handle was unknown or already destroyed.
    return surfaces_.erase(surface) == 1;
}

bool FakeContext::surfaceTakes(int format)
{
    return format == CSF_RGBA || format == CSF_BGRA || format == CSF_A8;
}

// Keeps a copy of the pixels, so the caller's buffer is not needed afterwards. Returns false only
// for a surface that is not alive; the format is checked by the caller.
bool FakeContext::upload(AbstractSurface* surface, const uint8_t* pixels, int width, int height, int format)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = surfaces_.find(surface);
    if (found == surfaces_.end())
        return false;
    FakeSurface& target = *found->second;
    target.width = width;
    target.height = height;
    target.format = format;
    ++target.updates;
    const size_t bytes_per_pixel = format == CSF_A8 ? 1 : 4;
    // Rows are taken as tightly packed: 3 by 2 pixels are 24 bytes in a colour format and 6 in
    // CSF_A8. The factors are widened before multiplying so that the product is not computed in
    // int, and a size of 0 or less copies nothing.
    const size_t size = width > 0 && height > 0 ? size_t(width) * size_t(height) * bytes_per_pixel : 0;
    // Null pixels still set the size and format but leave the surface without content.
    if (pixels != nullptr)
        target.pixels.assign(pixels, pixels + size);
    else
        target.pixels.clear();
    return true;
}

kr_font* FakeContext::make_font(const uint8_t* data, uint32_t size, int height, const char* name)
{
    auto font = std::make_unique<FakeFont>();
    font->height = height;
    font->name = name != nullptr ? name : "";
    // The bytes are copied but not parsed, so any data makes a font. Its metrics come from the
    // height alone.
    if (data != nullptr)
        font->data.assign(data, data + size);
    auto* handle = reinterpret_cast<kr_font*>(font.get());
    std::lock_guard<std::mutex> lock(mutex_);
    fonts_[handle] = std::move(font);
    return handle;
}

bool FakeContext::destroy_font(kr_font* font)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fonts_.erase(font) == 1;
}

bool FakeContext::reset_pending() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return reset_pending_;
}

void FakeContext::screen_size(int* width, int* height) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    *width = screen_width_;
    *height = screen_height_;
}

// A picture is delivered once. It counts as taken even when info is null and nothing can be
// copied.
bool FakeContext::take_waiting_picture(kr_video_draw_info* info)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!has_waiting_picture_)
        return false;
    has_waiting_picture_ = false;
    if (info != nullptr)
        *info = waiting_picture_;
    return true;
}

bool FakeContext::copy_input_state(kr_input_state* state) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Without a prepared state the caller's structure is left untouched.
    if (!has_input_state_)
        return false;
    *state = input_state_;
    return true;
}

// A null pointer leaves that colour as it was, which lets the two platform setters share this
// method.
void FakeContext::set_colors(const uint32_t* color, const uint32_t* text_color)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (color != nullptr)
        color_ = *color;
    if (text_color != nullptr)
        text_color_ = *text_color;
}

uint32_t FakeContext::color() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return color_;
}

uint32_t FakeContext::text_color() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return text_color_;
}

void FakeContext::set_decoding_active(bool active)
{
    std::lock_guard<std::mutex> lock(mutex_);
    decoding_active_ = active;
}

// ---- The platform functions ----------------------------------------------------------------

int kr_context_create(kr_context* context, const kr_args* args, kr_window_handle player_window)
{
    (void)args;
    FakeContext* fake = context_of(context);
    if (fake == nullptr)
        return KR_CONTEXT_FAILED;
    // Stored before a planned failure is considered, so the window is set even when creation is
    // reported as failed.
    context->player_window = player_window;
    FakeCallRecord record = make_record(FakeCall::create);
    record.result = fake->failing(FakeCall::create) ? KR_CONTEXT_FAILED : KR_CONTEXT_OK;
    return fake->on_call(std::move(record));
}

int kr_context_destroy(kr_context* context)
{
    // The fake is looked up by address, so clearing the record does not unregister it and it can
    // be created again. Surfaces and fonts are not released here, so the live counts still show
    // what the player left behind.
    FakeContext* fake = context_of(context);
    if (fake == nullptr)
        return KR_CONTEXT_FAILED;
    *context = kr_context{};
    return fake->on_call(make_record(FakeCall::destroy));
}

int kr_context_draw_video(kr_context* context, kr_video_draw_info* info)
{
    FakeContext* fake = context_of(context);
    if (fake == nullptr)
        return KR_CONTEXT_FAILED;
    FakeCallRecord record = make_record(FakeCall::draw_video, {info != nullptr ? 1 : 0});
    // While a reset is pending, no planned failure is used up. A failed call leaves the picture
    // waiting for the next one; a successful call without a picture leaves info unchanged.
    if (fake->reset_pending() || fake->failing(FakeCall::draw_video))
        record.result = KR_CONTEXT_FAILED;
    else
        fake->take_waiting_picture(info);
    return fake->on_call(std::move(record));
}

int kr_context_draw_video_surface(kr_context* context)
{
    FakeContext* fake = context_of(context);
    if (fake == nullptr)
        return KR_CONTEXT_FAILED;
    return fake->on_call(make_record(FakeCall::draw_video_surface));
}

int kr_context_stream_video_data(kr_context* context, const uint8_t* data, uint32_t size)
{
    (void)data;
    FakeContext* fake = context_of(context);
    if (fake == nullptr)
        return KR_CONTEXT_FAILED;
    // The data itself is dropped; the record holds its size.
    FakeCallRecord record = make_record(FakeCall::stream_video_data, {size});
    record.result = fake->failing(FakeCall::stream_video_data) ? KR_CONTEXT_FAILED : KR_CONTEXT_OK;
    return fake->on_call(std::move(record));
}

int kr_context_reset_decoder(kr_context* context, bool software_only)
{
    FakeContext* fake = context_of(context);
    // Reports success even for an unknown context; the test failure from context_of is then the
    // only sign.
    if (fake == nullptr)
        return KR_CONTEXT_OK;
    fake->on_call(make_record(FakeCall::reset_decoder, {software_only ? 1 : 0}));
    return KR_CONTEXT_OK;
}

void kr_context_set_decoding_active(kr_context* context, bool active)
{
    FakeContext* fake = context_of(context);
    if (fake == nullptr)
        return;
    fake->set_decoding_active(active);
    fake->on_call(make_record(FakeCall::set_decoding_active, {active ? 1 : 0}));
}

int kr_context_check_device(kr_context* context)
{
    FakeContext* fake = context_of(context);
    // An unknown context reads as a pending reset here, not as a plain failure.
    if (fake == nullptr)
        return KR_CONTEXT_RESET_PENDING;
    FakeCallRecord record = make_record(FakeCall::check_device);
    record.result = fake->reset_pending() ? KR_CONTEXT_RESET_PENDING : KR_CONTEXT_OK;
    return fake->on_call(std::move(record));
}

int kr_context_get_screen_size(kr_context* context, int* width, int* height)
{
    FakeContext* fake = context_of(context);
    if (fake == nullptr)
        return KR_CONTEXT_FAILED;
    // Both pointers are written without a check and must not be null.
    fake->screen_size(width, height);
    return fake->on_call(make_record(FakeCall::get_screen_size));
}

int kr_context_set_color(kr_context* context, uint32_t argb)
{
    FakeContext* fake = context_of(context);
    if (fake == nullptr)
        return KR_CONTEXT_FAILED;
    fake->set_colors(&argb, nullptr);
    // The argument is widened to 64 bits, so an opaque colour such as 0xFF000000 is recorded as
    // 4278190080 and not as a negative number.
    FakeCallRecord record = make_record(FakeCall::set_color, {argb});
    record.color = argb;
    return fake->on_call(std::move(record));
}

int kr_context_set_text_color(kr_context* context, uint32_t argb)
{
    FakeContext* fake = context_of(context);
    if (fake == nullptr)
        return KR_CONTEXT_FAILED;
    fake->set_colors(nullptr, &argb);
    FakeCallRecord record = make_record(FakeCall::set_text_color, {argb});
    record.color = argb;
    return fake->on_call(std::move(record));
}

int kr_context_fill_rect(kr_context* context, int x, int y, int width, int height)
{
    FakeContext* fake = context_of(context);
    if (fake == nullptr)
        return KR_CONTEXT_FAILED;
    FakeCallRecord record = make_record(FakeCall::fill_rect, {x, y, width, height});
    // The colour in force at this moment is stored with the record, so tests need not search back
    // for the last set_color.
    record.color = fake->color();
    return fake->on_call(std::move(record));
}

AbstractSurface* kr_context_create_surface(kr_context* context)
{
    FakeContext* fake = context_of(context);
    if (fake == nullptr)
        return nullptr;
    AbstractSurface* surface = fake->failing(FakeCall::create_surface) ? nullptr : fake->make_surface();
    FakeCallRecord record = make_record(FakeCall::create_surface, {}, surface);
    // A null handle tells the player about the failure; the 1 is seen only in the record.
    record.result = surface != nullptr ? 0 : 1;
    fake->on_call(std::move(record));
    return surface;
}

int kr_context_destroy_surface(kr_context* context, AbstractSurface** surface)
{
    FakeContext* fake = context_of(context);
    if (fake == nullptr)
        return KR_CONTEXT_FAILED;
    // Recorded before the handle is cleared, so the record still names the surface. Null is
    // accepted and only recorded, which also covers a second call through the same variable.
    fake->on_call(make_record(FakeCall::destroy_surface, {}, *surface));
    if (*surface != nullptr && !fake->destroy_surface(*surface))
        ADD_FAILURE() << "a surface was destroyed that is not alive";
    *surface = nullptr;
    return KR_CONTEXT_OK;
}

int kr_context_update_surface(kr_context* context, AbstractSurface* surface, const uint8_t* pixels, int width,
                              int height, int format)
{
    FakeContext* fake = context_of(context);
    if (fake == nullptr)
        return KR_CONTEXT_FAILED;
    FakeCallRecord record = make_record(FakeCall::update_surface, {width, height, format}, surface);
    // The planned failure is asked for first, so it is used up even when the format is refused as
    // well. On either failure the surface keeps its earlier content.
    if (fake->failing(FakeCall::update_surface) || !FakeContext::surfaceTakes(format))
        record.result = KR_CONTEXT_FAILED;
    else if (!fake->upload(surface, pixels, width, height, format))
        ADD_FAILURE() << "a surface was updated that is not alive";
    return fake->on_call(std::move(record));
}

int kr_context_draw_surface(kr_context* context, AbstractSurface* surface, int x, int y, int width, int height,
                            int source_x, int source_y, int source_width, int source_height)
{
    FakeContext* fake = context_of(context);
    if (fake == nullptr)
        return KR_CONTEXT_FAILED;
    // A dead surface fails the test, but the call is still recorded and returns success, so the
    // player code under test runs on.
    if (fake->surface(surface) == nullptr)
        ADD_FAILURE() << "a surface was drawn that is not alive";
    FakeCallRecord record = make_record(
        FakeCall::draw_surface, {x, y, width, height, source_x, source_y, source_width, source_height}, surface);
    record.color = fake->color();
    return fake->on_call(std::move(record));
}

int kr_context_draw_surface_triangle(kr_context* context, AbstractSurface* surface, int x0, int y0, int x1, int y1,
                                     int x2, int y2, int source_x0, int source_y0, int source_x1, int source_y1,
                                     int source_x2, int source_y2)
{
    FakeContext* fake = context_of(context);
    if (fake == nullptr)
        return KR_CONTEXT_FAILED;
    if (fake->surface(surface) == nullptr)
        ADD_FAILURE() << "a surface was drawn that is not alive";
    // The first six numbers are the corners on the screen as x and y pairs, and the next six are
    // the matching corners in the surface, in the same order.
    FakeCallRecord record = make_record(FakeCall::draw_surface_triangle,
                                        {x0, y0, x1, y1, x2, y2, source_x0, source_y0, source_x1, source_y1,
                                         source_x2, source_y2},
                                        surface);
    record.color = fake->color();
    return fake->on_call(std::move(record));
}

kr_font* kr_context_create_font(kr_context* context, const uint8_t* data, uint32_t size, int height, int dpi,
                                const char* name)
{
    FakeContext* fake = context_of(context);
    if (fake == nullptr)
        return nullptr;
    kr_font* font = nullptr;
    // Missing or empty data is refused before the planned failure is asked for, so it does not use
    // one up. The dpi is recorded but has no effect on the font.
    if (data != nullptr && size > 0 && !fake->failing(FakeCall::create_font))
        font = fake->make_font(data, size, height, name);
    FakeCallRecord record = make_record(FakeCall::create_font, {size, height, dpi}, font);
    record.text = name != nullptr ? name : "";
    record.result = font != nullptr ? 0 : 1;
    fake->on_call(std::move(record));
    return font;
}

int kr_context_destroy_font(kr_context* context, kr_font** font)
{
    FakeContext* fake = context_of(context);
    if (fake == nullptr)
        return KR_CONTEXT_FAILED;
    // The same order as for surfaces: record the handle, release the font, then clear the caller's
    // pointer.
    fake->on_call(make_record(FakeCall::destroy_font, {}, *font));
    if (*font != nullptr && !fake->destroy_font(*font))
        ADD_FAILURE() << "a font was destroyed that is not alive";
    *font = nullptr;
    return KR_CONTEXT_OK;
}

int kr_context_get_font_metrics(kr_font* font, kr_font_metrics* metrics)
{
    // The only function without the context: find the fake that owns the font.
    std::vector<FakeContext*> contexts;
    {
        // The fakes are copied out under the registry lock, which is released before font() takes
        // the lock of a fake. The call is then recorded with the fake that owns the font, not with
        // the others.
        std::lock_guard<std::mutex> lock(g_registry_mutex);
        for (const auto& entry : registry())
            contexts.push_back(entry.second);
    }
    for (FakeContext* fake : contexts) {
        if (const FakeFont* found = fake->font(font)) {
            *metrics = FakeContext::metrics_of(found->height);
            return fake->on_call(make_record(FakeCall::get_font_metrics, {}, font));
        }
    }
    ADD_FAILURE() << "font metrics asked of a font that is not alive";
    return KR_CONTEXT_FAILED;
}

namespace {

// The text functions share their checks: the font must be alive, and a null text or font fails.
const FakeFont* text_font(FakeContext* fake, const char* text, kr_font* font, FakeCallRecord& record)
{
    // A null font only makes the call fail, as a null text does, while a font that is not null but
    // not alive also fails the test.
    const FakeFont* found = font != nullptr ? fake->font(font) : nullptr;
    if (font != nullptr && found == nullptr)
        ADD_FAILURE() << "text drawn or measured with a font that is not alive";
    if (text == nullptr || found == nullptr)
        record.result = KR_CONTEXT_FAILED;
    // Relies on the record arriving with its default success result, so a non-null return means
    // that both text and font are usable.
    return record.result == KR_CONTEXT_OK ? found : nullptr;
}

}  // namespace

int kr_context_measure_text(kr_context* context, const char* text, int length, kr_font* font, int* width,
                            int* height, int wrap)
{
    FakeContext* fake = context_of(context);
    if (fake == nullptr)
        return KR_CONTEXT_FAILED;
    // The width is recorded here because measuring overwrites it. It is read even without
    // wrapping, so the caller must have set it.
    FakeCallRecord record = make_record(FakeCall::measure_text, {length, *width, wrap}, font);
    record.text = text_argument(text, length);
    // When the check fails, width and height keep the caller's values.
    if (const FakeFont* found = text_font(fake, text, font, record))
        measure(record.text, found->height, width, height, wrap);
    return fake->on_call(std::move(record));
}

int kr_context_draw_text(kr_context* context, const char* text, int length, kr_font* font, int x, int y)
{
    FakeContext* fake = context_of(context);
    if (fake == nullptr)
        return KR_CONTEXT_FAILED;
    FakeCallRecord record = make_record(FakeCall::draw_text, {length, x, y}, font);
    record.text = text_argument(text, length);
    // This function takes a fixed colour and ignores the one from kr_context_set_text_color, which
    // applies to the text box below.
    record.color = KR_CONTEXT_DRAW_TEXT_COLOR;
    // The returned font is not needed; the call is made for its checks and for the result it
    // writes into the record.
    text_font(fake, text, font, record);
    return fake->on_call(std::move(record));
}

int kr_context_draw_text_box(kr_context* context, const char* text, int length, kr_font* font, int x, int y,
                             int width, int height, int mode)
{
    FakeContext* fake = context_of(context);
    if (fake == nullptr)
        return KR_CONTEXT_FAILED;
    FakeCallRecord record = make_record(FakeCall::draw_text_box, {length, x, y, width, height, mode}, font);
    record.text = text_argument(text, length);
    // The text colour is read at the time of the call, so a later change does not alter this
    // record.
    record.color = fake->text_color();
    text_font(fake, text, font, record);
    return fake->on_call(std::move(record));
}

int kr_context_play_audio(kr_context* context, const uint8_t* packet, uint32_t size)
{
    (void)packet;
    FakeContext* fake = context_of(context);
    if (fake == nullptr)
        return KR_CONTEXT_FAILED;
    FakeCallRecord record = make_record(FakeCall::play_audio, {size});
    // The packet is not decoded, so only a planned failure can make playing fail.
    record.result = fake->failing(FakeCall::play_audio) ? KR_CONTEXT_FAILED : KR_CONTEXT_OK;
    return fake->on_call(std::move(record));
}

void kr_context_get_input_state(kr_context* context, kr_input_state* state)
{
    FakeContext* fake = context_of(context);
    if (fake == nullptr)
        return;
    // A planned failure leaves the state unwritten. Since the function returns nothing, the caller
    // sees only its unchanged structure, and the call is recorded either way.
    if (!fake->failing(FakeCall::get_input_state))
        fake->copy_input_state(state);
    fake->on_call(make_record(FakeCall::get_input_state));
}

void kr_context_get_input_devices(kr_context* context, kr_input_devices* devices)
{
    (void)devices;  // the record belongs to the input listener; the fake reports no devices
    FakeContext* fake = context_of(context);
    if (fake == nullptr)
        return;
    fake->on_call(make_record(FakeCall::get_input_devices));
}
