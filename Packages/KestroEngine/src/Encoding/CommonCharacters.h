#pragma once

#include <unordered_set>

namespace kestro::CommonCharacters {

// Characters common in file names of each language, which make a decoding plausible. Each set is built once, on
// first use, from a fixed text; safe to call from any thread.
const std::unordered_set<char32_t> &simplified();  // Simplified Chinese, for GB 18030
const std::unordered_set<char32_t> &traditional(); // Traditional Chinese, for Big5
const std::unordered_set<char32_t> &japanese();    // Japanese kanji, for Shift JIS
const std::unordered_set<char32_t> &hangul();      // Korean syllables, for EUC-KR

} // namespace kestro::CommonCharacters
