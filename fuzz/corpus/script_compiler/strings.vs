// str OUT, str s, float f, bool b
str t = "x\n\0x41\65", u;
pstr p = 'q';
if !b && f < 2.5 then t = t + s + 1; else u = p;
StrCat(t, ParseStr(s, u));
return t + StrMid(u, 1, 2);
