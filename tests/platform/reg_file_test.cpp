/*
 * Tests ParseRegFile, which turns regedit text into a KeyMap from lowercased key paths to
 * lowercased value names and their bytes, as a registry query returns them. Each case pairs a text
 * with the whole expected map: strings come back with a trailing zero, dwords as four
 * little-endian bytes and hex data as raw bytes. Later values and repeated sections of one key
 * merge, deletions drop keys with their sub-keys, broken lines are skipped one at a time, and text
 * without a known header on its first line yields an empty map.
 */
#include "platform/registry/reg_file.h"

#include <gtest/gtest.h>

namespace {

using platform::registry::KeyMap;
using platform::registry::ParseRegFile;
using Bytes = std::vector<std::uint8_t>;

// A string value's stored bytes: its characters plus one zero, so "1" becomes {'1', 0} and ""
// becomes {0}.
Bytes Text(std::string_view text) {
  Bytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// Keys are expected in lowercase, whatever case the file used.
constexpr const char* kUser = "hkey_current_user\\software\\keldane\\quillon";

TEST(RegFileTest, ReadsKeysAndValuesAsTheRegistryReturnsThem) {
  // In the deletion case [-HKEY_CURRENT_USER\A] removes A and A\B but not AB, "orphan" after it
  // belongs to no key and is dropped, and C stays as an empty key once "v"=- removed its value; in
  // the broken-lines case K stays as an empty key because every value under it was malformed.
  const struct {
    const char* name;
    std::string text;
    KeyMap keys;
  } cases[] = {
      {"text, dword, unnamed value, names in any case",
       "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Keldane\\Quillon]\n"
       "\"_SETUP_USE_SMART_OPEN_URL\"=\"1\"\n\"Count\"=dword:DEADbeef\n\"small\"=dword:1\n@=\"default\"\n",
       {{kUser,
         {{"_setup_use_smart_open_url", Text("1")},
          {"count", {0xef, 0xbe, 0xad, 0xde}},
          {"small", {1, 0, 0, 0}},
          {"", Text("default")}}}}},
      {"version 5 header, byte-order mark, CRLF, comments, blanks around =",
       "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n; a comment\r\n"
       "[HKEY_CLASSES_ROOT\\http\\shell\\open\\command]  \r\n  @ = \"\\\"/opt/web\\\\run\\\" \\\"%1\\\"\"\r\n",
       {{"hkey_classes_root\\http\\shell\\open\\command", {{"", Text("\"/opt/web\\run\" \"%1\"")}}}}},
      {"hex data, also over several lines, and empty values",
       "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"bin\"=hex:41,42\n\"expand\"=hex(2):25,00\n"
       "\"long\"=hex:01,02,\\\n  03,\\\n  04\n\"none\"=hex:\n\"empty\"=\"\"\n",
       {{"hkey_current_user\\k",
         {{"bin", {'A', 'B'}}, {"expand", {'%', 0}}, {"long", {1, 2, 3, 4}}, {"none", {}}, {"empty", {0}}}}}},
      {"the later of two values wins; sections of one key merge",
       "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"x\"=\"1\"\n[HKEY_CURRENT_USER\\k]\n\"X\"=\"2\"\n\"y\"=\"3\"\n",
       {{"hkey_current_user\\k", {{"x", Text("2")}, {"y", Text("3")}}}}},
      {"deleting a key, its sub-keys and a value, as an import would",
       "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"1\"\n\"w\"=\"2\"\n[HKEY_CURRENT_USER\\A\\B]\n[HKEY_CURRENT_USER\\AB]\n"
       "[HKEY_CURRENT_USER\\C]\n\"v\"=\"1\"\n\"v\"=-\n[-HKEY_CURRENT_USER\\A]\n\"orphan\"=\"1\"\n",
       {{"hkey_current_user\\ab", {}}, {"hkey_current_user\\c", {}}}},
      {"broken lines are left out, and nothing else",
       "REGEDIT4\n\"before any key\"=\"1\"\n[HKEY_CURRENT_USER\\K\n[HKEY_CURRENT_USER\\K]\n"
       "\"unterminated\"=\"abc\n\"bad escape\"=\"a\\nb\"\n\"trailing\"=\"x\" y\n\"nine digits\"=dword:123456789\n"
       "\"not hex\"=dword:12g4\n\"no data\"=\n\"odd byte\"=hex:0\n\"dangling comma\"=hex:01,\n\"bad type\"=hex(x):01\n"
       "\"unknown\"=qword:1\n\"no equals\" \"x\"\nname=\"unquoted\"\n\"cut\"=hex:01,\\\n[HKEY_CURRENT_USER\\L]\n"
       "\"ok\"=\"kept\"\n",
       {{"hkey_current_user\\k", {}}, {"hkey_current_user\\l", {{"ok", Text("kept")}}}}},
      {"no header", "[HKEY_CURRENT_USER\\K]\n\"x\"=\"1\"\n", {}},
      {"header not first", "; comment\nREGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"x\"=\"1\"\n", {}},
      {"another header", "REGEDIT5\n[HKEY_CURRENT_USER\\K]\n\"x\"=\"1\"\n", {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    // The whole map is compared, so a key or value wrongly kept fails a case just as a missing one
    // does.
    EXPECT_EQ(ParseRegFile(c.text), c.keys) << c.name;
  }
}

}  // namespace
