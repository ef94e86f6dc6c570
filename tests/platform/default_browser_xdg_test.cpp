/*
 * Checks that CommandFromDesktopExec turns a desktop-entry Exec line into an open command: %u and
 * %U become %1, %% becomes %, and other field codes are dropped.
 */
#include "platform/registry/default_browser_xdg.h"

#include <gtest/gtest.h>

namespace {

TEST(DefaultBrowserTest, DesktopExecLinesBecomeOpenCommands) {
  const struct {
    const char* exec;
    const char* command;
  } cases[] = {
      {"firefox %u", "firefox %1"},
      {"chromium --incognito %U", "chromium --incognito %1"},
      {"\"/opt/my browser/run\" \"%u\"", "\"/opt/my browser/run\" \"%1\""},
      {"web %i --name=%c %k%f%F%d%D%n%N%v%m %u", "web  --name=  %1"},
      {"web --percent=100%% %u", "web --percent=100% %1"},
      {"web", "web"},
      {"web %F", "web"},
      {"web %", "web"},
  };
  // A case that ends with a dropped code, such as "web %F" or a lone "%", comes back as just
  // "web".
  for (const auto& c : cases) {
    EXPECT_EQ(platform::CommandFromDesktopExec(c.exec), c.command) << c.exec;
  }
}

}  // namespace
