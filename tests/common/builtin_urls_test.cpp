#include "common/builtin_urls.h"

#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

namespace {

TEST(BuiltinUrlsTest, HostComesFromTheEnvironmentWhenSetElseFromTheBuild) {
  {
    kestrel::test::ScopedEnv host("KESTREL_SERVER_HOST", "127.0.0.1:8080");
    EXPECT_EQ(GetServerListUrl(), "http://127.0.0.1:8080/misc/live_update/Kestrel/SetupServers.txt");
    EXPECT_EQ(GetReloadPageUrl(), "http://127.0.0.1:8080/misc/live_update/Kestrel/reload_page_free.html");
  }
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    kestrel::test::ScopedEnv host("KESTREL_SERVER_HOST", unset);
    EXPECT_EQ(GetServerHost(), KESTREL_SERVER_HOST);
  }
}

}  // namespace
