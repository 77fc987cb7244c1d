// The keeper: the program started with keeperArgument (spawn.h) by a search that found none
// running. It keeps the connections of its searches' requests open for the next, one loop
// driving every request on one libcurl multi handle, each made as the search would make it. It
// exits when no request came for `idle`, when its executable file is replaced or removed, and
// when its socket is removed.
#pragma once

#include <chrono>

namespace keeper {

bool isKeeperCommand(int argc, char** argv);

// The build's bound on a keeper's wait for a search (KEEPER_IDLE_SECONDS).
extern const std::chrono::seconds productionIdle;

// Serves searches until one of its ends; gives the exit status.
int serve(int argc, char** argv, std::chrono::seconds idle);

}  // namespace keeper
