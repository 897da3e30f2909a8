#include "Stage.h"

#include <algorithm>
#include <chrono>
#include <csignal>

namespace mediaworker::test {
namespace {

using namespace std::chrono_literals;
using testing::ContainsRegex;
using testing::HasSubstr;

/// The program itself, as it is started from a terminal.
class Program : public Stage {
protected:
    Program() { serveLive("/live.flv"); }

    [[nodiscard]] ChildProcess::Options command(const std::vector<std::string>& arguments,
                                                const char* name = "out") const {
        std::vector<std::string> words = {VIEWER_PROGRAM, "--no-settings"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return {.command = words, .output = folder_ / name, .errors = folder_ / "errors"};
    }

    std::string output(const char* name = "out") const { return readFile(folder_ / name); }
};

constexpr const char* kNoDisplay = "";

TEST_F(Program, ShowsStreamsAndEndsInOrder) {
    const std::string url = server_.url("/live.flv");
    ChildProcess viewer(command({"--statistics", "--seconds", "3", url, url}));
    ASSERT_EQ(viewer.waitFor(30s), 0) << readFile(folder_ / "errors");
    EXPECT_THAT(output(),
                ContainsRegex("stream 1: [1-9][0-9]* announced, [1-9][0-9]* shown, [1-9][0-9]* copied, "
                              "[0-9.]+ fps\nstream 2: [1-9][0-9]* announced"));
    EXPECT_EQ(leftovers(), "");
    EXPECT_EQ(server_.exchanges().size(), 2U);
    EXPECT_TRUE(
        waitUntil([&] { return server_.exchanges()[0].clientLeft && server_.exchanges()[1].clientLeft; }));
}

TEST_F(Program, EndsInOrderWhenItIsAskedToBySignal) {
    for (const int signal : {SIGINT, SIGTERM}) {
        const std::size_t before = server_.exchanges().size();
        ChildProcess viewer(command({"--mute", server_.url("/live.flv")}));
        ASSERT_TRUE(waitUntil([&] { return server_.exchanges().size() > before; }));
        viewer.signal(signal);
        EXPECT_EQ(viewer.waitFor(30s), 0) << readFile(folder_ / "errors");
        EXPECT_EQ(leftovers(), "");
    }
}

TEST_F(Program, TwoOfThemShowOneStream) {
    const std::string url = server_.url("/live.flv");
    ChildProcess first(command({"--mute", "--statistics", "--seconds", "4", url}, "first"));
    ChildProcess second(command({"--mute", "--statistics", "--seconds", "4", url}, "second"));
    ASSERT_EQ(first.waitFor(30s), 0);
    ASSERT_EQ(second.waitFor(30s), 0);
    EXPECT_THAT(output("first"), ContainsRegex("[1-9][0-9]* shown"));
    EXPECT_THAT(output("second"), ContainsRegex("[1-9][0-9]* shown"));
    EXPECT_EQ(leftovers(), "");
}

TEST_F(Program, EndsInOrderWhenItsWorkersDie) {
    ChildProcess viewer(command({"--mute", "--statistics", "--seconds", "4", server_.url("/live.flv")}));
    std::string worker;
    ASSERT_TRUE(waitUntil([&] {
        try {
            worker = runCommand({"pgrep", "-P", std::to_string(viewer.id()), "mediaworker"});
        } catch (const std::runtime_error&) { // not started yet
        }
        return !worker.empty() && !server_.exchanges().empty();
    }));
    ASSERT_EQ(::kill(std::stoi(worker), SIGKILL), 0);
    EXPECT_EQ(viewer.waitFor(30s), 0);
    EXPECT_EQ(leftovers(), "");
}

TEST_F(Program, TakesThePartsOfItsCommandLine) {
    ChildProcess viewer(command({"--worker", "/nonexistent/worker", "--mute", "--seconds", "1",
                                 "--statistics", server_.url("/live.flv")}));
    ASSERT_EQ(viewer.waitFor(30s), 0);
    EXPECT_THAT(output(), HasSubstr("stream 1: 0 announced, 0 shown, 0 copied"));
    EXPECT_TRUE(server_.exchanges().empty());
}

TEST_F(Program, ShowsAPlaylist) {
    writeFile(folder_ / "cameras", "[in]\nHall = " + server_.url("/live.flv") +
                                       "\n[out]\nYard = " + server_.url("/live.flv") + "\n");
    ChildProcess viewer(command({"--playlist", folder_ / "cameras", "--seconds", "1", "--statistics"}));
    ASSERT_EQ(viewer.waitFor(30s), 0) << readFile(folder_ / "errors");
    EXPECT_THAT(output(), ContainsRegex("stream 1: .*\nstream 2: "));
    EXPECT_EQ(server_.exchanges().size(), 2U);
}

TEST_F(Program, RefusesWhatIsNoPlaylist) {
    writeFile(folder_ / "cameras", std::string("\x89PNG\0", 5));
    ChildProcess viewer(command({"--playlist", folder_ / "cameras"}));
    ASSERT_EQ(viewer.waitFor(30s), 2);
    EXPECT_THAT(readFile(folder_ / "errors"), HasSubstr("cameras cannot be used: it is no text in UTF-8."));
}

TEST_F(Program, HelpsWithoutADisplay) {
    ChildProcess::Options options = command({"--help"});
    options.environment = {{"DISPLAY", kNoDisplay}};
    ChildProcess viewer(options);
    ASSERT_EQ(viewer.waitFor(30s), 0);
    EXPECT_THAT(output(), HasSubstr("--worker <FILE>"));
}

TEST_F(Program, RefusesWhatItDoesNotKnowWithoutADisplay) {
    ChildProcess::Options options = command({"--fast"});
    options.environment = {{"DISPLAY", kNoDisplay}};
    ChildProcess viewer(options);
    ASSERT_EQ(viewer.waitFor(30s), 2);
    EXPECT_THAT(readFile(folder_ / "errors"), HasSubstr("Unknown option 'fast'"));
}

TEST_F(Program, SaysThatThereIsNoDisplay) {
    for (const char* display : {kNoDisplay, ":4711"}) {
        ChildProcess::Options options = command({server_.url("/live.flv")});
        options.environment = {{"DISPLAY", display}};
        ChildProcess viewer(options);
        ASSERT_EQ(viewer.waitFor(30s), 1);
        const std::string said = readFile(folder_ / "errors");
        EXPECT_THAT(said, testing::StartsWith("mediaworker-view: there is no display that can be used"));
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
    }
}

TEST_F(Program, RefusesAnAddressOfAnotherKind) {
    ChildProcess viewer(command({"rtsp://user:secret@camera/live"}));
    ASSERT_EQ(viewer.waitFor(30s), 2);
    EXPECT_EQ(
        readFile(folder_ / "errors"),
        "mediaworker-view: cannot play rtsp://***@camera/live: only http, https and files. Try --help.\n");
}

} // namespace
} // namespace mediaworker::test
