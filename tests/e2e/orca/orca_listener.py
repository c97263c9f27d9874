#!/usr/bin/python3
"""Runs Debian's Orca and writes every utterance it decides to speak to a file, a line each
(the time it was spoken, in seconds since the epoch, then the words).

    orca_listener.py SPEECH_FILE PREFS_DIR [orca arguments...]

Orca hands each utterance to its Python logger named "speech" (the "SPEECH OUTPUT" lines of
its debug file) before it reaches the speech back end. A handler on that logger, attached
before Orca's own script runs, hears exactly what Orca says: no audio, no timing guesswork.
PREFS_DIR gets a user-settings.conf that turns braille, sounds and tutorial hints off.
"""

import json
import logging
import os
import runpy
import sys


class LineHandler(logging.Handler):
    """Appends each record as one line and flushes, so a reader sees it at once."""

    def __init__(self, path):
        super().__init__()
        self._out = open(path, "a", buffering=1, encoding="utf-8")

    def emit(self, record):
        text = record.getMessage().replace("\n", " ")
        self._out.write("%.3f %s\n" % (record.created, text))
        self._out.flush()


def write_prefs(folder):
    os.makedirs(folder, exist_ok=True)
    general = {
        "enableSpeech": True,
        "enableBraille": False,
        "enableBrailleMonitor": False,
        "enableSound": False,
        "enableTutorialMessages": False,
        "enableMnemonicSpeaking": False,
        "enablePositionSpeaking": False,
        "firstStart": False,
        "speechServerFactory": "speechdispatcherfactory",
        "profile": ["Default", "default"],
        "activeProfile": ["Default", "default"],
        "startingProfile": ["Default", "default"],
    }
    prefs = {
        "general": general,
        "profiles": {"default": dict(general)},
        "pronunciations": {},
        "keybindings": {},
    }
    with open(os.path.join(folder, "user-settings.conf"), "w", encoding="utf-8") as f:
        json.dump(prefs, f, indent=1)


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    speech_file, prefs_dir = sys.argv[1], sys.argv[2]
    write_prefs(prefs_dir)
    logging.getLogger("speech").addHandler(LineHandler(speech_file))
    sys.argv = ["/usr/bin/orca", "--user-prefs", prefs_dir] + sys.argv[3:]
    runpy.run_path("/usr/bin/orca", run_name="__main__")
    return 0


if __name__ == "__main__":
    sys.exit(main())
