#include "Stage.h"

#include "tools/view/LogWindow.h"
#include "tools/view/StreamLog.h"

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>

namespace mediaworker::test {
namespace {

using parent::PlaybackState;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

/// A worker that says what its script says.
class Log : public Stage {
protected:
    void showScripts(const std::vector<std::string>& scripts) {
        view::StreamSettings settings = silent();
        settings.workerProgram = QStringLiteral(FAKE_WORKER);
        window_ = std::make_unique<view::ViewerWindow>(settings, QString());
        for (const std::string& script : scripts) {
            window_->add(QString::fromStdString(script));
        }
        window_->show();
        for (view::StreamView* each : window_->views()) {
            ASSERT_TRUE(waitForState(*each, PlaybackState::Ended));
        }
    }
    [[nodiscard]] std::string shown() {
        auto* const text = window().findChild<QPlainTextEdit*>(QStringLiteral("log"));
        return text != nullptr ? text->toPlainText().toStdString() : "no window";
    }
};

TEST_F(Log, IsShownOfTheChosenStreamWithoutPasswords) {
    showScripts({"http://h/;connect;hello;log:one http://u:secret@h/x;exit:4",
                 "http://h/;connect;hello;log:two\x1b[2J;exit:4"});
    window().choose(&view(0));
    action("log").trigger();
    EXPECT_THAT(shown(), AllOf(HasSubstr("one http://***@h/x\n"), HasSubstr("worker 1\n"),
                               HasSubstr("ended: the pictures ended or could not be decoded"),
                               Not(HasSubstr("secret"))));
    window().choose(&view(1));
    action("log").trigger();
    EXPECT_THAT(shown(), AllOf(HasSubstr("two?[2J\n"), Not(HasSubstr("one"))));
    view(1).restart();
    EXPECT_TRUE(waitUntil([&] { return shown().find("two", shown().find("two") + 1) != std::string::npos; }))
        << shown();
    closeWindow();
}

TEST_F(Log, KeepsTheNewestLines) {
    showScripts({"http://h/;connect;hello;flood:5000;log:last;exit:4"});
    const view::StreamLog* const log = view::StreamLog::of(view());
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->lines().size(), view::StreamLog::kMostLines);
    EXPECT_TRUE(log->lines().contains(QStringLiteral("last")));
    for (const QString& line : log->lines()) {
        EXPECT_LE(line.size(), view::StreamLog::kMostCharacters);
    }
    closeWindow();
}

TEST_F(Log, AnAddressOfAnotherKindIsToldInItsCell) {
    show({"/none.flv"});
    ASSERT_TRUE(waitForState(view(), PlaybackState::Ended));
    window().open(QStringLiteral("rtsp://user:secret@camera/live"));
    EXPECT_EQ(text("state"),
              QStringLiteral("ended: cannot play rtsp://***@camera/live: only http, https and files"));
    EXPECT_FALSE(view().isRunning());
    for (const QLabel* label : window().findChildren<QLabel*>()) {
        EXPECT_FALSE(label->text().contains(QStringLiteral("secret")));
        EXPECT_FALSE(label->toolTip().contains(QStringLiteral("secret")));
    }
    EXPECT_FALSE(window().windowTitle().contains(QStringLiteral("secret")));
    closeWindow();
}

} // namespace
} // namespace mediaworker::test
