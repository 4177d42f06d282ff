// Targets without vector search rows: the portable ones serve every search.

#include "Vocx13kSearchRows.h"

namespace kel::vocx13k {

const SearchRows* vectorSearchRows() {
    return nullptr;
}

}  // namespace kel::vocx13k
