/*
 * Exercises ResourceManager against a fake context that records calls and can be told to fail
 * them, with embedded resources in place of real ones. Surfaces are cached by name and counted by
 * reference: a repeated request returns the same surface, and the last release destroys it. Raw
 * resources are merely counted, and whoever loaded one has to free it. The tests follow both
 * counts through success, through failure at several steps, and through cleanup and destruction
 * with something still out, where the log must carry the warnings.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "embedded_test_resources.h"
#include "fake_context.h"
#include "log_capture.h"
#include "png_test_images.h"
#include "resource/resource_manager.h"
#include "resource/texture_tile.h"

namespace {

// Members are destroyed in reverse order, so the manager goes first, while the fake context and
// the embedded resources still exist. context_ is taken from fake_ and has to stay declared after
// it.
class ResourceManagerTest : public ::testing::Test {
protected:
    // The broken picture has a valid PNG signature followed by plain text, so it is found as a
    // resource and fails at parsing. The two descriptors name the same atlas but cut different
    // frames from it, at x 0 and x 4.
    ResourceManagerTest()
        : resources_({{"test-atlas.png", encode_rgba8(8, 4, gradient_rgba8(8, 4))},
                      {"test-broken.png", "\x89PNG\r\n\x1a\n but nothing more"},
                      {"test-first.txt", "test-atlas.png\n0\n0 0 4 4\n"},
                      {"test-second.txt", "test-atlas.png\n0\n4 0 4 4\n"}})
    {
    }

    // The lines that the operation logs, without thread id and time stamp.
    static std::vector<std::string> logged_by(const std::function<void()>& operation)
    {
        // The capture has to exist before the operation runs, and the entries are read after a
        // flush so that lines still under way are included.
        LogCapture capture;
        operation();
        capture.flush();
        return capture.entries();
    }

    EmbeddedTestResources resources_;
    FakeContext fake_;
    kr_context* context_ = fake_.context();
    ResourceManager manager_;
};

// Looks for the text anywhere within a line, unlike ::testing::Contains with a string, which needs
// the whole line to match.
bool contains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

TEST_F(ResourceManagerTest, AnAtlasIsDecodedAndUploadedOncePerName)
{
    AbstractSurface* first = manager_.getSurface(context_, "test-atlas.png");
    // The second request adds a reference but no decoding and no upload, so one create_surface
    // call is recorded and two releases are needed.
    AbstractSurface* second = manager_.getSurface(context_, "test-atlas.png");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(fake_.count(FakeCall::create_surface), 1u);
    const FakeSurface* uploaded = fake_.surface(first);
    ASSERT_NE(uploaded, nullptr);
    EXPECT_EQ(uploaded->width, 8);
    EXPECT_EQ(uploaded->height, 4);
    EXPECT_EQ(uploaded->format, CSF_RGBA);
    EXPECT_EQ(uploaded->pixels, gradient_rgba8(8, 4));
    // The PNG resource is needed just until its pixels are uploaded, and getSurface must have
    // freed it by the time it returns.
    EXPECT_EQ(manager_.loadedResources(), 0);

    // releaseSurface sets the caller's pointer to null, which is why the two pointers are compared
    // before this. The surface itself lives on for the second reference.
    EXPECT_TRUE(manager_.releaseSurface(context_, first));
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(fake_.live_surfaces(), 1u);
    EXPECT_TRUE(manager_.releaseSurface(context_, second));
    EXPECT_EQ(fake_.live_surfaces(), 0u);
    EXPECT_EQ(manager_.cachedSurfaces(), 0u);
}

// Two tiles whose descriptors name one atlas share its surface whichever is released first.
TEST_F(ResourceManagerTest, TilesSharingAnAtlasKeepItUntilTheLastIsReleased)
{
    for (bool first_goes_first : {true, false}) {
        SCOPED_TRACE(first_goes_first ? "first released first" : "second released first");
        TextureTile first;
        TextureTile second;
        ASSERT_TRUE(first.load(context_, manager_, "test-first.txt"));
        // The copy is looked at once more after both tiles are released. By then its surface has
        // been destroyed, so the pointer may be compared with null but not drawn with.
        TextureTile copy_of_first = first;
        // The resource is registered in lower case, so this load also shows that the case of a
        // name does not matter.
        ASSERT_TRUE(second.load(context_, manager_, "TEST-SECOND.TXT"));
        EXPECT_EQ(first.surface(), second.surface());
        EXPECT_EQ(fake_.live_surfaces(), 1u);
        ASSERT_EQ(second.frames().size(), 1u);
        EXPECT_EQ(second.frames()[0].x, 4);

        // References, not copies: releasing through them must empty the original tiles, and the
        // loop runs the same steps in both orders.
        TextureTile& released_first = first_goes_first ? first : second;
        TextureTile& released_last = first_goes_first ? second : first;
        released_first.release(context_, manager_);
        EXPECT_EQ(released_first.surface(), nullptr);
        EXPECT_TRUE(released_first.frames().empty());
        EXPECT_EQ(fake_.live_surfaces(), 1u);
        // Clearing the record makes the count below cover this one draw, which must still work
        // after the other tile gave up its reference.
        fake_.clear_calls();
        released_last.drawFrame(context_, 0, 0, 0);
        EXPECT_EQ(fake_.count(FakeCall::draw_surface), 1u);

        released_last.release(context_, manager_);
        EXPECT_EQ(fake_.live_surfaces(), 0u);
        EXPECT_EQ(manager_.cachedSurfaces(), 0u);
        EXPECT_EQ(manager_.loadedResources(), 0);
        EXPECT_NE(copy_of_first.surface(), nullptr);  // a copy holds no reference
    }
}

TEST_F(ResourceManagerTest, FailuresOnTheWayToASurfaceAreLoggedAndLeaveNothingBehind)
{
    // The first two cases fail because of the resource itself, so their switch names a call other
    // than the one expected to go wrong. In the last case a surface already exists when the upload
    // fails, and the check for no live surfaces shows that it was destroyed again.
    const struct {
        const char* name;
        const char* resource;
        FakeCall failing;
        const char* message;
    } cases[] = {
        {"missing resource", "test-missing.png", FakeCall::destroy, "Failed to load resource"},
        {"corrupt PNG", "test-broken.png", FakeCall::destroy, "Failed to parse png data"},
        {"no surface", "test-atlas.png", FakeCall::create_surface, "Failed to create surface"},
        {"upload fails", "test-atlas.png", FakeCall::update_surface, "Failed to update surface from memory"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        fake_.fail(test.failing, 1);
        // A marker that is not null and is never dereferenced. It proves that the null below came
        // from getSurface and was not there from the start.
        AbstractSurface* surface = reinterpret_cast<AbstractSurface*>(1);
        const auto lines = logged_by([&] { surface = manager_.getSurface(context_, test.resource); });
        EXPECT_EQ(surface, nullptr);
        // Every step logs under the operation's name.
        EXPECT_THAT(lines, ::testing::Contains(std::string("EE ResourceManager::getSurface: ") + test.message));
        EXPECT_EQ(fake_.live_surfaces(), 0u);
        EXPECT_EQ(manager_.cachedSurfaces(), 0u);
        EXPECT_EQ(manager_.loadedResources(), 0);
        // Resets the switch so that a failure this case did not use up cannot reach the next one.
        fake_.fail(test.failing, 0);
    }
}

TEST_F(ResourceManagerTest, PicturesFromMemoryReportTheirSizeAlsoFromTheCache)
{
    const std::string png = encode_rgba8(6, 3, gradient_rgba8(6, 3));
    int width = 0;
    int height = 0;
    AbstractSurface* first = manager_.getSurface(context_, "modal-picture", png, width, height);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(width, 6);
    EXPECT_EQ(height, 3);

    TextureTile tile;
    // The name is the cache key, so the tile gets the surface already uploaded. Its single frame
    // covers the whole picture, 6 x 3, which works only if the cache remembers the size too.
    ASSERT_TRUE(tile.loadFromMemory(context_, manager_, "modal-picture", png));
    EXPECT_EQ(tile.surface(), first);
    ASSERT_EQ(tile.frames().size(), 1u);
    EXPECT_EQ(tile.getFrameWidth(0), 6);
    EXPECT_EQ(tile.getFrameHeight(0), 3);
    EXPECT_EQ(fake_.count(FakeCall::create_surface), 1u);

    TextureTile broken;
    // Both layers report: the manager that the data cannot be parsed, then the tile that it got no
    // surface.
    const auto lines = logged_by([&] { EXPECT_FALSE(broken.loadFromMemory(context_, manager_, "other", "png?")); });
    EXPECT_TRUE(contains(lines, "Failed to parse png data"));
    EXPECT_TRUE(contains(lines, "Failed to retrieve texture tile surface from memory"));
    EXPECT_TRUE(broken.frames().empty());

    // Two references are out, one held by the tile and one by the direct request, and both must go
    // before the surface does.
    tile.release(context_, manager_);
    manager_.releaseSurface(context_, first);
    EXPECT_EQ(fake_.live_surfaces(), 0u);
}

TEST_F(ResourceManagerTest, ReleasingAnUnknownSurfaceChangesNothing)
{
    AbstractSurface* known = manager_.getSurface(context_, "test-atlas.png");
    AbstractSurface* stranger = kr_context_create_surface(context_);
    // releaseSurface takes the pointer by reference and may set it to null. Passing a second
    // pointer keeps stranger usable for the comparison and for destroying the surface at the end.
    AbstractSurface* unknown = stranger;
    EXPECT_FALSE(manager_.releaseSurface(context_, unknown));
    EXPECT_EQ(unknown, stranger);
    AbstractSurface* none = nullptr;
    EXPECT_FALSE(manager_.releaseSurface(context_, none));
    // Both surfaces are still alive, the cached one and the one created without the manager.
    EXPECT_EQ(fake_.live_surfaces(), 2u);
    EXPECT_TRUE(manager_.releaseSurface(context_, known));
    kr_context_destroy_surface(context_, &stranger);
}

TEST_F(ResourceManagerTest, CleanupDestroysReferencedSurfacesWithAWarning)
{
    // The returned pointer is dropped on purpose, so this reference is never given back before the
    // cleanup.
    manager_.getSurface(context_, "test-atlas.png");
    kr_resource* left_out = manager_.loadResource(context_, "test-first.txt");
    ASSERT_NE(left_out, nullptr);
    const auto lines = logged_by([&] { manager_.cleanup(context_); });
    EXPECT_TRUE(contains(lines, "Surface \"test-atlas.png\" not released!"));
    EXPECT_TRUE(contains(lines, "There are unloaded resources left in resource manager [1]"));
    EXPECT_EQ(fake_.live_surfaces(), 0u);
    EXPECT_EQ(manager_.cachedSurfaces(), 0u);
    EXPECT_EQ(manager_.loadedResources(), 0);
    // Cleanup has set the count of loaded resources to zero, but the resource still belongs to the
    // test, which frees it directly.
    kr_resource_free(context_, &left_out);
}

TEST_F(ResourceManagerTest, FreeingANullResourceIsRefusedWithAWarning)
{
    kr_resource* resource = manager_.loadResource(context_, "test-first.txt");
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(manager_.loadedResources(), 1);
    EXPECT_TRUE(manager_.free(context_, resource));
    EXPECT_EQ(resource, nullptr);
    EXPECT_EQ(manager_.loadedResources(), 0);
    // The first free left the pointer null, so the same variable serves for the refused second
    // call.
    const auto lines = logged_by([&] { EXPECT_FALSE(manager_.free(context_, resource)); });
    EXPECT_TRUE(contains(lines, "failed to free resource"));
    EXPECT_EQ(manager_.loadResource(context_, "test-nothing.txt"), nullptr);
}

TEST_F(ResourceManagerTest, DestructionWarnsAboutWhatIsStillOut)
{
    // The manager is made on the heap so that its destructor can run inside logged_by. The
    // fixture's own manager would be destroyed after the test body, too late for its lines to be
    // checked.
    auto manager = std::make_unique<ResourceManager>();
    AbstractSurface* surface = manager->getSurface(context_, "test-atlas.png");
    kr_resource* resource = manager->loadResource(context_, "test-first.txt");
    const auto lines = logged_by([&] { manager.reset(); });
    EXPECT_TRUE(contains(lines, "There are unreleased surfaces left in resource manager on destruct [1]"));
    EXPECT_TRUE(contains(lines, "There are unloaded resources left in resource manager on destruct [1]"));
    EXPECT_EQ(fake_.live_surfaces(), 1u);  // no context to destroy it with
    // Both objects outlive the manager that handed them out, so the test returns them to the
    // context itself.
    kr_context_destroy_surface(context_, &surface);
    kr_resource_free(context_, &resource);
}

}  // namespace
