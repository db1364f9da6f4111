#include "state_loading.hpp"

#include <utility>

#include "gzip_unpack.hpp"
#include "save_state_check.hpp"
#include "uef_trim.hpp"

prepared_state prepare_save_state(std::vector<uint8_t> bytes) {
    prepared_state out;
    if (is_gzip(bytes)) {
        unpack_result unpacked = gunzip(bytes);
        if (unpacked.error != unpack_error::none) {
            out.refusal = unpack_reason(unpacked);
            return out;
        }
        bytes = std::move(unpacked.bytes);
    }
    save_state_facts facts = walk_save_state(bytes);
    if (!trim_uef_bytes(bytes)) {
        out.refusal = save_state_refusal(facts);
        return out;
    }
    out.found = save_state_findings(facts);
    out.data = std::move(bytes);
    return out;
}
