#include "gui_fixture.h"
#include "ui/rating_widget.h"
#include "ui/yes_no_button.h"

namespace {

constexpr int kLeft = 100;
constexpr int kTop = 200;

class RatingWidgetTest : public GuiTest {
protected:
    RatingWidgetTest() : rating_(&gui_)
    {
        rating_.setX(kLeft);
        rating_.setY(kTop);
    }

    // The colours of the five stars as drawn, left to right, and which one was drawn full size.
    std::vector<uint32_t> starColours()
    {
        fake_.clear_calls();
        rating_.draw(context_);
        std::vector<uint32_t> colours;
        for (const FakeCallRecord& call : drawsOf(GuiTile::Star, 0))
            colours.push_back(call.color);
        return colours;
    }

    RatingWidget rating_;
};

TEST_F(RatingWidgetTest, TheStarUnderTheCursorIsCountedIn48PixelSteps)
{
    const struct {
        int offset;
        int hover;
    } cases[] = {{0, 1}, {47, 1}, {48, 2}, {95, 2}, {96, 3}, {191, 4}, {192, 5}, {229, 5}};
    for (const auto& c : cases) {
        EXPECT_TRUE(rating_.onMouseMove(kLeft + c.offset, kTop + 10)) << c.offset;
        EXPECT_EQ(rating_.hover(), c.hover) << c.offset;
    }
}

TEST_F(RatingWidgetTest, HoveringCapturesTheMouseAndLeavingReleasesIt)
{
    EXPECT_TRUE(rating_.onMouseMove(kLeft + 5, kTop + 5));
    EXPECT_EQ(gui_.captureWidget(), &rating_);
    EXPECT_TRUE(rating_.isHovering());

    EXPECT_FALSE(rating_.onMouseMove(kLeft + RatingWidget::kWidth, kTop + 5));
    EXPECT_EQ(gui_.captureWidget(), nullptr);
    EXPECT_FALSE(rating_.isHovering());

    // A press after leaving chooses nothing.
    rating_.onMouseDown(0, kLeft + RatingWidget::kWidth, kTop + 5);
    EXPECT_EQ(rating_.value(), 0);
}

TEST_F(RatingWidgetTest, AHoveredCountShowsOnlyWhenItIsHigherThanTheChosenOne)
{
    rating_.onMouseMove(kLeft + 3 * 48 + 1, kTop + 5);  // the fourth star
    EXPECT_TRUE(rating_.onMouseDown(0, kLeft + 3 * 48 + 1, kTop + 5));
    EXPECT_EQ(rating_.value(), 4);

    rating_.onMouseMove(kLeft + 1, kTop + 5);  // back over the first star: four stay filled
    EXPECT_EQ(rating_.shownStars(), 4);
    const uint32_t faint = 0x40ffffff;
    const uint32_t white = 0xffffffff;
    EXPECT_EQ(starColours(), (std::vector<uint32_t>{white, white, white, white, faint}));

    rating_.onMouseMove(kLeft + 4 * 48 + 1, kTop + 5);  // over the fifth: five shown, four chosen
    EXPECT_EQ(rating_.shownStars(), 5);
    EXPECT_EQ(rating_.value(), 4);
    EXPECT_EQ(starColours(), (std::vector<uint32_t>(5, white)));
}

class YesNoButtonTest : public GuiTest {
protected:
    YesNoButtonTest() : answer_(&gui_)
    {
        answer_.setX(kLeft);
        answer_.setY(kTop);
    }

    YesNoButton answer_;
};

TEST_F(YesNoButtonTest, APressCountsInsideAHitCircleOnly)
{
    EXPECT_FALSE(answer_.value());  // "no" starts selected
    const struct {
        int dx;
        int dy;
        bool value;
    } cases[] = {
        {28, 28, true},        // the "yes" centre
        {28 + 27, 28, true},   // 27 from the centre: 729 < 784
        {115, 28, false},      // the "no" centre
        {28, 28 + 27, true},   // inside "yes", below its centre
        {28 + 28, 28, true},   // 28 from "yes" (784, not below it): nothing changes
        {115 - 28, 28, true},  // 28 from "no": nothing changes either
        {115 + 19, 28 + 19, false},  // 722 from "no"
        {71, 28, false},       // between the circles: nothing changes
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(answer_.onMouseDown(0, kLeft + c.dx, kTop + c.dy));
        EXPECT_EQ(answer_.value(), c.value) << c.dx << "," << c.dy;
        answer_.onMouseUp(0, kLeft + c.dx, kTop + c.dy);
    }
}

TEST_F(YesNoButtonTest, AnyPressCapturesTheMouseUntilTheRelease)
{
    EXPECT_TRUE(answer_.onMouseDown(0, kLeft + 71, kTop + 50));  // misses both circles
    EXPECT_FALSE(answer_.value());
    EXPECT_EQ(gui_.captureWidget(), &answer_);
    EXPECT_TRUE(answer_.onMouseMove(0, 0));
    EXPECT_TRUE(answer_.onMouseUp(0, kLeft + 71, kTop + 50));
    EXPECT_EQ(gui_.captureWidget(), nullptr);
}

TEST_F(YesNoButtonTest, TheSelectedCircleIsOpaqueAndItsCaptionBlack)
{
    answer_.onMouseDown(0, kLeft + 28, kTop + 28);
    answer_.onMouseUp(0, kLeft + 28, kTop + 28);
    fake_.clear_calls();
    answer_.draw(context_);

    const auto circles = drawsOf(GuiTile::Circle, 0);
    ASSERT_EQ(circles.size(), 2u);
    EXPECT_EQ(circles[0].args[0], kLeft);
    EXPECT_EQ(circles[0].color, 0xffffffffu);
    EXPECT_EQ(circles[1].args[0], kLeft + 87);
    EXPECT_EQ(circles[1].color, 0x40ffffffu);
    EXPECT_EQ(textCall("Yes").color, 0xff000000u);
    EXPECT_EQ(textCall("No").color, 0xffffffffu);
}

}  // namespace
