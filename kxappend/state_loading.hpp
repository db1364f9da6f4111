#pragma once

#include "finding.hpp"
#include "game_loader.hpp"

// A loaded save state made ready for its record: unpacked when it is gzip-compressed, checked,
// then trimmed. The checks see the state before trimming, while its machine chunk is still
// there; what they find goes to `found` for a state that is kept.
game_data prepare_save_state(game_data loaded, findings& found);
