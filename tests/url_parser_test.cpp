#include "net/host_lookup.h"
#include "net/url_parser.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseUrl, SplitsTheParts) {
    struct Case {
        const char* url;
        std::uint32_t serviceType;
        const char* server;
        std::uint16_t port;
        const char* object;
    } const cases[] = {
        {"http://example.test/a/b.bin", INET_SERVICE_HTTP, "example.test", 80, "/a/b.bin"},
        {"HTTPS://example.test/", INET_SERVICE_HTTPS, "example.test", 443, "/"},
        {"https://example.test:8443/x?y=1&z=2", 4107, "example.test", 8443, "/x?y=1&z=2"},
        {"http://user:secret@127.0.0.1:81", INET_SERVICE_HTTP, "127.0.0.1", 81, "/"},
        {"http://h?q=1", INET_SERVICE_HTTP, "h", 80, "/?q=1"},
        {"http://[::1]:8080/v6", INET_SERVICE_HTTP, "::1", 8080, "/v6"},
        {"ftp://h/f", INET_SERVICE_FTP, "h", 21, "/f"},
        {"gopher://h/f", INET_SERVICE_UNKNOWN, "h", 0, "/f"},
        {"http://h/설치 파일.exe", INET_SERVICE_HTTP, "h", 80, "/%EC%84%A4%EC%B9%98%20%ED%8C%8C%EC%9D%BC.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        ParsedUrl parsed;
        ASSERT_TRUE(ParseUrl(c.url, parsed));
        EXPECT_EQ(parsed.serviceType, c.serviceType);
        EXPECT_EQ(parsed.serverName, c.server);
        EXPECT_EQ(parsed.serverPort, c.port);
        EXPECT_EQ(parsed.objectPath, c.object);
    }
}

TEST(ParseUrl, FailsWithoutSchemeHostOrValidPort) {
    for (const char* url : {"example.test/a.bin", "127.0.0.1:8080/a.bin", "", "http://", "http:///a", "http://h:0/",
                            "http://h:65536/", "http://h:8x/", "1http://h/", "http://[::1/"}) {
        ParsedUrl parsed;
        EXPECT_FALSE(ParseUrl(url, parsed)) << url;
    }
}

TEST(FormatAuthority, BracketsV6Addresses) {
    EXPECT_EQ(FormatAuthority("h", 80), "h:80");
    EXPECT_EQ(FormatAuthority("::1", 8080), "[::1]:8080");
}

TEST(HostLookup, GivesTheAddressOrAPlaceholder) {
    EXPECT_EQ(HostAddressForLog("http://127.0.0.1:8080/a.pak"), "127.0.0.1");
    EXPECT_EQ(HostAddressForLog("127.0.0.1/a.pak"), "127.0.0.1"); // no scheme: read as http
    EXPECT_EQ(HostAddressForLog(""), "unresolved");
    EXPECT_EQ(HostAddressForLog("http:///a.pak"), "unresolved");
}

} // namespace
