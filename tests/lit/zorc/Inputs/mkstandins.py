#!/usr/bin/env python3
"""mkstandins DIR NAME...: make DIR and put an executable copy of the stand-in there
under each NAME."""
import os
import shutil
import stat
import sys

here = os.path.dirname(os.path.abspath(__file__))
target = sys.argv[1]
os.makedirs(target, exist_ok=True)
for name in sys.argv[2:]:
    path = os.path.join(target, name)
    shutil.copyfile(os.path.join(here, 'standin.py'), path)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
