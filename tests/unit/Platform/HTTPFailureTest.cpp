#include <Platform/HTTPSession.h>

#include <Support/FaultServer.h>
#include <Support/ServerProcess.h>
#include <Support/TemporaryFolder.h>

#include <cstdlib>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using Behaviour = test::ServerReply::Behaviour;
using Kind = HTTPError::Kind;
using test::FaultServer;
using testing::HasSubstr;
using testing::Not;

constexpr const char* secret = "hunter2";

/// The failure of a request, which must be an HTTPError without the secret in it.
HTTPError failureOf(HTTPRequest request) {
    request.headers.emplace_back("Authorization", secret);
    try {
        const HTTPResponse response = makeSystemHTTPSession()->send(request, {});
        ADD_FAILURE() << "answered " << response.status;
    } catch (const HTTPError& error) {
        EXPECT_THAT(error.description(), Not(HasSubstr(secret)));
        return error;
    }
    return {Kind::other, "no failure"};
}

TEST(Faults, haveAKindAndASentence) {
    const struct {
        test::ServerReply reply;
        Kind kind;
        const char* description;
    } cases[] = {{{.behaviour = Behaviour::cutBeforeAnswer},
                  Kind::connectionLost,
                  "The connection to 127.0.0.1 was lost"},
                 {{.body = "half of this", .behaviour = Behaviour::cutInBody},
                  Kind::connectionLost,
                  "The connection to 127.0.0.1 was lost"},
                 {{.behaviour = Behaviour::silence},
                  Kind::timedOut,
                  "The request to 127.0.0.1 was not finished within 0.7 seconds."},
                 {{.body = std::string(1001, 'x')},
                  Kind::responseTooLarge,
                  "The answer of 127.0.0.1 is larger than 1 KB."},
                 {{.body = "220 smtp.example.com ESMTP\r\n", .behaviour = Behaviour::raw},
                  Kind::notHTTP,
                  "The answer of 127.0.0.1 is not an HTTP response"},
                 {{.headers = {{"X-Huge", std::string(200'000, 'x')}}},
                  Kind::notHTTP,
                  "The header of the answer of 127.0.0.1 is too large."},
                 {{.body = "this is not gzip", .headers = {{"Content-Encoding", "gzip"}}},
                  Kind::notHTTP,
                  "The answer of 127.0.0.1 cannot be decompressed"}};
    for (const auto& row : cases) {
        SCOPED_TRACE(&row - cases);
        FaultServer server({row.reply});
        const std::string body(8'000'000, 'x');
        const HTTPError error = failureOf({.method = "PUT",
                                           .url = server.url("/a?X-Amz-Signature=hunter2"),
                                           .body = viewBytes(body),
                                           .hasBody = true,
                                           .timeLimit = 700ms,
                                           .responseLimit = 1000});
        EXPECT_EQ(error.kind, row.kind);
        EXPECT_THAT(error.description(), HasSubstr(row.description));
        EXPECT_EQ(server.requests().size(), 1U);
    }
}

TEST(HTTPFailure, aSmallCompressedBodyThatGrowsIsTooLarge) {
    // 1,000,000 zero bytes, compressed by gzip.
    test::TemporaryFolder folder;
    const std::string file = (folder / "zeros.gz").string();
    ASSERT_EQ(std::system(("head -c 1000000 /dev/zero | gzip -9 >" + file).c_str()), 0);
    FaultServer server({{.body = test::readText(file), .headers = {{"Content-Encoding", "gzip"}}}});
    EXPECT_EQ(failureOf({.url = server.url(), .responseLimit = 900'000}).kind, Kind::responseTooLarge);
}

TEST(HTTPFailure, namesHostPortAndReasonOfARefusedConnection) {
    const std::string port = std::to_string(test::unusedPort());
    ::setenv("no_proxy", "127.0.0.1", 1);
    const HTTPError error = failureOf({.url = "https://127.0.0.1:" + port + "/?token=hunter2"});
    EXPECT_EQ(error.kind, Kind::cannotConnect);
    EXPECT_EQ(error.description(), "Could not connect to 127.0.0.1 port " + port + ": Connection refused");
}

TEST(HTTPFailure, namesAHostThatDoesNotExist) {
    ::setenv("no_proxy", "*", 1);
    const HTTPError error = failureOf({.url = "https://halvo.invalid/"});
    EXPECT_EQ(error.kind, Kind::cannotConnect);
    EXPECT_EQ(error.description(), "Could not find the host halvo.invalid.");
}

/// A certificate for "localhost" that nobody else vouches for.
struct OwnCertificate {
    OwnCertificate() {
        EXPECT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
                               "-subj /CN=localhost -keyout " +
                               key + " -out " + certificate + " 2>/dev/null")
                                  .c_str()),
                  0);
    }
    test::TemporaryFolder folder;
    const std::string key = (folder / "key.pem").string();
    const std::string certificate = (folder / "certificate.pem").string();
};

TEST(HTTPFailure, aCertificateThatNobodyVouchesForIsInsecure) {
    const OwnCertificate own;
    const std::string port = std::to_string(test::unusedPort());
    test::ServerProcess server({"openssl", "s_server", "-www", "-accept", "127.0.0.1:" + port, "-key",
                                own.key, "-cert", own.certificate},
                               "ACCEPT");
    const HTTPError error = failureOf({.url = "https://127.0.0.1:" + port + "/"});
    EXPECT_EQ(error.kind, Kind::insecure);
    EXPECT_THAT(error.description(), HasSubstr("The connection to 127.0.0.1 is not secure: "));
    EXPECT_THAT(error.description(), HasSubstr("self"));
    const auto session = makeSystemHTTPSession(own.certificate);
    EXPECT_EQ(session->send({.url = "https://localhost:" + port + "/"}, {}).status, 200);
    const OwnCertificate other; // the same name; named in place of the first, it alone counts
    try {
        makeSystemHTTPSession(other.certificate)->send({.url = "https://localhost:" + port + "/"}, {});
        ADD_FAILURE() << "was trusted";
    } catch (const HTTPError& error) {
        EXPECT_EQ(error.kind, Kind::insecure);
    }
}

// Takes `size` bytes of a body at 1 MB/s, which is slower than what the system buffers for it, and then
// nothing more; answers when that was all.
constexpr const char* slowServer = R"(
import socket, sys, time
listening = socket.socket()
listening.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 32768)
listening.bind(("127.0.0.1", 0))
listening.listen()
print("ready", listening.getsockname()[1], flush=True)
client = listening.accept()[0]
received = b""
while b"\r\n\r\n" not in received:
    received += client.recv(4096)
size, whole = int(sys.argv[1]), int(sys.argv[2])
taken = len(received) - received.index(b"\r\n\r\n") - 4
while taken < size:
    piece = len(client.recv(16384))
    taken += piece
    time.sleep(piece / 1e6)
if taken >= whole:
    client.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
time.sleep(60)
)";

TEST(LargeUpload, mayTakeAsLongAsItMoves) {
    const std::string body(3'000'000, 'x');
    const auto upload = [&](std::size_t taken) {
        test::ServerProcess server(
            {"python3", "-c", slowServer, std::to_string(taken), std::to_string(body.size())}, "ready ");
        return makeSystemHTTPSession()->send({.method = "PUT",
                                              .url = "http://127.0.0.1:" + server.announcement() + "/",
                                              .body = viewBytes(body),
                                              .hasBody = true,
                                              .timeLimit = 1500ms,
                                              .silenceLimit = 1000ms},
                                             {});
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(upload(body.size()).status, 200);
    EXPECT_GT(std::chrono::steady_clock::now() - start, 2500ms) << "was not slow";
    try {
        upload(200'000);
        ADD_FAILURE() << "was finished";
    } catch (const HTTPError& error) {
        EXPECT_EQ(error.kind, Kind::timedOut);
        EXPECT_EQ(error.description(), "The connection to 127.0.0.1 has taken no data for 1 seconds.");
    }
}

// Reads the header of one request, waits for more, refuses and closes; its answer tells whether more came.
constexpr const char* refusingServer = R"(
import socket, ssl, sys
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[2], sys.argv[1])
listening = socket.create_server(("127.0.0.1", 0))
print("ready", listening.getsockname()[1], flush=True)
client = context.wrap_socket(listening.accept()[0], server_side=True)
header = b""
while b"\r\n\r\n" not in header:
    header += client.recv(4096)
client.settimeout(0.2)
try:
    came = client.recv(1)
except TimeoutError:
    came = b""
client.sendall(b"HTTP/1.1 413 Large\r\nContent-Length: 4\r\n\r\n" + (b"body" if came else b"none"))
client.close()
)";

TEST(HTTPFailure, aLargeUploadOverTLSIsNotSentWhenTheServerRefusesIt) {
    const OwnCertificate own;
    test::ServerProcess server({"python3", "-c", refusingServer, own.key, own.certificate}, "ready ");
    const std::string body(8'000'000, 'x');
    const HTTPResponse response = makeSystemHTTPSession(own.certificate)
                                      ->send({.method = "POST",
                                              .url = "https://localhost:" + server.announcement() + "/",
                                              .body = viewBytes(body),
                                              .hasBody = true},
                                             {});
    EXPECT_EQ(response.status, 413);
    EXPECT_EQ(response.text(), "none");
}

TEST(BadRequests, areRefusedBeforeAnythingIsSent) {
    const struct {
        HTTPRequest request;
    } cases[] = {{{.url = "file:///etc/passwd"}},
                 {{.url = "http://127.0.0.1/a\r\nX: y"}},
                 {{.url = "http://user:hunter2@127.0.0.1/"}},
                 {{.url = "http://127.0.0.1/", .headers = {{"X-A", "b\r\nX-Evil: hunter2"}}}},
                 {{.method = "GET /x", .url = "http://127.0.0.1/"}}};
    for (const auto& row : cases) {
        SCOPED_TRACE(&row - cases);
        EXPECT_EQ(failureOf(row.request).kind, Kind::invalidRequest);
    }
}

TEST(EarlyAnswers, areReportedAlthoughTheServerClosedInMidUpload) {
    const struct {
        std::vector<std::pair<std::string, std::string>> headers;
        const char* body;
    } cases[] = {{{}, "<Code>AccessDenied</Code>"},
                 {{{"Transfer-Encoding", "chunked"}, {"X-Trace", "1"}},
                  "6\r\n<Code>\r\n13;x=y\r\nAccessDenied</Code>\r\n0\r\n\r\n"}};
    for (const auto& row : cases) {
        SCOPED_TRACE(&row - cases);
        constexpr std::size_t rounds = 40; // the close races with our sending
        const std::string body(8'000'000, 'x');
        FaultServer server(std::vector<test::ServerReply>(rounds, {.status = 403,
                                                                   .body = row.body,
                                                                   .headers = row.headers,
                                                                   .behaviour = Behaviour::answerEarly,
                                                                   .readBeforeAnswer = 70'000}));
        const auto session = makeSystemHTTPSession();
        for (std::size_t round = 0; round < rounds; ++round) {
            const HTTPResponse response = session->send(
                {.method = "PUT", .url = server.url(), .body = viewBytes(body), .hasBody = true}, {});
            EXPECT_EQ(response.status, 403);
            EXPECT_EQ(response.text(), "<Code>AccessDenied</Code>");
            EXPECT_EQ(response.header("X-Trace").has_value(), !row.headers.empty());
        }
    }
}

TEST(Cancellation, endsTheTransferAtOnce) {
    const struct {
        test::ServerReply reply;
    } cases[] = {{{.behaviour = Behaviour::silence}},
                 {{.body = "x", .behaviour = Behaviour::silenceAfterHeader}}};
    for (const auto& row : cases) {
        SCOPED_TRACE(&row - cases);
        FaultServer server({row.reply});
        std::stop_source source;
        std::jthread stopper([&] {
            while (server.requests().empty())
                std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(50ms); // so that the client is waiting
            source.request_stop();
        });
        const auto start = std::chrono::steady_clock::now();
        const std::string body(1'000, 'x');
        EXPECT_THROW(makeSystemHTTPSession()->send(
                         {.method = "PUT", .url = server.url(), .body = viewBytes(body), .hasBody = true},
                         source.get_token()),
                     CancelledError);
        // The time limit would be 60 s; a transfer that only looks at times would take whole seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
    }
}

TEST(Cancellation, requestedBeforehandSendsNothing) {
    FaultServer server({{}});
    std::stop_source source;
    source.request_stop();
    EXPECT_THROW(makeSystemHTTPSession()->send({.url = server.url()}, source.get_token()), CancelledError);
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace halvo
