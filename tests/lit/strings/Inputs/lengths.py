# Prints each line of standard input as its first character and its length, so tests can
# check runs far longer than a pattern may spell out.
import sys

for line in sys.stdin.read().split('\n')[:-1]:
    print(line[:1], len(line))
