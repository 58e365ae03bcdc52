// Whether a module file holds everything its ELF headers point at, before the
// host maps it: a file cut short would be mapped past its end, and the first
// touch of the missing pages would crash the handheld with a bus error.
#pragma once
#include <string>

namespace hh {

// Empty when the file at hostPath is a 64-bit ELF file whose header tables and
// every segment's and section's file contents lie inside it, or when it is no
// ELF file at all (the host's loader refuses that cleanly); otherwise what is
// missing, for a message.
std::string elfCutShort(const std::string &hostPath);

} // namespace hh
