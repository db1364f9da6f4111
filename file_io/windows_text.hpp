#pragma once

// UTF-8 and the wide strings that Windows calls take; errno values for Windows errors; the
// device names Windows reserves.

#include <optional>
#include <string>
#include <string_view>

// Nothing when `utf8` has no UTF-16 form (it is no UTF-8, or holds an encoded lone surrogate).
std::optional<std::wstring> widen(const std::string& utf8);
std::string narrow(const std::wstring& wide);
int errno_from_windows(unsigned long error);

// The device a path names by its last component (game_names' windows_device_name, which knows
// every name Windows reserves), upper-cased; empty for a file name.
std::string device_named(std::string_view path);
