#include <S3/RequestSigner.h>

#include <gtest/gtest.h>

namespace halvo {
namespace {

const S3AccessKey exampleKey{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"};
const Date exampleTime = *parseISO8601("2013-05-24T00:00:00Z");

std::string header(const HTTPRequest& request, const std::string& name) {
    const auto found = std::ranges::find(request.headers, name, &HTTPHeader::first);
    return found == request.headers.end() ? "(none)" : found->second;
}

/// The examples of "Signature Calculations for the Authorization Header" in the API reference of Amazon S3.
TEST(AmazonExamples, areSignedAsPublished) {
    const struct {
        const char* name;
        HTTPRequest request;
        const char* body;
        const char* signedHeaders;
        const char* signature;
    } cases[] = {
        {"getObject",
         {.url = "https://examplebucket.s3.amazonaws.com/test.txt", .headers = {{"Range", "bytes=0-9"}}},
         "",
         "host;range;x-amz-content-sha256;x-amz-date",
         "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
        {"putObject",
         {.method = "PUT",
          .url = "https://examplebucket.s3.amazonaws.com/test%24file.text",
          .headers = {{"Date", "Fri, 24 May 2013 00:00:00 GMT"},
                      {"x-amz-storage-class", "REDUCED_REDUNDANCY"}}},
         "Welcome to Amazon S3.",
         "date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class",
         "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
        {"listObjects",
         {.url = "https://examplebucket.s3.amazonaws.com/?prefix=J&max-keys=2"},
         "",
         "host;x-amz-content-sha256;x-amz-date",
         "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
        {"defaultPortAndOldSignature",
         {.url = "https://examplebucket.s3.amazonaws.com:443?lifecycle=",
          .headers = {{"authorization", "old"}, {"X-Amz-Date", "old"}, {"HOST", "old"}}},
         "",
         "host;x-amz-content-sha256;x-amz-date",
         "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        HTTPRequest request = row.request;
        signRequest(request, exampleKey, "us-east-1", sha256(viewBytes(row.body)), exampleTime);
        EXPECT_EQ(
            header(request, "Authorization"),
            std::string("AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request,"
                        "SignedHeaders=") +
                row.signedHeaders + ",Signature=" + row.signature);
        EXPECT_EQ(header(request, "x-amz-date"), "20130524T000000Z");
        EXPECT_EQ(header(request, "Host"), "examplebucket.s3.amazonaws.com");
    }
}

} // namespace
} // namespace halvo
