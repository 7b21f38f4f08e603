#pragma once

namespace kestro {

enum class FileAccessNeed { read, write };

} // namespace kestro
