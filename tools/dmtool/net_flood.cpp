// dmtool net flood: hostile datagrams of the lock-step format sent to the
// transport ports of a running network game from addresses that are not
// its seats (loopback only), to show that they change nothing there.
//
//   net flood --to A.B.C.D[,A.B.C.D...] --port P --from A.B.C.D [--senders N]
//             [--count N] [--for MS] [--seed S]
//
// N sockets on --from and the N - 1 addresses after it send, round robin,
// --count datagrams spread over --for ms: random bytes behind the format's
// first byte, and well-formed data, NACK, answer and leave datagrams (and
// split streams' parts) with random tags of the first 300 ticks, seats and
// streams. Prints "flood sent N" at the end.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "net/net_datagram.h"
#include "net/net_shell.h"
#include "os/socket.h"
#include "os/time.h"

namespace {

struct FloodOptions {
  std::vector<uint32_t> to;
  uint32_t from = 0;
  int64_t port = 0, senders = 4, count = 20000, forMs = 5000, seed = 1;
};

bool Host(const std::string& text, uint32_t* out) {
  NetSockAddr a;
  a.SetFamily(2);
  if (NetStringToAddress(&a, text.c_str())) return false;
  CTCPAddr t;
  t.SetSockAddr(a);
  *out = t.GetHost();
  return (*out >> 24) == 127;  // the loopback only
}

bool Int(const std::string& text, int64_t min, int64_t max, int64_t* out) {
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end || v < min || v > max) return false;
  *out = v;
  return true;
}

struct Lcg {
  uint32_t state;
  uint32_t Next() {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  }
};

// One hostile datagram into `out`.
void MakeDatagram(Lcg* r, std::vector<uint8_t>* out) {
  out->clear();
  if (r->Next() % 3 == 0) {
    out->resize(1 + r->Next() % kNetDatagramSize);
    for (uint8_t& b : *out) b = static_cast<uint8_t>(r->Next());
    (*out)[0] = 0x43;
    if (r->Next() % 2 && out->size() > 1) (*out)[1] &= 0x1F;
    return;
  }
  // A stream whose check holds: header, a command-like tail.
  std::vector<uint8_t> stream(kNetStreamHeader + r->Next() % 600);
  for (uint8_t& b : stream) b = static_cast<uint8_t>(r->Next());
  NetAppendCheck(&stream);
  NetDatagramDesc desc;
  desc.data = stream.data();
  desc.length = static_cast<uint32_t>(stream.size());
  switch (r->Next() % 4) {
    case 1:
      desc.nackSeat = static_cast<int32_t>(r->Next() % 8);
      desc.data = nullptr;
      desc.length = 0;
      break;
    case 2:
      desc.answerSeat = static_cast<int32_t>(r->Next() % 8);
      break;
    case 3:
      desc.leave = true;
      break;
    default:
      break;
  }
  std::vector<std::unique_ptr<NetDatagram>> parts;
  if (!BuildNetDatagrams(r->Next() % 300, desc, &parts, nullptr) || parts.empty()) return;
  const NetDatagram& d = *parts[r->Next() % parts.size()];
  out->assign(d.buffer, d.buffer + d.size);
}

}  // namespace

int RunNetFlood(const ToolArgs& args) {
  FloodOptions o;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string v;
    auto value = [&] {
      if (i + 1 >= args.size()) return false;
      v = args[++i];
      return true;
    };
    if (a == "--to") {
      if (!value()) return ToolUsageError("--to A.B.C.D[,A.B.C.D...]");
      size_t at = 0;
      while (at <= v.size()) {
        const size_t comma = v.find(',', at);
        uint32_t h = 0;
        if (!Host(v.substr(at, comma == std::string::npos ? std::string::npos : comma - at), &h))
          return ToolUsageError("--to: loopback IPv4 addresses only");
        o.to.push_back(h);
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
    } else if (a == "--from") {
      if (!value() || !Host(v, &o.from)) return ToolUsageError("--from A.B.C.D (loopback)");
    } else if (a == "--port") {
      if (!value() || !Int(v, 1, 65535, &o.port)) return ToolUsageError("--port N");
    } else if (a == "--senders") {
      if (!value() || !Int(v, 1, 64, &o.senders)) return ToolUsageError("--senders 1-64");
    } else if (a == "--count") {
      if (!value() || !Int(v, 0, 100000000, &o.count)) return ToolUsageError("--count N");
    } else if (a == "--for") {
      if (!value() || !Int(v, 1, 3600000, &o.forMs)) return ToolUsageError("--for MS");
    } else if (a == "--seed") {
      if (!value() || !Int(v, 0, 0xFFFFFFFFLL, &o.seed)) return ToolUsageError("--seed N");
    } else {
      return ToolUsageError("unknown argument " + a);
    }
  }
  if (o.to.empty() || !o.from || !o.port) return ToolUsageError("--to, --from and --port are required");
  std::vector<std::unique_ptr<os::Socket>> socks;
  for (int64_t k = 0; k < o.senders; ++k) {
    os::Socket* s = nullptr;
    if (os::Socket::Open(1, &s) != 0) return ToolFailWhy("net flood", "no datagram socket");
    socks.emplace_back(s);
    const CTCPAddr a(o.from + static_cast<uint32_t>(k), 0);
    if (s->Bind(a.Raw().bytes) != 0) return ToolFailWhy("net flood", "cannot bind a sender address");
  }
  Lcg r{static_cast<uint32_t>(o.seed)};
  std::vector<uint8_t> bytes;
  const uint32_t start = os::TickCountMs();
  int64_t sent = 0;
  for (int64_t i = 0; i < o.count; ++i) {
    MakeDatagram(&r, &bytes);
    if (bytes.empty()) continue;
    const CTCPAddr to(o.to[static_cast<size_t>(i) % o.to.size()], static_cast<uint16_t>(o.port));
    uint32_t n = 0;
    if (socks[static_cast<size_t>(i) % socks.size()]->SendTo(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                                             to.Raw().bytes, &n) == 0)
      ++sent;
    // Spread over the time asked for.
    const uint32_t due = start + static_cast<uint32_t>((i + 1) * o.forMs / o.count);
    if (static_cast<int32_t>(due - os::TickCountMs()) > 0) os::SleepUntilTick(due);
  }
  std::printf("flood sent %lld\n", static_cast<long long>(sent));
  return 0;
}
