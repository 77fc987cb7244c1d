#include "keeper/server.h"

#include <curl/curl.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "build_config.h"
#include "categories.h"
#include "environment.h"
#include "keeper/file_watch.h"
#include "keeper/protocol.h"
#include "keeper/rendezvous.h"
#include "keeper/settings.h"
#include "keeper/spawn.h"
#include "keeper/wire.h"
#include "search_page.h"

namespace keeper {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Requests at once, and pages still being written to their searches: each may hold a body at
// the body bound, so together they bound the keeper's memory. Alfred ends the previous search
// at each key, so a few carry any typing; a search beyond them is turned away (Busy) and makes
// its own request.
constexpr std::size_t maxTransfers = 4;
// Conversations at once, those not yet past their Search frame included; more are turned away.
constexpr std::size_t maxConversations = 16;
// A search sends its one frame at once; one that has not within this is dropped.
constexpr auto searchFrameWait = 1s;
// The Page frame is written within this, or the search is taken to have gone.
constexpr auto replyWait = 10s;
// A request on a kept connection that hears nothing of its answer within a few of the
// keeper's measured round trips (within these bounds) goes once more on a new connection: the
// kept one may have died unseen (a laptop woken on another network, a NAT that forgot it).
constexpr auto provingFloor = 1s, provingCeiling = 3s;
constexpr int provingRoundTrips = 4;
// A connection that answered this recently is taken to be there still: no warming then.
constexpr auto warmFor = 20s;
// A search that comes while a connection is being readied for the next (warmed, or an ended
// search's answer read to its end) waits for it about as long as a new connection would take
// (three of the keeper's measured round trips: TCP, TLS, the request), within these bounds.
constexpr std::chrono::milliseconds holdFloor = 100ms, holdCeiling = 3s;
constexpr int holdRoundTrips = 3;
// The monotonic clock stops while the machine sleeps; once it falls this far behind the clocks
// that do not, the keeper's connections are taken to have died.
constexpr auto sleepDrift = 5s;
constexpr long maxCachedConnections = 8;

// The time, sleep included: CLOCK_BOOTTIME on Linux; macOS's CLOCK_MONOTONIC counts sleep too
// (steady_clock there is CLOCK_UPTIME_RAW, which does not).
Clock::duration sinceBoot() {
#ifdef CLOCK_BOOTTIME
  constexpr clockid_t clock = CLOCK_BOOTTIME;
#else
  constexpr clockid_t clock = CLOCK_MONOTONIC;
#endif
  timespec now{};
  clock_gettime(clock, &now);
  return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(now.tv_sec) +
                                                     std::chrono::nanoseconds(now.tv_nsec));
}

// Whether the machine slept since the last look: the steady clock against the boot clock and
// the wall clock.
class SleepWatch {
 public:
  bool slept() {
    const Sample now = sample();
    const auto behind = std::max((now.boot - last_.boot) - (now.steady - last_.steady),
                                 std::chrono::duration_cast<Clock::duration>(
                                     (now.wall - last_.wall) - (now.steady - last_.steady)));
    last_ = now;
    return behind > sleepDrift;
  }

 private:
  struct Sample {
    Clock::duration steady, boot;
    std::chrono::system_clock::duration wall;
  };
  static Sample sample() {
    return {Clock::now().time_since_epoch(), sinceBoot(),
            std::chrono::system_clock::now().time_since_epoch()};
  }
  Sample last_ = sample();
};

// The keeper's listening socket and lock, and its socket's file.
struct Listening {
  Place place;
  int lock = -1, listener = -1;
  dev_t socketDevice = 0;
  ino_t socketInode = 0;
};

// The socket's path for the watchdog, which may only make async-signal-safe calls.
char watchdogSocket[socketPathBound] = {};
dev_t watchdogDevice = 0;
ino_t watchdogInode = 0;

// The watchdog's end: the socket goes (unless another keeper's is there), so that the next
// search starts a new keeper, and the process with it.
extern "C" void onWatchdog(int) {
  struct stat status {};
  if (watchdogSocket[0] != '\0' && lstat(watchdogSocket, &status) == 0 &&
      status.st_dev == watchdogDevice && status.st_ino == watchdogInode)
    unlink(watchdogSocket);
  _exit(1);
}

// Whatever a file or libcurl does in a turn of the loop, the keeper ends within the request
// bound and its idle time after the turn began: each turn re-arms the alarm.
class Watchdog {
 public:
  Watchdog(const Listening& listening, std::chrono::seconds idle)
      : seconds_(static_cast<unsigned>(
            std::chrono::ceil<std::chrono::seconds>(RequestBounds{}.Request + idle).count())) {
    if (listening.place.Socket.size() < sizeof watchdogSocket)
      std::memcpy(watchdogSocket, listening.place.Socket.c_str(),
                  listening.place.Socket.size() + 1);
    watchdogDevice = listening.socketDevice;
    watchdogInode = listening.socketInode;
    struct sigaction action {};
    action.sa_handler = onWatchdog;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
  }
  void rearm() const { alarm(seconds_); }

 private:
  unsigned seconds_;
};

// The lock of `place`, taken, with the keeper's process id in it; -1 when it could not be, with
// `heldElsewhere` set when another keeper holds it.
int takeLock(const Place& place, bool& heldElsewhere) {
  const int fd = open(place.Lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != getuid() ||
      flock(fd, LOCK_EX | LOCK_NB) != 0) {
    heldElsewhere = errno == EWOULDBLOCK;
    close(fd);
    return -1;
  }
  const std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) == 0) (void)!pwrite(fd, pid.data(), pid.size(), 0);
  return fd;
}

// Listening in the place the starting search chose, if it is one of the keeper's own; another
// keeper's lock there is told to the search, which waits for that one.
std::optional<Listening> listenAt(const SettingsKey& key, const Environment& environment,
                                  const KeeperStart& start) {
  PlaceChoice choice = keeperPlace(candidateDirectories(environment), start.Directory, key);
  if (!choice.Chosen) return std::nullopt;
  Listening listening{std::move(*choice.Chosen)};
  bool heldElsewhere = false;
  listening.lock = takeLock(listening.place, heldElsewhere);
  if (listening.lock < 0) {
    if (heldElsewhere) announce(start.ReadyFd, Readiness::Taken);
    return std::nullopt;
  }
  // Whatever is at the socket's path is a keeper's that has gone: this one holds the lock.
  unlink(listening.place.Socket.c_str());
  listening.listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, listening.place.Socket.c_str(), listening.place.Socket.size() + 1);
  struct stat status {};
  if (listening.listener < 0 || !prepareSocket(listening.listener) ||
      bind(listening.listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listening.listener, 64) != 0 || lstat(listening.place.Socket.c_str(), &status) != 0)
    return std::nullopt;
  listening.socketDevice = status.st_dev;
  listening.socketInode = status.st_ino;
  return listening;
}

bool socketStillOurs(const Listening& listening) {
  struct stat status {};
  return lstat(listening.place.Socket.c_str(), &status) == 0 &&
         status.st_dev == listening.socketDevice && status.st_ino == listening.socketInode;
}

// The socket's path given up, unless another keeper has taken it since: no new search comes,
// and the keeper ends once those it has are served.
void stopListening(Listening& listening) {
  if (listening.listener < 0) return;
  if (socketStillOurs(listening)) unlink(listening.place.Socket.c_str());
  close(listening.listener);
  listening.listener = -1;
}

struct Transfer;

// One search's connection: what it sent, and the frames still to go back to it.
struct Conversation {
  explicit Conversation(int socket, Clock::time_point now) : fd(socket), openedAt(now) {}
  int fd;
  Clock::time_point openedAt;
  std::string received;            // the Search frame, as far as it came
  Transfer* transfer = nullptr;    // its request, while it runs
  std::vector<std::string> queue;  // frames to write, in order
  std::size_t written = 0;         // of the queue's first
  Clock::time_point lastSent = openedAt;
  std::optional<Clock::time_point> replyBy;  // the Page frame is on its way, due by then
  bool setUpTold = false;
  bool closeWhenWritten = false;
  bool done = false;
  bool pending() const { return !queue.empty(); }
  // Its Search frame has not come whole yet.
  bool reading() const { return transfer == nullptr && !replyBy && !closeWhenWritten; }
};

// One request in the multi handle, for its search, or for none (the search has gone, or it
// warms a connection).
struct Transfer {
  std::unique_ptr<PageRequest> request;
  Conversation* search = nullptr;
  const Category* category = nullptr;
  std::string words;
  Clock::time_point deadline;  // the request bound, from the search's Accepted
  std::optional<Clock::time_point> setUpAt;
  std::optional<Clock::time_point> heldSince;  // not begun: a connection is being readied
  bool retried = false;
  bool warming = false;
  bool done = false;
};

std::chrono::milliseconds provingBound(std::optional<Clock::duration> roundTrip) {
  if (!roundTrip) return provingCeiling;
  const auto bound =
      std::chrono::duration_cast<std::chrono::milliseconds>(*roundTrip * provingRoundTrips);
  return std::clamp<std::chrono::milliseconds>(bound, provingFloor, provingCeiling);
}

// libcurl's multi handle, which holds every request's transfer and the connections they leave,
// and the share handle through which its requests resume TLS sessions.
class Connections {
 public:
  Connections() { open(); }
  ~Connections() { close(); }
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  bool ok() const { return multi_ != nullptr; }
  CURLM* multi() const { return multi_; }
  void* sessions() const { return sessions_; }
  // Every connection dropped: a new multi handle, once no transfer is in the old one.
  void renew() {
    close();
    open();
  }

 private:
  void open();
  void close();
  // Sets a multi handle option the keeper is sound without (an older libcurl serves each
  // search on a connection of its own); each is named where it is set.
  template <typename Value>
  void prefer(CURLMoption option, Value value) {
    curl_multi_setopt(multi_, option, value);
  }

  CURLM* multi_ = nullptr;
  CURLSH* sessions_ = nullptr;
};

#define PREFER_MULTI_OPTION(option, value) prefer(CURLMOPT_##option, value)

void Connections::open() {
  multi_ = curl_multi_init();
  if (multi_ == nullptr) return;
  // HTTP/2 transfers share one connection (libcurl 7.43; 7.65.0 turned it off by default by
  // mistake). Without it, each search has a connection of its own, reused as over HTTP/1.1.
  PREFER_MULTI_OPTION(PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  // libcurl's default is four times the handles attached: none, while the keeper waits.
  PREFER_MULTI_OPTION(MAXCONNECTS, maxCachedConnections);
  // TLS sessions are kept per easy handle; shared, a new connection resumes the last session.
  // One thread uses the share handle, so it needs no locks. Without it, new connections make
  // whole handshakes.
  sessions_ = curl_share_init();
  if (sessions_ != nullptr &&
      curl_share_setopt(sessions_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
    curl_share_cleanup(sessions_);
    sessions_ = nullptr;
  }
}

#undef PREFER_MULTI_OPTION

void Connections::close() {
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  if (sessions_ != nullptr) curl_share_cleanup(sessions_);
  multi_ = nullptr;
  sessions_ = nullptr;
}

// The keeper's one loop: the listener, the file watch, each search's socket and libcurl's
// sockets, all waited for in curl_multi_wait, one turn at a time.
class Keeper {
 public:
  Keeper(Listening listening, SettingsKey key, Executable executable, FileWatch watch,
         const Environment& environment, std::chrono::seconds idle)
      : listening_(std::move(listening)),
        key_(key),
        executable_(std::move(executable)),
        environment_(environment),
        idle_(idle),
        watchdog_(listening_, idle),
        watch_(std::move(watch)) {}

  int run();

 private:
  void lookAfter(Clock::time_point now);
  void collectWaited(std::vector<curl_waitfd>& waited) const;
  void dispatch(const curl_waitfd& entry);
  void accept();
  void read(Conversation& conversation);
  void begin(Conversation& conversation, const SearchRequest& request, const Category& category);
  void warm(const Category& category);
  void start(Transfer& transfer, bool fresh);
  bool readying() const;
  void startHeld(Clock::time_point now);
  void fail(Transfer& transfer, KeeperFailure failure);
  void finishDone();
  void finish(Transfer& transfer, CURLcode result);
  void follow(Transfer& transfer, Clock::time_point now);
  void orphan(Transfer& transfer);
  void sendWorking(Clock::time_point now);
  void write(Conversation& conversation);
  void onEvents(Conversation& conversation, short events);
  bool stillCurrent();
  void reap();
  std::size_t slotsTaken() const;
  int waitMilliseconds(Clock::time_point now) const;
  void afterSleep();

  Listening listening_;
  SettingsKey key_;
  Executable executable_;
  const Environment& environment_;
  std::chrono::seconds idle_;
  Watchdog watchdog_;
  FileWatch watch_;
  SleepWatch sleep_;
  Connections connections_;
  bool renewConnections_ = false;  // a kept connection died unseen: new ones for every request
  std::list<Conversation> conversations_;
  std::list<Transfer> transfers_;
  // The last search's frame or end, on the clock that counts sleep, which the idle time is.
  Clock::duration lastActivity_ = sinceBoot();
  std::optional<Clock::duration> roundTrip_;       // the last answer's wait for its first byte
  std::optional<Clock::time_point> lastAnswerAt_;  // a connection known to be there then
};

void Keeper::accept() {
  while (true) {
    const int fd = ::accept(listening_.listener, nullptr, nullptr);
    if (fd < 0) {
      // Out of descriptors: the keeper stops listening, serves those it has, and ends.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        stopListening(listening_);
      return;
    }
    if (!prepareSocket(fd) || !peerIsUser(fd, getuid())) {
      close(fd);
      continue;
    }
    Conversation& conversation = conversations_.emplace_back(fd, Clock::now());
    if (conversations_.size() > maxConversations) {
      conversation.queue.push_back(encodeSignal(FrameType::Busy));
      conversation.closeWhenWritten = true;
    }
  }
}

std::size_t Keeper::slotsTaken() const {
  std::size_t taken = transfers_.size();
  for (const Conversation& conversation : conversations_)
    if (conversation.replyBy && conversation.transfer == nullptr) ++taken;
  return taken;
}

// The Search or Warm frame of `conversation`, as far as it has come; once whole, its request
// begins. A frame that breaks a rule, another key or an unknown category ends the connection.
void Keeper::read(Conversation& conversation) {
  char buffer[65536];
  const ssize_t got = recv(conversation.fd, buffer, sizeof buffer, 0);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (got <= 0) {
    conversation.done = true;
    return;
  }
  conversation.received.append(buffer, static_cast<std::size_t>(got));
  const ScannedFrame frame = scanFrame(conversation.received);
  if (frame.Outcome == Scan::NeedMore) return;
  std::optional<SearchRequest> request;
  const bool asks = frame.Type == FrameType::Search || frame.Type == FrameType::Warm;
  if (frame.Outcome == Scan::Complete && asks && frame.Size == conversation.received.size())
    request = decodeSearch(frame.Payload);
  const Category* category = request ? findCategory(request->Type) : nullptr;
  if (category == nullptr || request->Key != key_) {
    conversation.done = true;
    return;
  }
  conversation.received.clear();
  lastActivity_ = sinceBoot();
  if (frame.Type == FrameType::Warm) {
    warm(*category);
    conversation.done = true;
    return;
  }
  begin(conversation, *request, *category);
}

void Keeper::begin(Conversation& conversation, const SearchRequest& request,
                   const Category& category) {
  if (slotsTaken() >= maxTransfers) {
    // Room is made by an ended search's request past its set-up (ending it then waits for no
    // name server); otherwise the search makes its own request.
    const auto ended = std::find_if(transfers_.begin(), transfers_.end(), [](const Transfer& t) {
      return t.search == nullptr && !t.done && t.request && t.request->setUp();
    });
    if (ended == transfers_.end()) {
      conversation.queue.push_back(encodeSignal(FrameType::Busy));
      conversation.closeWhenWritten = true;
      return;
    }
    curl_multi_remove_handle(connections_.multi(), ended->request->easy());
    transfers_.erase(ended);
  }
  conversation.queue.push_back(encodeSignal(FrameType::Accepted));
  Transfer& transfer = transfers_.emplace_back();
  transfer.search = &conversation;
  transfer.category = &category;
  transfer.words = request.Words;
  transfer.deadline = Clock::now() + RequestBounds{}.Request;
  conversation.transfer = &transfer;
  // A connection being readied is waited for, so that over HTTP/1.1 too the search rides it
  // rather than making one of its own.
  if (readying()) {
    transfer.heldSince = Clock::now();
    return;
  }
  start(transfer, renewConnections_);
}

// Whether a transfer that no search waits for is readying a connection for the next: a warming,
// or an ended search's that goes on to keep its connection.
bool Keeper::readying() const {
  return std::any_of(transfers_.begin(), transfers_.end(), [](const Transfer& t) {
    return t.search == nullptr && !t.done && !t.heldSince;
  });
}

// The searches held for a connection being readied, once it is, or once they have waited about
// as long as a new connection takes.
void Keeper::startHeld(Clock::time_point now) {
  const bool stillReadying = readying();
  const auto bound =
      roundTrip_ ? std::clamp<Clock::duration>(*roundTrip_ * holdRoundTrips, holdFloor, holdCeiling)
                 : Clock::duration(holdCeiling);
  for (Transfer& transfer : transfers_) {
    if (!transfer.heldSince || transfer.done) continue;
    if (stillReadying && now - *transfer.heldSince < bound) continue;
    transfer.heldSince.reset();
    start(transfer, renewConnections_);
  }
}

// A connection made ready for the next search of `category`, unless one is there: a HEAD of its
// search address with the empty search text, which leaves the connection reusable.
void Keeper::warm(const Category& category) {
  const auto now = Clock::now();
  if (!transfers_.empty() || slotsTaken() >= maxTransfers) return;  // one is being made
  if (lastAnswerAt_ && now - *lastAnswerAt_ < warmFor && !renewConnections_) return;
  Transfer& transfer = transfers_.emplace_back();
  transfer.category = &category;
  transfer.warming = true;
  transfer.deadline = now + RequestBounds{}.Request;
  start(transfer, renewConnections_);
}

// The transfer's request made and added to the multi handle; a request the keeper could not
// begin is a failure of its own.
void Keeper::start(Transfer& transfer, bool fresh) {
  RequestBounds bounds;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(transfer.deadline - Clock::now());
  bounds.Request = std::max(left, 1ms);
  bounds.Connect = std::min(bounds.Connect, bounds.Request);
  const KeptRequest kept{connections_.sessions(), fresh, transfer.warming};
  try {
    transfer.request = std::make_unique<PageRequest>(environment_, *transfer.category,
                                                     transfer.words, bounds, nullptr, &kept);
  } catch (const std::bad_alloc&) {
    return fail(transfer, KeeperFailure::OutOfMemory);
  }
  transfer.setUpAt.reset();
  CURL* const easy = transfer.request->easy();
  if (easy == nullptr) return finish(transfer, CURLE_OK);  // the report says why not
  if (curl_multi_add_handle(connections_.multi(), easy) != CURLM_OK)
    fail(transfer, KeeperFailure::NotBegun);
}

// The transfer ends with a failure of the keeper's own, which its search is told.
void Keeper::fail(Transfer& transfer, KeeperFailure failure) {
  transfer.done = true;
  Conversation* search = transfer.search;
  if (search == nullptr) return;
  search->transfer = nullptr;
  search->closeWhenWritten = true;
  search->queue.push_back(encodeFault(failure));
}

// The transfers that libcurl has ended, each finished.
void Keeper::finishDone() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(connections_.multi(), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    for (Transfer& transfer : transfers_) {
      if (transfer.done || !transfer.request || transfer.request->easy() != message->easy_handle)
        continue;
      const CURLcode result = message->data.result;
      curl_multi_remove_handle(connections_.multi(), message->easy_handle);
      finish(transfer, result);
      break;
    }
  }
}

// The transfer's page to its search, if it is still there: the Page frame, or the keeper's own
// failure.
void Keeper::finish(Transfer& transfer, CURLcode result) {
  transfer.done = true;
  long osError = 0;
  if (CURL* easy = transfer.request->easy()) {
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
    curl_off_t ready = 0, first = 0;
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &ready);
    curl_easy_getinfo(easy, CURLINFO_STARTTRANSFER_TIME_T, &first);
    if (first > ready && ready > 0) {
      roundTrip_ = std::chrono::microseconds(first - ready);
      lastAnswerAt_ = Clock::now();
    }
  }
  Conversation* search = transfer.search;
  if (search == nullptr) return;
  search->transfer = nullptr;
  search->closeWhenWritten = true;
  try {
    SearchPage page = transfer.request->finish(result);
    if (const std::optional<KeeperFailure> failure = keepersOwnFailure(page.Report, osError)) {
      search->queue.push_back(encodeFault(*failure));
      return;
    }
    search->queue.push_back(encodePageHead(page.Report, page.Body.size()));
    if (!page.Body.empty()) search->queue.push_back(std::move(page.Body));
    search->replyBy = Clock::now() + replyWait;
  } catch (const std::bad_alloc&) {
    search->queue.clear();
    search->queue.push_back(encodeFault(KeeperFailure::OutOfMemory));
  }
}

// What the keeper watches in a running transfer each turn: its bound, its set-up, whether a
// kept connection answers in time, and for an ended search, when to let it go.
void Keeper::follow(Transfer& transfer, Clock::time_point now) {
  if (transfer.done || transfer.heldSince) return;
  PageRequest& request = *transfer.request;
  CURL* const easy = request.easy();
  // libcurl bounds every phase but a wait for another transfer's connection (PIPEWAIT).
  if (now >= transfer.deadline) {
    curl_multi_remove_handle(connections_.multi(), easy);
    return finish(transfer, CURLE_OPERATION_TIMEDOUT);
  }
  if (!request.setUp()) return;
  if (!transfer.setUpAt) transfer.setUpAt = now;
  if (request.answerBegun()) {
    // An ended search's answer: over HTTP/2 its stream alone is reset, and the connection
    // stays; over HTTP/1.1 the rest is read and dropped, so that the connection stays too.
    long version = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
    if (transfer.search == nullptr && version == CURL_HTTP_VERSION_2_0) {
      curl_multi_remove_handle(connections_.multi(), easy);
      transfer.done = true;
    }
    return;
  }
  if (transfer.retried || !request.onKeptConnection() ||
      now - *transfer.setUpAt < provingBound(roundTrip_))
    return;
  if (transfer.search == nullptr) {  // no one waits: the connection goes, and nothing more
    request.closeConnectionAtEnd();
    curl_multi_remove_handle(connections_.multi(), easy);
    transfer.done = true;
    return;
  }
  // The kept connection said nothing: it goes with the transfer, unless other transfers share
  // it (HTTP/2): then with every connection once the multi handle is idle. The request goes once
  // more, on a new connection.
  const bool closed = request.closeConnectionAtEnd();
  curl_multi_remove_handle(connections_.multi(), easy);
  if (!closed || transfers_.size() > 1) renewConnections_ = true;
  transfer.retried = true;
  start(transfer, true);
}

// The search of `transfer` has gone: its request goes on without it, as far as keeps the
// connection for the next (the set-up finished, an HTTP/1.1 answer read to its end).
void Keeper::orphan(Transfer& transfer) {
  transfer.search = nullptr;
  if (transfer.heldSince) transfer.done = true;  // nothing was begun
  if (transfer.warming || transfer.done) return;
  transfer.request->dropBody();
}

// A Working frame to each search whose request runs and that has heard nothing for an interval; the
// SetUp frame as soon as the request's connection is set up.
void Keeper::sendWorking(Clock::time_point now) {
  for (Conversation& conversation : conversations_) {
    Transfer* transfer = conversation.transfer;
    if (transfer == nullptr || conversation.pending()) continue;
    if (!conversation.setUpTold && transfer->request && transfer->request->setUp()) {
      conversation.setUpTold = true;
      conversation.queue.push_back(encodeSignal(FrameType::SetUp));
    } else if (now - conversation.lastSent >= workingInterval) {
      conversation.queue.push_back(encodeSignal(FrameType::Working));
    }
  }
}

void Keeper::write(Conversation& conversation) {
  while (conversation.pending()) {
    const std::string& frame = conversation.queue.front();
    const ssize_t sent = send(conversation.fd, frame.data() + conversation.written,
                              frame.size() - conversation.written, sendFlags);
    if (sent < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) conversation.done = true;
      return;
    }
    conversation.lastSent = Clock::now();
    conversation.written += static_cast<std::size_t>(sent);
    if (conversation.written < frame.size()) return;
    conversation.queue.erase(conversation.queue.begin());
    conversation.written = 0;
  }
  if (conversation.closeWhenWritten) conversation.done = true;
}

// What a search's socket said: its Search frame, as far as it comes; once past it, a byte or an
// end means the search has gone, but for one that is only being turned away, whose bytes are
// dropped until its Busy frame has gone.
void Keeper::onEvents(Conversation& conversation, short events) {
  if ((events & POLLOUT) != 0) write(conversation);
  if (conversation.done || (events & (POLLIN | POLLHUP | POLLERR)) == 0) return;
  if (conversation.reading()) return read(conversation);
  if (conversation.closeWhenWritten && !conversation.replyBy) {
    char dropped[4096];
    const ssize_t got = recv(conversation.fd, dropped, sizeof dropped, 0);
    if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))) return;
  }
  conversation.done = true;
}

// Whether the keeper stays: its socket is its own and its executable file the one it runs.
bool Keeper::stillCurrent() {
  if (!socketStillOurs(listening_)) return false;
  const std::optional<ExecutableIdentity> now = identityAt(executable_.Path.c_str());
  return now && *now == executable_.Identity;
}

// Conversations that are over closed, their running transfers going on without them; finished
// transfers dropped.
void Keeper::reap() {
  bool ended = false;
  for (auto it = conversations_.begin(); it != conversations_.end();) {
    if (!it->done) {
      ++it;
      continue;
    }
    if (it->transfer != nullptr) orphan(*it->transfer);
    close(it->fd);
    it = conversations_.erase(it);
    ended = true;
  }
  const std::size_t before = transfers_.size();
  transfers_.remove_if([](const Transfer& transfer) { return transfer.done; });
  if (transfers_.size() != before) ended = true;
  if (ended) {
    lastActivity_ = sinceBoot();
  }
  if (!transfers_.empty()) return;
  if (renewConnections_) {
    connections_.renew();
    renewConnections_ = false;
  }
#ifdef __GLIBC__
  // A large page's memory goes back to the system while the keeper waits.
  if (ended && conversations_.empty()) malloc_trim(0);
#endif
}

void Keeper::afterSleep() {
  // Whatever connections there were are long dead; the requests of now go on new ones.
  renewConnections_ = true;
  lastAnswerAt_.reset();
  if (sinceBoot() - lastActivity_ >= idle_) stopListening(listening_);
}

int Keeper::waitMilliseconds(Clock::time_point now) const {
  Clock::time_point until = now + (lastActivity_ + idle_ - sinceBoot());
  for (const Conversation& conversation : conversations_) {
    if (conversation.reading()) until = std::min(until, conversation.openedAt + searchFrameWait);
    if (conversation.transfer != nullptr)
      until = std::min(until, conversation.lastSent + workingInterval);
    if (conversation.replyBy) until = std::min(until, *conversation.replyBy);
  }
  if (!transfers_.empty()) until = std::min(until, now + workingInterval);
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
  return static_cast<int>(std::clamp<long long>(wait.count(), 0, 60'000));
}

// What each turn looks after before it waits: the clocks, the held searches, the running
// transfers, the frames due and the conversations that are over.
void Keeper::lookAfter(Clock::time_point now) {
  watchdog_.rearm();
  if (sleep_.slept()) afterSleep();
  startHeld(now);
  for (Transfer& transfer : transfers_) follow(transfer, now);
  sendWorking(now);
  for (Conversation& conversation : conversations_) {
    if (conversation.pending()) write(conversation);
    const bool silentTooLong =
        conversation.reading() && now - conversation.openedAt > searchFrameWait;
    if (silentTooLong || (conversation.replyBy && now > *conversation.replyBy))
      conversation.done = true;
  }
  reap();
}

// Every descriptor the turn waits for beside libcurl's own: the listener, the file watch and
// each search's socket (to write to it, too, when a frame is due).
void Keeper::collectWaited(std::vector<curl_waitfd>& waited) const {
  waited.clear();
  if (listening_.listener >= 0) waited.push_back({listening_.listener, CURL_WAIT_POLLIN, 0});
  waited.push_back({watch_.descriptor(), CURL_WAIT_POLLIN, 0});
  for (const Conversation& conversation : conversations_) {
    short events = CURL_WAIT_POLLIN;
    if (conversation.pending()) events |= CURL_WAIT_POLLOUT;
    waited.push_back({conversation.fd, events, 0});
  }
}

void Keeper::dispatch(const curl_waitfd& entry) {
  if (entry.fd == listening_.listener) return accept();
  if (entry.fd == watch_.descriptor()) {
    watch_.drain();
    if (listening_.listener >= 0 && !stillCurrent()) stopListening(listening_);
    return;
  }
  for (Conversation& conversation : conversations_)
    if (conversation.fd == entry.fd && !conversation.done) onEvents(conversation, entry.revents);
}

int Keeper::run() {
  if (!connections_.ok()) return 1;
  // What changed before the watch began.
  if (!stillCurrent()) stopListening(listening_);
  std::vector<curl_waitfd> waited;
  while (true) {
    lookAfter(Clock::now());
    const bool busy = !conversations_.empty() || !transfers_.empty();
    const bool idleOver = sinceBoot() - lastActivity_ >= idle_;
    if (!busy && (listening_.listener < 0 || idleOver)) break;
    collectWaited(waited);
    if (curl_multi_wait(connections_.multi(), waited.data(), static_cast<unsigned>(waited.size()),
                        waitMilliseconds(Clock::now()), nullptr) != CURLM_OK)
      return 1;
    int running = 0;
    curl_multi_perform(connections_.multi(), &running);
    finishDone();
    startHeld(Clock::now());
    for (const curl_waitfd& entry : waited)
      if (entry.revents != 0) dispatch(entry);
  }
  stopListening(listening_);
  return 0;
}

}  // namespace

extern const std::chrono::seconds productionIdle{REVIEW_SEARCH_KEEPER_IDLE_SECONDS};

bool isKeeperCommand(int argc, char** argv) {
  return argc >= 2 && argv[1] == keeperArgument;
}

int serve(int argc, char** argv, std::chrono::seconds idle) {
  const std::optional<KeeperStart> start = keeperStart(argc, argv);
  if (!start || !settleKeeperProcess(start->ReadyFd)) return 1;
  const Environment environment = readEnvironment();
  std::optional<Executable> executable = runningExecutable();
  if (!executable) return 1;
  // The key of the keeper's own environment, which is the search's.
  const KeyChoice key = chooseSettingsKey(environment, executable->Identity);
  if (!key.Key) return 1;
  std::optional<Listening> listening = listenAt(*key.Key, environment, *start);
  if (!listening) return 1;
  FileWatch watch(listening->place.Directory, executable->Path);
  if (!watch.ok()) {
    stopListening(*listening);
    return 1;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  Keeper keeper(std::move(*listening), *key.Key, std::move(*executable), std::move(watch),
                environment, idle);
  // The starting search may send its frame now; it waits in the socket's queue meanwhile.
  announce(start->ReadyFd, Readiness::Listening);
  const int status = keeper.run();
  // Whatever connections are open go with the process.
  _exit(status);
}

}  // namespace keeper
