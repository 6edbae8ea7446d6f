// A bitmap inside a persist stream: "width", "height", "pixeltype" and one
// "data" value per row (width x bits per pixel / 8 bytes, row 0 first).
// Saved games before version 112 hold the map's zoom-map picture this way.
#pragma once

class CBitmap;
class CZNPersistStream;

// Saving writes the bitmap's size, type and rows. Loading (re)creates
// `bitmap` top-down from the stored size and type and reads its rows; a size
// outside 1 .. 32767, an unknown pixel type or rows the stream cannot hold
// throw "INVALIDFORMAT", a bitmap that cannot be created or locked its
// error.
void PersistBitmap(CBitmap* bitmap, CZNPersistStream* stream);
