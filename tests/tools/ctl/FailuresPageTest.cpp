#include "CtlProgram.h"

#include "parent/Problem.h"
#include "support/servers/ProxyServer.h"
#include "support/servers/TestCertificates.h"

#include <QFile>
#include <QRegularExpression>

#include <cstdlib>
#include <fstream>
#include <map>

/// docs/failures.md has a table of all failures. What can be made to fail here is run; for the rest, the
/// library is asked. MEDIAWORKER_WRITE_PAGES=1 writes the table anew.
namespace mediaworker::test {
namespace {

using parent::ExitCause;
using parent::Problem;
using parent::WorkerFindings;
using parent::WorkerMode;

enum class Where { Everywhere, PosixOnly };

/// One line of the table.
struct Row {
    std::string failure;
    std::string sentence;
    std::string cause; ///< empty: no JSON is printed
    std::string status;
    Where where = Where::Everywhere;
};

std::string lineOf(const Row& row) {
    const std::string cause = row.cause.empty() ? "–" : "`" + row.cause + "`";
    std::string line = "| " + row.failure;
    line.append(" | ").append(row.sentence).append(" | ").append(cause).append(" | ").append(row.status);
    return line.append(" |");
}

/// A header, and one tag of pictures of that codec.
std::string flvOf(int codecId) {
    std::string bytes("FLV\x01\x01\0\0\0\x09\0\0\0\0", 13);
    bytes += std::string("\x09\0\0\x08\0\0\0\0\0\0\0", 11);
    bytes += static_cast<char>(0x10 | codecId);
    bytes += std::string(7, '\0');
    return bytes + std::string("\0\0\0\x13", 4);
}

class FailuresPage : public CtlProgram {
protected:
    FailuresPage() {
        for (const auto& [path, body] :
             {std::pair("/page.html", std::string(2000, 'x')), std::pair("/h263.flv", flvOf(2)),
              std::pair("/empty.flv", std::string())}) {
            server_.route(path, [body = body](HttpResponse& response) {
                response.contentLength(body.size());
                response.send(body);
            });
        }
        server_.route("/cut.flv", [](HttpResponse& response) {
            response.contentLength(1000);
            response.send(std::string());
        });
        server_.route("/half.flv", [this](HttpResponse& response) {
            response.contentLength(100'000'000);
            for (const TimedBytes& piece : pieces_) {
                response.send(piece.bytes);
            }
        });
    }

    std::string statusPage(int status, const std::string& words) {
        const std::string path = std::string("/").append(std::to_string(status));
        server_.route(path, [=](HttpResponse& response) {
            response.status(status, words);
            response.contentLength(0);
        });
        return server_.url(path);
    }

    /// Without what is another one each time.
    [[nodiscard]] std::string usual(const std::string& text) const {
        QString line = QString::fromStdString(text).section(u'\n', 0, 0);
        line.replace(QString::fromStdString(folder_.path().string()), QStringLiteral("/folder"));
        line.replace(QStringLiteral(FAKE_WORKER), QStringLiteral("/folder/program"));
        // A library's words, which differ from one version to the next.
        line.replace(QRegularExpression(QStringLiteral("not trusted: .*")), QStringLiteral("not trusted: …"));
        return line.toStdString();
    }

    void add(const std::string& failure, std::vector<std::string> arguments,
             Where where = Where::Everywhere) {
        arguments.emplace_back("--json");
        const std::optional<int> status = run(std::move(arguments));
        const auto ends = events("ended");
        Row row{failure, {}, {}, std::to_string(status.value_or(-1)), where};
        if (ends.empty()) {
            row.sentence = usual(errors()).substr(std::string("mediaworker-ctl: ").size());
        } else {
            const std::string reason = textOf(ends[0], "reason");
            row.sentence = usual(reason.empty() ? textOf(ends[0], "problem") : reason);
            row.cause = textOf(ends[0], "cause");
        }
        rows_.push_back(row);
    }
    void add(const std::string& failure, const Problem& problem) {
        rows_.push_back({failure, problem.text.toStdString(), problem.id().toStdString(), "1"});
    }

    std::vector<std::string> exporting(const std::string& url) {
        return {"export", url, (folder_ / "film.mp4").string(), "--duration", "30"};
    }

    void addServers();
    void addNetwork();
    void addFilesAndWorkers();
    void addExports();
    void addWhatTakesTooLong();

    std::vector<Row> rows_;
};

void FailuresPage::addServers() {
    add("the server does not have it", {"play", statusPage(404, "Not Found")});
    add("the server wants another user name or password", {"play", statusPage(401, "Unauthorized")});
    add("the server does not allow it", {"play", statusPage(403, "Forbidden")});
    add("the server is busy", {"play", statusPage(503, "Service Unavailable")});
    add("a redirection to nowhere", {"play", statusPage(302, "Found")});
    add("no FLV", {"play", server_.url("/page.html")});
    add("a codec that is not supported", {"play", server_.url("/h263.flv")});
    add("no picture in the stream", {"play", server_.url("/empty.flv")});
    add("the connection is cut", {"play", server_.url("/cut.flv")});
}

void FailuresPage::addNetwork() {
    const RefusingPort gone;
    const std::string nobody = "127.0.0.1:" + std::to_string(gone.port());
    add("nobody listens", {"play", "http://" + nobody + "/live.flv"});
    add("no such host", {"play", "http://nothing.invalid/live.flv"});
    const TestCertificates certificates;
    const HttpServer secure({.certificates = &certificates});
    add("the certificate is not trusted", {"play", secure.url("/live.flv")}, Where::PosixOnly);
    const ProxyServer proxy(ProxyServer::Kind::Http, {{"camera.invalid", server_.port()}},
                            Credentials{"user", "right"});
    const std::string wrong = "http://user:wrong@127.0.0.1:" + std::to_string(proxy.port());
    add("a wrong password for the proxy", {"play", "http://camera.invalid/fast.flv", "--proxy", wrong});
    add("no proxy there", {"play", "http://camera.invalid/fast.flv", "--proxy", "http://" + nobody});
    add("no such proxy", {"play", "http://camera.invalid/fast.flv", "--proxy", "http://nothing.invalid:80"});
}

void FailuresPage::addFilesAndWorkers() {
    writeFile(folder_ / "notes.txt", "no film");
    add("no such file", {"play", (folder_ / "none.mp4").string()}, Where::PosixOnly);
    add("a folder", {"play", folder_.path().string()}, Where::PosixOnly);
    add("a file of another kind", {"play", (folder_ / "notes.txt").string()}, Where::PosixOnly);
    add("another kind of address", {"play", "rtsp://user:password@camera/live"});
    const std::string url = server_.url("/fast.flv");
    add("no worker", {"play", url, "--worker", "/nowhere/worker"}, Where::PosixOnly);
    add("a worker that cannot be run", {"play", url, "--worker", (folder_ / "notes.txt").string()},
        Where::PosixOnly);
    add("another program as the worker", {"play", "http://h/;exit:0", "--worker", FAKE_WORKER},
        Where::PosixOnly);
    add("a worker that crashes", {"play", "http://h/;connect;hello;exit:1", "--worker", FAKE_WORKER});
    add("a worker that somebody kills", {"play", "http://h/;connect;hello;crash", "--worker", FAKE_WORKER},
        Where::PosixOnly);
}

void FailuresPage::addExports() {
    add("export: the server does not have it", exporting(statusPage(404, "Not Found")));
    add("export: no FLV", exporting(server_.url("/page.html")));
    add("export: a codec that is not supported", exporting(server_.url("/h263.flv")));
    add("export: no picture in the stream", exporting(server_.url("/empty.flv")));
    add("export: the connection is cut during the recording", exporting(server_.url("/half.flv")));
    add("export: no such folder", {"export", server_.url("/fast.flv"), (folder_ / "none/film.mp4").string()},
        Where::PosixOnly);
    add("export: another program as the worker",
        {"export", "http://h/;exit:0", (folder_ / "film.mp4").string(), "--worker", FAKE_WORKER},
        Where::PosixOnly);
    add("export: another kind of address", {"export", "rtsp://user:password@camera/live", "film.mp4"});
}

/// Or needs a system that is at its end.
void FailuresPage::addWhatTakesTooLong() {
    const auto told = [](WorkerMode mode, int code, const char* line, bool hasPicture) {
        WorkerFindings findings;
        findings.take(QString::fromLatin1(line), false);
        findings.isConnected = true;
        findings.hasShownPicture = hasPicture;
        findings.localFile = {QStringLiteral("/folder/song.mp4"), parent::LocalFileState::Readable};
        return problemOf(mode, code, false, findings);
    };
    constexpr auto kStream = WorkerMode::Stream;
    add("the server does not answer", told(kStream, 3, "http failed: network: TimeoutError: x", false));
    add("another error of the network",
        told(kStream, 3, "http failed: network: UnknownNetworkError: Network unreachable", false));
    add("the proxy refuses",
        told(kStream, 3, "http failed: network: ProxyConnectionClosedError: closed prematurely", false));
    add("no picture in time", told(kStream, 2, "", false));
    add("pictures stop", told(kStream, 2, "", true));
    add("the stream is damaged", told(kStream, 1, "x::consumeImpl: ec: x, what: streamId: 7", true));
    add("the pictures are damaged", told(kStream, 4, "", true));
    add("a file without video", told(WorkerMode::LocalFile, 2, "", false));
    add("export: the disk is full", told(WorkerMode::Export, 1,
                                         "ko_player::FileRecorder::consume: consume failed with exception: "
                                         "x, err: No space left on device",
                                         false));
    add("export: no reason", told(WorkerMode::Export, 1, "", false));
    add("a worker that does not connect", parent::notConnected());
    add("a worker that stands still", parent::stoodStill());
    add("an exit code that no worker has", told(kStream, 99, "", false));
}

TEST_F(FailuresPage, HasASentenceForEach) {
    addServers();
    addNetwork();
    addFilesAndWorkers();
    addExports();
    addWhatTakesTooLong();

    const std::string begin = "| Failure | Sentence | `cause` | Status |\n|---|---|---|---|\n";
    std::string table = begin;
    for (const Row& row : rows_) {
        table.append(lineOf(row)).append("\n");
    }
    const std::string page = readText(FAILURES_PAGE);
    const auto at = page.find(begin);
    ASSERT_NE(at, std::string::npos);
    const std::string shown = page.substr(at, page.find("\n\n", at) + 1 - at);
    if (std::getenv("MEDIAWORKER_WRITE_PAGES") != nullptr) {
        writeFile(FAILURES_PAGE, page.substr(0, at) + table + page.substr(at + shown.size()));
        GTEST_SKIP() << "the page was written";
    }
    for (const Row& row : rows_) {
        if (!platform::kIsWindows || row.where == Where::Everywhere) {
            EXPECT_THAT(shown, testing::HasSubstr(lineOf(row) + "\n"));
        }
        EXPECT_THAT(row.sentence, testing::Not(testing::HasSubstr("password@")));
    }
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), std::count(table.begin(), table.end(), '\n'));
}

TEST_F(FailuresPage, HasEveryCauseOfAFailure) {
    const std::string page = readText(FAILURES_PAGE);
    for (int cause = 0; cause <= static_cast<int>(ExitCause::Killed); ++cause) {
        const auto kind = static_cast<ExitCause>(cause);
        const bool isOrderly =
            kind == ExitCause::Complete || kind == ExitCause::LinkClosed || kind == ExitCause::EndOfFile;
        if (!isOrderly) {
            EXPECT_THAT(page, testing::HasSubstr(exitCauseName(kind).toStdString() + "`"));
        }
    }
}

} // namespace
} // namespace mediaworker::test
