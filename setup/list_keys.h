// The server-list keys built into a program. A build with none takes every list, as before.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "platform/crypto.h"

// The keys built into this program, each as 130 hex digits (the uncompressed point); none in a
// build without keys. Defined by the program (a source generated from its key file by
// setup/list_keys.cmake), so that test programs can bring their own.
std::span<const std::string_view> BuiltInListKeyTexts();

// The built-in keys as points; a text that is not one is left out.
[[nodiscard]] std::vector<platform::crypto::PublicKey> BuiltInListKeys();
