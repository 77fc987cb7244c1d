// Writing to the descriptors the run was given: the document on standard output and the
// diagnostics on standard error. A descriptor that was left non-blocking is waited for, a signal
// that interrupts a write is gone past, and a reader that has gone ends the write, not the run.
#pragma once

#include <string_view>

namespace output {

// Writes all of `bytes` to `fd`; false when the descriptor takes no more (its reader has gone,
// say). Async-signal-safe: it allocates nothing and calls only write and poll.
bool writeAll(int fd, std::string_view bytes);

// Writes the document to standard output, unless the empty document has been written in its
// place; at most one of the two is ever begun.
void writeDocument(std::string_view document);

// Writes the empty document and its line feed to standard output unless a document has been
// begun. Async-signal-safe, and allocates nothing: the path taken when memory or time ran out.
void writeEmptyDocument();

}  // namespace output
