// Every remembered danger zone still counts as dangerous.
return 1;
