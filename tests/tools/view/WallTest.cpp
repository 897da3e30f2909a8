#include "Stage.h"

#include "support/servers/Pacing.h"
#include "tools/view/Labels.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <algorithm>

namespace mediaworker::test {
namespace {

using parent::PlaybackState;
using testing::HasSubstr;
using testing::StartsWith;

/// Several streams that need no pictures for what is tried, or one that has some.
class WallTest : public Stage {
protected:
    WallTest() {
        serveLive("/live.flv");
        server_.route("/silent.flv", [](HttpResponse& response) { response.waitForClientToLeave(); });
    }

    void showFive() { show(std::vector<std::string>(5, "/silent.flv")); }
    int chosen() {
        const auto& views = window().views();
        return static_cast<int>(std::find(views.begin(), views.end(), window().current()) - views.begin());
    }
    static view::ElidedLabel& caption(view::StreamView& view) {
        return *view.findChild<view::ElidedLabel*>(QStringLiteral("caption"));
    }
};

TEST_F(WallTest, KeysChooseAStream) {
    showFive(); // 0 1 2
                // 3 4
    EXPECT_EQ(chosen(), 0);
    const struct {
        Qt::Key key;
        int expected;
    } steps[] = {{Qt::Key_Right, 1}, {Qt::Key_Down, 4}, {Qt::Key_Left, 3}, {Qt::Key_Up, 0},
                 {Qt::Key_3, 2},     {Qt::Key_5, 4},    {Qt::Key_9, 4},    {Qt::Key_1, 0},
                 {Qt::Key_Tab, 1},   {Qt::Key_Tab, 2},  {Qt::Key_Left, 1}};
    for (const auto& [key, expected] : steps) {
        press(key);
        EXPECT_EQ(chosen(), expected) << key;
        EXPECT_EQ(window().focusWidget(), &view(static_cast<std::size_t>(expected))) << key;
    }
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(chosen(), 0);
    EXPECT_EQ(view().sound().percent(), 80);
    press(Qt::Key_Plus);
    EXPECT_EQ(view().sound().percent(), 85);
    press(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(view().sound().percent(), 80);
}

TEST_F(WallTest, EnterFillsTheWindowAndGoesBack) {
    showFive();
    press(Qt::Key_2);
    press(Qt::Key_Return);
    EXPECT_TRUE(view(1).isVisible());
    EXPECT_FALSE(view(0).isVisible());
    EXPECT_FALSE(window().fillsScreen());
    press(Qt::Key_Right); // the next one alone
    EXPECT_TRUE(view(2).isVisible());
    EXPECT_FALSE(view(1).isVisible());
    press(Qt::Key_Enter);
    EXPECT_TRUE(view(0).isVisible());
    EXPECT_EQ(chosen(), 2);
    press(Qt::Key_Return);
    press(Qt::Key_Escape);
    EXPECT_TRUE(view(0).isVisible());
}

TEST_F(WallTest, SpaceAndEnterActOnWhatHasTheFocus) {
    show({"/silent.flv", "/missing.flv"});
    ASSERT_TRUE(waitForState(view(1), PlaybackState::Ended));
    auto* const button = view(1).findChild<QPushButton*>(QStringLiteral("restart"));
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        const std::size_t before = server_.exchanges().size();
        button->setFocus();
        EXPECT_EQ(chosen(), 1);
        QTest::keyClick(button, key);
        EXPECT_EQ(window().focusWidget(), &view(1));
        EXPECT_TRUE(waitUntil([&] { return server_.exchanges().size() > before; }));
        ASSERT_TRUE(waitForState(view(1), PlaybackState::Ended));
    }
    EXPECT_FALSE(view(0).isPaused() || view(1).isPaused());
}

TEST_F(WallTest, AMenuBelongsToTheStreamUnderThePointer) {
    showFive();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view(3).mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(&view(3).pictures(), &event);
    EXPECT_EQ(chosen(), 3);
    auto* const menu = window().findChild<QMenu*>(QStringLiteral("streamMenu"));
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    QStringList names;
    for (const QAction* each : menu->actions()) {
        names << (each->isSeparator() ? QStringLiteral("-") : each->objectName());
    }
    EXPECT_EQ(names.join(QLatin1Char(' ')).toStdString(),
              "pause live startAgain mute - record snapshot - log copyAddress - closeStream");
    menu->close();
    action("closeStream").trigger();
    EXPECT_EQ(window().views().size(), 4U);
}

TEST_F(WallTest, CopiesTheWholeAddress) {
    show({});
    const QString url = QStringLiteral("http://jo:secret@127.0.0.1:1/live.flv");
    window().add(url, QStringLiteral("Entrance"));
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), url);
}

TEST_F(WallTest, CaptionsHaveNamesThatCannotPretend) {
    show({"/silent.flv"});
    const QString url = QString::fromStdString(server_.url("/silent.flv"));
    window().add(url, QStringLiteral("<b>Entrance</b>\nplaying ") + QChar(0x202e) + QStringLiteral("gnp"));
    EXPECT_THAT(view(1).name().toStdString(), testing::StrEq("<b>Entrance</b> playing gnp"));
    EXPECT_THAT(caption(view(1)).text().toStdString(), StartsWith("<b>Entrance</b> playing gnp – "));
    EXPECT_EQ(caption(view(1)).textFormat(), Qt::PlainText);
    EXPECT_THAT(caption(view(1)).toolTip().toStdString(), HasSubstr("&lt;b&gt;Entrance"));
    EXPECT_EQ(view(0).name(), QStringLiteral("127.0.0.1/silent.flv"));
    EXPECT_EQ(window().windowTitle(), view(1).name() + QStringLiteral(" – mediaworker-view"));
}

TEST_F(WallTest, ALongNameEndsWithAnEllipsisAndLeavesTheStateReadable) {
    show({"/silent.flv"});
    window().resize(500, 400);
    window().add(QString::fromStdString(server_.url("/silent.flv")), QString(100, QLatin1Char('W')));
    ASSERT_TRUE(waitForState(view(1), PlaybackState::Buffering));
    const std::string shown = caption(view(1)).shownText().toStdString();
    EXPECT_THAT(shown, testing::MatchesRegex("W+… – buffering"));
    EXPECT_LE(caption(view(1)).fontMetrics().horizontalAdvance(QString::fromStdString(shown)),
              caption(view(1)).width());
    EXPECT_LE(window().width(), 500);
}

TEST_F(WallTest, APauseCountsAsDelayAndLiveGoesToTheNewestPicture) {
    show({"/live.flv"});
    ASSERT_TRUE(waitForPictures(view()));
    EXPECT_FALSE(action("live").isEnabled());
    press(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return text("state") == QStringLiteral("paused, 2 s behind"); }));
    EXPECT_THAT(caption(view()).text().toStdString(), HasSubstr("paused, 2 s behind"));
    press(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return text("state") == QStringLiteral("playing, 2 s behind"); }));
    ASSERT_TRUE(action("live").isEnabled());
    const qint64 pid = view().worker().processId();
    press(Qt::Key_End);
    EXPECT_NE(view().worker().processId(), pid);
    EXPECT_FALSE(grab(view()).isNull()); // the last picture stays
    EXPECT_TRUE(grabbedNumber(view()));
    ASSERT_TRUE(waitUntil([&] { return text("state") == QStringLiteral("playing"); }));
    EXPECT_FALSE(action("live").isEnabled());
}

TEST_F(WallTest, LiveEndsAPause) {
    show({"/live.flv"});
    ASSERT_TRUE(waitForPictures(view()));
    view().setPaused(true);
    view().goLive();
    EXPECT_FALSE(view().isPaused());
    EXPECT_TRUE(waitForPictures(view()));
}

TEST_F(WallTest, LowLatencyStartsLiveStreamsAgainWithIt) {
    show({"/live.flv"});
    ASSERT_TRUE(waitForPictures(view()));
    const qint64 pid = view().worker().processId();
    action("lowLatency").trigger();
    EXPECT_TRUE(action("lowLatency").isChecked());
    EXPECT_NE(view().worker().processId(), pid);
    EXPECT_TRUE(waitUntil([&] {
        return readFile("/proc/" + std::to_string(view().worker().processId()) + "/environ")
                   .find("buffering=off") != std::string::npos;
    }));
    EXPECT_TRUE(waitForPictures(view()));
}

} // namespace
} // namespace mediaworker::test
