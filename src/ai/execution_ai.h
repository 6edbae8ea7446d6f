// CExecutionAI: a computer player's queue of weighted orders. The AI scripts
// do not move squads or train units directly: they queue orders (send this
// squad to that zone, train so many units of a type in a settlement), and
// the queue, stepped by its AI's thread 1 every 500 ms of game time, runs at
// most one order script at a time in the AI's script slot 2, the most
// important order first. Running a send order gathers the other send orders
// to the same zone whose squad leaders stand less than 240 map units from
// its own, so that they march as one.
//
// Slots: a slot of kind 0 is free; free slots form a list through their
// `first` field headed by `FirstFree` (-1 none). A squad's `order` field
// holds the slot of its one send order. A run order keeps its slot with
// weight 0 until it is removed (a new send order for the squad, the squad
// becoming free, Squad::DelOrder), except a training order, whose slot is
// freed once its script has started.
//
// Rank: an order with weight below 1 never runs; a higher weight / 5 wins;
// on equal quotients the order whose squad leader is nearer to `View`
// (-1, -1) wins (other orders count as standing at (-1, -1)); then the
// earlier slot.
//
// Saved form: 16-bit "FirstFree" (0xFFFF none), point "View", section
// "Todo" with the slot count and per slot a section "object" with the
// 12-byte record "order" (written field by field: u16 kind, i16 first, four
// bytes of second argument, u8 count, a zero byte, i16 weight) and, for a
// training order, its unit type name as string "unittype".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CZNAI;
class CZNPersistStream;

enum : uint16_t {
  kOrderFree = 0,
  kOrderSendSquad = 1,    // first: squad index; second: destination zone
  kOrderTrain = 2,        // first: settlement index; unitType, count
  kOrderUpgradeSet = 3,   // first: settlement index
  kOrderSupplySet = 4,    // first: source settlement; second: target settlement
  kOrderSupplySquad = 5,  // first: source settlement; second: squad index
};

struct AIOrder {
  uint16_t kind = kOrderFree;
  int16_t first = 0;    // squad or settlement index; next free slot when free
  int32_t second = 0;   // zone, target settlement or squad (kinds 1, 4, 5)
  uint8_t count = 0;    // units to train (kind 2)
  int16_t weight = 0;
  std::string unitType;  // kind 2
};

constexpr int32_t kOrderRecordSize = 12;
// Leaders of send orders to one zone nearer than this run as one group.
constexpr int32_t kOrderGatherDistance = 240;

class CExecutionAI {
 public:
  explicit CExecutionAI(CZNAI* owner);
  // Drops the slots without touching squads: a queue is destroyed with its
  // AI at the teardown, on a failed load, or after ReleaseAll.
  virtual ~CExecutionAI();
  CExecutionAI(const CExecutionAI&) = delete;
  CExecutionAI& operator=(const CExecutionAI&) = delete;

  // Queues an order; the slot index, or -1 when nothing was queued (a send
  // order for a squad the owner's army does not hold, a kind outside 1..5).
  // A send order replaces the squad's earlier one and binds the squad to the
  // order's destination. Only the low 8 bits of `count` are kept.
  int32_t AddOrder(int32_t weight, uint16_t kind, int32_t first, int32_t second, int32_t count = 0,
                   const char* unitType = nullptr);
  // Frees a slot (nothing for a free slot or an index outside the table); a
  // send order's squad is bound again to its DestGAIKA and loses `order`.
  void RemoveOrder(int32_t slot);
  // Frees the send order of the owner's squad at `squadIndex`; false when
  // the squad does not exist or has none.
  bool DeleteSquadOrder(int32_t squadIndex);
  // Releases every occupied slot as RemoveOrder does (a running player AI
  // that is stopped or replaced).
  void ReleaseAll();
  // After loading, once the owner's player is known: a squad of the owner's
  // army whose `order` does not name its own send order gets -1.
  void CheckSquadOrders();
  // Picks and runs one order, then lowers slot 0's weight by one when it is
  // above 1.
  void Step();
  // True when x is to run before y.
  bool IsBetter(int32_t x, int32_t y) const;
  // The order of a slot, null outside the table.
  const AIOrder* GetOrder(int32_t slot) const;
  // The destination zone of a slot's send order, 0 for anything else.
  uint16_t GetOrderDest(int32_t slot) const;
  int32_t SlotCount() const { return static_cast<int32_t>(orders.size()); }
  CZNAI* Owner() const { return m_owner; }

  // Loading checks the slot count against the bytes left, each record's
  // kind (0..5), and that the free list stays inside the table without a
  // loop and covers exactly the free slots ("INVALIDFORMAT").
  void Persist(CZNPersistStream* stream);

  std::vector<AIOrder> orders;
  int16_t FirstFree = -1;
  int32_t viewX = -1;
  int32_t viewY = -1;

 private:
  void Run(int32_t slot);
  CZNAI* m_owner;
};

// Compiles the five order scripts ("data/ai/AIOSendSquad.vs", ...) under
// their signatures; false when one did not compile (each error is logged).
bool CompileOrderScripts();
