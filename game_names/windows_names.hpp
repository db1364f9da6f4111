#pragma once

#include <string>
#include <string_view>

// What Windows takes a file name for, whatever system a program runs on: a folder written on
// Linux may be read on Windows, so the names the programs choose keep to both systems' rules.

// The device a file name (a last component, no folder) stands for on Windows, upper-cased:
// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9, LPT1-9 and COM, LPT with a superscript 1, 2 or 3,
// in any case (A-Z) and with any extension ("com3.txt.ssd" is COM3). Windows matches the part
// before the first dot, trailing spaces left out. Empty for a file's name.
std::string windows_device_name(std::string_view file_name);

// Whether Windows refuses `c` in a file name: control bytes and / \ : * ? " < > |.
constexpr bool refused_by_windows(unsigned char c) {
    constexpr std::string_view refused = "/\\:*?\"<>|";
    return c < 0x20 || c == 0x7f || refused.find(static_cast<char>(c)) != std::string_view::npos;
}
