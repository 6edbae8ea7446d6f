// Ambient sounds: a background that follows what the player sees.
//
// A looping ambience (forest, plains, sea, or the sounds of a visible sound
// source's class) plays on the Ambient channel (type 2), and a chain of
// single sounds on the Ambient2 channel (type 8), each started when the one
// before ends. The choice comes from the map area in view: how many
// 64-unit cells are water, how many carry wooded decor, how much is
// unexplored, and whether a visible sound-source object is near the view's
// centre. Sound names are the kind's name followed by the season suffix
// (entities such as "AmbientForestspring").
//
// The map view calls UpdateAmbientSound after every move; the sound
// manager's end notifications call PlayLoop and PlayOneShot. All of it runs
// on the main thread. The one-shot draw uses the handle's own generator,
// never the game's synchronised one.
//
// The map, exploration and game objects come through `CAmbientWorld`, which
// the map and object subsystems register with SetAmbientWorld; the view
// through CSoundView (sound_manager.h). Without them nothing is chosen.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/geometry.h"
#include "foundation/random.h"

class CAmbientWorld {
 public:
  static constexpr uint16_t kNoObject = 0xFFFF;
  // Decor text kinds of GetDecorText.
  enum : uint32_t { kDecorName = 0, kDecorGroup = 1, kDecorSubGroup = 2 };

  // The map's rectangle in map coordinates.
  virtual TRect GetMapRect() = 0;
  // Whether the local player has explored the point.
  virtual bool IsExplored(int32_t x, int32_t y) = 0;
  // Terrain type of the 64-unit cell holding the point (13 is water).
  virtual uint16_t GetTerrainType(int32_t x, int32_t y) = 0;
  // The decor grid's 16-bit value of the cell holding the point; its low 8
  // bits are the decor type.
  virtual uint16_t GetDecor(int32_t x, int32_t y) = 0;
  // A text of a decor type (0..255), or null.
  virtual const char* GetDecorText(uint16_t decorType, uint32_t which) = 0;
  // Calls visit(user, handle) for every map object whose position lies in
  // the rectangle (edges included), in the order of the map's slot grid.
  virtual void ForEachObjectInRect(const TRect& rect, void (*visit)(void* user, uint16_t handle),
                                   void* user) = 0;
  virtual TPoint GetObjectPosition(uint16_t handle) = 0;
  // The object's dwFlags; bit 0x800000 marks a sound source.
  virtual uint32_t GetObjectFlags(uint16_t handle) = 0;
  virtual bool IsVisibleToLocalPlayer(uint16_t handle) = 0;
  // A text of the object's script class ("ambient_sound1", ...), or null.
  // The text lives as long as the class.
  virtual const char* GetClassText(uint16_t handle, const char* key) = 0;
  // The central building of the object's settlement ("settlement_handle",
  // then "centralbuilding"), or kNoObject.
  virtual uint16_t GetSettlementCentralBuilding(uint16_t handle) = 0;

 protected:
  CAmbientWorld() = default;
  ~CAmbientWorld() = default;
};
void SetAmbientWorld(CAmbientWorld* world);
CAmbientWorld* GetAmbientWorld();

// Marks the wooded decor types: those whose Name, Group or SubGroup holds
// "tree" or "bush" with the first letter in either case (the map loader calls
// it after loading the decor types).
void TagAmbientTerrains();
bool IsWoodedDecor(uint8_t decorType);

class AmbientSoundHandle {
 public:
  // Kinds of ambience.
  enum : int32_t { kNone = -1, kForest = 0, kPlains = 1, kSea = 2, kSource = 3 };
  static constexpr uint16_t kNoChannel = 0xFFFF;

  // Starts nothing; takes the last Ambient and Ambient2 channels of the
  // sound manager as the loop and one-shot channels. Becomes g_ambientSound.
  AmbientSoundHandle();
  ~AmbientSoundHandle();
  AmbientSoundHandle(const AmbientSoundHandle&) = delete;
  AmbientSoundHandle& operator=(const AmbientSoundHandle&) = delete;

  // The season name appended to every sound name.
  void SetSuffix(const char* text);
  // Starts the ambience at the view's position (nothing when running).
  void Reset();
  // The view moved to (x, y).
  void Update(int32_t x, int32_t y);
  // The loop or the last one-shot ended: the next one.
  void PlayLoop();
  void PlayOneShot();
  // Ends the ambience: stops both channels.
  void Stop();
  // Recomputes the kinds when a view move asked for it.
  void ChooseAmbience();

  bool IsRunning() const { return m_running != 0; }
  int32_t GetPrimaryKind() const { return m_primary; }
  int32_t GetSecondaryKind() const { return m_secondary; }
  uint16_t GetLoopChannel() const { return m_loopChannel; }
  uint16_t GetOneShotChannel() const { return m_oneShotChannel; }
  const char* GetSuffix() const { return m_suffix.c_str(); }
  const char* GetSourceLoopName() const { return m_sourceLoop; }
  CRandom& GetRandom() { return m_random; }

 private:
  void PlayKind(int32_t kind, bool loop);
  void StopChannel(uint16_t channel);
  bool FindSource(const TRect& r, uint16_t* classObject);

  std::string m_suffix;
  int32_t m_recompute = 1;
  int32_t m_lastX = 0;
  int32_t m_lastY = 0;
  const char* m_sourceLoop = nullptr;
  const char* m_sourceOneShot = nullptr;
  int32_t m_running = 0;
  uint16_t m_loopChannel = kNoChannel;
  uint16_t m_oneShotChannel = kNoChannel;
  int32_t m_primary = kNone;
  int32_t m_secondary = kNone;
  int32_t m_positionKnown = 0;
  CRandom m_random;
};

// The handle during a game (set by its constructor, cleared by its
// destructor), or null.
extern AmbientSoundHandle* g_ambientSound;

// g_ambientSound->Reset() / Update(x, y), when there is a handle.
void ResetAmbientSound();
void UpdateAmbientSound(int32_t x, int32_t y);
