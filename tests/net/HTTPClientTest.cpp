#include "net/HTTPClient.h"

#include "support/servers/HttpServer.h"
#include "support/servers/TestCertificates.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using CorvaneClient::Net::failureText;
using CorvaneClient::Net::HTTPClient;
using mediaworker::test::Exchange;
using mediaworker::test::HttpResponse;
using mediaworker::test::HttpServer;
using mediaworker::test::RefusingPort;
using mediaworker::test::TestCertificates;
using ::testing::ElementsAre;

using Framing = HttpResponse::Framing;

constexpr qint64 kMiB = 1 << 20;

/// The byte at that offset of every body: a pattern whose period no buffer size shares.
constexpr char bodyByte(qint64 offset) {
    return static_cast<char>(offset % 251);
}

void sendBody(HttpResponse& response, qint64 bytes) {
    constexpr qint64 kChunkBytes = 64 << 10;
    std::string chunk;
    for (qint64 offset = 0; offset < bytes; offset += kChunkBytes) {
        chunk.resize(static_cast<std::size_t>(std::min(kChunkBytes, bytes - offset)));
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            chunk[i] = bodyByte(offset + static_cast<qint64>(i));
        }
        if (!response.send(chunk)) {
            return;
        }
    }
}

/// A whole response with a body of that many bytes.
HttpServer::Handler answer(int status, qint64 bodyBytes, const std::string& location = {}) {
    return [=](HttpResponse& response) {
        response.status(status);
        if (!location.empty()) {
            response.header("Location", location);
        }
        response.contentLength(static_cast<std::size_t>(bodyBytes));
        sendBody(response, bodyBytes);
    };
}

std::vector<std::string> targets(const HttpServer& server) {
    std::vector<std::string> result;
    for (const Exchange& exchange : server.exchanges()) {
        result.push_back(exchange.request.target);
    }
    return result;
}

/// What is printed through Qt's message handler while it lives. One at a time.
class QtMessages {
public:
    QtMessages() {
        printed().clear();
        previous_ = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { printed().push_back(text); });
    }
    QtMessages(const QtMessages&) = delete;
    QtMessages& operator=(const QtMessages&) = delete;
    ~QtMessages() { qInstallMessageHandler(previous_); }

    /// Only the test's own thread may print meanwhile.
    static QStringList& printed() {
        static QStringList messages;
        return messages;
    }

private:
    QtMessageHandler previous_ = nullptr;
};

/// Runs one request to its end, and a little on, to hear anything that comes after it.
class HTTPClientTest : public ::testing::Test {
protected:
    void fetch(const std::string& url) {
        QEventLoop loop;
        client->get(
            QString::fromStdString(url),
            [this](const QByteArray& bytes) {
                ++dataCalls;
                for (const char byte : bytes) {
                    inOrder = inOrder && byte == bodyByte(received);
                    ++received;
                }
                if (blockOnce) {
                    blockOnce();
                    blockOnce = nullptr;
                }
            },
            [this, &loop] {
                ++finishedCalls;
                failure = failureText(client->responseEnd());
                loop.quit();
            });
        QTimer::singleShot(30'000, &loop, [&loop] { loop.exit(1); });
        ASSERT_EQ(loop.exec(), 0) << "the end was never told";
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }

    std::optional<HTTPClient> client{std::in_place};
    std::function<void()> blockOnce;
    qint64 received = 0;
    bool inOrder = true;
    int dataCalls = 0;
    int finishedCalls = 0;
    std::string failure; ///< as it was known when the end was told
};

TEST_F(HTTPClientTest, DeliversEveryByteInOrderAndThenFinishesOnce) {
    HttpServer server;
    server.route("/live", answer(200, 3 * kMiB + 17));
    fetch(server.url("/live"));
    EXPECT_EQ(received, 3 * kMiB + 17);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(finishedCalls, 1);
    EXPECT_EQ(failure, "");
}

TEST_F(HTTPClientTest, DeliversABodyWithoutALengthToItsEnd) {
    for (const Framing framing : {Framing::UntilClose, Framing::Chunked}) {
        HttpServer server;
        server.route("/live", [framing](HttpResponse& response) {
            response.framing(framing);
            sendBody(response, 2 * kMiB);
        });
        received = 0;
        finishedCalls = 0;
        fetch(server.url("/live"));
        EXPECT_EQ(received, 2 * kMiB);
        EXPECT_TRUE(inOrder);
        EXPECT_EQ(finishedCalls, 1);
        EXPECT_EQ(failure, "");
    }
}

TEST_F(HTTPClientTest, DeliversAnAnswerWithoutAStatus) {
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    for (qint64 i = 0; i < 1000; ++i) {
        file.putChar(bodyByte(i));
    }
    file.close();
    fetch(QUrl::fromLocalFile(file.fileName()).toString().toStdString());
    EXPECT_EQ(received, 1000);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(finishedCalls, 1);
}

TEST_F(HTTPClientTest, AsksForAnythingInOneGet) {
    HttpServer server;
    server.route("/live", answer(200, 1));
    fetch(server.url("/live?speed=2"));
    const std::vector<Exchange> exchanges = server.exchanges();
    ASSERT_EQ(exchanges.size(), 1U);
    EXPECT_EQ(exchanges[0].request.method, "GET");
    EXPECT_EQ(exchanges[0].request.target, "/live?speed=2");
    const auto& headers = exchanges[0].request.headers;
    EXPECT_EQ(
        std::count(headers.begin(), headers.end(), std::pair<std::string, std::string>("Accept", "*/*")), 1);
}

// Unpacking has no bound in Qt: a megabyte becomes a gigabyte.
TEST_F(HTTPClientTest, AsksForNothingPackedAndUnpacksNothing) {
    constexpr int kBodyBytes = 10'000'000;
    const QByteArray packed = qCompress(QByteArray(kBodyBytes, '\0')).mid(4); // without Qt's own length
    HttpServer server;
    server.route("/packed", [&packed](HttpResponse& response) {
        response.header("Content-Encoding", "deflate");
        response.send(std::string_view(packed.constData(), static_cast<std::size_t>(packed.size())));
    });
    fetch(server.url("/packed"));
    EXPECT_EQ(received, packed.size());
    EXPECT_EQ(server.exchanges().at(0).request.header("Accept-Encoding"), "identity");
}

struct RefusedBody {
    int status;
    qint64 bodyBytes;
};

void PrintTo(const RefusedBody& row, std::ostream* out) {
    *out << row.status << " with " << row.bodyBytes << " bytes";
}

class HTTPClientRefusalTest : public HTTPClientTest, public ::testing::WithParamInterface<RefusedBody> {};

TEST_P(HTTPClientRefusalTest, KeepsTheBodyBackAndFinishesOnce) {
    HttpServer server;
    server.route("/live", answer(GetParam().status, GetParam().bodyBytes));
    fetch(server.url("/live"));
    EXPECT_EQ(dataCalls, 0);
    EXPECT_EQ(finishedCalls, 1);
    EXPECT_THAT(failure, ::testing::StartsWith("status " + std::to_string(GetParam().status)));
}

TEST_P(HTTPClientRefusalTest, PrintsNothing) {
    HttpServer server;
    server.route("/live", answer(GetParam().status, GetParam().bodyBytes));
    const QtMessages messages;
    fetch(server.url("/live"));
    client.reset(); // and with it the reply, perhaps in the middle of the body
    EXPECT_THAT(QtMessages::printed(), ::testing::IsEmpty())
        << QtMessages::printed().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Statuses, HTTPClientRefusalTest,
                         ::testing::Values(RefusedBody{300, 0}, RefusedBody{300, 3 * kMiB},
                                           RefusedBody{301, 3 * kMiB}, // and no Location
                                           RefusedBody{304, 0}, RefusedBody{401, 3 * kMiB},
                                           RefusedBody{404, 0}, RefusedBody{404, 20},
                                           RefusedBody{404, 3 * kMiB}, RefusedBody{500, 3 * kMiB}));

TEST_F(HTTPClientTest, FinishesAtOnceOnAnErrorPageThatNeverEnds) {
    HttpServer server;
    server.route("/live", [](HttpResponse& response) {
        response.status(404);
        response.framing(Framing::UntilClose);
        sendBody(response, 1'000'000 * kMiB);
    });
    const QtMessages messages;
    fetch(server.url("/live"));
    client.reset();
    EXPECT_THAT(QtMessages::printed(), ::testing::IsEmpty());
    EXPECT_EQ(dataCalls, 0);
    EXPECT_EQ(finishedCalls, 1);
}

TEST_F(HTTPClientTest, RefusedConnectionFinishesOnceWithoutBytes) {
    const RefusingPort gone;
    fetch("http://127.0.0.1:" + std::to_string(gone.port()) + "/live");
    EXPECT_EQ(received, 0);
    EXPECT_EQ(finishedCalls, 1);
    EXPECT_EQ(failure, "network: ConnectionRefusedError: Connection refused");
}

TEST_F(HTTPClientTest, SaysTheServersWordsOnRefusal) {
    HttpServer server;
    server.route("/live", [](HttpResponse& response) {
        response.status(404, "No such camera");
        response.contentLength(0);
    });
    fetch(server.url("/live"));
    EXPECT_EQ(failure, "status 404 No such camera");
}

TEST_F(HTTPClientTest, SaysThatAHostIsUnknown) {
    fetch("http://user:secret@camera.invalid/live");
    EXPECT_THAT(failure, ::testing::StartsWith("network: HostNotFoundError: "));
    EXPECT_THAT(failure, ::testing::Not(::testing::HasSubstr("secret")));
}

TEST_F(HTTPClientTest, SaysThatAServerWantsAUserAndNamesNobody) {
    HttpServer server;
    server.route("/live", [](HttpResponse& response) {
        response.status(401, "Unauthorized");
        response.header("WWW-Authenticate", "Basic realm=\"cam\"");
        response.contentLength(0);
    });
    std::string url = server.url("/live");
    url.insert(url.find("//") + 2, "user:secret@");
    fetch(url);
    EXPECT_EQ(failure, "status 401 Unauthorized");
}

// Qt itself notices it only where the connection's end comes alone.
TEST_F(HTTPClientTest, SaysThatABodyBreaksOffHoweverItsEndComes) {
    for (int i = 0; i < 50; ++i) {
        HttpServer server;
        server.route("/live", [](HttpResponse& response) {
            response.contentLength(8'001);
            sendBody(response, 8'000);
        });
        client.emplace();
        received = 0;
        fetch(server.url("/live"));
        ASSERT_THAT(failure, ::testing::StartsWith("network: RemoteHostClosedError: ")) << i;
    }
}

TEST_F(HTTPClientTest, BodyThatBreaksOffDeliversWhatCameAndFinishesOnce) {
    HttpServer server;
    server.route("/live", [](HttpResponse& response) {
        response.contentLength(100'000);
        sendBody(response, 4321);
    });
    fetch(server.url("/live"));
    EXPECT_EQ(received, 4321);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(finishedCalls, 1);
    EXPECT_THAT(failure, ::testing::StartsWith("network: RemoteHostClosedError: "));
}

class HTTPClientRedirectTest : public HTTPClientTest, public ::testing::WithParamInterface<qint64> {};

TEST_P(HTTPClientRedirectTest, FollowsAndDeliversOnlyTheTarget) {
    HttpServer server;
    server.route("/old", answer(302, GetParam(), "/new"));
    server.route("/new", answer(200, 2 * kMiB));
    fetch(server.url("/old"));
    EXPECT_THAT(targets(server), ElementsAre("/old", "/new"));
    EXPECT_EQ(received, 2 * kMiB);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(finishedCalls, 1);
}

TEST_P(HTTPClientRedirectTest, FollowsToAnErrorPageAndDeliversNothing) {
    HttpServer server;
    server.route("/old", answer(307, GetParam(), "/new"));
    server.route("/new", answer(404, 3 * kMiB));
    fetch(server.url("/old"));
    EXPECT_THAT(targets(server), ElementsAre("/old", "/new"));
    EXPECT_EQ(dataCalls, 0);
    EXPECT_EQ(finishedCalls, 1);
}

INSTANTIATE_TEST_SUITE_P(RedirectBodies, HTTPClientRedirectTest,
                         ::testing::Values(0, 100, HTTPClient::kReadBufferBytes, 3 * kMiB));

class HTTPClientTlsTest : public HTTPClientTest {
protected:
    HTTPClientTlsTest() {
        QSslConfiguration trusting = systemDefault;
        trusting.addCaCertificates(
            QSslCertificate::fromPath(QString::fromStdString(certificates.authorityFile().string())));
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    ~HTTPClientTlsTest() override { QSslConfiguration::setDefaultConfiguration(systemDefault); }

    const QSslConfiguration systemDefault = QSslConfiguration::defaultConfiguration();
    const TestCertificates certificates;
    HttpServer secure{{.certificates = &certificates}};
};

TEST_F(HTTPClientTlsTest, FetchesOverTls) {
    secure.route("/live", answer(200, 2 * kMiB));
    fetch(secure.url("/live"));
    EXPECT_EQ(received, 2 * kMiB);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(finishedCalls, 1);
}

TEST_F(HTTPClientTlsTest, FollowsARedirectFromHttpToHttps) {
    secure.route("/live", answer(200, 1000));
    HttpServer plain;
    plain.route("/live", answer(301, 3 * kMiB, secure.url("/live")));
    fetch(plain.url("/live"));
    EXPECT_EQ(received, 1000);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(finishedCalls, 1);
}

TEST_F(HTTPClientTlsTest, DoesNotFollowARedirectFromHttpsToHttp) {
    for (const qint64 bodyBytes : {qint64{100}, 3 * kMiB}) {
        HttpServer plain;
        plain.route("/live", answer(200, 1000));
        secure.route("/live", answer(302, bodyBytes, plain.url("/live")));
        finishedCalls = 0;
        fetch(secure.url("/live"));
        EXPECT_EQ(received, 0);
        EXPECT_EQ(finishedCalls, 1);
        EXPECT_TRUE(plain.exchanges().empty());
        EXPECT_THAT(failure, ::testing::StartsWith("status 302"));
    }
}

TEST_F(HTTPClientTest, UnknownCertificateFinishesOnceWithoutBytes) {
    const TestCertificates certificates;
    HttpServer secure({.certificates = &certificates});
    secure.route("/live", answer(200, 1000));
    fetch(secure.url("/live"));
    EXPECT_EQ(received, 0);
    EXPECT_EQ(finishedCalls, 1);
    EXPECT_TRUE(secure.exchanges().empty());
    EXPECT_THAT(failure, ::testing::StartsWith("network: SslHandshakeFailedError: SSL handshake failed"));
    EXPECT_THAT(failure, ::testing::HasSubstr(": untrusted certificate: "));
}

/// What the client has taken of the only body, once it has taken nothing for a while, or everything. What the
/// system's socket buffers hold counts as taken.
qint64 takenWhenStuck(const HttpServer& server, qint64 bodyBytes) {
    using namespace std::chrono_literals;
    while (true) {
        const std::vector<Exchange> exchanges = server.exchanges();
        const auto& sends = exchanges.at(0).sends;
        // The first piece may be here before it is written down there.
        if (!sends.empty()) {
            const auto sent = static_cast<qint64>(sends.back().bodyBytes);
            if (sent == bodyBytes || std::chrono::steady_clock::now() - sends.back().when > 500ms) {
                return sent;
            }
        }
        std::this_thread::sleep_for(20ms);
    }
}

TEST_F(HTTPClientTest, ConsumerThatBlocksHoldsTheServerUpInsteadOfFillingTheMemory) {
    HttpServer server;
    server.route("/archive", answer(200, 100 * kMiB));
    qint64 taken = 0;
    blockOnce = [&] { taken = takenWhenStuck(server, 100 * kMiB); };
    fetch(server.url("/archive"));
    // The rest is what the two ends of a loopback connection hold in the kernel.
    EXPECT_LT(taken, 24 * kMiB);
    EXPECT_EQ(received, 100 * kMiB);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(finishedCalls, 1);
}

} // namespace
