// The fog of war (see fog.h).
#include "game/view/fog.h"

namespace {
CZNFog* g_fog = nullptr;
std::vector<CZNMapObj*> g_sightObjects;
}  // namespace

const char CZNFog::s_className[] = "CZNFog";

CZNFog::CZNFog(ThreadManager* manager) : CZNThreadable(manager, false, false) {
  g_fog = this;
  Init();
}

CZNFog::CZNFog() {
  g_fog = this;
  Init();
}

CZNFog::~CZNFog() {
  FreeBuffers();
  if (g_fog == this) g_fog = nullptr;
}

void* CZNFog::IsKindOf(const char* name) {
  if (name == s_className) return this;
  if (void* v = m_layer.IsKindOf(name)) return v;
  return CZNThreadable::IsKindOf(name);
}

void CZNFog::Layer::Draw(CDC* dc, CZNDrawItem* item) { m_fog->Draw(dc, item); }
bool CZNFog::Layer::OnViewChanged() { return m_fog->OnViewChanged(); }
void CZNFog::Layer::FitToView() {}

void CZNFog::Init() {}
void CZNFog::FreeBuffers() {}
void CZNFog::Draw(CDC*, CZNDrawItem*) {}
bool CZNFog::OnViewChanged() { return false; }
void CZNFog::Start() {}
void CZNFog::Tick() {}
void CZNFog::Persist(CZNPersistStream* stream) { CZNThreadable::Persist(stream); }
void CZNFog::OnThread(ThreadRecord*) {}
void CZNFog::ComputeRect(int32_t, int32_t, int32_t, int32_t, bool) {}
uint16_t CZNFog::Sample(int32_t, int32_t) const { return 0; }
void CZNFog::UpdateObjVisibility() {}
int32_t CZNFog::IsObjShown(CZNVisible*) const { return 0; }
TRect CZNFog::ProjectMapRect(int32_t l, int32_t t, int32_t r, int32_t b) { return TRect{l, t, r, b}; }
uint16_t CZNFog::Darken(uint16_t pixel, int32_t) { return pixel; }
const std::vector<CZNMapObj*>& CZNFog::SightObjects() { return g_sightObjects; }

CZNFog* GetFog() { return g_fog; }
void RegisterFogClass() {}
