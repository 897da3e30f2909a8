#include "parent/Job.h"
#include "records/Options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using namespace mediaworker::parent;

// The two sides share no code: what the one writes is read by the other here.
namespace {

ko_player::Options readByAWorker(const QString& options) {
    const ko_player::ParsedOptions parsed = ko_player::parseOptions(options.toStdString());
    EXPECT_THAT(parsed.complaints, testing::IsEmpty()) << options.toStdString();
    return parsed.options;
}

TEST(Job, IsAskedForUnderTheNameThatAWorkerReads) {
    EXPECT_STREQ(kOptionsVariable, ko_player::kOptionsVariable);
}

TEST(Job, AsksForTheBestUnlessToldOtherwise) {
    EXPECT_EQ(optionsOf(StreamJob{}), QStringLiteral("flv=standard,buffering=on,sync=on,sandbox=on"));
    EXPECT_EQ(optionsOf(ExportJob{}), QStringLiteral("flv=standard,length=exact,sandbox=on,mp4=safe"));
}

TEST(Job, AsksAWorkerForWhatItsFieldsSay) {
    using ko_player::BufferingPolicy;
    using ko_player::SyncPolicy;
    for (const FlvReading flv : {FlvReading::Strict, FlvReading::Standard}) {
        const auto reading =
            flv == FlvReading::Strict ? ko_player::FlvReading::Strict : ko_player::FlvReading::Standard;
        for (const bool lowLatency : {false, true}) {
            for (const bool sync : {false, true}) {
                const ko_player::Options options = readByAWorker(optionsOf(StreamJob{
                    .url = {}, .flv = flv, .lowLatency = lowLatency, .sync = sync, .sandbox = sync}));
                EXPECT_EQ(options.sandbox,
                          sync ? ko_player::SandboxPolicy::On : ko_player::SandboxPolicy::Off);
                EXPECT_EQ(options.flv, reading);
                EXPECT_EQ(options.buffering, lowLatency ? BufferingPolicy::Never : BufferingPolicy::ByUrl);
                EXPECT_EQ(options.sync, sync ? SyncPolicy::ByTimeStamps : SyncPolicy::StartTogether);
                EXPECT_TRUE(options.explains);
            }
        }
        for (const bool exact : {false, true}) {
            const ko_player::Options options = readByAWorker(optionsOf(
                ExportJob{.url = {}, .outputPath = {}, .flv = flv, .exactLength = exact, .sandbox = !exact}));
            EXPECT_EQ(options.flv, reading);
            EXPECT_EQ(options.length,
                      exact ? ko_player::LengthPolicy::Exact : ko_player::LengthPolicy::Expected);
            EXPECT_EQ(options.sandbox, exact ? ko_player::SandboxPolicy::Off : ko_player::SandboxPolicy::On);
            EXPECT_TRUE(options.explains);
        }
    }
}

TEST(ExportJob, HasItsProxyInTheEnvironment) {
    struct Case {
        const char* url;
        const char* type;
        const char* expected;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080", "", "http://127.0.0.1:8080"},
        {"http://a:b%40c@proxy.example:1", "http", "http://a:b%40c@proxy.example:1"},
        {"http://proxy.example:1080", "socks5", "socks5://proxy.example:1080"},
        {"https://proxy.example:1", "", "http://proxy.example:1"},
    };
    for (const Case& c : cases) {
        const auto variables = proxyVariables(ExportJob{.url = {},
                                                        .outputPath = {},
                                                        .proxyUrl = QString::fromUtf8(c.url),
                                                        .proxyType = QString::fromUtf8(c.type)});
        EXPECT_EQ(variables[QStringLiteral("http_proxy")].toStdString(), c.expected);
        EXPECT_EQ(variables[QStringLiteral("https_proxy")].toStdString(), c.expected);
        EXPECT_TRUE(variables.contains(QStringLiteral("no_proxy")));
        EXPECT_TRUE(variables[QStringLiteral("no_proxy")].isNull());
    }
    EXPECT_TRUE(proxyVariables(ExportJob{}).isEmpty());
}

} // namespace
