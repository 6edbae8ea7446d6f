// void
// Builds the area graph of the smart pathfinder in game-time slices when
// Config.ini [system] NewPF asks for it. The map runs it in script slot 10
// with a call interval of 100 ms of game time. Each slice does a bounded
// part of the work (up to 64 areas, 64 rows of cells or 16 quanta of ten
// shortcut links, or one of the steps over the whole grid) and then waits
// with Sleep(100), the slot's call interval, for its next slice: the build
// is spread over many frames (on a 512-cell map about 60 slices, six
// seconds of game time) and a saved game may fall in any of its stages.
// The last call installs the finished pathfinder.
{
  int n;
  n = 0;
  while (SPFFindAreas_Quant()) {
    n = n + 1;
    if (n >= 64) {
      n = 0;
      Sleep(100);
    }
  }
  SPFInitData();
  Sleep(100);
  SPFInitDirectionData();
  Sleep(100);
  SPFInitPointToAreaData();
  SPFInitConnectData();
  Sleep(100);
  n = 0;
  while (SPFCalcConnectHighRes_Quant()) {
    n = n + 1;
    if (n >= 64) {
      n = 0;
      Sleep(100);
    }
  }
  Sleep(100);
  SPFIncreaseConnect();
  Sleep(100);
  n = 0;
  while (SPFIncreaseConnect_Quant()) {
    n = n + 1;
    if (n >= 16) {
      n = 0;
      Sleep(100);
    }
  }
  SPFDone();
}
