#pragma once
// A decoder of the "implode" compressed form, written apart from the
// server's compressor so that tests check one against the other. Both
// literal modes and the three dictionary sizes are read.
#include <optional>
#include <string>
#include <string_view>

// The decompressed bytes; nullopt for a damaged or cut-off stream.
std::optional<std::string> trel_TestExplode(std::string_view compressed);
