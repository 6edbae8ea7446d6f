// void, point* p, rect r, int OUT n
point q = Point(1, 2);
p.Set(q.x, r.top);
q.Rot(90); p.IntoRect(r);
n = p.Len() + Dist(q, p) + r.width * IntersectRects(r, AddRects(r, r)).height;
return;
