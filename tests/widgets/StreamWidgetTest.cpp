#include "widgets/StreamWidget.h"

#include "support/Eventually.h"
#include "support/Leftovers.h"
#include "support/media/TestPicture.h"
#include "support/servers/Camera.h"

#include <QLabel>

#include <gmock/gmock.h>

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mediaworker::widgets {
namespace {

using parent::PlaybackState;
using test::Camera;
using test::eventually;
using testing::ElementsAre;
using testing::StartsWith;

/// As an application has it: the worker lies beside the test's own program.
class StreamWidgetTest : public testing::Test {
protected:
    StreamWidgetTest() {
        widget_->setMuted(true);
        widget_->resize(480, 480);
    }
    ~StreamWidgetTest() override {
        widget_.reset();
        EXPECT_EQ(test::leftovers(), "");
    }

    void play(const Camera& camera) {
        widget_->play(QString::fromStdString(camera.url()));
        widget_->show();
    }
    bool waitForPictures(quint64 count = 3) {
        const quint64 target = widget_->shown() + count;
        return eventually([&] { return widget_->shown() >= target; });
    }
    /// The number of the picture that is painted.
    std::optional<int> number() {
        const QImage image =
            widget_->grab(widget_->pictureRect()).toImage().convertToFormat(QImage::Format_RGB32);
        return image.isNull() ? std::nullopt
                              : test::readFrameNumber(
                                    {image.constBits(), image.width(), image.height(), image.bytesPerLine()});
    }
    /// Words over the picture; empty when none are seen.
    std::string overlay() {
        const auto* const label = widget_->findChild<QLabel*>(QStringLiteral("overlayText"));
        return label->isVisible() ? label->text().toStdString() : std::string();
    }
    pid_t workerId() { return static_cast<pid_t>(widget_->player().supervisor().worker().processId()); }

    std::unique_ptr<StreamWidget> widget_ = std::make_unique<StreamWidget>();
};

TEST_F(StreamWidgetTest, ShowsAStreamInThreeLines) {
    const Camera camera;
    std::vector<PlaybackState> states;
    QObject::connect(widget_.get(), &StreamWidget::stateChanged, widget_.get(),
                     [&](PlaybackState state) { states.push_back(state); });
    EXPECT_EQ(widget_->state(), PlaybackState::Idle);
    play(camera);
    EXPECT_EQ(overlay(), "Connecting");
    ASSERT_TRUE(waitForPictures());
    EXPECT_TRUE(number());
    EXPECT_EQ(widget_->pictureSize(), QSize(320, 180));
    EXPECT_EQ(widget_->pictureRect(), QRect(0, 105, 480, 270));
    EXPECT_TRUE(eventually([this] { return overlay().empty(); }));
    EXPECT_EQ(widget_->problem(), QString());
    ASSERT_GE(states.size(), 3U);
    states.resize(3);
    EXPECT_THAT(states,
                ElementsAre(PlaybackState::Connecting, PlaybackState::Buffering, PlaybackState::Playing));
}

TEST_F(StreamWidgetTest, HasRoomForAPictureWhateverItsWordsNeed) {
    StreamWidget widget;
    widget.setIdleText(QStringLiteral("many words ").repeated(50));
    widget.show();
    EXPECT_GE(widget.width(), 500); // no more than two thirds of the screen
    EXPECT_EQ(widget.height(), 360);
    EXPECT_FALSE(widget.hasHeightForWidth());
}

TEST_F(StreamWidgetTest, SaysWhatIsWrongAndComesBackByItself) {
    Camera camera;
    camera.setThere(false);
    std::vector<std::string> problems;
    QObject::connect(widget_.get(), &StreamWidget::problemChanged, widget_.get(),
                     [&](const QString& problem) { problems.push_back(problem.toStdString()); });
    play(camera);
    ASSERT_TRUE(eventually([&] { return widget_->state() == PlaybackState::Ended; }));
    EXPECT_THAT(overlay(), testing::MatchesRegex("The server answered 404 Error – again in [01] s"));
    EXPECT_EQ(problems.front(), "the server answered 404 Error");
    EXPECT_TRUE(widget_->picture().isNull());
    widget_->setOverlayShown(false);
    EXPECT_EQ(overlay(), "");
    widget_->setOverlayShown(true);
    EXPECT_NE(overlay(), "");
    camera.setThere(true);
    ASSERT_TRUE(waitForPictures());
    EXPECT_TRUE(eventually([this] { return overlay().empty(); }));
    EXPECT_EQ(widget_->problem(), QString());
    EXPECT_EQ(problems.back(), "");
}

TEST_F(StreamWidgetTest, KeepsTheLastPictureUntilTheServerIsBack) {
    Camera camera;
    play(camera);
    ASSERT_TRUE(waitForPictures());
    camera.setThere(false);
    ASSERT_TRUE(eventually([&] { return widget_->state() == PlaybackState::Ended; }));
    EXPECT_NE(overlay(), "");
    EXPECT_EQ(widget_->picture().size(), QSize(320, 180));
    camera.setThere(true);
    ASSERT_TRUE(waitForPictures());
    EXPECT_TRUE(eventually([this] { return widget_->state() == PlaybackState::Playing; }));
    EXPECT_EQ(overlay(), "");
}

TEST_F(StreamWidgetTest, ShowsAnotherStreamInThePlaceOfTheFirst) {
    const Camera first;
    test::ClipSpec spec;
    spec.firstFrameNumber = 7000;
    const Camera second(spec);
    play(first);
    ASSERT_TRUE(waitForPictures());
    const pid_t before = workerId();
    play(second);
    EXPECT_TRUE(widget_->picture().isNull());
    EXPECT_NE(::kill(before, 0), 0);
    ASSERT_TRUE(waitForPictures());
    EXPECT_GE(number().value_or(0), 7000);
    widget_->play(QString());
    EXPECT_TRUE(eventually([&] { return widget_->state() == PlaybackState::Ended; }));
    EXPECT_TRUE(widget_->picture().isNull());
}

TEST_F(StreamWidgetTest, LeavesNoWorkerBehind) {
    const Camera camera;
    play(camera);
    ASSERT_TRUE(waitForPictures());
    const pid_t worker = workerId();
    ASSERT_EQ(::kill(worker, 0), 0);
    widget_.reset();
    EXPECT_NE(::kill(worker, 0), 0);
}

TEST_F(StreamWidgetTest, RefusesWhatCannotBePlayedWithoutItsPassword) {
    const Camera camera;
    play(camera);
    ASSERT_TRUE(waitForPictures());
    widget_->play(QStringLiteral("rtsp://user:secret@camera/live"));
    EXPECT_EQ(widget_->state(), PlaybackState::Ended);
    EXPECT_EQ(overlay(), "Ended: cannot play rtsp://***@camera/live: only http, https and files");
    ASSERT_TRUE(eventually([&] { return !widget_->player().supervisor().worker().isRunning(); }));
    EXPECT_TRUE(widget_->picture().isNull());
    EXPECT_THAT(widget_->problem().toStdString(), StartsWith("cannot play"));
    play(camera);
    EXPECT_TRUE(waitForPictures());
}

} // namespace
} // namespace mediaworker::widgets
