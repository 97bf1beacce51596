/*
 * Turns the renderer calls into OpenAL calls: play opens a device, makes a context current and
 * generates the buffers and the source, render passes packets through them, and stop takes
 * everything down in reverse order. A render first collects the buffers the source has finished,
 * then fills and queues one of the free ones, applies a pending volume and starts the source if it
 * is not playing. setVolume only leaves a value and a flag for the next render. Set-up failures
 * travel as exceptions as far as play and end there; errors of later calls are only logged.
 */
#include "client/audio/rendering/openal/audio_renderer_openal.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "environment_system/environment_system.h"
#include "logger/logger.h"

namespace {

// At most this many al errors are read and logged in the life of the process: a renderer without
// a device would otherwise log several lines for every packet.
constexpr int kMaxAlErrorsLogged = 31;
std::atomic<int> al_errors_logged{0};
// The first start of a source is expected; every later one means the queue ran dry.
std::atomic<bool> source_started_once{false};

// With the delay below, a device that keeps refusing holds up stop for about one second: 10
// attempts, 100 ms after each.
constexpr int kCloseDeviceAttempts = 10;
constexpr auto kCloseDeviceRetryDelay = std::chrono::milliseconds(100);

// One row of an error table: the code as the library returns it, its symbolic name and a text for
// the log.
struct error_text {
    int code;
    const char* name;
    const char* meaning;
};

constexpr error_text kAlErrors[] = {
    {AL_INVALID_NAME, "AL_INVALID_NAME", "Invalid name parameter."},
    {AL_INVALID_ENUM, "AL_INVALID_ENUM", "Invalid parameter."},
    {AL_INVALID_VALUE, "AL_INVALID_VALUE", "Invalid enum parameter value."},
    {AL_INVALID_OPERATION, "AL_INVALID_OPERATION", "Illegal call."},
    {AL_OUT_OF_MEMORY, "AL_OUT_OF_MEMORY", "Unable to allocate memory."},
};

// Kept apart from the al table because the two sets of codes overlap: ALC_INVALID_DEVICE and
// AL_INVALID_NAME are the same number, so a code only has a meaning together with the function
// that returned it.
constexpr error_text kAlcErrors[] = {
    {ALC_INVALID_DEVICE, "ALC_INVALID_DEVICE", "The device handle or specifier names an accessible driver/server."},
    {ALC_INVALID_CONTEXT, "ALC_INVALID_CONTEXT", "The Context argument does not name a valid context."},
    {ALC_INVALID_ENUM, "ALC_INVALID_ENUM", "A token used is not valid, or not applicable."},
    {ALC_INVALID_VALUE, "ALC_INVALID_VALUE", "A value (e.g. Attribute) is not valid, or not applicable."},
    {ALC_OUT_OF_MEMORY, "ALC_OUT_OF_MEMORY", "Unable to allocate memory."},
};

// The array is taken by reference so that its length N is deduced and both tables can share this
// linear search.
template <size_t N>
void log_openal_error(const error_text (&table)[N], int code, const char* call)
{
    for (const error_text& error : table) {
        if (error.code == code) {
            KR_LOG(KR_LOG_ERROR, "OpenAL error[%d]: %s. [%s]. %s", code, error.name, call, error.meaning);
            return;
        }
    }
    // Reached when no row matched; the bare number is logged so that the error is not lost.
    KR_LOG(KR_LOG_ERROR, "OpenAL error[%d]: [%s]. unknown!", code, call);
}

int configured_buffers_count()
{
    // Zero or a negative count falls back to the default, so the free list made from it has at
    // least one entry.
    const int count = environment_system::get_int(KR_ENV_AUDIO_BUFFERS_COUNT);
    return count > 0 ? count : AudioRendererOpenAL::kDefaultBuffersCount;
}

std::string openal_text(const ALchar* text)
{
    // The library may answer null for a string, and building a std::string from null is undefined,
    // so null becomes an empty text.
    return text ? text : "";
}

// A device that cannot be opened leaves an ALC error behind, which some backends set to
// ALC_OUT_OF_MEMORY: what it means is that there is no sound device to play on. The error is
// taken here and said in those words, so that no later check reports it as something else.
ALCdevice* open_device(const char* name)
{
    ALCdevice* device = alcOpenDevice(name);
    if (!device) {
        // There is no device to ask after a failed open, so the error is read with a null handle.
        // Reading it also clears it.
        const ALCenum error = alcGetError(nullptr);
        KR_LOG(KR_LOG_WARNING, "OpenAL: no sound device could be opened as [%s] (ALC error %d)",
               name ? name : "the default device", static_cast<int>(error));
    }
    return device;
}

}  // namespace

float openal_gain_for_volume(float volume, float min_gain, float max_gain)
{
    // Linear between the two gains: limits of 0.2 and 1.0 with volume 0.5 give 0.2 + 0.5 * 0.8 =
    // 0.6. The volume is not clamped here.
    return min_gain + volume * (max_gain - min_gain);
}

// buffers_count_ is declared before free_buffers_ and so is initialised first; the vector's size
// depends on that order. The zeros stand for names not yet generated.
AudioRendererOpenAL::AudioRendererOpenAL()
    : buffers_count_(configured_buffers_count()), free_buffers_(size_t(buffers_count_), 0)
{
}

AudioRendererOpenAL::~AudioRendererOpenAL()
{
    // Does nothing when play never ran or stop was already called.
    stop();
}

void AudioRendererOpenAL::play()
{
    if (started_)
        return;
    try {
        initializeOpenAL();
    } catch (const std::exception&) {
        KR_LOG(KR_LOG_INFO, "OpenAL initialization failed. Continuing with no sound");
    }
    // Set after a failure too: stop acts only on a started renderer, and it has to release
    // whatever the failed set-up left behind.
    started_ = true;
}

void AudioRendererOpenAL::stop()
{
    if (!started_)
        return;
    // Cleared first, so a later render returns early and a later play sets everything up again.
    started_ = false;
    alSourceStop(source_);
    deinitializeOpenAL();
}

void AudioRendererOpenAL::setVolume(float volume)
{
    std::lock_guard<std::mutex> lock(lock_);
    // No OpenAL call is made here, so this works before play and without a device. Several changes
    // between two renders collapse into the last one.
    volume_ = volume;
    volume_changed_ = true;
}

void AudioRendererOpenAL::setChannels(int channels)
{
    if (started_)
        return;
    KR_LOG(KR_LOG_INFO, "OpenAL info: channels count changed from %d to %d", channels_, channels);
    channels_ = channels;
    // Any other count returns before format_ is touched, so the previous format stays in use.
    if (channels != 1 && channels != 2) {
        KR_LOG(KR_LOG_WARNING, "OpenAL info: Client is not supported [%d] channel count!", channels);
        return;
    }
    if (float32_supported_)
        KR_LOG(KR_LOG_DEBUG, "OpenAL info: OpenAL has supported FLOAT32 sample format, but we using S16");
    // With 16-bit samples a frame takes 2 bytes in mono and 4 in stereo, so the wrong format would
    // change both speed and pitch.
    format_ = channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
}

void AudioRendererOpenAL::render(const uint8_t* samples, int size)
{
    std::lock_guard<std::mutex> lock(lock_);
    if (!started_)
        return;

    // Starts at zero so that a failed query skips the loop below.
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    checkForErrors("alGetSourcei(mSource, AL_BUFFERS_PROCESSED, &buffersProcessed);");
    for (; processed > 0; --processed) {
        // Stays 0 when unqueuing fails, and the check below then keeps that non-name out of the
        // free list.
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source_, 1, &buffer);
        checkForErrors("alSourceUnqueueBuffers(mSource, 1, &bufferID);");
        if (buffer != 0)
            free_buffers_.push_back(buffer);
    }

    // No free buffer: the packet is dropped, the queue is as deep as it may get.
    if (!free_buffers_.empty() && free_buffers_.back() != 0) {
        const ALuint buffer = free_buffers_.back();
        free_buffers_.pop_back();
        // The library copies the samples, so the caller may reuse its memory after render. A
        // stereo packet of 3840 bytes is 960 frames, or 20 ms at 48000 Hz; six such buffers hold
        // 120 ms.
        alBufferData(buffer, format_, samples, size, OPENAL_FREQUENCY);
        checkForErrors("alBufferData(bufferID, mFormat, buffer, bufferSize, OPENAL_FREQUENCY);");
        alSourceQueueBuffers(source_, 1, &buffer);
        checkForErrors("alSourceQueueBuffers(mSource, 1, &bufferID);");
    }

    // Done before the source is started below, so the first packet already plays at the requested
    // volume; the flag is true from construction for that reason.
    if (volume_changed_) {
        ALfloat min_gain = 0.0f;
        ALfloat max_gain = 1.0f;
        alGetSourcef(source_, AL_MIN_GAIN, &min_gain);
        checkForErrors("alGetSourcef(mSource, AL_MIN_GAIN, &minGain);");
        alGetSourcef(source_, AL_MAX_GAIN, &max_gain);
        checkForErrors("alGetSourcef(mSource, AL_MAX_GAIN, &maxGain);");
        alSourcef(source_, AL_GAIN, openal_gain_for_volume(volume_, min_gain, max_gain));
        checkForErrors("alSourcef(mSource, AL_GAIN, minGain + (mVolume * maxGain));");
        volume_changed_ = false;
    }

    // A query that fails (no device) leaves the state at playing: restarting a source that does
    // not exist would only log a warning for every packet.
    ALint state = AL_PLAYING;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    checkForErrors("alGetSourcei(mSource, AL_SOURCE_STATE, &sourceState);");
    // A source that has never played, or that has played its whole queue, does not resume by
    // itself when a buffer is queued. Starting it after the queuing above gives it something to
    // play.
    if (state != AL_PLAYING) {
        alSourcePlay(source_);
        // exchange answers the old value: false at the first start, which stays silent, and true
        // from then on.
        if (source_started_once.exchange(true))
            KR_LOG(KR_LOG_WARNING, "OpenAL source was accidently stopped!");
    }
}

void AudioRendererOpenAL::checkForErrors(const char* call)
{
    // Once the limit is reached the error state is no longer even read.
    if (al_errors_logged.load() >= kMaxAlErrorsLogged)
        return;
    // OpenAL keeps the first error until it is read, so checking right after a call is what ties
    // the error to the name passed in.
    const ALenum error = alGetError();
    if (error == AL_NO_ERROR)
        return;
    ++al_errors_logged;
    log_openal_error(kAlErrors, error, call);
}

bool AudioRendererOpenAL::checkForErrorsContext(const std::string& call, ALCdevice* device)
{
    // During device enumeration device_ is still empty, and the query then goes out with a null
    // handle.
    const ALCenum error = alcGetError(device ? device : device_.get());
    if (error == ALC_NO_ERROR)
        return false;
    log_openal_error(kAlcErrors, error, call.c_str());
    return true;
}

void AudioRendererOpenAL::readInfoOpenALC()
{
    const ALCchar* default_device = alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER);
    checkForErrorsContext("alcGetString(NULL, ALC_DEFAULT_DEVICE_SPECIFIER);");
    device_name_ = openal_text(default_device);
    KR_LOG(KR_LOG_DEBUG, "OpenAL context info: defaul device: %s", device_name_.c_str());

    // Without this extension only the log listing below is skipped; the default name is already
    // stored.
    if (!alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT"))
        return;
    // For two devices A and B the list reads A, NUL, B, NUL, NUL: each step skips a name and its
    // NUL, and the loop stops at the last one.
    const ALCchar* devices = alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
    checkForErrorsContext("alcGetString(NULL, ALC_DEVICE_SPECIFIER);");
    if (!devices)
        return;
    KR_LOG(KR_LOG_DEBUG, "OpenAL context info: audio devices:");
    // Names separated by NUL; an empty name ends the list.
    for (const ALCchar* name = devices; *name != '\0'; name += std::strlen(name) + 1) {
        // A raw handle outside device_, so it has to be closed by hand at the end of this pass.
        ALCdevice* device = open_device(name);
        if (!device)
            continue;
        const ALCchar* extensions = alcGetString(device, ALC_EXTENSIONS);
        checkForErrorsContext("alcGetString(NULL, ALC_EXTENSIONS);", device);
        KR_LOG(KR_LOG_DEBUG, "OpenAL context info:   [%s]  extensions: %s", name, openal_text(extensions).c_str());
        if (!alcCloseDevice(device))
            KR_LOG(KR_LOG_ERROR, "Failed to close device [%s]", name);
    }
}

void AudioRendererOpenAL::readInfoOpenAL()
{
    // These strings belong to the current context, so this method must run after
    // alcMakeContextCurrent.
    version_ = openal_text(alGetString(AL_VERSION));
    checkForErrors("alGetString(AL_VERSION);");
    renderer_ = openal_text(alGetString(AL_RENDERER));
    checkForErrors("alGetString(AL_RENDERER);");
    vendor_ = openal_text(alGetString(AL_VENDOR));
    checkForErrors("alGetString(AL_VENDOR);");
    extensions_ = openal_text(alGetString(AL_EXTENSIONS));
    checkForErrors("alGetString(AL_EXTENSIONS);");
    KR_LOG(KR_LOG_DEBUG, "OpenAL info: version    : %s", version_.c_str());
    KR_LOG(KR_LOG_DEBUG, "OpenAL info: renderer   : %s", renderer_.c_str());
    KR_LOG(KR_LOG_DEBUG, "OpenAL info: vendor     : %s", vendor_.c_str());
    KR_LOG(KR_LOG_DEBUG, "OpenAL info: extensions : %s", extensions_.c_str());
    if (alIsExtensionPresent("AL_EXT_FLOAT32")) {
        float32_supported_ = true;
        KR_LOG(KR_LOG_DEBUG, "OpenAL info: Has supported float32 sample format");
    }
}

void AudioRendererOpenAL::initializeOpenAL()
{
    KR_LOG(KR_LOG_INFO, "OpenAL trying initialize sound device");
    device_.reset();
    readInfoOpenALC();

    // The name found by readInfoOpenALC is tried first, then null, which lets the library choose;
    // only when both fail is set-up given up.
    device_.reset(open_device(device_name_.c_str()));
    if (!device_) {
        KR_LOG(KR_LOG_ERROR, "ERROR: alcOpenDevice(%s) returns NULL", device_name_.c_str());
        device_.reset(open_device(nullptr));
        if (!device_) {
            KR_LOG(KR_LOG_ERROR, "ERROR: alcOpenDevice(NULL) returns NULL");
            KR_LOG(KR_LOG_ERROR, "ERROR: failed to opend device");
            throw std::runtime_error("Error initialize sound device");
        }
    }
    KR_LOG(KR_LOG_INFO, "OpenAL initialize sound device - OK");

    context_.reset(alcCreateContext(device_.get(), nullptr));
    // The error check stands first so that the error is read and logged even when the context is
    // null.
    if (checkForErrorsContext("mContext = alcCreateContext(mDevice, NULL);") || !context_) {
        KR_LOG(KR_LOG_ERROR, "ERROR: alcCreateContext(mDevice, NULL) returns NULL");
        throw std::runtime_error("OpenAL can't create context");
    }
    // The al functions act on the current context, so every one of them has to come after this
    // call.
    alcMakeContextCurrent(context_.get());
    if (checkForErrorsContext("alcMakeContextCurrent(mContext);"))
        throw std::runtime_error("OpenAL can't make current context");

    readInfoOpenAL();

    // The listener sits still at the origin, and with the distance model off the gain does not
    // depend on distance.
    const ALfloat listener_position[] = {0.0f, 0.0f, 0.0f};
    const ALfloat listener_velocity[] = {0.0f, 0.0f, 0.0f};
    const ALfloat listener_orientation[] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};  // at, then up
    alListenerfv(AL_POSITION, listener_position);
    checkForErrors("alListenerfv(AL_POSITION, listenerPosition);");
    alListenerfv(AL_VELOCITY, listener_velocity);
    checkForErrors("alListenerfv(AL_VELOCITY, listenerVelocity);");
    alListenerfv(AL_ORIENTATION, listener_orientation);
    checkForErrors("alListenerfv(AL_ORIENTATION, listenerOrientation);");
    alDistanceModel(AL_NONE);
    checkForErrors("alDistanceModel(AL_NONE);");

    // Replaces the zeros with real names in one call. If it fails they stay 0, and render then
    // drops packets instead of using them.
    alGenBuffers(static_cast<ALsizei>(free_buffers_.size()), free_buffers_.data());
    checkForErrors("alGenBuffers(OPEN_AL_BUFFERS_COUNT, mBuffers);");
    alGenSources(1, &source_);
    checkForErrors("alGenSources(1, &mSource);");
    alSourcef(source_, AL_PITCH, 1.0f);
    checkForErrors("alSourcef (mSource, AL_PITCH, 1.0f);");

    // Accepted only because play sets started_ after this method returns; it derives format_ from
    // the stored channel count again.
    setChannels(channels_);
    alSourcei(source_, AL_LOOPING, AL_FALSE);
    checkForErrors("alSourcei(mSource, AL_LOOPING, AL_FALSE);");
}

void AudioRendererOpenAL::deinitializeOpenAL()
{
    // The source goes before the buffers because OpenAL refuses to delete a buffer that is still
    // attached to one.
    if (source_ != 0) {
        KR_LOG(KR_LOG_DEBUG, "stop OpenAL source");
        alSourceStop(source_);
        checkForErrors("alSourceStop(mSource);");
        KR_LOG(KR_LOG_DEBUG, "delete OpenAL source");
        // Buffers still queued go with the source; the device's closing frees them.
        alDeleteSources(1, &source_);
        checkForErrors("alDeleteSources(1, &mSource);");
        source_ = 0;
    }
    // The list is empty when every buffer is queued, hence the test before front; a zero at the
    // front means the names were never generated.
    if (!free_buffers_.empty() && free_buffers_.front() != 0) {
        KR_LOG(KR_LOG_DEBUG, "delete OpenAL buffers");
        alDeleteBuffers(static_cast<ALsizei>(free_buffers_.size()), free_buffers_.data());
        checkForErrors("alDeleteBuffers(OPEN_AL_BUFFERS_COUNT, mBuffers);");
    }
    // A later play generates the full set again.
    free_buffers_.assign(size_t(buffers_count_), 0);

    KR_LOG(KR_LOG_DEBUG, "make OpenAL NULL context current");
    // A context must not be current when it is destroyed, so it is detached first.
    alcMakeContextCurrent(nullptr);
    checkForErrorsContext("alcMakeContextCurrent(NULL);");
    if (context_) {
        KR_LOG(KR_LOG_DEBUG, "delete OpenAL context");
        context_.reset();
        checkForErrorsContext("alcDestroyContext(mContext);");
    }
    // Comes after the context is destroyed, because alcCloseDevice fails while the device still
    // has one.
    closeDevice();
    KR_LOG(KR_LOG_INFO, "OpenAL deinitialization");
}

void AudioRendererOpenAL::closeDevice()
{
    // The case after a play that found no device.
    if (!device_)
        return;
    for (int attempt = 0; attempt < kCloseDeviceAttempts; ++attempt) {
        KR_LOG(KR_LOG_DEBUG, "trying to close OpenAL device");
        if (alcCloseDevice(device_.get())) {
            KR_LOG(KR_LOG_DEBUG, "OpenAL device closed successfully");
            // Gives up ownership without running the deleter, which would close the same handle a
            // second time.
            device_.release();  // closed just now
            return;
        }
        checkForErrorsContext("alcCloseDevice(mDevice);");
        std::this_thread::sleep_for(kCloseDeviceRetryDelay);
    }
    KR_LOG(KR_LOG_ERROR, "OpenAL failed to close device!");
    // A device that refuses to close is left to the process's end rather than closed again.
    device_.release();
}
