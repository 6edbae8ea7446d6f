// int OUT, int a, int b
int i, s;
for (i = 0; i < a; i += 1) {
  if (i == b) continue;
  while (s > 100) { s -= 7; if (s == 3) break; }
  [ s += i * 2; ]
}
return s - -b;
