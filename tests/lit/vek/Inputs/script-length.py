"""Prints the length of the text between the two rules of 50 '=' on stdin."""
import sys

text = sys.stdin.read()
rule = "=" * 50
start = text.index(rule + "\n") + len(rule) + 1
end = text.index("\n" + rule + "\n", start)
print(len(text[start:end]))
