// void
// Builds the area graph of the smart pathfinder in game-time slices when
// Config.ini [system] NewPF asks for it (the map's script slot 10, called
// every 100 ms of game time). Each slice does a few steps of one kind and
// then yields; the last call installs the finished pathfinder.
{
  int n;
  n = 0;
  while (SPFFindAreas_Quant()) {
    n = n + 1;
    if (n >= 4) {
      n = 0;
      Sleep(0);
    }
  }
  Sleep(0);
  SPFInitData();
  SPFInitDirectionData();
  Sleep(0);
  SPFInitPointToAreaData();
  SPFInitConnectData();
  Sleep(0);
  n = 0;
  while (SPFCalcConnectHighRes_Quant()) {
    n = n + 1;
    if (n >= 4) {
      n = 0;
      Sleep(0);
    }
  }
  Sleep(0);
  SPFIncreaseConnect();
  Sleep(0);
  while (SPFIncreaseConnect_Quant()) {
    Sleep(0);
  }
  SPFDone();
}
