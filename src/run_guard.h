// The process's conditions for one run, set before anything else in main: the standard
// descriptors, the signals and timers inherited from the parent, and the whole-run deadline,
// which ends the run with a valid document however it is stuck.
#pragma once

#include <string_view>

#include "search_page.h"

// Opens any closed standard descriptor on /dev/null; ignores SIGPIPE and SIGXFSZ (a write to a
// reader that has gone, or past the file size limit, fails and the run goes on); unblocks and
// clears what the parent left of SIGALRM and SIGXCPU and disarms its profiling timers; then arms
// the deadline, `seconds` from now. At the deadline, or at a CPU time limit's SIGXCPU, the run
// writes the deadline document and ends with exit status 0, unless its own document is being
// written: that gets `graceSeconds` more to finish.
void guardRun(unsigned seconds, unsigned graceSeconds);

// The document written at the deadline in place of the run's own: `{"items":[]}` unless this
// names other bytes (the row that says the search took too long), which must stay valid until
// the run ends and end with a line feed.
void setDeadlineDocument(std::string_view document);

// The connection set-up's own deadline, `seconds` long: should the set-up of the run's request
// (the name's look-up, TCP, the proxy and TLS) not be over then, the run writes `document` (the
// empty document when empty; valid until the run ends) and ends with exit status 0, without
// waiting for libcurl, whose resolver thread may be stuck in a name server's time-outs.
// Prepared once; begun before each attempt at the request, which sets the flag it is given
// once its set-up is over.
void prepareSetupDeadline(unsigned seconds, std::string_view document);
SetUpFlag* beginSetupDeadline();
// The request has ended, however it went: its set-up is over too.
void endSetupDeadline();
