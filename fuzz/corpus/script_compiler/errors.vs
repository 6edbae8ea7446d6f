/* unclosed? */ a = (1 + ; } ] "abc
int x = -1; Point(1,2).SetLen(5); -!b; Amb(1,1) # 0xg 1.2.3
