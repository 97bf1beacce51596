#pragma once
// One libswscale context kept for the parameters it was made for. sws_getCachedContext never
// matches a destination format with an unused fourth byte (BGR0 and kin): the context keeps the
// format with alpha in its place, so every call would build the context and its tables anew.
//
// Not thread-safe: one owner uses it.

extern "C" {
#include <libswscale/swscale.h>
}

namespace d3d9 {

class CachedScaler {
public:
    CachedScaler() = default;
    ~CachedScaler() { sws_freeContext(context_); }
    CachedScaler(const CachedScaler&) = delete;
    CachedScaler& operator=(const CachedScaler&) = delete;

    // The context for the conversion, made only when a parameter changed; null when libswscale
    // refuses it.
    SwsContext* get(int source_width, int source_height, AVPixelFormat source_format, int width, int height,
                    AVPixelFormat format, int flags)
    {
        const Key key{source_width, source_height, source_format, width, height, format, flags};
        if (context_ && key == key_)
            return context_;
        sws_freeContext(context_);
        context_ = sws_getContext(source_width, source_height, source_format, width, height, format, flags, nullptr,
                                  nullptr, nullptr);
        key_ = key;
        return context_;
    }

private:
    struct Key {
        int source_width, source_height;
        AVPixelFormat source_format;
        int width, height;
        AVPixelFormat format;
        int flags;
        bool operator==(const Key& other) const
        {
            return source_width == other.source_width && source_height == other.source_height &&
                   source_format == other.source_format && width == other.width && height == other.height &&
                   format == other.format && flags == other.flags;
        }
    };
    SwsContext* context_ = nullptr;
    Key key_{};
};

}  // namespace d3d9
