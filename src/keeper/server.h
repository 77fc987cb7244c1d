// The keeper: the program started with keeperArgument by a search that found none running. It
// keeps the connections of its searches' requests open for the next, in libcurl's shared
// connection cache, and makes each search's request as the search would, on an easy handle of
// its own. It exits when no request came for `idle`, when its executable file is replaced or
// removed, and when its socket is removed.
#pragma once

#include <chrono>
#include <string_view>

namespace keeper {

// No search type is this: the command line of the keeper mode, then the descriptor of the pipe
// on which the starting search waits for the keeper to listen, and the directory of its place
// (spawn.h).
constexpr std::string_view keeperArgument = "--keep-connection";

bool isKeeperCommand(int argc, char** argv);

// The build's bound on a keeper's wait for a search (KEEPER_IDLE_SECONDS).
extern const std::chrono::seconds productionIdle;

// Serves searches until one of its ends; gives the exit status.
int serve(int argc, char** argv, std::chrono::seconds idle);

}  // namespace keeper
