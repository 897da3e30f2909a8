#include "parent/StreamPlayer.h"

#include "parent/NewestPicture.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mediaworker::parent;

namespace {

constexpr int kLimitMs = 30000;

bool eventually(const std::function<bool()>& condition) {
    return mediaworker::test::eventually(condition, std::chrono::milliseconds(kLimitMs));
}

/// A player whose worker is a stand-in, which does what its "URL" says.
class StreamPlayerTest : public ::testing::Test {
protected:
    StreamPlayerTest() {
        player_.supervisor().worker().setProgram(QStringLiteral(FAKE_WORKER));
        QObject::connect(&player_, &StreamPlayer::frame, [this] { newest_.announce(); });
        QObject::connect(&player_, &StreamPlayer::aboutToStart, [this] { newest_.take(player_.frames()); });
        QObject::connect(&player_.supervisor().worker(), &WorkerProcess::logLine,
                         [this](const QString& line) {
                             if (line.startsWith(QStringLiteral("took "))) {
                                 taken_ << line.mid(5, 2);
                             }
                         });
    }
    void play(const char* script) { player_.play(StreamJob{QString::fromUtf8(script)}); }
    bool waitForState(PlaybackState state) {
        return eventually([&] { return player_.state() == state; });
    }
    bool waitForCommands(const QStringList& commands) {
        return eventually([&] { return taken_.size() >= commands.size(); }) && taken_ == commands;
    }

    NewestPicture newest_;
    QStringList taken_; ///< types of commands, as the worker got them
    StreamPlayer player_;
};

constexpr const char* kServing = "connect;hello;serve";

TEST_F(StreamPlayerTest, GoesFromStateToState) {
    EXPECT_EQ(player_.state(), PlaybackState::Idle);
    play("connect;hello;await;picture:16x8;send:0108000000000000000000;await;exit:3");
    EXPECT_EQ(player_.state(), PlaybackState::Connecting);
    EXPECT_TRUE(waitForState(PlaybackState::Buffering));
    player_.supervisor().worker().writeRaw("x");
    EXPECT_TRUE(waitForState(PlaybackState::Playing));
    EXPECT_EQ(player_.problemText(), QString());
    ASSERT_TRUE(newest_.take(player_.frames()));
    EXPECT_FALSE(newest_.take(player_.frames())) << "nothing new";
    EXPECT_EQ(newest_.image().size(), QSize(16, 8));
    player_.supervisor().worker().writeRaw("x");
    EXPECT_TRUE(waitForState(PlaybackState::Ended));
    EXPECT_EQ(player_.problemText().toStdString(), "the server ended the stream");
    EXPECT_FALSE(player_.untilNextAttempt()) << "by its URL this is no live stream";
    player_.restart();
    EXPECT_TRUE(waitForState(PlaybackState::Buffering));
}

TEST_F(StreamPlayerTest, TellsSoundAndPauseToEachWorkerAndNothingTwice) {
    player_.setVolume(40);
    player_.setPaused(true);
    play(kServing);
    ASSERT_TRUE(waitForCommands({QStringLiteral("05"), QStringLiteral("06")}))
        << taken_.join(u' ').toStdString();
    EXPECT_EQ(player_.state(), PlaybackState::Paused);
    taken_.clear();
    player_.setMuted(true);
    player_.setMuted(true);
    player_.setVolume(60); // not heard
    player_.setPaused(false);
    ASSERT_TRUE(waitForCommands({QStringLiteral("09"), QStringLiteral("07")}))
        << taken_.join(u' ').toStdString();
    taken_.clear();
    player_.setMuted(false);
    player_.setVolume(60);
    player_.setPaused(false);
    player_.setPaused(true);
    ASSERT_TRUE(waitForCommands({QStringLiteral("05"), QStringLiteral("06")}))
        << taken_.join(u' ').toStdString();
    EXPECT_EQ(player_.volume(), 60);
}

TEST_F(StreamPlayerTest, RefusesWhatItCannotPlayInThePlaceOfWhatItPlays) {
    play(kServing);
    ASSERT_TRUE(waitForState(PlaybackState::Buffering));
    play("rtsp://user:secret@camera/live");
    EXPECT_EQ(player_.state(), PlaybackState::Ended);
    EXPECT_EQ(player_.problem().cause, ExitCause::Failed);
    EXPECT_EQ(player_.problemText().toStdString(),
              "cannot play rtsp://***@camera/live: only http, https and files");
    ASSERT_TRUE(eventually([&] { return !player_.supervisor().worker().isRunning(); }));
    EXPECT_FALSE(player_.problemText().contains(QStringLiteral("stopped")));
    player_.restart();
    EXPECT_FALSE(player_.supervisor().worker().isRunning()) << "the stream before is not wanted any more";
    play(kServing);
    EXPECT_TRUE(waitForState(PlaybackState::Buffering));
    play("");
    EXPECT_TRUE(waitForState(PlaybackState::Ended));
}

TEST_F(StreamPlayerTest, OnlyLiveStreamsAreStartedAgain) {
    play("http://127.0.0.1/live;connect;hello;exit:3");
    ASSERT_TRUE(waitForState(PlaybackState::Ended));
    EXPECT_TRUE(player_.untilNextAttempt());
    play("http://127.0.0.1/archive;connect;hello;exit:3");
    ASSERT_TRUE(eventually([&] { return player_.supervisor().state() == StreamState::Ended; }));
    player_.setPolicy({.isEnabled = false});
    play("http://127.0.0.1/live;connect;hello;exit:3");
    ASSERT_TRUE(eventually([&] { return player_.supervisor().state() == StreamState::Ended; }));
}

} // namespace
