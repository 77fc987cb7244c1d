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
#include <unistd.h>

#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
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

// A Working frame this often while a request runs: the search takes a silence several times
// as long for a keeper that has stopped.
constexpr auto beatInterval = 5ms;
// A search sends its one frame at once; one that has not within this is dropped.
constexpr auto searchFrameWait = 1s;
// The Page frame is written within this, or the search is taken to have gone.
constexpr auto replyWait = 10s;
constexpr std::size_t maxSearches = 64;  // at once; more are turned away

// libcurl's share handle with the connection cache (and the name and TLS session caches)
// shared between the searches' easy handles, each kind of data under its own mutex.
class SharedCache {
 public:
  SharedCache() {
    share_ = curl_share_init();
    if (share_ == nullptr) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    ok_ = curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK;
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~SharedCache() {
    if (share_ != nullptr) curl_share_cleanup(share_);
  }
  SharedCache(const SharedCache&) = delete;
  SharedCache& operator=(const SharedCache&) = delete;

  // The handle, when it shares connections (libcurl 7.57 and later).
  CURLSH* handle() const { return ok_ ? share_ : nullptr; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedCache*>(self)->mutexes_[index(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<SharedCache*>(self)->mutexes_[index(data)].unlock();
  }
  static std::size_t index(curl_lock_data data) {
    const auto at = static_cast<std::size_t>(data);
    return at < kinds ? at : 0;
  }
  static constexpr std::size_t kinds = CURL_LOCK_DATA_LAST;
  CURLSH* share_ = nullptr;
  bool ok_ = false;
  std::array<std::mutex, kinds> mutexes_;
};

// Before libcurl 7.84, its global set-up and tear-down, which every HttpsClient makes, are not
// safe from two threads at once.
std::mutex clientMaking;

// One search: its connection and, once its Search frame is in, the thread of its request.
struct Search {
  explicit Search(int socket) : fd(socket), acceptedAt(Clock::now()) {}
  int fd;
  Clock::time_point acceptedAt;
  std::string received;  // the Search frame, as far as it came
  bool running = false;  // its request has begun
  std::atomic<bool> wanted{true};
  SetUpFlag setUp{false};  // set by the request once its connection is set up
  bool setUpTold = false;  // the SetUp frame was sent
  std::mutex writing;      // the Working frames and the Page frame take turns on `fd`
  bool replying = false;   // under `writing`: the Page frame was begun
  std::atomic<bool> done{false};
  std::thread worker;
};

PageReport wireReport(const RequestReport& report) {
  PageReport wire;
  wire.Sent = report.Sent;
  wire.RefusedRedirect = report.RefusedRedirect;
  wire.GzipDecoded = report.GzipDecoded;
  wire.TrailerBoundReached = report.TrailerBoundReached;
  wire.ConnectionReused = report.ConnectionReused;
  wire.Code = report.Code;
  wire.Status = static_cast<std::uint32_t>(report.Status);
  wire.ProxyStatus = static_cast<std::uint32_t>(report.ProxyStatus);
  wire.ReceivedBytes = report.ReceivedBytes;
  wire.TrailerLines = report.TrailerLines;
  wire.TrailerBytes = report.TrailerBytes;
  if (report.BodyCutAt) wire.BodyCutAt = *report.BodyCutAt;
  wire.NameResolvedUs = static_cast<std::uint64_t>(report.NameResolved.count());
  wire.ConnectedUs = static_cast<std::uint64_t>(report.Connected.count());
  wire.TlsDoneUs = static_cast<std::uint64_t>(report.TlsDone.count());
  wire.FirstByteUs = static_cast<std::uint64_t>(report.FirstByte.count());
  wire.HttpVersion = report.HttpVersion;
  wire.RefusedOption = report.RefusedOption;
  wire.Message = report.Message;
  wire.Detail = report.Detail;
  return wire;
}

// The request of `search` for `category` and `words`, and its Page frame; run in its own thread.
void runRequest(Search& search, const Environment& environment, CURLSH* share,
                const Category& category, const std::string& words) {
  try {
    const SharedConnections shared{share, &search.wanted};
    std::optional<HttpsClient> client;
    {
      const std::lock_guard made(clientMaking);
      client.emplace(environment, nullptr, &shared);
    }
    SearchPage page = fetchSearchPage(*client, category, words, {}, &search.setUp);
    // The report's texts lie in the client: they are copied before it goes.
    const std::string head = encodePageHead(wireReport(page.Report), page.Body.size());
    {
      const std::lock_guard made(clientMaking);
      client.reset();
    }
    const std::lock_guard turn(search.writing);
    search.replying = true;
    if (search.wanted) {
      const auto until = Clock::now() + replyWait;
      (void)(writeAllBy(search.fd, head, until) && writeAllBy(search.fd, page.Body, until));
    }
  } catch (const std::bad_alloc&) {
    // The search hears no Page frame and makes its request itself.
  }
  search.done = true;
}

// The keeper's listening socket and lock, and what it watches.
struct Post {
  Place place;
  int lock = -1, listener = -1;
  dev_t socketDevice = 0;
  ino_t socketInode = 0;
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

// The place the starting search chose, if it is one of the keeper's own; another keeper's lock
// there is told to the search, which waits for that one.
std::optional<Post> openPost(const SettingsKey& key, const Environment& environment,
                             const KeeperStart& start) {
  PlaceChoice choice = keeperPlace(candidateDirectories(environment), start.Directory, key);
  if (!choice.Chosen) return std::nullopt;
  Post post{std::move(*choice.Chosen)};
  bool heldElsewhere = false;
  post.lock = takeLock(post.place, heldElsewhere);
  if (post.lock < 0) {
    if (heldElsewhere) announce(start.ReadyFd, Readiness::Taken);
    return std::nullopt;
  }
  // Whatever is at the socket's path is a keeper's that has gone: this one holds the lock.
  unlink(post.place.Socket.c_str());
  post.listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, post.place.Socket.c_str(), post.place.Socket.size() + 1);
  struct stat status {};
  if (post.listener < 0 || !prepareSocket(post.listener) ||
      bind(post.listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(post.listener, 64) != 0 || lstat(post.place.Socket.c_str(), &status) != 0)
    return std::nullopt;
  post.socketDevice = status.st_dev;
  post.socketInode = status.st_ino;
  return post;
}

bool socketStillOurs(const Post& post) {
  struct stat status {};
  return lstat(post.place.Socket.c_str(), &status) == 0 && status.st_dev == post.socketDevice &&
         status.st_ino == post.socketInode;
}

// The socket's path given up, unless another keeper has taken it since.
void leavePost(Post& post) {
  if (post.listener < 0) return;
  if (socketStillOurs(post)) unlink(post.place.Socket.c_str());
  close(post.listener);
  post.listener = -1;
}

class Keeper {
 public:
  Keeper(Post post, SettingsKey key, Executable executable, FileWatch watch,
         std::chrono::seconds idle)
      : post_(std::move(post)),
        key_(key),
        executable_(std::move(executable)),
        watch_(std::move(watch)),
        idle_(idle) {}

  int run();

 private:
  void accept();
  void read(Search& search);
  void beat();
  bool lookAround();
  void endFinished();

  Post post_;
  SettingsKey key_;
  Executable executable_;
  FileWatch watch_;  // wakes the keeper to look around
  std::chrono::seconds idle_;
  Environment environment_ = readEnvironment();
  SharedCache cache_;
  std::list<Search> searches_;
  Clock::time_point lastRequest_ = Clock::now();
};

void Keeper::accept() {
  while (true) {
    const int fd = ::accept(post_.listener, nullptr, nullptr);
    if (fd < 0) return;
    if (!prepareSocket(fd) || !peerIsUser(fd, getuid()) || searches_.size() >= maxSearches) {
      close(fd);
      continue;
    }
    searches_.emplace_back(fd);
  }
}

// The Search frame of `search`, as far as it has come; once whole, its request begins. A frame
// that breaks a rule, another key or an unknown category ends the connection.
void Keeper::read(Search& search) {
  char buffer[65536];
  const ssize_t got = recv(search.fd, buffer, sizeof buffer, 0);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (got <= 0) {
    search.done = true;
    return;
  }
  search.received.append(buffer, static_cast<std::size_t>(got));
  const ScannedFrame frame = scanFrame(search.received);
  if (frame.Outcome == Scan::NeedMore) return;
  std::optional<SearchRequest> request;
  if (frame.Outcome == Scan::Complete && frame.Type == FrameType::Search &&
      frame.Size == search.received.size())
    request = decodeSearch(frame.Payload);
  const Category* category = request ? findCategory(request->Type) : nullptr;
  if (category == nullptr || request->Key != key_) {
    search.done = true;
    return;
  }
  search.received.clear();
  search.running = true;
  lastRequest_ = Clock::now();
  if (!writeAllBy(search.fd, encodeSignal(FrameType::Accepted), Clock::now() + 1s)) {
    search.done = true;
    return;
  }
  try {
    search.worker = std::thread(runRequest, std::ref(search), std::cref(environment_),
                                cache_.handle(), std::cref(*category), std::move(request->Words));
  } catch (const std::system_error&) {
    search.done = true;  // no thread to be had: the search makes its own request
  }
}

// A Working frame to each search whose request runs, unless its Page frame has begun; the
// SetUp frame in place of one once the request's connection is set up.
void Keeper::beat() {
  static const std::string working = encodeSignal(FrameType::Working);
  static const std::string setUp = encodeSignal(FrameType::SetUp);
  for (Search& search : searches_) {
    if (!search.running || !search.wanted) continue;
    const std::unique_lock turn(search.writing, std::try_to_lock);
    if (!turn.owns_lock() || search.replying) continue;
    const bool tell = !search.setUpTold && search.setUp.load();
    const std::string& frame = tell ? setUp : working;
    const ssize_t sent = send(search.fd, frame.data(), frame.size(), sendFlags);
    if (sent < 0 && errno != EAGAIN && errno != EINTR) search.wanted = false;
    if (sent == static_cast<ssize_t>(frame.size()) && tell) search.setUpTold = true;
  }
}

// Whether the keeper stays: its socket is its own and its executable file the one it runs.
bool Keeper::lookAround() {
  if (!socketStillOurs(post_)) return false;
  const std::optional<ExecutableIdentity> now = identityAt(executable_.Path.c_str());
  return now && *now == executable_.Identity;
}

void Keeper::endFinished() {
  for (auto it = searches_.begin(); it != searches_.end();) {
    if (!it->done) {
      ++it;
      continue;
    }
    if (it->worker.joinable()) it->worker.join();
    close(it->fd);
    it = searches_.erase(it);
    lastRequest_ = Clock::now();
#ifdef __GLIBC__
    // A large page's memory goes back to the system while the keeper waits.
    if (searches_.empty()) malloc_trim(0);
#endif
  }
}

int Keeper::run() {
  if (cache_.handle() == nullptr) return 1;
  // What changed before the watch began.
  if (!lookAround()) leavePost(post_);
  auto nextBeat = Clock::now() + beatInterval;
  std::vector<pollfd> watched;
  while (true) {
    const auto now = Clock::now();
    if (now >= nextBeat) {
      nextBeat = now + beatInterval;
      beat();
    }
    endFinished();
    const bool busy = !searches_.empty();
    if (!busy && (post_.listener < 0 || now - lastRequest_ >= idle_)) break;

    watched.clear();
    watched.push_back({watch_.descriptor(), POLLIN, 0});
    if (post_.listener >= 0) watched.push_back({post_.listener, POLLIN, 0});
    for (Search& search : searches_) {
      if (!search.running && now - search.acceptedAt > searchFrameWait) search.done = true;
      // A search whose request runs sends nothing more: a byte or its end means it has gone.
      if (!search.done && search.wanted) watched.push_back({search.fd, POLLIN, 0});
    }
    auto wait = (busy ? nextBeat : lastRequest_ + idle_) - now;
    if (busy) wait = std::min<Clock::duration>(wait, beatInterval);
    const int timeout = static_cast<int>(
        std::max<long long>(1, std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
    if (poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) return 1;
    for (const pollfd& entry : watched) {
      if (entry.revents == 0) continue;
      if (entry.fd == watch_.descriptor()) {
        watch_.drain();
        if (post_.listener >= 0 && !lookAround()) leavePost(post_);
        continue;
      }
      if (entry.fd == post_.listener) {
        accept();
        continue;
      }
      for (Search& search : searches_) {
        if (search.fd != entry.fd) continue;
        if (search.running) {
          search.wanted = false;
        } else {
          read(search);
        }
      }
    }
  }
  leavePost(post_);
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
  // The key of the keeper's own environment, the search's.
  const KeyChoice key = chooseSettingsKey(environment, executable->Identity);
  if (!key.Key) return 1;
  std::optional<Post> post = openPost(*key.Key, environment, *start);
  if (!post) return 1;
  FileWatch watch(post->place.Directory, executable->Path);
  if (!watch.ok()) {
    leavePost(*post);
    return 1;
  }
  // The starting search may send its frame now; it waits in the socket's queue meanwhile.
  announce(start->ReadyFd, Readiness::Listening);
  // libcurl's global state is made once, before any thread; each client's own set-up then
  // only counts.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  Keeper keeper(std::move(*post), *key.Key, std::move(*executable), std::move(watch), idle);
  const int status = keeper.run();
  // Whatever connections are open go with the process.
  _exit(status);
}

}  // namespace keeper
