#include "net/ResponseEnd.h"

#include <gmock/gmock.h>

namespace {

using CorvaneClient::Net::failureText;
using CorvaneClient::Net::ResponseEnd;

struct Row {
    const char* name;
    ResponseEnd end;
    std::string text;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class FailureText : public ::testing::TestWithParam<Row> {};

TEST_P(FailureText, SaysWhatWentWrongOnOneLine) {
    EXPECT_EQ(failureText(GetParam().end), GetParam().text);
}

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, FailureText,
    ::testing::Values(
        Row{"NothingYet", {}, ""}, Row{"Success", {200, text("OK"), QNetworkReply::NoError, {}}, ""},
        Row{"TextWithoutError", {206, text("Partial"), QNetworkReply::NoError, text("Unknown error")}, ""},
        Row{"LastStatusThatIsNone", {299, {}, QNetworkReply::NoError, {}}, ""},
        Row{"Redirect",
            {302, text("Found"), QNetworkReply::InsecureRedirectError, text("x")},
            "status 302 Found"},
        Row{"Status",
            {404, text("Not Found"), QNetworkReply::ContentNotFoundError, text("Error transferring")},
            "status 404 Not Found"},
        Row{"StatusBeforeItsError",
            {401, text("Unauthorized"), QNetworkReply::NoError, {}},
            "status 401 Unauthorized"},
        Row{"StatusWithoutWords", {500, {}, QNetworkReply::InternalServerError, text("x")}, "status 500"},
        Row{"StatusWithBlanks", {500, text("  "), QNetworkReply::NoError, {}}, "status 500"},
        Row{"WordsWithControlCharacters",
            {503, text("\x1b[2J\r\nSocket error:\x7f\tno\xe2\x80\xa8"), QNetworkReply::NoError, {}},
            "status 503 ?[2J??Socket error:??no?"},
        Row{"LongWords",
            {503, QString(5000, u'x'), QNetworkReply::NoError, {}},
            "status 503 " + std::string(200, 'x')},
        Row{"WordsWithPlaceholders",
            {503, text("%1 %2 %s"), QNetworkReply::NoError, {}},
            "status 503 %1 %2 %s"},
        Row{"Refused",
            {0, {}, QNetworkReply::ConnectionRefusedError, text("Connection refused")},
            "network: ConnectionRefusedError: Connection refused"},
        Row{"UntrustedCertificate",
            {0,
             {},
             QNetworkReply::SslHandshakeFailedError,
             text("SSL handshake failed"),
             text("self-signed")},
            "network: SslHandshakeFailedError: SSL handshake failed: untrusted certificate: self-signed"},
        Row{"CertificateThatDidNoHarm",
            {0, {}, QNetworkReply::RemoteHostClosedError, text("Connection closed"), text("self-signed")},
            "network: RemoteHostClosedError: Connection closed"},
        Row{"BrokenOff",
            {200, text("OK"), QNetworkReply::RemoteHostClosedError, text("Connection closed")},
            "network: RemoteHostClosedError: Connection closed"},
        Row{"ErrorWithoutText", {0, {}, QNetworkReply::HostNotFoundError, {}}, "network: HostNotFoundError:"},
        Row{"ErrorWithoutName",
            {0, {}, static_cast<QNetworkReply::NetworkError>(77), text("x")},
            "network: 77: x"},
        Row{"UrlWithPassword",
            {0, {}, QNetworkReply::ProtocolFailure, text("Error transferring http://u:p%40@cam:80/a@b - x")},
            "network: ProtocolFailure: Error transferring http://cam:80/a@b - x"},
        Row{"UrlWithStrangePassword",
            {0, {}, QNetworkReply::ProtocolFailure, text("see https://me@home:p@ss@cam/a and http://u@d/")},
            "network: ProtocolFailure: see https://cam/a and http://d/"},
        Row{"ServersOwnWordsWithPassword",
            {403, text("no http://u:p@cam/a for you"), QNetworkReply::NoError, {}},
            "status 403 no http://cam/a for you"}),
    [](const auto& instance) { return instance.param.name; });

} // namespace
