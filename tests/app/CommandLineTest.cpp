#include "app/CommandLine.h"

#include <gmock/gmock.h>

#include <string>
#include <variant>
#include <vector>

namespace {

ParsedCommand parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "mediaworker");
    const int argc = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    return parseCommandLine(argc, arguments.data());
}

StreamCommand parseStream(const std::vector<const char*>& arguments) {
    const ParsedCommand command = parse(arguments);
    EXPECT_TRUE(std::holds_alternative<StreamCommand>(command));
    return std::get<StreamCommand>(command);
}

TEST(CommandLine, NeedsThreeArguments) {
    EXPECT_FALSE(hasEnoughArguments(0));
    EXPECT_FALSE(hasEnoughArguments(3));
    EXPECT_TRUE(hasEnoughArguments(4));
}

TEST(CommandLine, ThreeArgumentsAreAStreamWithoutAProxy) {
    const StreamCommand command = parseStream({"http://host/live", "channel", "server"});
    EXPECT_EQ(command.url, "http://host/live");
    EXPECT_EQ(command.channelName, "channel");
    EXPECT_EQ(command.serverName, "server");
    EXPECT_FALSE(command.proxy.has_value());
}

TEST(CommandLine, UrlIsLatin1) {
    EXPECT_EQ(parseStream({"http://host/\xE9", "c", "s"}).url, QString::fromUtf8("http://host/é"));
}

TEST(CommandLine, FileNameIsInTheLocalEncoding) {
    const QString name = QString::fromUtf8("file:///tmp/é.mp4");
    const QByteArray local = name.toLocal8Bit();
    EXPECT_EQ(parseStream({local.constData(), "c", "s"}).url, QString::fromLocal8Bit(local));
}

TEST(CommandLine, AnyArgumentThatBeginsWithFileIsAStreamCommand) {
    EXPECT_EQ(parseStream({"filename.mp4", "c", "s"}).url, "filename.mp4");
}

TEST(CommandLine, OnlyTheExactWordExportExports) {
    for (const char* word : {"Export", "EXPORT", "export ", "exports", ""}) {
        EXPECT_EQ(parseStream({word, "c", "s"}).url, word);
    }
    EXPECT_TRUE(std::holds_alternative<ExportCommand>(parse({"export", "u", "1", "o", "s"})));
}

struct ProxyRow {
    std::vector<const char*> arguments; ///< from the fourth on
    ProxySettings::Type type;
    const char* host;
    int port;
    const char* user;
    const char* password;
};

void PrintTo(const ProxyRow& row, std::ostream* out) {
    *out << row.arguments.front();
}

class CommandLineProxyTest : public ::testing::TestWithParam<ProxyRow> {};

TEST_P(CommandLineProxyTest, TakesTheProxyFromTheUrl) {
    std::vector<const char*> arguments{"http://host/live", "channel", "server"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const StreamCommand command = parseStream(arguments);
    ASSERT_TRUE(command.proxy.has_value());
    EXPECT_EQ(command.proxy->type, GetParam().type);
    EXPECT_EQ(command.proxy->host, GetParam().host);
    EXPECT_EQ(command.proxy->port, GetParam().port);
    EXPECT_EQ(command.proxy->user, GetParam().user);
    EXPECT_EQ(command.proxy->password, GetParam().password);
}

constexpr auto kHttp = ProxySettings::Type::Http;
constexpr auto kSocks5 = ProxySettings::Type::Socks5;

INSTANTIATE_TEST_SUITE_P(
    Urls, CommandLineProxyTest,
    ::testing::Values(ProxyRow{{"http://proxy:3128"}, kHttp, "proxy", 3128, "", ""},
                      ProxyRow{{"http://proxy:3128", "socks5"}, kSocks5, "proxy", 3128, "", ""},
                      ProxyRow{{"http://proxy:3128", "SOCKS5"}, kHttp, "proxy", 3128, "", ""},
                      ProxyRow{{"http://proxy:3128", "socks5h"}, kHttp, "proxy", 3128, "", ""},
                      ProxyRow{{"http://proxy:3128", ""}, kHttp, "proxy", 3128, "", ""},
                      ProxyRow{{"socks5://proxy:1080"}, kHttp, "proxy", 1080, "", ""},
                      ProxyRow{{"http://proxy"}, kHttp, "proxy", 65535, "", ""},
                      ProxyRow{{"http://a%40b:p%3Aw%25@proxy:1"}, kHttp, "proxy", 1, "a@b", "p:w%"},
                      ProxyRow{{"http://pro xy:99999"}, kHttp, "", 65535, "", ""},
                      ProxyRow{{""}, kHttp, "", 65535, "", ""}));

TEST(CommandLine, ExportTakesItsFiveArguments) {
    const auto command =
        std::get<ExportCommand>(parse({"export", "http://host/a", "60000", "out.mp4", "server"}));
    EXPECT_EQ(command.url, "http://host/a");
    EXPECT_EQ(command.durationMs, 60000);
    EXPECT_EQ(command.outputPath, "out.mp4");
    EXPECT_EQ(command.serverName, "server");
}

TEST(CommandLine, DurationThatIsNoDecimalNumberIsZero) {
    for (const char* text : {"abc", "", "10x", "0x10", "1.5", "99999999999"}) {
        EXPECT_EQ(std::get<ExportCommand>(parse({"export", "u", text, "o", "s"})).durationMs, 0) << text;
    }
    EXPECT_EQ(std::get<ExportCommand>(parse({"export", "u", "-5", "o", "s"})).durationMs, -5);
}

TEST(CommandLine, ArgumentsThatExportMissesAreEmpty) {
    const auto command = std::get<ExportCommand>(parse({"export", "u", "1"}));
    EXPECT_EQ(command.outputPath, "");
    EXPECT_EQ(command.serverName, "");
}

} // namespace
