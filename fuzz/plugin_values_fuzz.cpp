// Feeds arbitrary sequences of a page's script calls to the plug-in's scripting object, under
// the plug-in tests' fake browser: each input makes the object as the plug-in hands it to the
// browser (the kit's browser-side wrapper around the plug-in's API) and runs the calls on it (invoke, get, set, has-method, has-property, enumerate) with member names and
// values the bytes choose, texts of exact length included. Whatever the page passes, a value
// that was stored must come back unchanged, and every text the object hands out is the
// browser's to free (LeakSanitizer checks them). The module itself is not loaded: under clang's
// AddressSanitizer a shared module cannot be linked on its own.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fake_browser.h"
#include "fb_test_plugin_api.h"
#include "plugin_kit/np_script_object.h"

namespace {

const char* const kMembers[] = {"toString", "getAttribute", "setAttribute", "value", "valid"};

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ == size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    void bytes(void* out, size_t count)
    {
        std::memset(out, 0, count);
        const size_t taken = std::min(count, size_ - at_);
        std::memcpy(out, data_ + at_, taken);
        at_ += taken;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The texts of the values a call passes, each in a block of exactly its length.
using Texts = std::vector<std::unique_ptr<char[]>>;

std::string member_name(Input& input)
{
    const uint8_t choice = input.byte();
    if (choice < 2 * std::size(kMembers))
        return kMembers[choice % std::size(kMembers)];
    std::string name(input.byte() % 16, '\0');
    input.bytes(name.data(), name.size());
    return name;
}

NPVariant page_value(Input& input, Texts& texts, NPObject* object)
{
    NPVariant value{};
    switch (input.byte() % 7) {
    case 0: value.type = NPVariantType::Void; break;
    case 1: value.type = NPVariantType::Null; break;
    case 2: {
        // A browser's true need not be 1: the raw byte goes into the bool's storage.
        value.type = NPVariantType::Bool;
        const uint8_t raw = input.byte();
        std::memcpy(&value.value.boolValue, &raw, sizeof raw);
        break;
    }
    case 3:
        value.type = NPVariantType::Int32;
        input.bytes(&value.value.intValue, sizeof value.value.intValue);
        break;
    case 4:
        value.type = NPVariantType::Double;
        input.bytes(&value.value.doubleValue, sizeof value.value.doubleValue);
        break;
    case 5: {
        value.type = NPVariantType::String;
        const uint32_t length = input.byte();
        if (length == 0) {
            value.value.stringValue = NPString{nullptr, 0};
            break;
        }
        texts.emplace_back(new char[length]);
        input.bytes(texts.back().get(), length);
        value.value.stringValue = NPString{texts.back().get(), length};
        break;
    }
    default:
        value.type = NPVariantType::Object;
        value.value.objectValue = object;
        break;
    }
    return value;
}

bool same_value(const NPVariant& sent, const NPVariant& back)
{
    if (sent.type != back.type)
        return false;
    switch (sent.type) {
    case NPVariantType::Bool: {
        uint8_t raw = 0;
        std::memcpy(&raw, &sent.value.boolValue, sizeof raw);
        return back.value.boolValue == (raw != 0);
    }
    case NPVariantType::Int32: return sent.value.intValue == back.value.intValue;
    case NPVariantType::Double:
        return std::memcmp(&sent.value.doubleValue, &back.value.doubleValue, sizeof(double)) == 0;
    case NPVariantType::String:
        return sent.value.stringValue.UTF8Length == back.value.stringValue.UTF8Length &&
               (sent.value.stringValue.UTF8Length == 0 ||
                std::memcmp(sent.value.stringValue.UTF8Characters, back.value.stringValue.UTF8Characters,
                            sent.value.stringValue.UTF8Length) == 0);
    default: return true;
    }
}

// A page in the browser, one for each input: the browser interns every member name a page
// uses, and looking one up goes through all of them.
struct Page {
    FakeBrowser browser;
    NPNetscapeFuncs browser_table = browser.functions();
};

// One script call on the object, with what the input gives for it.
void run_call(Page& page, NPObject* object, Input& input)
{
    FakeBrowser& browser = page.browser;
    const uint8_t operation = input.byte();
    const std::string name = member_name(input);
    Texts texts;
    NPVariant result{};
    switch (operation % 6) {
    case 0: {
        std::vector<NPVariant> args(input.byte() % 8);
        for (NPVariant& arg : args)
            arg = page_value(input, texts, object);
        if (browser.call(object, name, args, result)) {
            // What the page stored it reads back as it was.
            if (name == "setAttribute" && args.size() >= 2 && args[1].type != NPVariantType::Object) {
                NPVariant back{};
                if (!browser.call(object, "getAttribute", {args[0]}, back) || !same_value(args[1], back))
                    std::abort();
                browser.release_value(back);
            }
            browser.release_value(result);
        }
        break;
    }
    case 1:
        if (browser.get(object, name, result))
            browser.release_value(result);
        break;
    case 2: browser.set(object, name, page_value(input, texts, object)); break;
    case 3: browser.has_method(object, name); break;
    case 4: browser.has_property(object, name); break;
    default: browser.member_names(object); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Page opened;
    NPP_t instance{};
    NPObject* object =
        FB::npapi::create_script_object(opened.browser_table, &instance, std::make_shared<FBTestPluginAPI>());
    if (!object)
        std::abort();

    Input input(data, size);
    while (!input.empty())
        run_call(opened, object, input);

    opened.browser.release(object);
    if (opened.browser.live_plugin_objects() != 0)
        std::abort();
    return 0;
}
