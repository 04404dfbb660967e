#include <HalvoNotarization/Notarizer.h>

#include <HalvoNotarization/KeyFile.h>
#include <Support/ChildProcess.h>
#include <Support/FakeClock.h>
#include <Support/ScriptedTools.h>
#include <Support/Thrown.h>

#include <csignal>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace halvo {
namespace {

using test::descriptionThrown;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

const NotarizationCredentials profile{NotarizationCredentials::KeychainProfile{"My Profile"}};
const NotarizationCredentials apiKey{
    NotarizationCredentials::APIKey{"KEY1", "issuer-1", copyBytes("-----BEGIN PRIVATE KEY-----\n")}};
const std::string id = "2efe2717-52ef-43a5-96dc-0797e4ca1041";

/// Output of the tool up to its verdict.
std::string submitted(const std::string& verdict) {
    return R"({"out": "Submission ID received\n  id: )" + id +
           R"(\nWaiting for processing to complete.\nCurrent status: In Progress...\rCurrent status: )" +
           verdict + R"(....\nProcessing complete\n  id: )" + id + R"(\n  status: )" + verdict + R"(\n"})";
}

class NotarizerTest : public testing::Test {
protected:
    std::string failure(const NotarizationCredentials& credentials) {
        return descriptionThrown<NotarizationError>([&] { notarizer.notarize(file, credentials, observer); });
    }

    test::ScriptedTools tools;
    test::FakeClock clock;
    Notarizer notarizer{{tools.runner(), clock}, tools.temporaryDirectory()};
    std::filesystem::path file = tools.write("My App.dmg", "image");
    std::vector<std::string> submissions;
    std::vector<std::string> lines;
    NotarizationObserver observer{
        [this](const std::string& submission) { submissions.push_back(submission); },
        [this](const std::string& line) { lines.push_back(line); }};
};

TEST_F(NotarizerTest, submitsWithAProfileAndStaples) {
    tools.script("notarytool submit", {"[" + submitted("Accepted") + "]"});
    notarizer.notarize(file, profile, observer);
    const auto calls = tools.calls();
    ASSERT_THAT(calls, SizeIs(2));
    EXPECT_EQ(calls[0].tool, "xcrun");
    EXPECT_EQ(calls[0].arguments, (Arguments{"notarytool", "submit", file.string(), "--keychain-profile",
                                             "My Profile", "--wait"}));
    EXPECT_EQ(calls[1].arguments, (Arguments{"stapler", "staple", file.string()}));
    EXPECT_THAT(submissions, ElementsAre(id));
    EXPECT_THAT(lines, ElementsAre("Submission " + id, "Submission " + id + ": In Progress",
                                   "Submission " + id + ": Accepted"));
}

TEST_F(NotarizerTest, readsAStatusThatTheToolHasOnlyBegun) {
    tools.script("notarytool submit",
                 {R"([{"out": "Current status: In Progress.."}, {"sleep": 2.5}, {"out": "\n"}, )" +
                  submitted("Accepted") + "]"});
    notarizer.notarize(file, profile, observer);
    EXPECT_EQ(lines.front(), "Submitting to Apple: In Progress");
}

TEST_F(NotarizerTest, waitsOnForAnEarlierSubmission) {
    tools.script("notarytool wait", {"[" + submitted("Accepted") + "]"});
    notarizer.resume(id, file, profile, observer);
    EXPECT_THAT(tools.argumentsOf("notarytool wait"),
                ElementsAre(Arguments{"notarytool", "wait", id, "--keychain-profile", "My Profile"}));
    EXPECT_THAT(tools.argumentsOf("stapler staple"), SizeIs(1));
    EXPECT_THAT(submissions, IsEmpty()) << "the caller knows it";
}

TEST_F(NotarizerTest, showsTheKeyToTheToolAlone) {
    tools.script("notarytool submit", {"[" + submitted("Invalid") + "]"});
    failure(apiKey);
    const auto calls = tools.calls();
    ASSERT_THAT(calls, SizeIs(2)); // it is there for the log, too
    ASSERT_TRUE(calls[0].key && calls[1].key);
    const test::SeenKey key = *calls[0].key;
    EXPECT_EQ(calls[0].arguments,
              (Arguments{"notarytool", "submit", file.string(), "--key", key.path.string(), "--key-id",
                         "KEY1", "--issuer", "issuer-1", "--wait"}));
    EXPECT_EQ(key.content, "-----BEGIN PRIVATE KEY-----\n");
    EXPECT_EQ(key.mode, 0600u);
    EXPECT_EQ(key.folderMode, 0700u);
    EXPECT_THAT(key.path.string(), testing::MatchesRegex(".*/tmp/asc-[0-9A-F-]*/key.p8"));
    EXPECT_THAT(tools.leftovers(), IsEmpty());
}

TEST_F(NotarizerTest, carriesWhatTheToolSaidOfAFailure) {
    const std::string failed = "Notarization submission failed: ";
    const struct {
        std::string_view name;
        std::string steps;
        std::string text;
    } cases[] = {
        {"acceptedOnStandardError", R"([{"err": "  status: Accepted\n"}])", failed + "  status: Accepted"},
        {"acceptedWithAnExitCode",
         "[" + submitted("Accepted") + R"(, {"err": "Error: no ticket"}, {"exit": 1}])",
         failed + "Error: no ticket"},
        {"noVerdict", R"([{"out": "Verarbeitung abgeschlossen\n"}])", failed + "Verarbeitung abgeschlossen"},
        {"silent", "[]", failed + "Unknown error"},
        {"agreement",
         R"([{"err": "Error: HTTP status code: 403. A required agreement is missing.\n"}, {"exit": 1}])",
         "Apple asks your team to sign an agreement before it notarizes. The account holder signs it at https://developer.apple.com/account; then release again. notarytool said: Error: HTTP status code: 403. A required agreement is missing."},
        {"noProfile",
         R"([{"out": "Conducting checks\n"}, {"err": "Error: No Keychain password item found for profile: My Profile\n"}, {"exit": 69}])",
         "The keychain has no notarization profile \"My Profile\". Store it with `xcrun notarytool store-credentials My Profile`, or pass another one with --keychain-profile. notarytool said: Error: No Keychain password item found for profile: My Profile"},
        {"offline", R"([{"err": "Error: The Internet connection appears to be offline.\n"}, {"exit": 1}])",
         "The connection to Apple's notary service failed. Check the connection and release again. notarytool said: Error: The Internet connection appears to be offline."},
        {"lostWhileWaiting",
         R"([{"out": "  id: )" + id + R"(\n"}, {"err": "Error: NSURLErrorDomain -1005\n"}, {"exit": 1}])",
         "The connection to Apple's notary service failed. Apple goes on with submission " + id +
             " meanwhile. Check the connection; `xcrun notarytool info " + id +
             "` tells the verdict. notarytool said: Error: NSURLErrorDomain -1005"}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        tools.script("notarytool submit", {row.steps});
        EXPECT_EQ(failure(profile), row.text);
        EXPECT_THAT(tools.argumentsOf("stapler staple"), IsEmpty());
    }
}

TEST_F(NotarizerTest, takesTheLastStatusForTheVerdictAndFetchesTheIssues) {
    tools.script("notarytool submit", {"[" + submitted("Accepted") + "," + submitted("Invalid") + "]"});
    tools.script(
        "notarytool log",
        {R"([{"out": "{\"statusSummary\": \"Archive contains critical validation errors\", \"issues\": [{\"severity\": \"error\", \"code\": null, \"path\": \"a.dmg/Demo\", \"message\": \"The binary is not signed.\", \"architecture\": \"arm64\"}, {\"severity\": \"warning\", \"path\": \"a.dmg\", \"message\": \"Odd\", \"architecture\": null}, 7]}"}])",
         R"([{"out": "{\"issues\": null}"}])", R"([{"err": "Error: 404\n"}, {"exit": 1}])"});
    const std::string answered =
        "Notarization submission failed: Apple's notary service answered \"Invalid\" to submission " + id;
    EXPECT_EQ(
        failure(profile),
        answered +
            ": Archive contains critical validation errors\nerror: a.dmg/Demo: The binary is not signed. (arm64)\nwarning: a.dmg: Odd");
    EXPECT_THAT(tools.argumentsOf("notarytool log"),
                ElementsAre(Arguments{"notarytool", "log", id, "--keychain-profile", "My Profile"}));
    EXPECT_EQ(failure(profile), answered + ".");
    EXPECT_EQ(failure(profile), answered + ": its log could not be fetched: Error: 404");
}

TEST_F(NotarizerTest, outlastsMuchProgress) {
    std::string progress = R"({"out": ")";
    for (int line = 0; line < 5000; ++line)
        progress += R"(Upload progress: 50.00% (7 MB of 14 MB)\r)";
    tools.script("notarytool submit", {"[" + progress + "\"}," + submitted("Accepted") + "]"});
    EXPECT_NO_THROW(notarizer.notarize(file, profile));
}

TEST_F(NotarizerTest, startsNothingWithoutItsFiles) {
    Notarizer homeless({tools.runner(), clock}, "/no/such/folder");
    EXPECT_EQ(descriptionThrown<NotarizationError>([&] { homeless.notarize(file, apiKey); }),
              "Notarization submission failed: Failed to write notarization key to disk.");
    const std::string text = "File not found at /no/such.dmg";
    EXPECT_EQ(descriptionThrown<NotarizationError>([&] { notarizer.notarize("/no/such.dmg", profile); }),
              text);
    EXPECT_EQ(descriptionThrown<NotarizationError>([&] { notarizer.isNotarized("/no/such.dmg"); }), text);
    EXPECT_THAT(tools.calls(), IsEmpty());
}

TEST_F(NotarizerTest, staplesAgainUntilTheTicketIsOut) {
    const std::string early =
        R"([{"out": "CloudKit query failed due to \"Record not found\".\nError 65.\n"}, {"exit": 65}])";
    tools.script("stapler staple", {early, early, "[]"});
    notarizer.staple(file, observer);
    EXPECT_THAT(lines, ElementsAre("Apple's ticket is not out yet; stapling again in 5 seconds",
                                   "Apple's ticket is not out yet; stapling again in 10 seconds"));
    tools.script("stapler staple", {early});
    const auto start = clock.steadyNow();
    const auto stapling = [&] { notarizer.staple(file); };
    EXPECT_EQ(
        descriptionThrown<NotarizationError>(stapling),
        "Stapling notarization ticket failed: CloudKit query failed due to \"Record not found\".\nError 65.");
    EXPECT_GT(clock.steadyNow() - start, std::chrono::seconds(90));
    EXPECT_LE(clock.steadyNow() - start, std::chrono::minutes(2));
    tools.script("stapler staple", {R"([{"err": "not a disk image\n"}, {"exit": 66}])"});
    const auto sleeps = clock.sleeps().size();
    EXPECT_EQ(descriptionThrown<NotarizationError>(stapling),
              "Stapling notarization ticket failed: not a disk image");
    EXPECT_EQ(clock.sleeps().size(), sleeps);
}

TEST_F(NotarizerTest, takesATicketOrTheSystemsWordForNotarized) {
    EXPECT_TRUE(notarizer.isNotarized(file));
    EXPECT_THAT(tools.argumentsOf("stapler validate"),
                ElementsAre(Arguments{"stapler", "validate", file.string()}));
    EXPECT_THAT(tools.argumentsOf("spctl --assess"), IsEmpty());
    tools.script("stapler validate", {R"([{"exit": 65}])"});
    tools.script("spctl --assess", {R"([{"err": "accepted\n"}])", R"([{"err": "rejected\n"}, {"exit": 3}])"});
    EXPECT_TRUE(notarizer.isNotarized(file));
    EXPECT_FALSE(notarizer.isNotarized(file));
    EXPECT_EQ(tools.argumentsOf("spctl --assess").front(), (Arguments{"--assess", "-v", file.string()}));
}

TEST_F(NotarizerTest, verifiesAndStoresProfiles) {
    tools.script("notarytool history", {"[]", R"([{"exit": 69}])"});
    EXPECT_TRUE(notarizer.verifyProfile("My Profile"));
    EXPECT_FALSE(notarizer.verifyProfile("My Profile"));
    const std::string password = "it's \"quoted\" $HOME";
    notarizer.storeCredentials("My Profile", "jane@example.com", password, "ABCDE12345");
    const auto calls = tools.calls();
    EXPECT_EQ(calls[0].arguments, (Arguments{"notarytool", "history", "--keychain-profile", "My Profile"}));
    EXPECT_EQ(calls[2].arguments, (Arguments{"notarytool", "store-credentials", "My Profile", "--apple-id",
                                             "jane@example.com", "--team-id", "ABCDE12345"}));
    EXPECT_EQ(calls[2].input, password + "\n");
    tools.script("notarytool store-credentials",
                 {R"([{"err": "Error: Invalid credentials.\n"}, {"exit": 1}])"});
    EXPECT_EQ(
        descriptionThrown<NotarizationError>([&] { notarizer.storeCredentials("P", "a", password, "T"); }),
        "Storing notarization credentials failed: Error: Invalid credentials.");
}

TEST(KeyFile, ofAKilledProcessIsRemovedByTheNextAndNothingElseIs) {
    const test::TemporaryFolder folder;
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            found.push_back(entry.path().filename());
        return found;
    };
    const std::string uuid = "2EFE2717-52EF-43A5-96DC-0797E4CA1041";
    folder.write("asc-notes/key.p8", "the user's");
    folder.write("asc-" + uuid + "/readme.txt", "the user's");
    folder.write("asc-" + uuid.substr(0, 35) + "2/key.p8", "the user's, readable by all");
    for (const auto& name : names())
        std::filesystem::permissions(folder / name,
                                     std::filesystem::perms(name.ends_with("2") ? 0755 : 0700));
    const KeyFile inUse(folder.path(), "asc-", "key.p8", copyBytes("key"));
    test::ChildProcess([&] {
        const KeyFile lost(folder.path(), "halvo-asc-", "AuthKey_K.p8", copyBytes("key"));
        return ::kill(::getpid(), SIGKILL);
    }).wait();
    EXPECT_THAT(names(), SizeIs(5));
    KeyFile::removeAbandoned(folder.path());
    EXPECT_THAT(names(), SizeIs(4));
    EXPECT_TRUE(std::filesystem::exists(inUse.path()));
    test::ChildProcess([&]() -> int {
        const KeyFile own(folder.path(), "asc-", "key.p8", copyBytes("key"));
        KeyFile::removeAllForGood();
        ::_exit(0);
    }).wait();
    EXPECT_THAT(names(), SizeIs(3));
}

} // namespace
} // namespace halvo
