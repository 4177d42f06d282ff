# Imported by the Python steps of edit-under-xvfb.sh: the editor's windows found and waited for
# by their captions with xdotool, each wait bounded far above a loaded machine's time.
import subprocess
import time


def shown(name):
    """The first shown window whose caption matches name, once it shows; None after a minute."""
    found = subprocess.run(["timeout", "60", "xdotool", "search", "--sync", "--onlyvisible", "--name", name],
                           capture_output=True, text=True).stdout.split()
    if not found:
        return None
    time.sleep(0.3)
    return found[0]


def gone(name):
    """Whether every shown window whose caption matches name has gone within a minute."""
    for _ in range(600):
        if subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], capture_output=True).returncode:
            return True
        time.sleep(0.1)
    return False
