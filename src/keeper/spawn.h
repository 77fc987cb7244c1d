// Finding the keeper of a search's settings and starting one where none listens, and the start
// of the keeper's process: its own session, descriptors, signals, limits and working directory,
// nothing of what the search inherited that a later search may not share.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keeper/protocol.h"
#include "keeper/rendezvous.h"
#include "keeper/settings.h"

namespace keeper {

// A connection to a keeper, or why there is none, in the words of the diagnostics.
struct Reached {
  int Fd = -1;
  std::string_view Fault;
  Place Where;       // the keeper's place
  dev_t Device = 0;  // its socket's file, for forgetting it
  ino_t Inode = 0;
};

// A connection to the keeper for `key` in the first of `candidates` where one listens; where
// none does, to a keeper started in the first that takes one. A keeper that ends without
// listening (it could not make its lock or bind its socket there, or cannot run at all) gives
// way to the next candidate at once; another keeper's lock there is waited for. All within
// `wait`.
Reached reachKeeper(const std::vector<std::string>& candidates, const SettingsKey& key,
                    const Executable& executable, std::chrono::milliseconds wait = readyWait);

// A keeper that failed is not asked again: its socket and lock go (unless another keeper's
// are there by now), so the next search starts a new one, and it ends once it sees them gone.
void forgetKeeper(const Reached& reached);

// No search type is this: the command line of the keeper mode, then the descriptor of the pipe
// on which the starting search waits for the keeper to listen, and the directory of its place.
constexpr std::string_view keeperArgument = "--keep-connection";

// The keeper mode's command line: keeperArgument, the ready pipe's descriptor, its directory.
struct KeeperStart {
  int ReadyFd = -1;
  std::string_view Directory;
};
std::optional<KeeperStart> keeperStart(int argc, char** argv);

// What a new keeper says on its ready pipe, in one byte, before it closes it. A pipe that ends
// without a byte: the keeper could not take its place, and has ended.
enum class Readiness : char {
  Listening = 'r',
  Taken = 't',  // another keeper holds the place's lock: it listens, or is about to
};
void announce(int readyFd, Readiness readiness);

// Fewer descriptors than this, the keeper does not run: its searches would find it unable to
// take their connections and make their requests.
constexpr unsigned long minimumDescriptors = 64;

// The keeper's process made its own, first thing in the keeper mode: every signal's disposition
// the default (SIGPIPE and SIGHUP ignored) and none blocked, "/" as the working directory, umask
// 077, every descriptor but the standard ones and `readyFd` closed, whatever its number, and the
// soft limits on descriptors and CPU time raised to the hard ones. False when it cannot run so:
// fewer than minimumDescriptors, or descriptors it could not close.
bool settleKeeperProcess(int readyFd);

}  // namespace keeper
