// The LZSS block codec and the "LZSS" compressed file.
//
// The encoder is greedy: at each position it takes the longest earlier match
// within the window. Window positions live in a binary search tree ordered by
// the bytes that follow them (compared over the longest match length), so the
// longest match is the longer common prefix with the new position's two
// neighbours in the tree; a position equal to a node over the full length
// replaces it, which keeps the nearer copy and the tree small on runs.
#include "storage/lzss_file.h"

#include "storage/compressed_file_internal.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"

const char ERR_NOSUCHBITLENGTHS[] = "NOSUCHBITLENGTHS";

DM_DEFINE_CLASS(CLzssFile)

bool LzssValidParam(uint8_t param) {
  uint32_t w = param >> 4;
  uint32_t n = param & 0x0F;
  return w >= 0xA && w <= 0xC && n >= 1 && n <= 5;
}

namespace {

// Tree of window positions, indexed by ring slot (position mod window size).
class CLzssTree {
 public:
  CLzssTree(const uint8_t* input, uint32_t length, uint32_t windowBits, uint32_t maxMatch)
      : m_in(input), m_length(length), m_size(1u << windowBits), m_maxMatch(maxMatch) {}
  ~CLzssTree() { CMemAllocator::Get()->Free(m_nodes); }

  bool Init() {
    m_nodes = static_cast<Node*>(CMemAllocator::Get()->Alloc(m_size * sizeof(Node)));
    if (!m_nodes) return false;
    for (uint32_t i = 0; i < m_size; i++) m_nodes[i] = Node{kNil, kNil, kAbsent, 0};
    return true;
  }

  // Removes the position that leaves the window when `position` enters it,
  // then inserts `position`; answers the longest match among the others.
  void Insert(uint32_t position, uint32_t* matchLength, uint32_t* matchPosition) {
    int32_t slot = static_cast<int32_t>(position & (m_size - 1));
    Remove(slot);
    m_nodes[slot] = Node{kNil, kNil, kRoot, position};
    *matchLength = 0;
    if (m_root == kNil) {
      m_root = slot;
      return;
    }
    int32_t pred = kNil, succ = kNil;
    uint32_t predLen = 0, succLen = 0;
    int32_t cur = m_root;
    for (;;) {
      uint32_t common = 0;
      int c = Compare(position, m_nodes[cur].position, &common);
      if (c == 0) {
        *matchLength = common;
        *matchPosition = m_nodes[cur].position;
        Replace(cur, slot);
        return;
      }
      int32_t* link = c > 0 ? &m_nodes[cur].right : &m_nodes[cur].left;
      if (c > 0) {
        pred = cur;
        predLen = common;
      } else {
        succ = cur;
        succLen = common;
      }
      if (*link == kNil) {
        *link = slot;
        m_nodes[slot].parent = cur;
        break;
      }
      cur = *link;
    }
    // The greater neighbour wins a tie.
    if (succ != kNil && succLen >= predLen) {
      *matchLength = succLen;
      *matchPosition = m_nodes[succ].position;
    } else if (pred != kNil) {
      *matchLength = predLen;
      *matchPosition = m_nodes[pred].position;
    }
  }

 private:
  static constexpr int32_t kNil = -1;
  static constexpr int32_t kRoot = -2;    // parent of the root
  static constexpr int32_t kAbsent = -3;  // parent of a slot not in the tree
  struct Node {
    int32_t left, right, parent;
    uint32_t position;
  };

  // Orders the strings at a (the new position) and b (an earlier one) over
  // the longest match length; a string cut by the end of the input sorts
  // before the longer ones it begins. *common receives their common prefix.
  int Compare(uint32_t a, uint32_t b, uint32_t* common) const {
    uint32_t limit = m_length - a < m_maxMatch ? m_length - a : m_maxMatch;
    uint32_t i = 0;
    while (i < limit && m_in[a + i] == m_in[b + i]) i++;
    *common = i;
    if (i == m_maxMatch) return 0;
    if (i == limit) return -1;  // b has more bytes, since b < a
    return m_in[a + i] < m_in[b + i] ? -1 : 1;
  }

  void SetChild(int32_t parent, int32_t old, int32_t child) {
    if (parent == kRoot) {
      m_root = child;
    } else if (m_nodes[parent].left == old) {
      m_nodes[parent].left = child;
    } else {
      m_nodes[parent].right = child;
    }
    if (child != kNil) m_nodes[child].parent = parent;
  }

  // Puts slot `to` in the place of `from`, which leaves the tree.
  void Replace(int32_t from, int32_t to) {
    Node& f = m_nodes[from];
    m_nodes[to].left = f.left;
    m_nodes[to].right = f.right;
    if (f.left != kNil) m_nodes[f.left].parent = to;
    if (f.right != kNil) m_nodes[f.right].parent = to;
    SetChild(f.parent, from, to);
    f = Node{kNil, kNil, kAbsent, 0};
  }

  void Remove(int32_t z) {
    Node& n = m_nodes[z];
    if (n.parent == kAbsent) return;
    if (n.left == kNil) {
      SetChild(n.parent, z, n.right);
    } else if (n.right == kNil) {
      SetChild(n.parent, z, n.left);
    } else {
      // The in-order predecessor (rightmost of the left subtree) takes z's place.
      int32_t y = n.left;
      while (m_nodes[y].right != kNil) y = m_nodes[y].right;
      if (y != n.left) {
        SetChild(m_nodes[y].parent, y, m_nodes[y].left);
        m_nodes[y].left = n.left;
        m_nodes[n.left].parent = y;
      }
      m_nodes[y].right = n.right;
      m_nodes[n.right].parent = y;
      SetChild(n.parent, z, y);
    }
    n = Node{kNil, kNil, kAbsent, 0};
  }

  const uint8_t* m_in;
  uint32_t m_length;
  uint32_t m_size;
  uint32_t m_maxMatch;
  Node* m_nodes = nullptr;
  int32_t m_root = kNil;
};

}  // namespace

const char* LzssCompress(const uint8_t* source, uint32_t length, uint8_t* destination,
                         uint32_t* destLength, uint8_t param) {
  if (!LzssValidParam(param)) return ERR_NOSUCHBITLENGTHS;
  const uint32_t w = param >> 4, n = param & 0x0F;
  const uint32_t maxMatch = (1u << n) + 1;
  CBitWriter out(destination, *destLength);
  CLzssTree tree(source, length, w, maxMatch);
  if (length > 0 && !tree.Init()) return ERR_NOTENOUGHMEM;
  uint32_t pos = 0;
  while (pos < length && !out.Overflow()) {
    uint32_t matchLen = 0, matchPos = 0;
    tree.Insert(pos, &matchLen, &matchPos);
    if (matchLen >= 2) {
      out.Put(0, 1);
      out.Put((1u << w) - (pos - matchPos), static_cast<int>(w));
      out.Put(matchLen - 2, static_cast<int>(n));
      for (uint32_t i = 1; i < matchLen; i++) {
        uint32_t ignoredLen, ignoredPos;
        tree.Insert(pos + i, &ignoredLen, &ignoredPos);
      }
      pos += matchLen;
    } else {
      out.Put(0x100 | source[pos], 9);
      pos++;
    }
  }
  uint32_t used = out.Finish();
  if (out.Overflow()) return ERR_BUFFERTOOSMALL;
  *destLength = used;
  return nullptr;
}

const char* LzssDecompress(const uint8_t* source, uint32_t length, uint8_t* destination,
                           uint32_t* destLength, uint8_t param) {
  if (!LzssValidParam(param)) return ERR_NOSUCHBITLENGTHS;
  const int w = param >> 4, n = param & 0x0F;
  const uint32_t window = 1u << w;
  const uint32_t capacity = *destLength;
  const uint64_t inputBits = uint64_t{length} * 8;
  // A token may start only before the last input byte.
  const uint64_t lastStart = length > 0 ? uint64_t{length - 1} * 8 : 0;
  CBitReader in(source, length);
  uint32_t out = 0;
  for (;;) {
    in.Refill();
    if (in.Position() >= lastStart) break;
    if (in.Get(1)) {
      uint32_t byte = in.Get(8);
      if (in.Overrun()) return ERR_INVALIDFORMAT;
      if (out >= capacity) return ERR_BUFFERTOOSMALL;
      destination[out++] = static_cast<uint8_t>(byte);
      continue;
    }
    uint32_t o = in.Get(w);
    uint32_t count = in.Get(n) + 2;
    if (in.Position() > inputBits) return ERR_INVALIDFORMAT;
    if (capacity - out < count) return ERR_BUFFERTOOSMALL;
    if (o != 0) {
      uint32_t distance = window - o;
      if (distance > out) return ERR_INVALIDFORMAT;
      uint8_t* d = destination + out;
      const uint8_t* s = d - distance;
      for (uint32_t i = 0; i < count; i++) d[i] = s[i];
    }
    out += count;
  }
  *destLength = out;
  return nullptr;
}

// ---- CLzssFile ----

static const CCompressedFile::CodecShape kLzssShape = {8, 2};

CLzssFile::CLzssFile(CFile* stored, bool ownsStored)
    : CCompressedFile(stored, ownsStored, "LZSS", kLzssShape) {
  if (IsOpen() && !LzssValidParam(GetParameter())) FailOpen(ERR_NOSUCHBITLENGTHS);
}

CLzssFile::CLzssFile(CFile* stored, uint32_t blockSize, uint8_t param, bool ownsStored)
    : CCompressedFile(stored, ownsStored, "LZSS", kLzssShape, blockSize, param) {
  if (IsOpen() && !LzssValidParam(param)) FailOpen(ERR_NOSUCHBITLENGTHS);
}

CLzssFile::~CLzssFile() { FlushOnDestroy(); }

const char* CLzssFile::Compress(const uint8_t* source, uint32_t length, uint8_t* destination,
                                uint32_t* destLength) {
  return LzssCompress(source, length, destination, destLength, GetParameter());
}

const char* CLzssFile::Decompress(const uint8_t* source, uint32_t length, uint8_t* destination,
                                  uint32_t* destLength) {
  return LzssDecompress(source, length, destination, destLength, GetParameter());
}
