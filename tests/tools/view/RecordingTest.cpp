#include "Stage.h"

#include "support/servers/Pacing.h"
#include "support/servers/ProxyServer.h"
#include "tools/view/Recording.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace mediaworker::test {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::StartsWith;
using view::Recording;
using view::RecordingOrder;
using Names = std::vector<std::string>;

class RecordingTest : public Stage {
protected:
    RecordingTest() {
        server_.route("/clip.flv", pacedHandler(makeFlv(clip_), {.speed = 0}));
        serveLive("/live.flv");
        server_.route("/text.flv", [](HttpResponse& response) { response.send("this is no stream"); });
    }

    [[nodiscard]] RecordingOrder order(const std::string& path) const {
        return {.url = QString::fromStdString(server_.url(path)),
                .name = QStringLiteral("Entrance"),
                .file = QString::fromStdString(file_.string()),
                .length = 60s,
                .workerProgram = QStringLiteral(MEDIAWORKER_PROGRAM)};
    }
    Recording& begin(const RecordingOrder& order) {
        recording_ = std::make_unique<Recording>(order);
        recording_->start();
        return *recording_;
    }
    Recording& begin(const std::string& path) { return begin(order(path)); }
    std::string text() { return recording_->text().toStdString(); }
    bool waitForEnd() {
        return waitUntil([this] { return !recording_->isRunning(); });
    }
    /// Until something was written.
    bool waitForProgress() {
        return waitUntil([this] {
            std::error_code none;
            const auto written = std::filesystem::file_size(folder_ / "out.partial.mp4", none);
            return recording_->percent().value_or(1) > 0 && !none && written > 0;
        });
    }
    [[nodiscard]] Names files() const {
        Names names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    [[nodiscard]] int packets() const {
        return std::stoi(runCommand({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                                     "stream=nb_read_packets", "-of", "csv=p=0", file_.string()}));
    }

    const Clip clip_ = encode({});
    const std::filesystem::path file_ = folder_ / "out.mp4";
    std::unique_ptr<Recording> recording_;
};

TEST_F(RecordingTest, WritesAFileAndSaysSo) {
    begin("/clip.flv");
    EXPECT_TRUE(recording_->isRunning());
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(text(), "The file is complete: " + file_.string());
    EXPECT_TRUE(recording_->isSaved());
    EXPECT_EQ(recording_->percent(), 100);
    EXPECT_EQ(recording_->recorded(), std::chrono::milliseconds(clip_.durationMs()));
    EXPECT_EQ(files(), Names{"out.mp4"});
    EXPECT_EQ(packets(), clip_.spec.frames);
    recording_.reset();
    EXPECT_EQ(leftovers(), "");
}

TEST_F(RecordingTest, IsFinishedByTheUserAndKept) {
    RecordingOrder untilStopped = order("/live.flv");
    untilStopped.length = 0s;
    begin(untilStopped);
    EXPECT_FALSE(recording_->percent());
    ASSERT_TRUE(waitForProgress());
    recording_->finish();
    EXPECT_TRUE(recording_->isFinishing());
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(text(), "The file is complete: " + file_.string());
    EXPECT_EQ(files(), Names{"out.mp4"});
    EXPECT_GT(packets(), 0);
}

TEST_F(RecordingTest, FinishedBeforeThereIsAnythingLeavesNothing) {
    server_.route("/silent.flv", [](HttpResponse& response) { response.waitForClientToLeave(); });
    begin("/silent.flv").finish();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(text(), "Ended before anything was recorded.");
    EXPECT_EQ(files(), Names{});
}

TEST_F(RecordingTest, IsFinishedWhenItsOwnerGoes) {
    begin("/live.flv");
    ASSERT_TRUE(waitForProgress());
    recording_.reset();
    EXPECT_EQ(files(), Names{"out.mp4"});
    EXPECT_GT(packets(), 0);
    EXPECT_THROW(runCommand({"pgrep", "-P", std::to_string(getpid()), "mediaworker"}), std::runtime_error);
}

TEST_F(RecordingTest, CancelLeavesNoFile) {
    begin("/live.flv");
    ASSERT_TRUE(waitForProgress());
    EXPECT_EQ(files(), Names{"out.partial.mp4"});
    recording_->cancel();
    EXPECT_FALSE(recording_->isRunning());
    EXPECT_EQ(text(), "Cancelled. Nothing was saved.");
    EXPECT_EQ(files(), Names{});
}

TEST_F(RecordingTest, CancelKeepsTheFileThatWasThere) {
    writeFile(file_, "mine");
    RecordingOrder replacing = order("/live.flv");
    replacing.mayReplace = true;
    begin(replacing);
    ASSERT_TRUE(waitForProgress());
    recording_->cancel();
    EXPECT_EQ(files(), Names{"out.mp4"});
    EXPECT_EQ(readFile(file_), "mine");
}

TEST_F(RecordingTest, ReplacesAFileOnlyWhereItMay) {
    writeFile(file_, "mine");
    begin("/clip.flv");
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(text(), "The recording is complete, but could not be given its name. It is in " +
                          (folder_ / "out.partial.mp4").string());
    EXPECT_FALSE(recording_->isSaved());
    EXPECT_EQ(readFile(file_), "mine");
    RecordingOrder replacing = order("/clip.flv");
    replacing.mayReplace = true;
    begin(replacing);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(files(), (Names{"out.mp4", "out.partial.mp4"}));
    EXPECT_EQ(packets(), clip_.spec.frames);
}

TEST_F(RecordingTest, SaysWhyItFailed) {
    begin("/text.flv");
    ASSERT_TRUE(waitForEnd());
    EXPECT_THAT(text(), StartsWith("Failed: the received data is not an FLV stream"));
    EXPECT_THAT(text(), HasSubstr("its last words: "));
    EXPECT_EQ(files(), Names{});
}

TEST_F(RecordingTest, SaysThatItsWorkerWasKilledAndKeepsWhatThereIs) {
    begin("/live.flv");
    ASSERT_TRUE(waitForProgress());
    const std::string pid = runCommand({"pgrep", "-P", std::to_string(getpid()), "-f", "export http"});
    ASSERT_EQ(::kill(std::stoi(pid), SIGKILL), 0);
    ASSERT_TRUE(waitForEnd());
    EXPECT_THAT(text(), HasSubstr("killed"));
    EXPECT_EQ(files(), Names{"out.partial.mp4"});
    EXPECT_THAT(text(), HasSubstr((folder_ / "out.partial.mp4").string()));
}

TEST_F(RecordingTest, SaysWhenThereIsNoWorker) {
    RecordingOrder strange = order("/clip.flv");
    strange.workerProgram = QStringLiteral("/nonexistent/worker");
    begin(strange);
    ASSERT_TRUE(waitForEnd());
    EXPECT_THAT(text(), StartsWith("Failed: the worker cannot be started"));
    EXPECT_EQ(files(), Names{});
}

TEST_F(RecordingTest, SaysWhenItCannotWrite) {
    RecordingOrder strange = order("/clip.flv");
    strange.file = QStringLiteral("/nonexistent/out.mp4");
    begin(strange);
    EXPECT_FALSE(recording_->isRunning());
    EXPECT_EQ(text(), "Cannot write into /nonexistent.");
}

TEST_F(RecordingTest, SaysWhyTheServerRefused) {
    begin("/nothing.flv");
    ASSERT_TRUE(waitForEnd());
    EXPECT_THAT(text(), StartsWith("Failed: the server answered 404 "));
    EXPECT_EQ(files(), Names{});
}

TEST_F(RecordingTest, SaysWhereACompleteFileBreaksOff) {
    server_.route("/broken.flv", [this](HttpResponse& response) {
        response.contentLength(100'000'000);
        for (const TimedBytes& piece : makeFlv(clip_)) {
            response.send(piece.bytes);
        }
    });
    begin("/broken.flv");
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(text(), "The file is complete: " + file_.string() +
                          "\nBut the stream broke off: connection lost: it was closed before the answer "
                          "was complete.");
    EXPECT_LT(recording_->percent().value_or(100), 100);
    EXPECT_EQ(files(), Names{"out.mp4"});
}

TEST_F(RecordingTest, GoesThroughTheProxy) {
    const struct {
        ProxyServer::Kind kind;
        const char* type;
    } cases[] = {{ProxyServer::Kind::Http, ""}, {ProxyServer::Kind::Socks5, "socks5"}};
    for (const auto& [kind, type] : cases) {
        const ProxyServer proxy(kind, {{"camera.invalid", server_.port()}}, Credentials{"jo", "s3cr/t"});
        RecordingOrder throughProxy = order("/clip.flv");
        throughProxy.url = QStringLiteral("http://camera.invalid/clip.flv");
        throughProxy.mayReplace = true;
        throughProxy.proxyUrl = QStringLiteral("http://jo:s3cr%2Ft@127.0.0.1:%1").arg(proxy.port());
        throughProxy.proxyType = QLatin1String(type);
        begin(throughProxy);
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(text(), "The file is complete: " + file_.string()) << type;
        EXPECT_FALSE(proxy.requests().empty()) << type;
    }
}

TEST_F(RecordingTest, AsksForTheReadingAndTheConfinementOfTheViewer) {
    RecordingOrder strange = order("/;connect;hello;env:MEDIAWORKER_OPTIONS;exit:1");
    strange.workerProgram = QStringLiteral(FAKE_WORKER);
    begin(strange);
    ASSERT_TRUE(waitForEnd());
    EXPECT_THAT(text(), HasSubstr("(its last words: env: flv=standard,length=exact,sandbox=on,mp4=safe)"));
    strange.flv = parent::FlvReading::Strict;
    strange.isConfined = false;
    begin(strange);
    ASSERT_TRUE(waitForEnd());
    EXPECT_THAT(text(), HasSubstr("(its last words: env: flv=strict,length=exact,sandbox=off,mp4=safe)"));
}

} // namespace
} // namespace mediaworker::test
