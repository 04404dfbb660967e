#include <HalvoAPI/ServerURL.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace halvo {
namespace {

URL addressFrom(const std::string& value) {
    return serverURL(Environment(std::map<std::string, std::string>{{"HALVO_SERVER_URL", value}}));
}

TEST(ServerURL, isTheServiceUnlessAnotherIsNamed) {
    EXPECT_EQ(serverURL(Environment()).absoluteString(), "https://api.halvo.example");
    EXPECT_EQ(addressFrom("").absoluteString(), "https://api.halvo.example");
    for (const char* address : {"https://halvo.corp.example/api/", "http://127.0.0.1:8080",
                                "http://LOCALHOST:1", "http://[::1]:80/x", "http://127.9.8.7"})
        EXPECT_EQ(addressFrom(address).absoluteString(), address);
}

TEST(ServerURL, refusesWhatWouldShowTheTokenToOthers) {
    for (const char* address :
         {"http://halvo.corp.example", "http://127.0.0.1.evil.example", "http://127.0.0.1@evil.example",
          "http://localhost.evil.example", "http://127.evil", "https://user:hunter2@halvo.example",
          "https://halvo.example/?a=hunter2", "https://halvo.example/#a", "ftp://halvo.example",
          "halvo.example", "https://", "not an address"})
        try {
            const URL url = addressFrom(address);
            ADD_FAILURE() << address << " was taken as " << url.absoluteString();
        } catch (const ServerURLError& error) {
            EXPECT_THAT(error.description(), testing::StartsWith("HALVO_SERVER_URL cannot be used: "));
            EXPECT_THAT(error.description(), testing::Not(testing::HasSubstr("hunter2")));
        }
}

} // namespace
} // namespace halvo
