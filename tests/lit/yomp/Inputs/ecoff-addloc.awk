# Puts a .loc before every other instruction inside a procedure, the line numbers counting
# up from 3 (a stand-in for a compiler's line information).
/^\t\.ent\t/ { inproc = 1 }
/^\t\.end\t/ { inproc = 0 }
inproc && /^\t[a-z]/ && !/^\t\./ { n++; if (n % 2 == 1) printf "\t.loc\t1 %d\n", 3 + n / 2 }
{ print }
