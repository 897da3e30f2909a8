#include "support/servers/ProxyServer.h"
#include "Fetch.h"
#include "support/servers/HttpServer.h"
#include "support/servers/TestCertificates.h"

#include <gtest/gtest.h>

namespace mediaworker::test {
namespace {

struct Case {
    const char* name;
    ProxyServer::Kind kind;
    bool withCredentials;
};

void PrintTo(const Case& row, std::ostream* out) {
    *out << row.name;
}

class Proxy : public testing::TestWithParam<Case> {
protected:
    static std::optional<Credentials> credentials() {
        return GetParam().withCredentials ? std::optional(Credentials{"anna", "p:w"}) : std::nullopt;
    }

    static FetchOptions through(const ProxyServer& proxy, const QString& password) {
        FetchOptions options;
        const bool isHttp = GetParam().kind == ProxyServer::Kind::Http;
        options.proxy = QNetworkProxy(isHttp ? QNetworkProxy::HttpProxy : QNetworkProxy::Socks5Proxy,
                                      QStringLiteral("127.0.0.1"), proxy.port());
        if (GetParam().withCredentials) {
            options.proxy.setUser(QStringLiteral("anna"));
            options.proxy.setPassword(password);
        }
        return options;
    }

    const QString rightPassword_ = QStringLiteral("p:w");
};

TEST_P(Proxy, ReachesHostsThatOnlyItKnows) {
    HttpServer server;
    server.route("/a", [](HttpResponse& response) { response.send("through"); });
    const ProxyServer proxy(GetParam().kind, {{"camera.test", server.port()}}, credentials());
    const Fetched got = fetch("http://camera.test/a?b=c", through(proxy, rightPassword_));
    EXPECT_EQ(got.body, "through");
    EXPECT_EQ(server.exchanges().at(0).request.target, "/a?b=c");
    EXPECT_EQ(server.exchanges().at(0).request.header("Host"), "camera.test");
    ASSERT_FALSE(proxy.requests().empty());
    const ProxyRequest request = proxy.requests().back();
    EXPECT_EQ(request.host, "camera.test");
    EXPECT_EQ(request.port, 80);
    EXPECT_TRUE(request.wasServed);
    EXPECT_EQ(request.credentials, credentials());
}

TEST_P(Proxy, CarriesHttps) {
    const TestCertificates certificates({"camera.test"});
    HttpServer server({.certificates = &certificates});
    server.route("/a", [](HttpResponse& response) { response.send("tunnel"); });
    const ProxyServer proxy(GetParam().kind, {{"camera.test", server.port()}}, credentials());
    FetchOptions options = through(proxy, rightPassword_);
    options.authority = certificates.authorityFile().string();
    EXPECT_EQ(fetch("https://camera.test/a", options).body, "tunnel");
    EXPECT_EQ(proxy.requests().back().port, 443);
}

TEST_P(Proxy, DoesNotServeUnknownHosts) {
    const ProxyServer proxy(GetParam().kind, {}, credentials());
    const Fetched got = fetch("http://camera.test/a", through(proxy, rightPassword_));
    EXPECT_NE(got.error, QNetworkReply::NoError);
    EXPECT_FALSE(proxy.requests().back().wasServed);
}

class ProxyWithPassword : public Proxy {};

TEST_P(ProxyWithPassword, DoesNotServeClientsWithAnother) {
    HttpServer server;
    const ProxyServer proxy(GetParam().kind, {{"camera.test", server.port()}}, credentials());
    const Fetched got = fetch("http://camera.test/a", through(proxy, QStringLiteral("wrong")));
    EXPECT_NE(got.error, QNetworkReply::NoError);
    EXPECT_TRUE(server.exchanges().empty());
}

std::string nameOf(const testing::TestParamInfo<Case>& instance) {
    return instance.param.name;
}

constexpr Case kHttpWithPassword{"HttpWithPassword", ProxyServer::Kind::Http, true};
constexpr Case kSocks5WithPassword{"Socks5WithPassword", ProxyServer::Kind::Socks5, true};

INSTANTIATE_TEST_SUITE_P(Kinds, Proxy,
                         testing::Values(Case{"Http", ProxyServer::Kind::Http, false}, kHttpWithPassword,
                                         Case{"Socks5", ProxyServer::Kind::Socks5, false},
                                         kSocks5WithPassword),
                         nameOf);
INSTANTIATE_TEST_SUITE_P(Kinds, ProxyWithPassword, testing::Values(kHttpWithPassword, kSocks5WithPassword),
                         nameOf);

TEST(ProxyServer, NamesItsPasswordInItsUrl) {
    const ProxyServer proxy(ProxyServer::Kind::Http, {}, Credentials{"anna", "word"});
    EXPECT_EQ(proxy.url(), "http://anna:word@127.0.0.1:" + std::to_string(proxy.port()));
}

} // namespace
} // namespace mediaworker::test
