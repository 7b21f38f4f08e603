#pragma once

namespace kestro {

// After which job the sources would go to the Trash: the question asked before the job says it in its own words.
enum class TrashMoment { afterExtracting, afterCompressing };

} // namespace kestro
