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
        const char* name;
        test::ServerReply reply;
        Kind kind;
        const char* description;
    } cases[] = {{"cutBeforeAnswer",
                  {.behaviour = Behaviour::cutBeforeAnswer},
                  Kind::connectionLost,
                  "The connection to 127.0.0.1 was lost"},
                 {"cutInBody",
                  {.body = "half of this", .behaviour = Behaviour::cutInBody},
                  Kind::connectionLost,
                  "The connection to 127.0.0.1 was lost"},
                 {"silence",
                  {.behaviour = Behaviour::silence},
                  Kind::timedOut,
                  "The request to 127.0.0.1 was not finished within 0.7 seconds."},
                 {"bodyTooLarge",
                  {.body = std::string(1001, 'x')},
                  Kind::responseTooLarge,
                  "The answer of 127.0.0.1 is larger than 1 KB."},
                 {"notHTTP",
                  {.body = "220 smtp.example.com ESMTP\r\n", .behaviour = Behaviour::raw},
                  Kind::notHTTP,
                  "The answer of 127.0.0.1 is not an HTTP response"},
                 {"hugeHeaderLine",
                  {.headers = {{"X-Huge", std::string(200'000, 'x')}}},
                  Kind::notHTTP,
                  "The header of the answer of 127.0.0.1 is too large."},
                 {"damagedCompression",
                  {.body = "this is no gzip", .headers = {{"Content-Encoding", "gzip"}}},
                  Kind::notHTTP,
                  "The answer of 127.0.0.1 cannot be decompressed"}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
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

TEST(HTTPFailure, aCertificateThatNobodyVouchesForIsInsecure) {
    test::TemporaryFolder folder;
    const std::string key = (folder / "key.pem").string();
    const std::string certificate = (folder / "certificate.pem").string();
    ASSERT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
                           "-subj /CN=localhost -keyout " +
                           key + " -out " + certificate + " 2>/dev/null")
                              .c_str()),
              0);
    const std::string address = "127.0.0.1:" + std::to_string(test::unusedPort());
    test::ServerProcess server(
        {"openssl", "s_server", "-www", "-accept", address, "-key", key, "-cert", certificate}, "ACCEPT");
    const HTTPError error = failureOf({.url = "https://" + address + "/"});
    EXPECT_EQ(error.kind, Kind::insecure);
    EXPECT_THAT(error.description(), HasSubstr("The connection to 127.0.0.1 is not secure: "));
    EXPECT_THAT(error.description(), HasSubstr("self"));

    const std::string sameServer = "https://localhost:" + address.substr(address.find(':') + 1) + "/";
    EXPECT_EQ(makeSystemHTTPSession(certificate)->send({.url = sameServer}, {}).status, 200);
}

TEST(BadRequests, areRefusedBeforeAnythingIsSent) {
    const struct {
        const char* name;
        HTTPRequest request;
    } cases[] = {
        {"otherScheme", {.url = "file:///etc/passwd"}},
        {"lineBreakInURL", {.url = "http://127.0.0.1/a\r\nX: y"}},
        {"passwordInURL", {.url = "http://user:hunter2@127.0.0.1/"}},
        {"lineBreakInHeader", {.url = "http://127.0.0.1/", .headers = {{"X-A", "b\r\nX-Evil: hunter2"}}}},
        {"blankInMethod", {.method = "GET /x", .url = "http://127.0.0.1/"}}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(failureOf(row.request).kind, Kind::invalidRequest);
    }
}

TEST(EarlyAnswers, areReportedAlthoughTheServerClosedInMidUpload) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        const char* body;
    } cases[] = {{"ofKnownLength", {}, "<Code>AccessDenied</Code>"},
                 {"inChunks",
                  {{"Transfer-Encoding", "chunked"}, {"X-Trace", "1"}},
                  "6\r\n<Code>\r\n13;x=y\r\nAccessDenied</Code>\r\n0\r\n\r\n"}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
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
        const char* name;
        test::ServerReply reply;
    } cases[] = {{"whileTheServerIsSilent", {.behaviour = Behaviour::silence}},
                 {"whileTheBodyIsAwaited", {.body = "x", .behaviour = Behaviour::silenceAfterHeader}}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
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
