#pragma once

#include <string>
#include <string_view>

// A name or path as the messages show it: control bytes (0x00-0x1f and 0x7f) become \xNN, so a
// file name cannot move the cursor, retitle or clear the terminal; every other byte is itself.
std::string shown(std::string_view text);
