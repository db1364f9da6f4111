#pragma once

// UTF-8 and the wide strings that Windows calls take; errno values for Windows errors.

#include <string>

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& wide);
int errno_from_windows(unsigned long error);
