/*
 * Runs IPv4 sockets and host name lookups behind one event interface that the caller drives by
 * polling. Gates register themselves in the shell's handler table. NetPollEvents then finishes
 * their deferred sends and receives, reports socket readiness, deletes closed gates and lastly
 * delivers lookup answers, so handlers run on the polling thread. A worker thread does the
 * blocking lookups and shares only the request and result queues and the stop flag with the shell,
 * under one lock. Errors travel as pointers to fixed texts, null meaning success. NetStartup must
 * come before gates are made, or they get no table entry and no events.
 */
#include "net/net_shell.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "os/socket.h"

DM_DEFINE_CLASS(CNetCallback)
DM_DEFINE_CLASS(CNetAddr)
DM_DEFINE_CLASS(CTCPAddr)
DM_DEFINE_CLASS(CIPXAddr)
DM_DEFINE_CLASS(CNetShell)
DM_DEFINE_CLASS(CSockShell)
DM_DEFINE_CLASS(CNetGate)
DM_DEFINE_CLASS(CSockGate)
DM_DEFINE_CLASS(CTCPGate)

#define Q(text) "\"" text "\""

const char* const NET_ERR_BADARGS = Q("Bad network operation arguments");
// Both the name of error 10050 and the name of its class, so NetErrorClass maps this text to
// itself.
const char* const NET_ERR_NETDOWN = Q("Network is down");
const char* const NET_ERR_RETRY = Q("Retry the network operation");
const char* const NET_ERR_FAILED = Q("Network operation failed");
// Has no row in the table, so NetErrorClass hands it back unchanged.
const char* const NET_ERR_UNKNOWN = Q("Unknown error");
// Stands for system error 995 and is also what Close reports for each deferred operation it
// cancels.
const char* const NET_ERR_ABORTED = Q("Overlapped operation aborted");
// Besides error 10057, RecvFrom returns this when a stream read yields no bytes.
const char* const NET_ERR_NOTCONN = Q("Socket is not connected");
const char* const NET_ERR_BADPROVIDER = Q("Invalid service provider");
const char* const NET_ERR_BADPROCTABLE = Q("Invalid procedure table from service provider");

namespace {

// The four coarse groups a caller can act on; ClassName turns each into its text.
enum Cls : uint8_t { kBad, kDown, kRetry, kFailed };

// The name pointer doubles as a key: NetErrorClass finds a row by comparing pointers, not
// characters.
struct ErrorRow {
  int32_t number;
  const char* name;
  Cls cls;
};

// Shared by rows 10092 and 10093, so both have the same pointer and whichever row is found first
// gives the same class.
const char* const kWsaStartup = Q("Successful WSAStartup not yet performed");

const ErrorRow kErrors[] = {
    {6, Q("Specified event object handle is invalid"), kBad},
    {8, Q("Insufficient memory available"), kDown},
    {87, Q("One or more parameters are invalid"), kBad},
    {995, NET_ERR_ABORTED, kFailed},
    {996, Q("Overlapped I/O event object not in signaled state"), kRetry},
    {997, Q("Overlapped operations will complete later"), kRetry},
    {10004, Q("Interrupted function call"), kFailed},
    {10013, Q("Permission denied"), kFailed},
    {10014, Q("Bad pointer address"), kBad},
    {10022, Q("Invalid argument"), kBad},
    {10024, Q("Too many open files"), kFailed},
    {10035, Q("Resource temporarily unavailable"), kRetry},
    {10036, Q("Operation now in progress"), kFailed},
    {10037, Q("Operation already in progress"), kFailed},
    {10038, Q("Socket operation on nonsocket"), kBad},
    {10039, Q("Destination address required"), kBad},
    {10040, Q("Message too long"), kBad},
    {10041, Q("Protocol wrong type for socket"), kBad},
    {10042, Q("Bad protocol option"), kBad},
    {10043, Q("Protocol not supported"), kBad},
    {10044, Q("Socket type not supported"), kBad},
    {10045, Q("Operation not supported"), kBad},
    {10046, Q("Protocol family not supported"), kBad},
    {10047, Q("Address family not supported by protocol family"), kBad},
    {10048, Q("Address already in use"), kBad},
    {10049, Q("Cannot assign requested address"), kBad},
    {10050, NET_ERR_NETDOWN, kDown},
    {10051, Q("Network is unreachable"), kDown},
    {10052, Q("Network dropped connection on reset"), kDown},
    {10053, Q("Software caused connection abort"), kFailed},
    {10054, Q("Connection reset by peer"), kFailed},
    {10055, Q("No buffer space available"), kFailed},
    {10056, Q("Socket is already connected"), kFailed},
    {10057, NET_ERR_NOTCONN, kBad},
    {10058, Q("Cannot send after socket shutdown"), kDown},
    {10060, Q("Connection timed out"), kFailed},
    {10061, Q("Connection refused"), kFailed},
    {10064, Q("Host is down"), kDown},
    {10065, Q("No route to host"), kDown},
    {10067, Q("Too many processes"), kFailed},
    {10091, Q("Network subsystem is unavailable"), kDown},
    {10092, kWsaStartup, kDown},
    {10093, kWsaStartup, kDown},
    {10101, Q("Graceful shutdown in progress"), kFailed},
    {10107, Q("System call failure"), kDown},
    {10109, Q("Class type not found"), kBad},
    {11001, Q("Host not found"), kBad},
    {11002, Q("Nonauthoritative host not found"), kRetry},
    {11003, Q("This is a nonrecoverable error"), kDown},
    {11004, Q("Valid name, no data record of requested type"), kBad},
};

// Returns the shared constants rather than new texts, so callers may compare the result by
// pointer.
const char* ClassName(Cls c) {
  switch (c) {
    case kBad:
      return NET_ERR_BADARGS;
    case kDown:
      return NET_ERR_NETDOWN;
    case kRetry:
      return NET_ERR_RETRY;
    default:
      return NET_ERR_FAILED;
  }
}

// The one shell of the process. Gates reach it from here to register, queue deferred work and
// close, and treat null as no shell running.
CSockShell* g_shell = nullptr;
// Host in host byte order; 0 means no bind address is set.
uint32_t g_bindHost = 0;

// Turns a socket layer result into an error text. Zero becomes null, which lets callers write "if
// (err = OsError(...)) return err".
const char* OsError(int32_t number) { return NetErrorName(number, 0); }

}  // namespace

// Example: 10035 gives "Resource temporarily unavailable" when wantClass is 0, and NET_ERR_RETRY
// otherwise. A number without a row gives NET_ERR_UNKNOWN in both cases.
const char* NetErrorName(int32_t number, int32_t wantClass) {
  if (number == 0) return nullptr;
  const char* name = NET_ERR_UNKNOWN;
  for (const ErrorRow& row : kErrors)
    if (row.number == number) name = row.name;
  return wantClass ? NetErrorClass(name) : name;
}

// Accepts only the pointers handed out by this code: an equal text stored elsewhere matches no row
// and comes back as it is. The two provider errors have no row, so they are mapped by hand first.
const char* NetErrorClass(const char* name) {
  if (!name) return nullptr;
  if (name == NET_ERR_BADPROVIDER || name == NET_ERR_BADPROCTABLE) return NET_ERR_BADARGS;
  for (const ErrorRow& row : kErrors)
    if (row.name == name) return ClassName(row.cls);
  return name;
}

// --- addresses ---

bool CNetAddr::IsEqual(const CNetAddr& other) const {
  // Compares all 16 bytes, family and padding included; CTCPAddr narrows this to the bytes that
  // matter for it.
  return std::memcmp(m_addr.bytes, other.m_addr.bytes, 16) == 0;
}

// Stored high byte first, as the network expects: port 8080 (0x1F90) becomes the bytes 0x1F, 0x90.
// Bits above 16 are dropped.
void CTCPAddr::SetPort(uint32_t port) {
  m_addr.bytes[2] = static_cast<uint8_t>(port >> 8);
  m_addr.bytes[3] = static_cast<uint8_t>(port);
}

// Takes host byte order and stores the high byte first, so 0x01020304 becomes 1, 2, 3, 4 in bytes
// 4 to 7. GetHost reverses it.
void CTCPAddr::SetHost(uint32_t host) {
  m_addr.bytes[4] = static_cast<uint8_t>(host >> 24);
  m_addr.bytes[5] = static_cast<uint8_t>(host >> 16);
  m_addr.bytes[6] = static_cast<uint8_t>(host >> 8);
  m_addr.bytes[7] = static_cast<uint8_t>(host);
}

uint32_t CTCPAddr::GetHost() const {
  const uint8_t* b = m_addr.bytes;
  return (uint32_t{b[4]} << 24) | (uint32_t{b[5]} << 16) | (uint32_t{b[6]} << 8) | b[7];
}

uint16_t CTCPAddr::GetPort() const { return static_cast<uint16_t>((m_addr.bytes[2] << 8) | m_addr.bytes[3]); }

bool CTCPAddr::IsEqual(const CNetAddr& other) const {
  const NetSockAddr& o = other.Raw();
  // The six bytes from offset 2 are port and host. The eight bytes after them are left out, so
  // differing padding does not make equal endpoints unequal.
  return o.Family() == 2 && std::memcmp(m_addr.bytes + 2, o.bytes + 2, 6) == 0;
}

// Copies four bytes in the machine's own order, with no swap as CTCPAddr does; they fill the
// address up to its last byte.
void CIPXAddr::SetPort(uint32_t port) { std::memcpy(m_addr.bytes + 12, &port, 4); }

// Network number zero and a node of all ones. The port at offset 12 keeps its value, so it may be
// set before or after.
void CIPXAddr::SetBroadcast() {
  std::memset(m_addr.bytes + 2, 0, 4);
  std::memset(m_addr.bytes + 6, 0xFF, 6);
}

// Clears the port too, so SetPort has to follow this call, not precede it.
void CIPXAddr::SetAny() { std::memset(m_addr.bytes + 2, 0, 14); }

void CIPXAddr::SetNetNumber(uint32_t net) { std::memcpy(m_addr.bytes + 2, &net, 4); }

void CIPXAddr::SetNodeNumber(uint32_t high, uint16_t low) {
  std::memcpy(m_addr.bytes + 6, &high, 4);
  std::memcpy(m_addr.bytes + 10, &low, 2);
}

// The caller owns the returned object. Families other than 2 and 6 give null, which callers must
// be ready for.
CNetAddr* NetAddrFromSockAddr(const NetSockAddr& addr) {
  CNetAddr* made = nullptr;
  if (addr.Family() == 2) made = new CTCPAddr();
  else if (addr.Family() == 6) made = new CIPXAddr();
  if (made) made->SetSockAddr(addr);
  return made;
}

CNetAddr* CreateNetAddr(const CNetAddr& addr) { return NetAddrFromSockAddr(addr.Raw()); }

const char* NetStringToAddress(NetSockAddr* addr, const char* text) {
  if (!addr || !text) return OsError(10014);
  if (addr->Family() != 2) return OsError(10047);
  uint32_t parts[4] = {};
  uint32_t port = 0;
  bool hasPort = false;
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    if (*p < '0' || *p > '9') return OsError(10022);
    uint32_t v = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      v = v * 10 + static_cast<uint32_t>(*p - '0');
      // Checked after each digit, so the value cannot overflow; the digit limit also refuses
      // padded numbers such as "0001".
      if (++digits > 3 || v > 255) return OsError(10022);
      ++p;
    }
    parts[i] = v;
    if (i < 3) {
      if (*p != '.') return OsError(10022);
      ++p;
    }
  }
  if (*p == ':') {
    ++p;
    if (*p < '0' || *p > '9') return OsError(10022);
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      port = port * 10 + static_cast<uint32_t>(*p - '0');
      if (++digits > 5 || port > 65535) return OsError(10022);
      ++p;
    }
    hasPort = true;
  }
  // Anything left over, even a trailing space, makes the text invalid.
  if (*p) return OsError(10022);
  CTCPAddr a;
  // Starting from the caller's address keeps its port when the text names none.
  a.SetSockAddr(*addr);
  a.SetHost((parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3]);
  if (hasPort) a.SetPort(port);
  a.GetSockAddr(addr);
  return nullptr;
}

// On entry length is the buffer's capacity, on success the text's length without the terminator.
const char* NetAddressToString(const NetSockAddr& addr, char* buffer, uint32_t* length) {
  if (!buffer || !length) return OsError(10014);
  if (addr.Family() != 2) return OsError(10047);
  CTCPAddr a;
  a.SetSockAddr(addr);
  const uint32_t h = a.GetHost();
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", h >> 24, (h >> 16) & 255, (h >> 8) & 255,
                              h & 255, a.GetPort());
  if (static_cast<uint32_t>(n) + 1 > *length) return OsError(10014);
  std::memcpy(buffer, text, static_cast<size_t>(n) + 1);
  *length = static_cast<uint32_t>(n);
  return nullptr;
}

// --- shell ---

CNetShell::CNetShell(int32_t size) : m_table(static_cast<size_t>(size > 0 ? size : 0)) {}

CNetShell::~CNetShell() = default;

// Searches round the table starting just after the entry handed out last. With 4 entries and
// m_last 2 the order is 3, 0, 1, 2, so a freshly freed index tends to be reused late and a stale
// one is less likely to hit a new handler. Returns -1 when the table is full or has size 0.
int32_t CNetShell::FreeEntry() {
  const int32_t n = TableSize();
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t i = ((m_last < 0 ? -1 : m_last) + k) % n;
    if (m_table[static_cast<size_t>(i)].kind == 0) return i;
  }
  return -1;
}

// Kind 2 marks a plain function, kind 1 a callback object, kind 0 a free entry. The returned index
// is the handle for Dispatch and RemoveHandler; -1 means no room.
int32_t CNetShell::AddFunction(NetEventFn fn, uint32_t value) {
  const int32_t i = FreeEntry();
  if (i < 0) return -1;
  Entry& e = m_table[static_cast<size_t>(i)];
  e = Entry();
  e.kind = 2;
  e.fn = fn;
  e.value = value;
  m_last = i;
  return i;
}

int32_t CNetShell::AddCallback(CNetCallback* callback, uint32_t value) {
  const int32_t i = FreeEntry();
  if (i < 0) return -1;
  Entry& e = m_table[static_cast<size_t>(i)];
  e = Entry();
  e.kind = 1;
  e.callback = callback;
  e.value = value;
  m_last = i;
  return i;
}

// An index out of range is ignored, so passing the -1 of a failed add does no harm.
void CNetShell::RemoveHandler(int32_t index) {
  if (index < 0 || index >= TableSize()) return;
  m_table[static_cast<size_t>(index)] = Entry();
  if (index == m_current) m_current = -1;
}

// Returns the handler's own result, or -1 if the index is out of range or its entry is empty.
int32_t CNetShell::Dispatch(int32_t index, NetEvent* event) {
  if (index < 0 || index >= TableSize()) return -1;
  const Entry& e = m_table[static_cast<size_t>(index)];
  if (e.kind == 1 && e.callback) return e.callback->OnNetEvent(event);
  if (e.kind == 2 && e.fn) return e.fn(event);
  return -1;
}

// The current handler receives the lookup answers. The old one is removed first, so its entry can
// be taken again even in a full table; if adding fails, m_current becomes -1 and those events are
// dropped.
void CNetShell::SetCurrentFunction(NetEventFn fn, uint32_t value) {
  if (m_current >= 0) RemoveHandler(m_current);
  m_current = AddFunction(fn, value);
}

void CNetShell::SetCurrentCallback(CNetCallback* callback, uint32_t value) {
  if (m_current >= 0) RemoveHandler(m_current);
  m_current = AddCallback(callback, value);
}

int32_t CNetShell::DispatchCurrent(NetEvent* event) { return Dispatch(m_current, event); }

CSockShell::CSockShell(int32_t size) : CNetShell(size) {
  m_hostName = os::LocalHostName();
  // Read once here: a bind address set after the shell was made no longer changes the list of
  // local addresses, though Bind still uses it.
  if (g_bindHost) {
    m_local.push_back(g_bindHost);
  } else {
    m_local = os::LocalIPv4Addresses();
  }
  // Started last, when the members set above are ready.
  m_worker = std::thread([this] { Worker(); });
}

CSockShell::~CSockShell() {
  {
    // The flag is set under the lock so that the worker cannot test it, miss the change and then
    // sleep through the wake-up.
    std::lock_guard<std::mutex> hold(m_lock);
    m_stop = true;
  }
  m_wake.notify_all();
  // Waits for a lookup already in progress; requests still queued are dropped without an event.
  if (m_worker.joinable()) m_worker.join();
  for (CSockGate* g : m_closing) delete g;
  m_closing.clear();
  if (g_shell == this) g_shell = nullptr;
}

// Lists the used entries in table order for PollEvents, leaving out the current handler. It must
// run after each change to the table.
void CSockShell::RebuildWait() {
  m_wait.clear();
  for (int32_t i = 0; i < TableSize(); ++i)
    if (m_table[static_cast<size_t>(i)].kind != 0 && i != m_current) m_wait.push_back(i);
}

int32_t CSockShell::AddFunction(NetEventFn fn, uint32_t value) {
  const int32_t i = CNetShell::AddFunction(fn, value);
  RebuildWait();
  return i;
}

int32_t CSockShell::AddCallback(CNetCallback* callback, uint32_t value) {
  const int32_t i = CNetShell::AddCallback(callback, value);
  RebuildWait();
  return i;
}

// Slots are set to null instead of erased because PollEvents may be walking m_polling by index at
// this moment. The gate must still hold its index when this is called, since that is how it is
// found.
void CSockShell::RemoveHandler(int32_t index) {
  CNetShell::RemoveHandler(index);
  for (std::vector<CSockGate*>* list : {&m_pendingGates, &m_polling})
    for (CSockGate*& g : *list)
      if (g && g->EntryIndex() == index) g = nullptr;
  RebuildWait();
}

// Matches by pointer, so it also works for a gate that got no table entry. The mark starts out
// false, which carries a gate closed inside a handler past the end of the running poll.
void CSockShell::AddClosing(CSockGate* gate) {
  for (std::vector<CSockGate*>* list : {&m_pendingGates, &m_polling})
    for (CSockGate*& g : *list)
      if (g == gate) g = nullptr;
  gate->closingMark = false;
  m_closing.push_back(gate);
}

// Keeps a gate in the list once, however many operations it has queued.
void CSockShell::NotePending(CSockGate* gate) {
  for (CSockGate* g : m_pendingGates)
    if (g == gate) return;
  m_pendingGates.push_back(gate);
}

// Marks the gates closed before this poll and deletes them near its end. One closed during the
// poll is unmarked and lives until the next, so code still running inside its handler can return
// into a valid object.
void CSockShell::PollEvents() {
  for (CSockGate* g : m_closing) g->closingMark = true;
  // Sends and receives that complete later are finished first, as the
  // completions of the wait would be.
  m_polling.clear();
  // Swapped out so that work queued by a completion handler lands in the fresh list and waits for
  // the next poll.
  m_polling.swap(m_pendingGates);
  // A gate closed or deleted by an earlier completion of this loop has been
  // cleared from the list.
  for (size_t i = 0; i < m_polling.size(); ++i)
    if (CSockGate* g = m_polling[i]) g->FinishPending();
  m_polling.clear();
  // The gates in table order; each reads its readiness once.
  const std::vector<int32_t> order = m_wait;
  // Walks a copy, as handlers may add or remove entries and so rebuild m_wait. An index can
  // therefore be free or belong to something else by now, hence the checks on kind and entry
  // index.
  for (int32_t index : order) {
    const Entry& e = m_table[static_cast<size_t>(index)];
    if (e.kind != 1 || !e.callback) continue;
    auto* gate = KindOf<CSockGate>(e.callback);
    if (!gate || gate->EntryIndex() != index) continue;
    gate->PollSocket(this);
  }
  for (auto it = m_closing.begin(); it != m_closing.end();) {
    if ((*it)->closingMark) {
      delete *it;
      it = m_closing.erase(it);
    } else {
      ++it;
    }
  }
  std::deque<Lookup> results;
  {
    // Only the swap is done under the lock. A handler may ask for another lookup, which takes the
    // same lock and would block forever if it were still held.
    std::lock_guard<std::mutex> hold(m_lock);
    results.swap(m_results);
  }
  for (Lookup& r : results) {
    NetEvent ev;
    ev.code = r.byAddress ? NetEventHostName : NetEventAddress;
    // The pointer the caller passed to the request, by which it can tell the answers apart.
    ev.data = r.first;
    ev.count = r.second;
    ev.error = r.error;
    DispatchCurrent(&ev);
  }
}

const char* CSockShell::HostNameFromAddress(const NetSockAddr& addr, char* buffer, uint32_t length) {
  if (addr.Family() != 2) return OsError(10047);
  CTCPAddr a;
  a.SetSockAddr(addr);
  return OsError(os::LookupHostName(a.GetHost(), buffer, length));
}

// Blocks until the lookup ends. Writes the family and the host but not bytes 2 and 3, so a port
// already set in out survives.
const char* CSockShell::AddressFromHostName(NetSockAddr* out, const char* name) {
  if (!out || !name) return OsError(10014);
  uint32_t host = 0;
  if (const char* err = OsError(os::LookupIPv4(name, &host))) return err;
  CTCPAddr a;
  a.SetHost(host);
  std::memcpy(out->bytes, a.Raw().bytes, 2);
  std::memcpy(out->bytes + 4, a.Raw().bytes + 4, 4);
  return nullptr;
}

// The address is copied, the buffer is not: the worker writes into it from its own thread, so it
// must stay valid until the NetEventHostName event arrives. A null return only means the request
// was queued.
const char* CSockShell::RequestHostName(const NetSockAddr* addr, char* buffer, uint32_t length) {
  if (!addr) return OsError(10014);
  Lookup l;
  l.first = const_cast<NetSockAddr*>(addr);
  l.addr = *addr;
  l.buffer = buffer;
  l.second = length;
  l.byAddress = true;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_requests.push_back(l);
  }
  m_wake.notify_one();
  return nullptr;
}

// The name is copied, but out is filled in by the worker and must not be freed or read before
// NetEventAddress.
const char* CSockShell::RequestAddress(NetSockAddr* out, const char* name) {
  if (!out || !name) return OsError(10014);
  Lookup l;
  l.first = out;
  l.name = name;
  l.byAddress = false;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_requests.push_back(l);
  }
  m_wake.notify_one();
  return nullptr;
}

// Takes one request at a time and holds the lock only around the queues, so a slow lookup does not
// stall the poll.
void CSockShell::Worker() {
  for (;;) {
    Lookup l;
    {
      std::unique_lock<std::mutex> hold(m_lock);
      m_wake.wait(hold, [this] { return m_stop || !m_requests.empty(); });
      if (m_stop) return;
      l = m_requests.front();
      m_requests.pop_front();
    }
    // The answer is written where the request asked for it; the poll hands
    // the event over on the main thread.
    if (l.byAddress) {
      l.error = HostNameFromAddress(l.addr, l.buffer, l.second);
    } else {
      l.error = AddressFromHostName(static_cast<NetSockAddr*>(l.first), l.name.c_str());
    }
    std::lock_guard<std::mutex> hold(m_lock);
    // When the shell is stopping, the answer is discarded.
    if (m_stop) return;
    m_results.push_back(l);
  }
}

// --- gates ---

void CNetGate::SetFunction(NetEventFn fn, uint32_t user) {
  m_handlerKind = 2;
  m_fn = fn;
  m_callback = nullptr;
  m_user = user;
}

// Clears the function, as SetFunction clears the callback, so one handler at most is in force.
void CNetGate::SetCallback(CNetCallback* callback, uint32_t user) {
  m_handlerKind = 1;
  m_callback = callback;
  m_fn = nullptr;
  m_user = user;
}

int32_t CNetGate::Notify(NetEvent* event) {
  if (m_handlerKind == 1 && m_callback) return m_callback->OnNetEvent(event);
  if (m_handlerKind == 2 && m_fn) return m_fn(event);
  return -1;
}

// For a family other than 2, or if opening fails, the gate exists without a socket or table entry,
// and its operations return an error instead.
CSockGate::CSockGate(uint8_t kind, uint16_t family) : m_family(family) {
  m_kind = kind;
  if (family != 2) return;
  os::Socket* s = nullptr;
  if (os::Socket::Open(kind, &s) != 0) return;
  m_socket = s;
  Register();
}

// Adopts a socket that is already open, such as an accepted one; the gate deletes it when it
// closes or is destroyed.
CSockGate::CSockGate(uint8_t kind, uint16_t family, os::Socket* socket, uint32_t mask)
    : m_socket(socket), m_family(family) {
  m_kind = kind;
  m_mask = mask;
  Register();
}

// The table entry holds the gate itself as callback. With no free entry AddCallback returns -1,
// and the gate then gets no events from the poll.
void CSockGate::Register() {
  if (g_shell) m_entry = g_shell->AddCallback(this, 0);
}

// Unlike Close, reports nothing to the handler about operations still queued.
CSockGate::~CSockGate() {
  if (m_entry >= 0 && g_shell) g_shell->RemoveHandler(m_entry);
  for (Pending& p : m_pending) delete p.scratch;
  delete m_socket;
}

const char* CSockGate::Bind(const CNetAddr& addr) {
  // The same test guards the other operations: 10038 for a family 2 gate whose socket failed to
  // open or was closed, 10047 for a family this layer does not open.
  if (!m_socket) return OsError(m_family == 2 ? 10038 : 10047);
  NetSockAddr raw = addr.Raw();
  // With a bind address every gate binds it in place of any host.
  if (g_bindHost && raw.Family() == 2 && raw.bytes[4] == 0 && raw.bytes[5] == 0 && raw.bytes[6] == 0 &&
      raw.bytes[7] == 0) {
    CTCPAddr a;
    a.SetSockAddr(raw);
    a.SetHost(g_bindHost);
    raw = a.Raw();
  }
  return OsError(m_socket->Bind(raw.bytes));
}

const char* CSockGate::Listen() {
  if (!m_socket) return OsError(m_family == 2 ? 10038 : 10047);
  return OsError(m_socket->Listen());
}

// The new gate inherits event mask and handler, so its events go to the listener's handler until
// changed; ev.source tells the two apart.
const char* CSockGate::Accept(CNetGate** out) {
  *out = nullptr;
  if (!m_socket) return OsError(m_family == 2 ? 10038 : 10047);
  os::Socket* s = nullptr;
  if (const char* err = OsError(m_socket->Accept(&s))) return err;
  CSockGate* gate = MakeAccepted(s);
  gate->SetEventMask(m_mask);
  gate->m_handlerKind = m_handlerKind;
  gate->m_callback = m_callback;
  gate->m_fn = m_fn;
  gate->m_user = m_user;
  *out = gate;
  return nullptr;
}

const char* CSockGate::Connect(const CNetAddr& addr) {
  if (!m_socket) return OsError(m_family == 2 ? 10038 : 10047);
  const int32_t r = m_socket->Connect(addr.Raw().bytes);
  // A connection still in progress counts as success if connect events are wanted: the poll
  // reports the outcome later. Without bit 0x10 the caller gets the error at once.
  if (r == os::kSockWouldBlock && (m_mask & 0x10)) return nullptr;
  return OsError(r);
}

const char* CSockGate::SendTo(const void* data, uint32_t length, uint32_t* sent, const CNetAddr* addr,
                              uint32_t user) {
  if (sent) *sent = 0;
  if (!m_socket) return OsError(m_family == 2 ? 10038 : 10047);
  if (!data && length) return OsError(10014);
  if (m_mask & 0x80) {
    // Completed by the next poll, which reports NetEventSent.
    Pending p;
    p.send = true;
    // The data is copied, so the caller may reuse its memory at once; p.buffer is only handed back
    // in the event.
    p.sendData.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    p.buffer = const_cast<void*>(data);
    p.length = length;
    p.addr = const_cast<CNetAddr*>(addr);
    if (addr) {
      p.target = addr->Raw();
      p.hasTarget = true;
      if (p.target.Family() != 2) return OsError(10047);
    }
    p.user = user;
    m_pending.push_back(std::move(p));
    if (g_shell) g_shell->NotePending(this);
    return nullptr;
  }
  // Immediate path: the count may be less than length, so stream senders need to check it.
  uint32_t n = 0;
  const int32_t r = m_socket->SendTo(data, length, addr ? addr->Raw().bytes : nullptr, &n);
  if (sent) *sent = r ? 0 : n;
  return OsError(r);
}

const char* CSockGate::RecvFrom(void* buffer, uint32_t length, uint32_t* received, CNetAddr* addr,
                                uint32_t user) {
  if (received) *received = 0;
  if (!m_socket) return OsError(m_family == 2 ? 10038 : 10047);
  if (!buffer && length) return OsError(10014);
  // Deferred: the buffer and addr are used directly and must stay valid until NetEventReceived or
  // the abort event from Close.
  if (m_mask & 0x40) {
    Pending p;
    p.buffer = buffer;
    p.length = length;
    p.addr = addr;
    // Gives the event a sender address even if the caller asked for none. It is deleted right
    // after the handler returns, so the handler must copy what it wants to keep.
    if (!addr) p.scratch = new CTCPAddr();
    p.user = user;
    m_pending.push_back(std::move(p));
    if (g_shell) g_shell->NotePending(this);
    return nullptr;
  }
  NetSockAddr from;
  uint32_t n = 0;
  const int32_t r = m_socket->RecvFrom(buffer, length, &n, from.bytes);
  if (r) return OsError(r);
  // On a stream no bytes means the peer has ended the connection; on a datagram socket it is a
  // valid empty message.
  if (n == 0 && m_socket->IsStream()) return NET_ERR_NOTCONN;
  if (addr) addr->SetSockAddr(from);
  if (received) *received = n;
  return nullptr;
}

// Tries each operation queued at the start once. Those that would block go to the back, and the
// gate is noted again for the next poll.
void CSockGate::FinishPending() {
  // Each pending operation, oldest first, that can complete now.
  size_t left = m_pending.size();
  while (left-- > 0 && !m_pending.empty() && m_socket) {
    // Taken off the queue before the handler runs, so a Close from within it cannot report the
    // same operation as aborted.
    Pending p = std::move(m_pending.front());
    m_pending.pop_front();
    uint32_t n = 0;
    int32_t r;
    NetSockAddr from;
    if (p.send) {
      r = m_socket->SendTo(p.sendData.data(), static_cast<uint32_t>(p.sendData.size()),
                           p.hasTarget ? p.target.bytes : nullptr, &n);
    } else {
      r = m_socket->RecvFrom(p.buffer, p.length, &n, from.bytes);
      if (r == 0 && n == 0 && m_socket->IsStream()) r = os::kSockNotConnected;
    }
    if (r == os::kSockWouldBlock) {
      m_pending.push_back(std::move(p));
      continue;
    }
    NetEvent ev;
    ev.source = this;
    ev.code = p.send ? NetEventSent : NetEventReceived;
    ev.data = p.buffer;
    ev.length = p.length;
    CNetAddr* addr = p.addr ? p.addr : p.scratch;
    if (!p.send && r == 0 && addr) addr->SetSockAddr(from);
    ev.address = addr;
    // A failure keeps the code NetEventSent or NetEventReceived, with error set and count 0, so
    // handlers must look at error first.
    ev.error = OsError(r);
    ev.count = r ? 0 : n;
    ev.user = p.user;
    const int32_t entry = m_entry;
    if (g_shell && entry >= 0) g_shell->Dispatch(entry, &ev);
    delete p.scratch;
    // The handler may have closed the gate: its remaining operations were
    // aborted by Close.
    if (m_entry < 0) return;
  }
  if (!m_pending.empty() && g_shell) g_shell->NotePending(this);
}

const char* CSockGate::GetPendingBytes(uint32_t* count) {
  *count = 0;
  if (!m_socket) return OsError(m_family == 2 ? 10038 : 10047);
  return OsError(m_socket->PendingBytes(count));
}

// On success the caller owns the new address object; on failure out is null.
const char* CSockGate::GetPeerAddr(CNetAddr** out) {
  *out = nullptr;
  if (!m_socket) return OsError(m_family == 2 ? 10038 : 10047);
  NetSockAddr a;
  if (const char* err = OsError(m_socket->PeerAddr(a.bytes))) return err;
  *out = NetAddrFromSockAddr(a);
  return nullptr;
}

const char* CSockGate::GetLocalAddr(CNetAddr** out) {
  *out = nullptr;
  if (!m_socket) return OsError(m_family == 2 ? 10038 : 10047);
  NetSockAddr a;
  if (const char* err = OsError(m_socket->LocalAddr(a.bytes))) return err;
  *out = NetAddrFromSockAddr(a);
  return nullptr;
}

// Bits: 0x01 read, 0x02 write, 0x08 accept, 0x10 connect, 0x20 close; 0x40 defers receives and
// 0x80 defers sends.
void CSockGate::SetEventMask(uint32_t mask) { m_mask = mask; }

void CSockGate::PollSocket(CSockShell* shell) {
  if (!m_socket || m_entry < 0) return;
  os::SocketEvents got;
  // 0x3B is 0x01, 0x02, 0x08, 0x10 and 0x20 together; the two deferral bits are not socket events
  // and are left out.
  if (m_socket->TakeEvents(m_mask & 0x3B, &got) != 0 || got.bits == 0) return;
  closingMark = false;
  const int32_t entry = m_entry;
  struct Step {
    uint32_t bit;
    int index;
    uint32_t code;
  } const steps[] = {{0x10, 4, NetEventConnect}, {0x08, 3, NetEventAccept}, {0x01, 0, NetEventRead},
                     {0x02, 1, NetEventWrite}};
  for (const Step& s : steps) {
    // The mask is tested again at each step because an earlier handler may have changed it.
    if (!(got.bits & s.bit) || !(m_mask & s.bit)) continue;
    NetEvent ev;
    ev.source = this;
    ev.error = OsError(got.errors[s.index]);
    ev.code = ev.error ? NetEventError : s.code;
    shell->Dispatch(entry, &ev);
    if (m_entry != entry) return;  // closed by its handler
  }
  // Reported last, so data that arrived with the close can still be read. Here the code stays
  // NetEventClose even when an error is set.
  if ((got.bits & 0x20) && (m_mask & 0x20)) {
    NetEvent ev;
    ev.source = this;
    ev.code = NetEventClose;
    ev.error = OsError(got.errors[5]);
    shell->Dispatch(entry, &ev);
  }
}

// Aborts the queued operations while the table entry still exists, so the handler hears of each
// one. The socket goes at once, the object itself in a later poll.
void CSockGate::Close() {
  const int32_t entry = m_entry;
  while (!m_pending.empty()) {
    Pending p = std::move(m_pending.front());
    m_pending.pop_front();
    NetEvent ev;
    ev.source = this;
    ev.code = NetEventError;
    ev.data = p.buffer;
    ev.length = p.length;
    ev.address = p.addr;
    ev.error = NET_ERR_ABORTED;
    ev.user = p.user;
    if (g_shell && entry >= 0) g_shell->Dispatch(entry, &ev);
    delete p.scratch;
  }
  if (!g_shell) {
    // Without a shell nothing would delete the gate later, so it is gone when Close returns.
    delete this;
    return;
  }
  g_shell->AddClosing(this);
  // Must precede the reset of m_entry, because the shell finds the gate by that index. The value
  // -1 then tells FinishPending and PollSocket that a handler closed the gate.
  if (m_entry >= 0) g_shell->RemoveHandler(m_entry);
  m_entry = -1;
  delete m_socket;
  m_socket = nullptr;
}

// --- the layer ---

const char* NetStartup(int32_t size) {
  // A second call succeeds and keeps the running shell, whatever size it asks for.
  if (g_shell) return nullptr;
  if (size <= 0) return OsError(10022);
  g_shell = new CSockShell(size);
  return nullptr;
}

void NetShutdown() {
  delete g_shell;
  g_shell = nullptr;
}

void NetPollEvents() {
  if (g_shell) g_shell->PollEvents();
}

CSockShell* GetNetShell() { return g_shell; }

// Set it before NetStartup if the local address list is to contain just this host; 0 removes the
// setting for later binds.
void SetNetBindAddress(uint32_t hostOrder) { g_bindHost = hostOrder; }

uint32_t GetNetBindAddress() { return g_bindHost; }

int32_t NetGetLocalAddressCount() { return g_shell ? static_cast<int32_t>(g_shell->LocalAddresses().size()) : 0; }

// Takes host byte order. The answer is false while no shell is running.
bool IsLocalAddress(uint32_t hostOrder) {
  if (!g_shell) return false;
  for (uint32_t h : g_shell->LocalAddresses())
    if (h == hostOrder) return true;
  return false;
}
