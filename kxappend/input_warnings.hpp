#pragma once

#include <string_view>

#include "finding.hpp"

// Each finding as one line on standard error, "kxappend: warning: FILE: TEXT".
void print_warnings(std::string_view file, const findings& found);
