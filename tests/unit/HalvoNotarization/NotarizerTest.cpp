#include <HalvoNotarization/Notarizer.h>

#include <Support/FakeProcessRunner.h>
#include <Support/ScriptedTools.h>
#include <Support/Shell.h>
#include <Support/Thrown.h>

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace halvo {
namespace {

using test::descriptionThrown;
using test::ScriptedTools;
using testing::IsEmpty;
using testing::StartsWith;

const NotarizationCredentials profile{NotarizationCredentials::KeychainProfile{"My Profile"}};
const NotarizationCredentials apiKey{
    NotarizationCredentials::APIKey{"KEY1", "issuer-1", copyBytes("-----BEGIN PRIVATE KEY-----\n")}};

class NotarizerTest : public testing::Test {
protected:
    ScriptedTools tools;
    Notarizer notarizer{tools.runner(), tools.temporaryDirectory()};
    std::filesystem::path file = tools.write("My App.dmg", "image");
};

TEST_F(NotarizerTest, submitsWithAProfileAndStaples) {
    notarizer.notarize(file, profile);
    const auto calls = tools.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].tool, "xcrun");
    EXPECT_EQ(calls[0].arguments, (Arguments{"notarytool", "submit", file.string(), "--keychain-profile",
                                             "My Profile", "--wait"}));
    EXPECT_EQ(calls[1].arguments, (Arguments{"stapler", "staple", file.string()}));
}

TEST_F(NotarizerTest, showsTheKeyToTheToolAlone) {
    notarizer.notarize(file, apiKey);
    const auto calls = tools.calls();
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_TRUE(calls[0].key);
    const test::SeenKey key = *calls[0].key;
    EXPECT_EQ(calls[0].arguments,
              (Arguments{"notarytool", "submit", file.string(), "--key", key.path.string(), "--key-id",
                         "KEY1", "--issuer", "issuer-1", "--wait"}));
    EXPECT_EQ(key.content, "-----BEGIN PRIVATE KEY-----\n");
    EXPECT_EQ(key.mode, 0600u);
    EXPECT_EQ(key.folderMode, 0700u);
    EXPECT_EQ(key.path.filename(), "key.p8");
    EXPECT_EQ(key.path.parent_path().parent_path(), tools.temporaryDirectory());
    EXPECT_THAT(key.path.parent_path().filename().string(), StartsWith("asc-"));
    EXPECT_THAT(tools.leftovers(), IsEmpty());
}

TEST_F(NotarizerTest, carriesTheOutputOfAFailureAndLeavesNoKey) {
    const struct {
        std::string_view name;
        const char* steps;
        const char* text;
    } cases[] = {
        {"invalid", R"([{"out": "Processing complete\n  status: Invalid\n"}])",
         "Processing complete\n  status: Invalid"},
        {"acceptedOnStandardError", R"([{"err": "status: Accepted\n"}])", "status: Accepted"},
        {"acceptedWithAnExitCode", R"([{"out": "status: Accepted\n"}, {"exit": 1}])", "status: Accepted"},
        {"silent", "[]", "Unknown error"},
        {"binary", R"([{"out": "\udcff\udcfe"}])", "\ufffd\ufffd"}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        tools.script("notarytool submit", {row.steps});
        EXPECT_EQ(descriptionThrown<NotarizationError>([&] { notarizer.notarize(file, apiKey); }),
                  "Notarization submission failed: " + std::string(row.text));
        EXPECT_THAT(tools.leftovers(), IsEmpty());
        EXPECT_THAT(tools.argumentsOf("stapler staple"), IsEmpty());
    }
}

TEST_F(NotarizerTest, stopsTheToolAndRemovesTheKeyWhenCancelled) {
    tools.script("notarytool submit",
                 {R"([{"out": "Waiting for processing to complete.\n"}, {"hang": true}])"});
    std::stop_source source;
    Notarizer cancellable(tools.runner(), tools.temporaryDirectory(), source.get_token());
    std::jthread canceller([&] {
        test::awaitText(tools / "calls.jsonl");
        source.request_stop();
    });
    EXPECT_THROW(cancellable.notarize(file, apiKey), CancelledError);
    EXPECT_THAT(tools.leftovers(), IsEmpty());
    for (const pid_t process : tools.processNumbers())
        EXPECT_FALSE(test::isAlive(process));
}

TEST_F(NotarizerTest, saysWhenTheKeyCannotBeWritten) {
    Notarizer homeless(tools.runner(), "/no/such/folder");
    EXPECT_EQ(descriptionThrown<NotarizationError>([&] { homeless.notarize(file, apiKey); }),
              "Notarization submission failed: Failed to write notarization key to disk.");
    EXPECT_THAT(tools.calls(), IsEmpty());
}

TEST_F(NotarizerTest, startsNothingForAMissingFile) {
    const std::string text = "File not found at /no/such.dmg";
    EXPECT_EQ(descriptionThrown<NotarizationError>([&] { notarizer.notarize("/no/such.dmg", profile); }),
              text);
    EXPECT_EQ(descriptionThrown<NotarizationError>([&] { notarizer.isNotarized("/no/such.dmg"); }), text);
    EXPECT_THAT(tools.calls(), IsEmpty());
}

TEST_F(NotarizerTest, reportsAFailedStapling) {
    tools.script("stapler staple",
                 {R"([{"err": "CloudKit query failed\n"}, {"exit": 65}])", R"([{"exit": 65}])"});
    EXPECT_EQ(descriptionThrown<NotarizationError>([&] { notarizer.notarize(file, profile); }),
              "Stapling notarization ticket failed: CloudKit query failed");
    EXPECT_EQ(descriptionThrown<NotarizationError>([&] { notarizer.staple(file); }),
              "Stapling notarization ticket failed: Unknown error");
}

TEST_F(NotarizerTest, takesATicketOrTheSystemsWordForNotarized) {
    EXPECT_TRUE(notarizer.isNotarized(file));
    EXPECT_EQ(tools.argumentsOf("stapler validate"),
              std::vector<Arguments>{(Arguments{"stapler", "validate", file.string()})});
    EXPECT_THAT(tools.argumentsOf("spctl --assess"), IsEmpty());
    tools.script("stapler validate", {R"([{"exit": 65}])"});
    tools.script("spctl --assess", {R"([{"err": "accepted\n"}])", R"([{"err": "rejected\n"}, {"exit": 3}])"});
    EXPECT_TRUE(notarizer.isNotarized(file));
    EXPECT_FALSE(notarizer.isNotarized(file));
    EXPECT_EQ(tools.argumentsOf("spctl --assess").front(), (Arguments{"--assess", "-v", file.string()}));
}

TEST_F(NotarizerTest, verifiesAProfileByItsHistory) {
    tools.script("notarytool history", {"[]", R"([{"exit": 69}])"});
    EXPECT_TRUE(notarizer.verifyProfile("My Profile"));
    EXPECT_FALSE(notarizer.verifyProfile("My Profile"));
    EXPECT_EQ(tools.argumentsOf("notarytool history").front(),
              (Arguments{"notarytool", "history", "--keychain-profile", "My Profile"}));
}

TEST_F(NotarizerTest, storesAPasswordThroughStandardInputAlone) {
    const std::string password = "it's \"quoted\" $HOME";
    notarizer.storeCredentials("My Profile", "jane@example.com", password, "ABCDE12345");
    const auto calls = tools.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments, (Arguments{"notarytool", "store-credentials", "My Profile", "--apple-id",
                                             "jane@example.com", "--team-id", "ABCDE12345"}));
    EXPECT_EQ(calls[0].input, password + "\n");
    tools.script("notarytool store-credentials",
                 {R"([{"err": "Error: Invalid credentials.\n"}, {"exit": 1}])"});
    EXPECT_EQ(
        descriptionThrown<NotarizationError>([&] { notarizer.storeCredentials("P", "a", password, "T"); }),
        "Storing notarization credentials failed: Error: Invalid credentials.");
}

} // namespace
} // namespace halvo
