/*
 * Checks the registry wrapper against keys made directly through the Windows API. Values are
 * written with RegSetValueExW into a throwaway key, then read back through Key::Open and
 * Key::QueryValue; writes made through TheRegistry().SetDwordValue are read back the same way.
 * QueryValue follows a size protocol: the size passed in is the buffer's capacity, and on return
 * it holds the bytes the value needs, with text coming back as UTF-8 plus its NUL. Each test picks
 * a random key name, so runs do not meet each other's keys.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/win32/windows_api.h"

namespace platform::registry {
namespace {

// A key of its own under HKCU or HKCR, removed with its values afterwards.
class ScratchKey {
 public:
  // Opens the key with KEY_SET_VALUE only, which is enough for SetText and SetNumber; the key is
  // made if it is absent.
  ScratchKey(HKEY root, std::wstring path) : m_root(root), m_path(std::move(path)) {
    EXPECT_EQ(::RegCreateKeyExW(m_root, m_path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &m_key, nullptr),
              ERROR_SUCCESS);
  }
  // Closes the handle, then deletes the tree, so the key and each value set through it are gone
  // even when an ASSERT ends the test early.
  ~ScratchKey() {
    if (m_key) ::RegCloseKey(m_key);
    ::RegDeleteTreeW(m_root, m_path.c_str());
  }
  ScratchKey(const ScratchKey&) = delete;
  ScratchKey& operator=(const ScratchKey&) = delete;

  // Stores the text as REG_SZ; the size counts the terminating NUL at two bytes per wchar_t, so
  // L"0" takes 4 bytes.
  void SetText(const wchar_t* name, const std::wstring& text) const {
    ::RegSetValueExW(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  void SetNumber(const wchar_t* name, DWORD number) const {
    ::RegSetValueExW(m_key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  }

 private:
  HKEY m_root;
  std::wstring m_path;
  HKEY m_key = nullptr;
};

// The random number keeps names apart between runs and between tests that run at once; the result
// is ASCII, which Narrow relies on.
std::wstring UniqueName() { return L"KestrelTest" + std::to_wstring(std::random_device{}()); }

// Copies each wchar_t into a char, so only ASCII text, such as UniqueName's, comes through
// unchanged.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(Win32Registry, ValuesReadWithTheSizeProtocol) {
  const std::wstring path = L"Software\\" + UniqueName();
  ScratchKey scratch(HKEY_CURRENT_USER, path);
  scratch.SetText(L"_SETUP_USE_SMART_OPEN_URL", L"0");
  scratch.SetText(nullptr, L"Gr\u00fc\u00dfe");
  scratch.SetNumber(L"Number", 0x01020304);

  Key key;
  ASSERT_EQ(key.Open(Root::kCurrentUser, Narrow(path)), error::kSuccess);
  char text[16] = {};
  std::uint32_t size = sizeof text;
  // Value names are not case-sensitive.
  ASSERT_EQ(key.QueryValue("_setup_use_smart_open_url", text, &size), error::kSuccess);
  // "0" and its NUL make 2 bytes of UTF-8, where the stored wide value took 4.
  EXPECT_EQ(size, 2u);
  EXPECT_STREQ(text, "0");

  // A null buffer with size 0 asks only for the needed size.
  size = 0;
  EXPECT_EQ(key.QueryValue("", nullptr, &size), error::kSuccess);
  EXPECT_EQ(size, sizeof "Gr\xc3\xbc\xc3\x9f" "e") << "the unnamed value as UTF-8 with its NUL";
  // 3 bytes cannot hold the 8 needed (G, r, two 2-byte letters, e and NUL), so kMoreData comes
  // back with the needed size written into small.
  std::uint32_t small = 3;
  EXPECT_EQ(key.QueryValue(nullptr, text, &small), error::kMoreData);
  EXPECT_EQ(small, size);
  std::vector<char> whole(size);
  ASSERT_EQ(key.QueryValue(nullptr, whole.data(), &size), error::kSuccess);
  EXPECT_STREQ(whole.data(),
               "Gr\xc3\xbc\xc3\x9f"
               "e");

  // A REG_DWORD comes back as its 4 bytes, read here straight into a uint32_t.
  std::uint32_t number = 0;
  size = sizeof number;
  ASSERT_EQ(key.QueryValue("Number", &number, &size), error::kSuccess);
  EXPECT_EQ(number, 0x01020304u);

  // size still holds 4 from the read above; an absent value gives kFileNotFound.
  EXPECT_EQ(key.QueryValue("Missing", text, &size), error::kFileNotFound);
}

TEST(Win32Registry, MissingKeysAreNotFound) {
  Key key;
  EXPECT_EQ(key.Open(Root::kCurrentUser, "Software\\" + Narrow(UniqueName())), error::kFileNotFound);
  EXPECT_EQ(key.Open(Root::kClassesRoot, Narrow(UniqueName()) + "\\shell\\open\\command"), error::kFileNotFound);
  EXPECT_FALSE(key.IsOpen());
}

TEST(Win32Registry, ClassesRootCommandIsRead) {
  const std::wstring scheme = UniqueName();
  // RegCreateKeyExW makes the missing parents, so the command key is made three levels deep in one
  // call.
  ScratchKey scratch(HKEY_CLASSES_ROOT, scheme + L"\\shell\\open\\command");
  scratch.SetText(nullptr, L"\"C:\\browser.exe\" \"%1\"");
  Key key;
  ASSERT_EQ(key.Open(Root::kClassesRoot, Narrow(scheme) + "\\shell\\open\\command"), error::kSuccess);
  char command[64] = {};
  std::uint32_t size = sizeof command;
  ASSERT_EQ(key.QueryValue(nullptr, command, &size), error::kSuccess);
  EXPECT_STREQ(command, "\"C:\\browser.exe\" \"%1\"");
}

TEST(Win32Registry, DwordWrittenUnderCurrentUserOnly) {
  const std::wstring path = L"Software\\" + UniqueName();
  ScratchKey scratch(HKEY_CURRENT_USER, path);
  scratch.SetText(L"Kept", L"yes");
  const std::string subKey = Narrow(path) + "\\Settings";  // made by the write

  // Writing twice checks that an existing value is replaced: the second number is the one read
  // back.
  ASSERT_EQ(TheRegistry().SetDwordValue(Root::kCurrentUser, subKey, "_SETUP_LIST_SERIAL", 7), error::kSuccess);
  ASSERT_EQ(TheRegistry().SetDwordValue(Root::kCurrentUser, subKey, "_SETUP_LIST_SERIAL", 0x01020304), error::kSuccess);
  Key key;
  ASSERT_EQ(key.Open(Root::kCurrentUser, subKey), error::kSuccess);
  std::uint32_t number = 0;
  std::uint32_t size = sizeof number;
  ASSERT_EQ(key.QueryValue("_setup_list_serial", &number, &size), error::kSuccess);
  EXPECT_EQ(size, sizeof number);
  EXPECT_EQ(number, 0x01020304u);
  ASSERT_EQ(key.Open(Root::kCurrentUser, Narrow(path)), error::kSuccess);
  char text[8] = {};
  size = sizeof text;
  EXPECT_EQ(key.QueryValue("Kept", text, &size), error::kSuccess);
  EXPECT_STREQ(text, "yes");

  // Under HKCR the write is refused, and the next check shows it left no key behind.
  const std::wstring scheme = UniqueName();
  EXPECT_EQ(TheRegistry().SetDwordValue(Root::kClassesRoot, Narrow(scheme), "Serial", 1), error::kAccessDenied);
  EXPECT_EQ(key.Open(Root::kClassesRoot, Narrow(scheme)), error::kFileNotFound) << "nothing made under HKCR";
}

}  // namespace
}  // namespace platform::registry
