// The game's factory of the map objects file ("map.obj.xml"): objects are
// made through the script class registry (CreateInstance, which runs the
// engine class's constructor and Init), read and write their editor
// properties themselves (CZNMapObj::LoadProperties / SaveProperties).
#pragma once

class MapObjectFactory;

// The one factory (lives for the whole run).
MapObjectFactory* GetGameMapObjectFactory();
