# Feeds qorven one address at a time and waits for each answer before sending the next,
# as a program driving it through pipes would; a missing flush hangs until the timeout.
import subprocess
import sys
import threading

proc = subprocess.Popen(['qorven'] + sys.argv[2:], stdin=subprocess.PIPE,
                        stdout=subprocess.PIPE, text=True)
timer = threading.Timer(20, proc.kill)
timer.start()
for address in sys.argv[1].split(','):
    proc.stdin.write(address + '\n')
    proc.stdin.flush()
    print('answer:', proc.stdout.readline().rstrip('\n'))
proc.stdin.close()
rest = proc.stdout.read()
timer.cancel()
print('status:', proc.wait(), 'rest:', repr(rest))
