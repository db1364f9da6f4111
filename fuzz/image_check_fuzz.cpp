// Any bytes as an image, with a ROM size taken from the input: the walk never reads outside the
// image, and every record it lists lies wholly inside it.
#include <cstdlib>
#include <span>
#include <vector>

#include "byte_order.hpp"
#include "image_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    uint64_t rom_size = get_le16(data) % 512;
    // libFuzzer's own buffer is exactly `size` long, so ASan catches any read past the image.
    std::span<const uint8_t> image(data + 2, size - 2);
    std::vector<listed_record> records;
    check_image(image, rom_size, &records);
    for (const listed_record& r : records) {
        if (r.data_offset > image.size() || r.header.length > image.size() - r.data_offset) {
            std::abort();
        }
    }
    return 0;
}
