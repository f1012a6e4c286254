#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace mime {

// RFC 5322 2.1.1: a header line should hold at most 78 characters and must
// hold at most 998, each without its CR LF.
constexpr std::size_t kPreferredLineLength = 78;
constexpr std::size_t kMaxLineLength = 998;

// Folds one written header field ("Name: " and its coded value, without the
// closing CR LF) into lines of at most 78 characters where white space allows
// it. A fold puts CR LF before a run of white space, so unfolding gives the
// same value back: between encoded words and between words, never at the
// blank after the colon. Folds the value already holds
// (CR LF and white space) stay. In a structured field no fold goes inside an
// address's angle brackets. A run without white space that would pass 998
// characters is broken with CR LF and a space, the only fold that changes
// the value, so no line ever passes 998.
std::string FoldHeaderLine(std::string_view line, std::size_t nameLength, bool structured);

}  // namespace mime
