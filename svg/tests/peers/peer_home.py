"""A home of their own for the outside players a comparison starts (headless Chromium, Batik's
JVM): their settings, caches, crash reports, font lists and per-user runtime files go into a
folder of the comparison's own, removed with it, never into the person's home or the run's
runtime folder.
"""
import os


def peer_env(home):
    """Makes the folder `home` and returns the environment to start the players with."""
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, 0o700, exist_ok=True)
    return dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
                XDG_RUNTIME_DIR=runtime, DBUS_SESSION_BUS_ADDRESS="disabled:",
                # The JVM takes its home from the password file, not from HOME (java-wrappers
                # passes JAVA_ARGS on).
                JAVA_ARGS=(os.environ.get("JAVA_ARGS", "") + " -Duser.home=" + home).strip())
