// The socket layer: the program's only access to the network. A network
// shell (CNetShell) owns the table of event handlers and polls for network
// events; gates (CNetGate) are sockets; addresses (CNetAddr) hold one
// 16-byte socket address; every event reaches its handler as one NetEvent
// through the CNetCallback interface. CSockShell, CSockGate, CTCPGate,
// CTCPAddr and CIPXAddr implement them over the platform's sockets.
//
// Everything runs on the main thread and is driven by NetPollEvents, which
// never waits: sends and receives that complete later (event-mask bits 0x80
// and 0x40) are finished by the next poll and reported from it, and so are
// the results of the host-name lookup worker, the layer's only thread.
//
// Failures are error names: static texts that begin and end with a
// double-quote character, null for success; NetErrorClass sorts each into
// one of four classes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/object.h"

namespace os {
class Socket;
}

// The four classes of error names.
extern const char* const NET_ERR_BADARGS;      // "\"Bad network operation arguments\""
extern const char* const NET_ERR_NETDOWN;      // "\"Network is down\"" (also the name of 10050)
extern const char* const NET_ERR_RETRY;        // "\"Retry the network operation\""
extern const char* const NET_ERR_FAILED;       // "\"Network operation failed\""
extern const char* const NET_ERR_UNKNOWN;      // "\"Unknown error\""
extern const char* const NET_ERR_ABORTED;      // 995 "\"Overlapped operation aborted\""
extern const char* const NET_ERR_NOTCONN;      // 10057 "\"Socket is not connected\""
extern const char* const NET_ERR_BADPROVIDER;  // "\"Invalid service provider\""
extern const char* const NET_ERR_BADPROCTABLE; // "\"Invalid procedure table from service provider\""

// The error name of an operating-system error number (0 success, numbers
// outside the table "Unknown error"); with `wantClass` non-zero its class.
const char* NetErrorName(int32_t number, int32_t wantClass);
// The class of an error name; a name of no class is returned unchanged.
const char* NetErrorClass(const char* name);

// Event codes.
enum : uint32_t {
  NetEventReceived = 0xD000001,
  NetEventSent = 0xD000002,
  NetEventAccept = 0xD000003,
  NetEventConnect = 0xD000004,
  NetEventClose = 0xD000005,
  NetEventError = 0xD000006,
  NetEventHostName = 0xD000007,
  NetEventAddress = 0xD000008,
  NetEventRead = 0xD000009,
  NetEventWrite = 0xD00000A,
};

class CNetGate;
class CNetAddr;

// One network event: source gate (null for lookups), code, the caller's
// buffer (or the lookup's first argument), the length asked for, the
// operation's address object, its error name, the bytes transferred (or the
// lookup's second argument) and the caller's user value.
struct NetEvent {
  CNetGate* source = nullptr;
  uint32_t code = 0;
  void* data = nullptr;
  uint32_t length = 0;
  CNetAddr* address = nullptr;
  const char* error = nullptr;
  uint32_t count = 0;
  uint32_t user = 0;
};

typedef int32_t (*NetEventFn)(NetEvent* event);

class CNetCallback : public CObject {
  DM_DECLARE_CLASS(CNetCallback, CObject)

 public:
  virtual int32_t OnNetEvent(NetEvent* event) = 0;
};

// The 16-byte socket address: family (u16, host order), then per family.
struct NetSockAddr {
  uint8_t bytes[16] = {};
  uint16_t Family() const { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }
  void SetFamily(uint16_t f) {
    bytes[0] = static_cast<uint8_t>(f);
    bytes[1] = static_cast<uint8_t>(f >> 8);
  }
};

class CNetAddr : public CObject {
  DM_DECLARE_CLASS(CNetAddr, CObject)

 public:
  virtual void SetPort(uint32_t port) = 0;
  virtual void SetBroadcast() = 0;
  virtual void SetAny() = 0;
  virtual void SetLoopback() = 0;
  virtual void SetSockAddr(const NetSockAddr& addr) { m_addr = addr; }
  virtual void GetSockAddr(NetSockAddr* out) const { *out = m_addr; }
  // All 16 bytes.
  virtual bool IsEqual(const CNetAddr& other) const;
  virtual void Assign(const CNetAddr& other) { m_addr = other.m_addr; }
  const NetSockAddr& Raw() const { return m_addr; }

 protected:
  NetSockAddr m_addr;
};

// IPv4: family 2, port and host in network order.
class CTCPAddr : public CNetAddr {
  DM_DECLARE_CLASS(CTCPAddr, CNetAddr)

 public:
  CTCPAddr() { m_addr.SetFamily(2); }
  CTCPAddr(uint32_t host, uint16_t port) : CTCPAddr() {
    SetHost(host);
    SetPort(port);
  }
  void SetPort(uint32_t port) override;
  void SetBroadcast() override { SetHost(0xFFFFFFFFu); }
  void SetAny() override { SetHost(0); }
  void SetLoopback() override { SetHost(0x7F000001u); }
  // Host and port only (the padding is ignored).
  bool IsEqual(const CNetAddr& other) const override;
  virtual void SetHost(uint32_t host);
  uint32_t GetHost() const;
  uint16_t GetPort() const;
};

// IPX: family 6, network number (bytes 2-5), node (6-11), socket (12-13).
class CIPXAddr : public CNetAddr {
  DM_DECLARE_CLASS(CIPXAddr, CNetAddr)

 public:
  CIPXAddr() { m_addr.SetFamily(6); }
  // The 32-bit value unchanged at the socket-number position.
  void SetPort(uint32_t port) override;
  void SetBroadcast() override;
  void SetAny() override;
  void SetLoopback() override {}
  virtual void SetNetNumber(uint32_t net);
  virtual void SetNodeNumber(uint32_t high, uint16_t low);
};

// The shell: a table of handlers (callback objects or functions), each with
// a 32-bit value, filled round-robin; the current entry receives lookup
// results.
class CNetShell : public CObject {
  DM_DECLARE_CLASS(CNetShell, CObject)

 public:
  explicit CNetShell(int32_t size);
  ~CNetShell() override;

  virtual int32_t AddFunction(NetEventFn fn, uint32_t value);
  virtual int32_t AddCallback(CNetCallback* callback, uint32_t value);
  virtual void RemoveHandler(int32_t index);
  virtual int32_t Dispatch(int32_t index, NetEvent* event);
  virtual void PollEvents() = 0;
  virtual const char* HostNameFromAddress(const NetSockAddr& addr, char* buffer, uint32_t length) = 0;
  virtual const char* AddressFromHostName(NetSockAddr* out, const char* name) = 0;
  virtual const char* RequestHostName(const NetSockAddr* addr, char* buffer, uint32_t length) = 0;
  virtual const char* RequestAddress(NetSockAddr* out, const char* name) = 0;
  virtual void SetCurrentFunction(NetEventFn fn, uint32_t value);
  virtual void SetCurrentCallback(CNetCallback* callback, uint32_t value);
  virtual int32_t DispatchCurrent(NetEvent* event);

  int32_t TableSize() const { return static_cast<int32_t>(m_table.size()); }

 protected:
  struct Entry {
    uint8_t kind = 0;  // 0 free, 1 callback, 2 function
    CNetCallback* callback = nullptr;
    NetEventFn fn = nullptr;
    uint32_t value = 0;
  };
  int32_t FreeEntry();
  std::vector<Entry> m_table;
  int32_t m_last = -1;
  int32_t m_current = -1;
};

class CSockGate;

// The socket shell: polls its gates, finishes pending sends and receives,
// deletes closed gates, delivers lookup results.
class CSockShell : public CNetShell {
  DM_DECLARE_CLASS(CSockShell, CNetShell)

 public:
  explicit CSockShell(int32_t size);
  ~CSockShell() override;

  int32_t AddFunction(NetEventFn fn, uint32_t value) override;
  int32_t AddCallback(CNetCallback* callback, uint32_t value) override;
  void RemoveHandler(int32_t index) override;
  void PollEvents() override;
  const char* HostNameFromAddress(const NetSockAddr& addr, char* buffer, uint32_t length) override;
  const char* AddressFromHostName(NetSockAddr* out, const char* name) override;
  const char* RequestHostName(const NetSockAddr* addr, char* buffer, uint32_t length) override;
  const char* RequestAddress(NetSockAddr* out, const char* name) override;

  const std::string& LocalHostName() const { return m_hostName; }
  // IPv4 addresses of this machine, host order.
  const std::vector<uint32_t>& LocalAddresses() const { return m_local; }
  // The gates closed and not yet deleted.
  size_t ClosingCount() const { return m_closing.size(); }

  // Used by the gates.
  void AddClosing(CSockGate* gate);
  // True while gates wait for a poll (pending sends or receives).
  void NotePending(CSockGate* gate);

 private:
  struct Lookup {
    void* first = nullptr;
    uint32_t second = 0;
    char* buffer = nullptr;
    const char* error = nullptr;
    bool byAddress = false;
    NetSockAddr addr;
    std::string name;
  };
  void RebuildWait();
  void Worker();

  std::vector<int32_t> m_wait;  // indices of the gate entries, table order
  std::string m_hostName;
  std::vector<uint32_t> m_local;
  std::list<CSockGate*> m_closing;
  std::vector<CSockGate*> m_pendingGates;
  std::vector<CSockGate*> m_polling;
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<Lookup> m_requests;
  std::deque<Lookup> m_results;
  bool m_stop = false;
  std::thread m_worker;
};

class CNetGate : public CNetCallback {
  DM_DECLARE_CLASS(CNetGate, CNetCallback)

 public:
  int32_t OnNetEvent(NetEvent* event) override { return Notify(event); }
  virtual const char* Bind(const CNetAddr& addr) = 0;
  virtual const char* Listen() = 0;
  virtual const char* Accept(CNetGate** out) = 0;
  virtual const char* Connect(const CNetAddr& addr) = 0;
  virtual const char* SendTo(const void* data, uint32_t length, uint32_t* sent, const CNetAddr* addr,
                             uint32_t user) = 0;
  virtual const char* RecvFrom(void* buffer, uint32_t length, uint32_t* received, CNetAddr* addr,
                               uint32_t user) = 0;
  virtual const char* GetPendingBytes(uint32_t* count) = 0;
  virtual const char* GetPeerAddr(CNetAddr** out) = 0;
  virtual const char* GetLocalAddr(CNetAddr** out) = 0;
  virtual void SetEventMask(uint32_t mask) { m_mask = mask; }
  virtual void SetFunction(NetEventFn fn, uint32_t user);
  virtual void SetCallback(CNetCallback* callback, uint32_t user);
  virtual int32_t Notify(NetEvent* event);
  // The base deletes the gate at once.
  virtual void Close() { delete this; }

  uint32_t EventMask() const { return m_mask; }
  uint32_t UserValue() const { return m_user; }

 protected:
  uint8_t m_kind = 1;
  uint32_t m_mask = 0;
  uint8_t m_handlerKind = 0;
  CNetCallback* m_callback = nullptr;
  NetEventFn m_fn = nullptr;
  uint32_t m_user = 0;
};

// A gate over a platform socket, registered in the global socket shell.
class CSockGate : public CNetGate {
  DM_DECLARE_CLASS(CSockGate, CNetGate)

 public:
  // Kind 2 a stream, any other kind a datagram gate; family 2 (IPv4) only:
  // another family leaves the gate without socket, and its operations fail
  // with "Address family not supported by protocol family".
  CSockGate(uint8_t kind, uint16_t family);
  ~CSockGate() override;

  const char* Bind(const CNetAddr& addr) override;
  const char* Listen() override;
  const char* Accept(CNetGate** out) override;
  const char* Connect(const CNetAddr& addr) override;
  const char* SendTo(const void* data, uint32_t length, uint32_t* sent, const CNetAddr* addr,
                     uint32_t user) override;
  const char* RecvFrom(void* buffer, uint32_t length, uint32_t* received, CNetAddr* addr,
                       uint32_t user) override;
  const char* GetPendingBytes(uint32_t* count) override;
  const char* GetPeerAddr(CNetAddr** out) override;
  const char* GetLocalAddr(CNetAddr** out) override;
  void SetEventMask(uint32_t mask) override;
  // Aborts the pending operations ("Overlapped operation aborted"), leaves
  // the shell's table; the gate is deleted by a later poll.
  void Close() override;

  bool HasSocket() const { return m_socket != nullptr; }
  int32_t EntryIndex() const { return m_entry; }
  size_t PendingCount() const { return m_pending.size(); }

  // Run by the shell's poll.
  void PollSocket(CSockShell* shell);
  void FinishPending();
  bool closingMark = false;

 protected:
  CSockGate(uint8_t kind, uint16_t family, os::Socket* socket, uint32_t mask);
  virtual CSockGate* MakeAccepted(os::Socket* socket) = 0;

 private:
  struct Pending {
    bool send = false;
    std::vector<uint8_t> sendData;  // a send's bytes, kept until done
    void* buffer = nullptr;
    uint32_t length = 0;
    CNetAddr* addr = nullptr;
    CNetAddr* scratch = nullptr;
    NetSockAddr target;
    bool hasTarget = false;
    uint32_t user = 0;
  };
  void Register();
  os::Socket* m_socket = nullptr;
  uint16_t m_family;
  int32_t m_entry = -1;
  std::deque<Pending> m_pending;
};

class CTCPGate : public CSockGate {
  DM_DECLARE_CLASS(CTCPGate, CSockGate)

 public:
  explicit CTCPGate(uint8_t kind) : CSockGate(kind, 2) {}

 protected:
  CTCPGate(uint8_t kind, os::Socket* socket, uint32_t mask) : CSockGate(kind, 2, socket, mask) {}
  CSockGate* MakeAccepted(os::Socket* socket) override { return new CTCPGate(m_kind, socket, m_mask); }
};

// Starts the layer with a handler table of `size` entries (the program
// uses 64). Null or an error name.
const char* NetStartup(int32_t size);
void NetShutdown();
void NetPollEvents();
CSockShell* GetNetShell();

// "-bind A.B.C.D": the only local address, and the host every gate binds
// when asked for any host. 0 clears it. Takes effect at NetStartup.
void SetNetBindAddress(uint32_t hostOrder);
uint32_t GetNetBindAddress();

// A numeric address text ("a.b.c.d" or "a.b.c.d:port" for family 2) into
// the socket address whose family is already set; failure gives an error
// name and leaves it unchanged.
const char* NetStringToAddress(NetSockAddr* addr, const char* text);
// "a.b.c.d:port" into the buffer; `length` in: its size, out: the text's
// length. An error name when it does not fit or the family is not 2.
const char* NetAddressToString(const NetSockAddr& addr, char* buffer, uint32_t* length);
// A new copy of the same class (family 2 or 6), else null.
CNetAddr* CreateNetAddr(const CNetAddr& addr);
CNetAddr* NetAddrFromSockAddr(const NetSockAddr& addr);
int32_t NetGetLocalAddressCount();
// True when the host (host order) is one of the local addresses.
bool IsLocalAddress(uint32_t hostOrder);
