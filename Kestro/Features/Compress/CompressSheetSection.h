#pragma once

namespace kestro {

// The keys under which the compress sheet's sections open and close; the solid-mode section shares `advanced`.
enum class CompressSheetSection { encryption, volumes, rules, advanced };

} // namespace kestro
