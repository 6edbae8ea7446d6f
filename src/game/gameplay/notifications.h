// User notifications: events of the running game reported to the local
// player by id ("building attacked", "diplomacy changed", ...). The type of
// an id, read from "data/znNotifications.xml", decides what the player gets:
// a sound, an icon at the event's place on the zoom map, a console line. A
// report of the same id within suspendradius of a notification still on
// display only keeps that one alive longer (activetime after the last
// report), silently. Notifications may follow objects; the place of the
// last one is remembered for ShowLastNotificationPos.
//
// All times are game time (ms). The registry exists from the end of a
// game's InitData to its DoneData; outside that, in the editor or for an id
// without a type, reports do nothing.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "foundation/xml_handler.h"

class CZNImage;
class ScriptHost;
struct TZNNotificationEntry;

struct TZNNotificationType {
  CZNImage* image = nullptr;  // owned
  std::string sound;
  std::string text;  // translated
  uint32_t suspendradius = 500;
  uint32_t activetime = 2500;
  int32_t changepositiontime = -1;
  uint32_t framechangetime = 100;
  uint32_t objnotifytime = 2000;
  uint32_t priority = 0;
};

struct TZNNotifiedObject {
  uint16_t handle = 0xFFFF;
  uint32_t expiry = 0;
};

// An icon on the zoom map that shows a notification; the zoom map makes
// them (see SetNotificationIconFactory). Deleting it removes it.
class NotificationIcon {
 public:
  virtual ~NotificationIcon() = default;
};

struct TZNNotificationEntry {
  int32_t cachedX = -1, cachedY = -1;
  std::vector<TZNNotifiedObject> objects;
  int32_t fixedX = -1, fixedY = -1;
  const TZNNotificationType* type = nullptr;
  uint32_t positionTime = 0;
  uint32_t expiry = 0;
  NotificationIcon* icon = nullptr;

  // The fixed position, else the cached one, recomputed from the live
  // tracked objects when forced or when changepositiontime has passed.
  void GetPosition(bool force, int32_t* x, int32_t* y);
  void ReportObject(uint16_t handle);
};

struct TZNNotificationSlot {
  std::list<TZNNotificationEntry> entries;  // oldest first
  const TZNNotificationType* type = nullptr;

  // Merges the report into the first matching entry on display, or starts
  // a new one (sound, icon, console text). `object` is a handle or 0xFFFF.
  void Show(const char* text, int32_t x, int32_t y, uint16_t object);
};

class CZNUserNotifications final : public CXmlHandler {
 public:
  CZNUserNotifications() = default;
  // Deletes the icons first (they may refer to their entries), then the
  // slots with their entries, then the types with their images.
  ~CZNUserNotifications();
  CZNUserNotifications(const CZNUserNotifications&) = delete;
  CZNUserNotifications& operator=(const CZNUserNotifications&) = delete;

  // Reads the file (chunks of 2048 bytes); null or the reader's error.
  const char* LoadFile(const char* path);
  // The slot of the id (created on first use), or null: in the editor,
  // outside the game's data lifetime, or for an id without a type.
  TZNNotificationSlot* FindSlot(const char* id);

  int32_t OnElementStart(CXmlReader* reader, XmlElement* element) override;
  int32_t OnElementEnd(CXmlReader*, XmlElement*) override { return 0; }

  std::map<std::string, TZNNotificationType> types;
  std::map<std::string, TZNNotificationSlot> slots;
  int32_t lastX = -1, lastY = -1;
};

extern CZNUserNotifications* g_userNotifications;

// Creates the registry and reads "data/znNotifications.xml" (a failure is
// logged; the game goes on with the types read).
void LoadNotifications();
void UnloadNotifications();
void ShowUserNotification(const char* id, const char* text, int32_t x, int32_t y);
void ShowUserNotificationAtObject(const char* id, const char* text, uint16_t object);
// ShowLastNotificationPos and UserNotification.
int32_t RegisterNotificationFunctions(ScriptHost* host);

// The maker of notification icons: the entry, the type's image, the map
// position and the frame period. The default (also set by null) puts a
// CZNNotificationIcon on the current zoom map, and makes none without one.
typedef NotificationIcon* (*NotificationIconFactory)(TZNNotificationEntry* entry, CZNImage* image, int32_t x,
                                                     int32_t y, uint32_t frameTime);
void SetNotificationIconFactory(NotificationIconFactory factory);

// What new notifications did (tests, the headless summary): sounds asked
// for, icons asked for, console lines printed.
struct NotificationCounts {
  uint32_t sounds = 0;
  uint32_t iconRequests = 0;
  uint32_t lines = 0;
};
NotificationCounts& GetNotificationCounts();
