// Writing to the descriptors the run was given: the document on standard output and the
// diagnostics on standard error. A descriptor that was left non-blocking is waited for, a signal
// that interrupts a write is gone past, and a reader that has gone ends the write, not the run.
#pragma once

#include <string_view>

namespace output {

// Writes all of `bytes` to `fd`; false when the descriptor takes no more (its reader has gone,
// say). Async-signal-safe: it allocates nothing and calls only write and poll.
bool writeAll(int fd, std::string_view bytes);

// Writes the run's document to standard output, unless another has been written in its place;
// at most one document is ever begun.
void writeDocument(std::string_view document);

enum class Written { InPlace, ByTheRun };

// Writes `document` (the empty document and its line feed when it is empty) to standard output
// in place of the run's, unless the run's was begun: then it writes nothing and says so.
// Async-signal-safe, and allocates nothing: the path taken when memory or time ran out.
Written writeInPlaceOfDocument(std::string_view document = {});

}  // namespace output
