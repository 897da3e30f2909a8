#include "CtlProgram.h"

/// What users see of the worker's own log.
namespace mediaworker::test {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

constexpr const char* kScript = "http://user:secret@h/;connect;hello;log:url: http://user:secret@h/live;"
                                "say:tail\x1b[2J;exit:4";

class CtlLog : public CtlProgram {
protected:
    const std::filesystem::path log_ = folder_ / "worker.log";

    std::optional<int> runWith(std::vector<std::string> options) {
        options.insert(options.begin(), {"play", kScript, "--worker", FAKE_WORKER});
        return run(std::move(options));
    }
};

TEST_F(CtlLog, IsPrintedWhenAskedFor) {
    EXPECT_EQ(runWith({"--verbose"}), kNotDone);
    EXPECT_THAT(errors(), testing::StartsWith("url: http://***@h/live\ntail?[2J\nmediaworker-ctl: "));
    EXPECT_EQ(runWith({}), kNotDone);
    EXPECT_THAT(errors(), testing::StartsWith("mediaworker-ctl: "));
}

TEST_F(CtlLog, IsAddedToAFile) {
    EXPECT_EQ(runWith({"--log", log_.string(), "--json"}), kNotDone);
    const std::string once = readText(log_);
    EXPECT_THAT(once, ContainsPattern("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+ url: http://\\*\\*\\*@h/live\n"));
    EXPECT_EQ(lines(once).size(), 2U);
    EXPECT_EQ(run({"export", kScript, (folder_ / "film.mp4").string(), "--worker", FAKE_WORKER, "--log",
                   log_.string()}),
              kNotDone);
    EXPECT_EQ(lines(readText(log_)).size(), 4U);
}

TEST_F(CtlLog, SaysWhenTheFileCannotBeWritten) {
    const std::string nowhere = (folder_ / "none/worker.log").string();
    for (const bool isExport : {false, true}) {
        std::vector<std::string> arguments{"--log", nowhere, "--worker", FAKE_WORKER, "--json"};
        if (isExport) {
            arguments.insert(arguments.begin(), {"export", kScript, (folder_ / "film.mp4").string()});
        } else {
            arguments.insert(arguments.begin(), {"play", kScript});
        }
        EXPECT_EQ(run(arguments), kNotDone);
        EXPECT_THAT(errors(), HasSubstr("mediaworker-ctl: the log cannot be written into "));
        EXPECT_EQ(textOf(events("ended").at(0), "cause"), "fileNotWritable");
        EXPECT_THAT(events("connected"), testing::IsEmpty());
    }
    EXPECT_THAT(filesIn(folder_.path()), Not(testing::Contains("film.partial.mp4")));
}

TEST_F(CtlLog, ShowsNoPasswords) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"play", "http://user:secret@127.0.0.1:1/live.flv"},
          {"play", "rtsp://user:secret@h/live"},
          {"play", server_.url("/none.flv"), "--proxy", "http://user:secret@127.0.0.1:1"},
          {"export", "http://user:secret@127.0.0.1:1/live.flv", (folder_ / "film.mp4").string()},
          {"export", "rtsp://user:secret@h/live", "film.mp4"},
          {"http://user:secret@h/live"},
          {"play", "http://user:secret@h/live", "http://user:secret@h/live"}}) {
        for (const bool isJson : {false, true}) {
            std::vector<std::string> all = arguments;
            if (isJson) {
                all.emplace_back("--json");
            }
            if (all[0] != "http://user:secret@h/live") {
                all.emplace_back("--verbose");
            }
            run(all);
            EXPECT_THAT(output() + errors(), AllOf(Not(HasSubstr("secret")), Not(HasSubstr("user:"))));
        }
    }
}

TEST_F(CtlExport, TellsAtItsEndWhyItHasNoSound) {
    const std::string script = "http://h/;connect;hello;log:sound unavailable: Speex: no decoder;write:x;"
                               "log:recorded: 1000 ms, without sound;exit:0";
    EXPECT_EQ(run({"export", script, file_.string(), "--worker", FAKE_WORKER}), kDone) << errors();
    EXPECT_THAT(output(), HasSubstr(", 1.0 s, without sound: Speex: no decoder)\n"));
    EXPECT_EQ(run({"export", script, file_.string(), "--worker", FAKE_WORKER, "--json"}), kDone);
    EXPECT_EQ(textOf(events("ended").at(0), "soundUnavailable"), "Speex: no decoder");
}

TEST_F(CtlExport, TakesNoOtherProgramForAWorker) {
    EXPECT_EQ(run({"export", "http://h/;exit:0", file_.string(), "--worker", FAKE_WORKER}), kNotDone);
    EXPECT_THAT(files(), testing::IsEmpty());
}

} // namespace
} // namespace mediaworker::test
