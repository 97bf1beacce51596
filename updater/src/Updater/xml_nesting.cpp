#include "Updater/xml_nesting.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

bool is_ascii_letter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The reader starts an element at "<" followed by a letter, "_" or any byte beyond ASCII.
bool starts_element(unsigned char c)
{
    return is_ascii_letter(c) || c == '_' || c >= 0x7F;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

class NestingScan {
public:
    explicit NestingScan(const std::string& text) : text_(text) {}

    size_t run()
    {
        size_t at = 0;
        while ((at = text_.find('<', at)) != std::string::npos) {
            const size_t next = markup(at);
            if (next == std::string::npos)
                return deepest_;
            at = next;
        }
        return deepest_;
    }

private:
    static constexpr size_t kEnd = std::string::npos;

    // Reads the markup starting at "<"; where the content goes on, or kEnd when nothing after
    // it can nest deeper.
    size_t markup(size_t at)
    {
        if (starts_with(at, "<!--", false))
            return skip_to(at, 4, "-->");
        if (starts_with(at, "<![CDATA[", true))
            return skip_to(at, 9, "]]>");
        if (starts_with(at, "</", false)) {
            const size_t close = skip_to(at, 2, ">");
            if (close != kEnd && depth_ > 0)
                --depth_;
            return close;
        }
        const bool element = at + 1 < text_.size() && starts_element(static_cast<unsigned char>(text_[at + 1]));
        if (element || starts_with(at, "<?xml", true))
            return tag(at, element);
        // Anything else the reader takes whole up to the next ">".
        return skip_to(at, 1, ">");
    }

    // A start tag or the declaration: up to the ">" outside quoted attribute values.
    size_t tag(size_t at, bool element)
    {
        bool after_equals = false;
        for (size_t i = at + 1; i < text_.size(); ++i) {
            const char c = text_[i];
            if (c == '<')
                return count_every_start(at);
            if (c == '>') {
                if (element) {
                    open();
                    if (text_[i - 1] == '/')
                        --depth_;  // an empty element
                }
                return i + 1;
            }
            if (c == '"' || c == '\'') {
                // The reader honours a quote only after "="; a value holding markup, "=" or the
                // other quote could be cut elsewhere by the reader.
                const size_t close = text_.find(c, i + 1);
                if (!after_equals || close == kEnd ||
                    text_.find_first_of(c == '"' ? "<='" : "<=\"", i + 1) < close)
                    return count_every_start(at);
                i = close;
                after_equals = false;
            } else if (c == '=') {
                after_equals = true;
            } else if (!is_blank(c)) {
                after_equals = false;
            }
        }
        if (element)
            open();  // an unfinished tag ends the reading
        return kEnd;
    }

    // Past the end marker; markup inside the skipped part could mean the reader sees it
    // differently, so it is counted as if every element start there nested.
    size_t skip_to(size_t at, size_t opening_length, const char* end_marker)
    {
        const size_t end = text_.find(end_marker, at + opening_length);
        const size_t inner_markup = text_.find('<', at + 1);
        if (inner_markup < end)
            return count_every_start(at);
        return end == kEnd ? kEnd : end + std::strlen(end_marker);
    }

    size_t count_every_start(size_t from)
    {
        for (size_t i = from; i + 1 < text_.size(); ++i) {
            if (text_[i] == '<' && starts_element(static_cast<unsigned char>(text_[i + 1])))
                open();
        }
        return kEnd;
    }

    bool starts_with(size_t at, const char* prefix, bool ignore_case) const
    {
        const size_t length = std::strlen(prefix);
        if (text_.size() - at < length)
            return false;
        return ignore_case ? strncasecmp(text_.c_str() + at, prefix, length) == 0
                           : text_.compare(at, length, prefix) == 0;
    }

    void open()
    {
        ++depth_;
        deepest_ = std::max(deepest_, depth_);
    }

    const std::string& text_;
    size_t depth_ = 0;
    size_t deepest_ = 0;
};

}  // namespace

size_t xml_nesting_bound(const std::string& text)
{
    return NestingScan(text).run();
}
