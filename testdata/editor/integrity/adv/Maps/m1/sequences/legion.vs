Query q;
q = Drafted;
Obj h;
h = Hero;
int n;
n = legion;
