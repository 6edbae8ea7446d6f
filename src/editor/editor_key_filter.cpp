/*
 * Filters key messages ahead of the windows and keeps track of which editor window groups the
 * toggle key has hidden. A message enters through EditorKeyQueueFilter, EditorKeyFilter turns it
 * into a shortcut action, and the action either calls a hook or one of the window functions below.
 * g_keys.hidden links the toggle to the opening of windows: ToggleEditorWindows sets its bits, and
 * ShowEditorWindows clears them when a window joins a list. The lists hold plain pointers they do
 * not own, so a window must be removed from its list before it is destroyed.
 */
#include "editor/editor_key_filter.h"

#include <algorithm>

#include "foundation/message_heap.h"
#include "game/hud/action_shortcuts.h"
#include "game/shell/app_main.h"
#include "game/shell/game_time.h"
#include "game/view/minimap.h"
#include "gfx/desktop.h"
#include "ui/control.h"
#include "ui/list.h"
#include "ui/text_w.h"

namespace {

// Action numbers of the shortcut table.
enum : int32_t {
  // These numbers must agree with those GetAction returns; the tree actions are tested as one
  // range, 5 to 19, so they have to stay contiguous.
  kActToolFirstTree = 5,
  kActToolLastTree = 19,  // toolprev .. tooldefault
  kActDelObjects = 20,
  kActCompileScript = 25,
  kActToggleWnd = 22,
  kActNextWnd = 23,
};
constexpr uint32_t kKeyDown = 0x201;
constexpr uint32_t kKeyUp = 0x202;
constexpr uint32_t kToggleHold = 500;

// Installing or removing the filter resets all of this, but leaves the hooks and window lists
// alone.
struct KeyState {
  bool disabled = false;
  // Bit mask of the kEditorGroup values hidden by the toggle, not of everything invisible.
  uint32_t hidden = 0;
  // Set by a release of the toggle key and cleared by the press that switches, so repeated presses
  // while the key is held do nothing.
  bool armed = false;
  uint32_t lastToggle = 0;
};
KeyState g_keys;
EditorWindowHooks g_hooks;
std::vector<CWindow*> g_explorers;
std::vector<CWindow*> g_propertyDialogs;

CDesktop* EditorKeyFilterDesktop() { return GetAppDesktop(); }

void SetVisible(CWindow* w, bool visible) {
  if (!w) return;
  if (visible) w->ModifyStyle(kUiVisible, 0, true);
  else w->ModifyStyle(0, kUiVisible, true);
}
bool IsVisible(CWindow* w) { return w && (w->GetStyle() & kUiVisible) != 0; }

CWindow* MapTools() { return g_hooks.mapToolsDialog ? g_hooks.mapToolsDialog() : nullptr; }

// Can still be null, when there is no hook and no desktop; SetVisible accepts that.
CWindow* MiniMapOrNew() {
  if (CZNMiniMap* m = GetMiniMap()) return m;
  if (g_hooks.createMiniMap) return g_hooks.createMiniMap();
  CDesktop* d = EditorKeyFilterDesktop();
  return d ? new CZNMiniMap(d) : nullptr;
}

void ShowGroup(uint32_t group, bool visible) {
  switch (group) {
    case kEditorGroupMapTools:
      SetVisible(MapTools(), visible);
      break;
    case kEditorGroupMiniMap:
      // Hiding uses only an existing minimap, so none is made just to be hidden.
      SetVisible(visible ? MiniMapOrNew() : GetMiniMap(), visible);
      break;
    case kEditorGroupExplorers:
      for (CWindow* w : g_explorers) SetVisible(w, visible);
      for (CWindow* w : g_propertyDialogs) SetVisible(w, visible);
      break;
  }
}

void Remove(std::vector<CWindow*>* list, CWindow* w) { list->erase(std::remove(list->begin(), list->end(), w), list->end()); }

bool IsTyping() {
  CDesktop* d = EditorKeyFilterDesktop();
  CWindow* focus = d ? d->GetFocus() : nullptr;
  return KindOf<CUITextW>(focus) || KindOf<CUISList>(focus);
}

void BringFront(CWindow* w) {
  if (w && w->Parent()) w->Parent()->BringToFront(w, true);
}

}  // namespace

EditorWindowHooks& GetEditorWindowHooks() { return g_hooks; }

// A window that opens brings back what the toggle hid: an explorer window
// every group, a property dialog the explorer group.
void AddExplorerWindow(CWindow* w) {
  // A window already listed is not added twice, but the hidden groups are brought back all the
  // same.
  if (w && std::find(g_explorers.begin(), g_explorers.end(), w) == g_explorers.end()) g_explorers.push_back(w);
  ShowEditorWindows(kEditorGroupAll, true);
}
void RemoveExplorerWindow(CWindow* w) { Remove(&g_explorers, w); }
void AddPropertyDialog(CWindow* w) {
  if (w && std::find(g_propertyDialogs.begin(), g_propertyDialogs.end(), w) == g_propertyDialogs.end())
    g_propertyDialogs.push_back(w);
  ShowEditorWindows(kEditorGroupExplorers, true);
}
void RemovePropertyDialog(CWindow* w) { Remove(&g_propertyDialogs, w); }
const std::vector<CWindow*>& ExplorerWindows() { return g_explorers; }
const std::vector<CWindow*>& PropertyDialogs() { return g_propertyDialogs; }

int32_t EditorKeyFilter(HeapMessage* msg) {
  if ((msg->id != kKeyDown && msg->id != kKeyUp) || g_keys.disabled) return 1;
  const bool typing = IsTyping();
  // The upper half of param1's low 32 bits is the key and the lower half the character: 0x00740000
  // gives key 0x74, character 0.
  const uint32_t key = static_cast<uint32_t>(msg->param1 >> 16) & 0xFFFF;
  const uint32_t character = static_cast<uint32_t>(msg->param1) & 0xFFFF;
  // Press and release give the same action.
  const int32_t action = GetActionShortcuts().GetAction(kKeyUp, key, character);
  // Only the tree actions and the toggle are skipped here while typing; the next-window and
  // compile keys further down still work in a text field.
  if (!typing) {
    if (msg->id == kKeyUp && action >= kActToolFirstTree && action <= kActToolLastTree && g_hooks.toolTreeAction &&
        g_hooks.toolTreeAction(action))
      return 0;
    if (action == kActToggleWnd) {
      if (msg->id == kKeyUp) {
        // Example: after an earlier release, a press at 3000 switches and a release at 3900
        // switches back, as 900 > 500; a release at 3050 leaves the first switch standing. The
        // first press after installing finds armed false, so there the release does the switching.
        if (!g_keys.armed && RealTimeNow() - g_keys.lastToggle > kToggleHold) ToggleEditorWindows(kEditorGroupAll, true);
        g_keys.armed = true;
      } else if (g_keys.armed) {
        ToggleEditorWindows(kEditorGroupAll, true);
        g_keys.lastToggle = RealTimeNow();
        g_keys.armed = false;
      }
      return 0;
    }
  }
  if (action == kActNextWnd && msg->id == kKeyDown) {
    ActivateNextEditorWindow();
    return 0;
  }
  // Like every editor action these act on the key's release.
  if (action == kActDelObjects && msg->id == kKeyUp && !typing && g_hooks.deleteFolderIn) {
    CDesktop* d = EditorKeyFilterDesktop();
    // When the hook declines, the key goes on to the windows.
    if (d && g_hooks.deleteFolderIn(d->GetHoverWindow())) return 0;
  }
  if (action == kActCompileScript && msg->id == kKeyUp && g_hooks.checkScript && g_hooks.checkScript()) return 0;
  return 1;
}

int32_t EditorKeyQueueFilter(HeapMessage* msg, int32_t* result) {
  // The result is written only for a consumed message.
  if (EditorKeyFilter(msg)) return 1;
  *result = 0;
  return 0;
}

void InstallEditorKeyFilter(CMessageHeap* queue) {
  g_keys = KeyState();
  if (!queue) return;
  // Taking the filter out first keeps a second installation from running it twice per message.
  queue->RemoveFilter(EditorKeyQueueFilter);
  queue->AddFilter(EditorKeyQueueFilter, 0);
}

void RemoveEditorKeyFilter(CMessageHeap* queue) {
  if (queue) queue->RemoveFilter(EditorKeyQueueFilter);
  g_keys = KeyState();
}

void SetEditorKeyFilterDisabled(bool disabled) { g_keys.disabled = disabled; }

uint32_t EditorHiddenGroups() { return g_keys.hidden; }

// With `together` the groups act as one switch: if anything is hidden, the requested hidden groups
// come back, otherwise they are hidden. Without it the tools dialog and the minimap each flip on
// their own and the explorer group is ignored.
void ToggleEditorWindows(uint32_t groups, bool together) {
  if (together && g_keys.hidden) {
    for (uint32_t g : {kEditorGroupMapTools, kEditorGroupMiniMap, kEditorGroupExplorers}) {
      // With groups 7 and hidden 5, groups 1 and 4 are shown and the minimap is left as it is.
      if (!(groups & g & g_keys.hidden)) continue;
      ShowGroup(g, true);
      g_keys.hidden &= ~g;
    }
    return;
  }
  if (together) {
    // A window that is already invisible gets no bit, so the next toggle does not open what the
    // user had closed.
    if ((groups & kEditorGroupMapTools) && IsVisible(MapTools())) {
      ShowGroup(kEditorGroupMapTools, false);
      g_keys.hidden |= kEditorGroupMapTools;
    }
    if ((groups & kEditorGroupMiniMap) && IsVisible(GetMiniMap())) {
      ShowGroup(kEditorGroupMiniMap, false);
      g_keys.hidden |= kEditorGroupMiniMap;
    }
    if (groups & kEditorGroupExplorers) {
      ShowGroup(kEditorGroupExplorers, false);
      g_keys.hidden |= kEditorGroupExplorers;
    }
    return;
  }
  if (groups & kEditorGroupMapTools) {
    if (CWindow* tools = MapTools()) SetVisible(tools, !IsVisible(tools));
    // The window was switched by itself, so the group toggle must no longer count it as hidden.
    g_keys.hidden &= ~kEditorGroupMapTools;
  }
  if (groups & kEditorGroupMiniMap) {
    if (CZNMiniMap* m = GetMiniMap()) SetVisible(m, !IsVisible(m));
    else SetVisible(MiniMapOrNew(), true);
    g_keys.hidden &= ~kEditorGroupMiniMap;
  }
}

void ShowEditorWindows(uint32_t groups, bool onlyToggled) {
  for (uint32_t g : {kEditorGroupMapTools, kEditorGroupMiniMap, kEditorGroupExplorers}) {
    if (!(groups & g)) continue;
    if (onlyToggled && !(g_keys.hidden & g)) continue;
    ShowGroup(g, true);
    g_keys.hidden &= ~g;
  }
}

void ActivateNextEditorWindow() {
  ShowEditorWindows(kEditorGroupExplorers, false);
  if (g_explorers.empty() && g_propertyDialogs.empty()) return;
  CDesktop* d = EditorKeyFilterDesktop();
  CWindow* front = d ? d->FirstChild() : nullptr;
  // Falls back to the second list, which must then have an entry; the early return above
  // guarantees that one of them does.
  auto firstOf = [](const std::vector<CWindow*>& a, const std::vector<CWindow*>& b) {
    return a.empty() ? b.front() : a.front();
  };
  CWindow* next = nullptr;
  auto e = std::find(g_explorers.begin(), g_explorers.end(), front);
  auto p = std::find(g_propertyDialogs.begin(), g_propertyDialogs.end(), front);
  if (front && e != g_explorers.end()) {
    // With explorer E and dialogs A and B the order is E, A, B, E; with no explorers, B is
    // followed by A.
    next = std::next(e) != g_explorers.end() ? *std::next(e) : firstOf(g_propertyDialogs, g_explorers);
  } else if (front && p != g_propertyDialogs.end()) {
    next = std::next(p) != g_propertyDialogs.end() ? *std::next(p) : firstOf(g_explorers, g_propertyDialogs);
  } else {
    next = firstOf(g_explorers, g_propertyDialogs);
  }
  BringFront(next);
}
