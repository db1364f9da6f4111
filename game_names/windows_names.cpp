/*
 * Cuts a file name down to its part before the first dot, trims and upper-cases it, then compares
 * the result with the device names.
 */
#include "windows_names.hpp"

std::string windows_device_name(std::string_view file_name) {
    std::string_view part = file_name.substr(0, file_name.find('.'));
    while (!part.empty() && part.back() == ' ') {
        part.remove_suffix(1);
    }
    std::string upper;
    for (char c : part) {
        upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (upper == device) {
            return upper;
        }
    }
    // Testing the size first leaves at least one byte after the prefix, so "COM" alone gives an
    // empty result. "COM10" passes here but leaves "10", which matches neither form below.
    if (upper.size() < 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) {
        return {};
    }
    std::string_view number = std::string_view(upper).substr(3);
    // "1" to "9", or the superscripts U+00B9, U+00B2 and U+00B3 in UTF-8.
    bool digit = number.size() == 1 && number[0] >= '1' && number[0] <= '9';
    bool superscript = number == "\xc2\xb9" || number == "\xc2\xb2" || number == "\xc2\xb3";
    return digit || superscript ? upper : std::string();
}
